// The Firebird 4 files the test command made are what they claim: their header pages say on-disk
// structure 13.0, the page size and the dialect each was made with, and the rows listed beside
// each file are as many per table as that Firebird 4 counts in a copy of it on its own.
#include "Fb4Files.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace testserver::fb4;

// Little-endian 16-bit read from the first kilobyte of the file; the bytes 0x00 and 0x20 at 16 and
// 17 give 8192.
std::uint16_t le16(const std::array<unsigned char, 1024>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}

struct Made {
    unsigned pageSize;
    int dialect;
};
// The five databases the tests expect: four page sizes in dialect 3 and one dialect 1 file at 8192
// bytes. file() throws for any pair missing from files.txt.
const Made kMade[] = {{4096, 3}, {8192, 3}, {16384, 3}, {32768, 3}, {8192, 1}};

// Text for SCOPED_TRACE, so a failure names the database it came from.
std::string label(const Made& m) { return std::to_string(m.pageSize) + " bytes, dialect " + std::to_string(m.dialect); }

// A directory of its own for the copies one test attaches to.
class ScratchDir {
public:
    ScratchDir() {
        // mkdtemp rewrites the XXXXXX in place, so the pattern goes in as a writable buffer and
        // afterwards holds the created directory's name.
        std::string pattern = (fs::temp_directory_path() / "tovanel-fb4-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
    }
    // Removes the directory and everything in it, ignoring errors so a failed cleanup does not
    // throw from the destructor.
    ~ScratchDir() {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // Copying is deleted so only one object owns the directory and removes it.
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

using Fb4FilesMadeByTheTestCommand = Fb4FilesTest;

TEST_F(Fb4FilesMadeByTheTestCommand, HeaderPagesSayOnDiskStructure13_0WithTheirPageSizeAndDialect) {
    for (const Made& made : kMade) {
        SCOPED_TRACE(label(made));
        const File f = file(made.pageSize, made.dialect);
        // The first 1024 bytes reach every field checked here: offsets 16, 18, 42 and 64.
        std::array<unsigned char, 1024> header{};
        std::ifstream in(f.database, std::ios::binary);
        ASSERT_TRUE(in.read(reinterpret_cast<char*>(header.data()), header.size())) << f.database;
        // Byte 0 is the page type, which must be 1 for the header page.
        EXPECT_EQ(header[0], 1) << "page 0 is not a header page";
        EXPECT_EQ(le16(header, 16), made.pageSize);
        const std::uint16_t ods = le16(header, 18);
        // The 16-bit number at 18 must have its high bit set and 13 in its low 15 bits.
        EXPECT_NE(ods & 0x8000, 0) << "no Firebird flag in the on-disk structure's number " << ods;
        EXPECT_EQ(ods & 0x7FFF, 13) << "on-disk structure's major version";
        EXPECT_EQ(le16(header, 64), 0) << "on-disk structure's minor version";
        // Bit 0x10 of the 16-bit flags at 42 must be set for the dialect 3 files and clear for the
        // dialect 1 file.
        EXPECT_EQ((le16(header, 42) & 0x10) != 0, made.dialect == 3) << "header flags " << le16(header, 42);
        const auto size = fs::file_size(f.database);
        // The file must hold a whole number of pages and more than 50 of them; at 8192 bytes a
        // page that means at least 417792 bytes.
        EXPECT_EQ(size % made.pageSize, 0u) << size;
        EXPECT_GT(size / made.pageSize, 50u) << "too few pages for tables with several formats and blobs";
    }
}

// Each table's rows as Firebird 4 counts them in a copy of the file (an attach writes the header
// page, a read collects garbage), in a session of its own.
std::map<std::string, long long> countsByFirebird4(const File& f, const std::vector<std::string>& tables,
                                                   long long& userTables) {
    // Works on a copy in a scratch directory, which runFirebird4 shows as /work, so the listed
    // file itself is never attached; the directory and copy go away when the function returns.
    ScratchDir dir;
    fs::copy_file(f.database, dir.path() / "copy.fdb");
    std::string script = "set list on;\n";
    // One select per table, then the user-table count; "set list on" prints each result as a name
    // and value, which parseIsqlListRows reads.
    for (const auto& table : tables) script += "select count(*) as N from " + table + ";\n";
    script +=
        "select count(*) as N from rdb$relations where coalesce(rdb$system_flag, 0) = 0 and rdb$view_blr is null;\n";
    const std::vector<std::string> isql = {"isql-fb", "-q", "-user", "SYSDBA", "/work/copy.fdb"};
    const testserver::CommandResult result = runFirebird4(dir.path(), isql, script);
    // A run counts as failed on a bad exit status or on "Statement failed" anywhere in its output.
    if (!result.ok() || result.output.find("Statement failed") != std::string::npos)
        throw std::runtime_error(testserver::describe(isql, result));
    const auto rows = testserver::parseIsqlListRows(result.output);
    // One row per select: the tables in order, then the user-table count last, so 7 tables give 8
    // rows.
    if (rows.size() != tables.size() + 1) throw std::runtime_error("unexpected isql output: " + result.output);
    std::map<std::string, long long> counts;
    // rows[i] belongs to tables[i] because the selects were written in that order; at("N") throws
    // when the column is missing.
    for (std::size_t i = 0; i < tables.size(); ++i) counts[tables[i]] = std::stoll(rows[i].at("N"));
    userTables = std::stoll(rows.back().at("N"));
    return counts;
}

TEST_F(Fb4FilesMadeByTheTestCommand, RowsListedPerTableAreAsManyAsFirebird4CountsInACopy) {
    // chroot needs root, so the test stops here for any other user.
    ASSERT_EQ(getuid(), 0u) << "the Firebird 4 root is entered with chroot, which needs root";
    for (const Made& made : kMade) {
        SCOPED_TRACE(label(made));
        const File f = file(made.pageSize, made.dialect);
        const Expected expected = f.expected();
        EXPECT_EQ(expected.info.at("ODS"), "13.0");
        std::vector<std::string> tables;
        // The tables are the keys of expected.columns, in the map's sorted order.
        for (const auto& [table, columns] : expected.columns) tables.push_back(table);
        long long userTables = -1;
        std::map<std::string, long long> counted;
        // A failed isql run or unexpected output ends this test at once.
        ASSERT_NO_THROW(counted = countsByFirebird4(f, tables, userTables));
        // The number of tables with listed columns must equal the user tables Firebird 4 finds in
        // the copy.
        EXPECT_EQ(userTables, static_cast<long long>(tables.size())) << "tables listed beside the file";
        long long rows = 0;
        for (const auto& table : tables) {
            // A table without rows has no entry in rows, so it counts as 0 listed rows.
            const auto listed = expected.rows.count(table) ? expected.rows.at(table).size() : 0u;
            EXPECT_EQ(static_cast<long long>(listed), counted.at(table)) << table;
            rows += counted.at(table);
        }
        // The counted rows of all tables of one database, summed, must exceed 1000.
        EXPECT_GT(rows, 1000) << "the files hold a shop's worth of rows";
        // A view, a procedure, a trigger and an exception, each with its source listed.
        std::set<std::string> kinds;
        // Collects the kinds present, each with a non-empty source; the set must then be exactly
        // the four kinds, no more and no fewer.
        for (const auto& [definition, source] : expected.definitions) {
            kinds.insert(definition.first);
            EXPECT_FALSE(source.empty()) << definition.first << " " << definition.second;
        }
        EXPECT_EQ(kinds, (std::set<std::string>{"EXCEPTION", "PROCEDURE", "TRIGGER", "VIEW"}));
    }
}

// Per table, the numbers Firebird 4's own statistics tool (fbstat -r) reports for it: "total
// formats", "used formats", "total records", "total versions", "Level 2" (blobs), ...
using TableStatistics = std::map<std::string, std::map<std::string, long long>>;

// Runs fbstat -r on a copy and parses its text: a line starting in column 0 opens a table's
// section, named by the text before " (", indented lines carry comma-separated "name: value"
// items, and an indented "Index ..." line closes the section.
TableStatistics statisticsByFirebird4(const File& f) {
    ScratchDir dir;
    fs::copy_file(f.database, dir.path() / "copy.fdb");
    const std::vector<std::string> fbstat = {"fbstat", "-r", "-user", "SYSDBA", "/work/copy.fdb"};
    const testserver::CommandResult result = runFirebird4(dir.path(), fbstat);
    if (!result.ok()) throw std::runtime_error(testserver::describe(fbstat, result));
    TableStatistics stats;
    std::string table;
    std::istringstream lines(result.output);
    std::string line;
    while (std::getline(lines, line)) {
        // "CLIENTES (128)" opens a table's section; its numbers follow as "name: value, name: value".
        if (!line.empty() && line[0] != ' ' && line[0] != '\t') {
            const auto paren = line.find(" (");
            // A column-0 line without " (" clears the table, so the lines after it are skipped.
            table = paren == std::string::npos ? std::string() : line.substr(0, paren);
            continue;
        }
        // An index's section ("    Index RDB$PRIMARY1 (0)") ends the table's own numbers.
        const auto text = line.find_first_not_of(" \t");
        // Only a line whose text begins with "Index " and has no colon ends the section; lines
        // after it are skipped until the next column-0 line.
        if (text != std::string::npos && line.compare(text, 6, "Index ") == 0 && line.find(':') == std::string::npos)
            table.clear();
        if (table.empty()) continue;
        std::istringstream items(line);
        std::string item;
        while (std::getline(items, item, ',')) {
            const auto colon = item.find(':');
            if (colon == std::string::npos) continue;
            // The key is the item with its leading blanks dropped, up to the colon: " total
            // records: 1200" gives key "total records" and value 1200.
            const auto key = item.substr(item.find_first_not_of(' '), colon - item.find_first_not_of(' '));
            try {
                // An item whose value std::stoll cannot parse is dropped; a key seen again in the
                // same table replaces the earlier value.
                stats[table][key] = std::stoll(item.substr(colon + 1));
            } catch (const std::exception&) {}
        }
    }
    return stats;
}

TEST_F(Fb4FilesMadeByTheTestCommand, TablesHoldSeveralFormatsOldVersionsDeletedRowsFragmentsAndBlobPages) {
    ASSERT_EQ(getuid(), 0u) << "the Firebird 4 root is entered with chroot, which needs root";
    for (const Made& made : kMade) {
        SCOPED_TRACE(label(made));
        const File f = file(made.pageSize, made.dialect);
        const Expected expected = f.expected();
        TableStatistics stats;
        ASSERT_NO_THROW(stats = statisticsByFirebird4(f));
        // The tables altered between loads, and the one with its large attachments.
        const std::vector<std::string> altered =
            made.dialect == 3 ? std::vector<std::string>{"CLIENTES", "PEDIDOS"} : std::vector<std::string>{"FICHAS"};
        const std::string attachments = made.dialect == 3 ? "PEDIDOS" : "FICHAS";
        for (const auto& table : altered) {
            SCOPED_TRACE(table);
            ASSERT_TRUE(stats.count(table)) << "fbstat did not report the table";
            auto& t = stats[table];
            // operator[] gives 0 for a number fbstat did not print, so a missing number fails
            // these checks instead of throwing.
            EXPECT_GE(t["used formats"], 2) << "rows of several formats";
            EXPECT_GT(t["total versions"], 0) << "old versions of updated rows left on the pages";
            // More records on the pages than rows listed means deleted rows are still stored;
            // expected.rows.at throws for a table listed without rows.
            EXPECT_GT(t["total records"], static_cast<long long>(expected.rows.at(table).size()))
                << "deleted rows left on the pages";
        }
        // As above, a table or number fbstat did not report reads as 0 here.
        EXPECT_GT(stats[attachments]["Level 1"], 0) << "blobs on pages of their own";
        // Fragmented rows are expected only in dialect 3 at page sizes of 8192 and below.
        if (made.dialect == 3 && made.pageSize <= 8192) {
            EXPECT_GT(stats["LONGAS"]["total fragments"], 0) << "rows longer than a page, in fragments";
        }
        // A second blob level is expected only in the 4096-byte dialect 3 database.
        if (made.pageSize == 4096 && made.dialect == 3) {
            EXPECT_GT(stats[attachments]["Level 2"], 0) << "a blob whose page list needs pages of its own";
        }
    }
}

TEST(Fb4ExpectedValues, FieldsDecodeTheirEscapesAndNull) {
    const struct {
        std::string field;
        Value value;
    } cases[] = {
        {"\\N", std::nullopt},
        {"", std::string()},
        {"a\\ttab", std::string("a\ttab")},
        {"back\\\\slash", std::string("back\\slash")},
        {"\\\\N", std::string("\\N")},
        {"two\\nlines\\r", std::string("two\nlines\r")},
        {"Ação ☕", std::string("Ação ☕")},
    };
    for (const auto& c : cases) EXPECT_EQ(decodeField(c.field), c.value) << c.field;
    // An escape letter outside t, n, r and backslash throws.
    EXPECT_THROW(decodeField("bad\\x"), std::runtime_error);
}

TEST(Fb4ExpectedValues, BlobValuesGiveTheirLengthAndDigest) {
    // One 64-digit digest serves every case; only its form matters to parseBlob.
    const std::string digest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
    const auto empty = parseBlob("0:" + digest);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->bytes, 0u);
    EXPECT_EQ(empty->sha256, digest);
    const auto large = parseBlob("4718592:" + digest);
    ASSERT_TRUE(large.has_value());
    EXPECT_EQ(large->bytes, 4718592u);
    // Rejected in turn: no colon, no byte count, a non-digit in the count, a 63-digit digest and a
    // digest of non-hex letters.
    for (const std::string& bad :
         {std::string("12"), ":" + digest, "x1:" + digest, "5:" + digest.substr(1), "5:" + std::string(64, 'G')})
        EXPECT_FALSE(parseBlob(bad).has_value()) << bad;
}

}  // namespace
