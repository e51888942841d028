// The row reader on files the real server made: every row the server returns is read once with
// the same values, at 4, 8 and 16 KB pages, with records split over several pages, rows updated
// and deleted, rows of three formats after ALTER TABLE; after the server was killed with a
// transaction open, the committed values, as the restarted server returns them; and on damaged
// copies, every intact row and no garbled one.
#include "FileReading.h"
#include "HeaderPage.h"
#include "IndexEvidence.h"
#include "PageMap.h"
#include "PageSurgery.h"
#include "PrivateServer.h"
#include "TablePages.h"
#include "TableReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <variant>

namespace {

using namespace ondisk;

class TableReaderOnServer : public testserver::RealServerTest {};

// Killing the server: on an instance of its own ("fault", see tests/ondisk/CMakeLists.txt).
class TableReaderOnOwnServer : public testserver::OwnInstanceTest {};

std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(at, 2), nullptr, 16)));
    return bytes;
}

// The fields of an RDB$FORMATS descriptor: count u16, then 12 bytes per field id (type, scale,
// length, sub type, flags, offset). Enough for the tables here, which have no defaults.
RecordFormat FieldsOf(const std::vector<std::uint8_t>& blob, std::uint16_t number) {
    const Bytes bytes(blob);
    RecordFormat format;
    format.number = number;
    const std::uint16_t count = U16At(bytes, 0).value();
    for (std::size_t id = 0; id < count; ++id) {
        const std::size_t at = 2 + 12 * id;
        FieldDescriptor field;
        field.dtype = U8At(bytes, at).value();
        field.scale = static_cast<std::int8_t>(U8At(bytes, at + 1).value());
        field.length = U16At(bytes, at + 2).value();
        field.subType = static_cast<std::int16_t>(U16At(bytes, at + 4).value());
        field.flags = U16At(bytes, at + 6).value();
        field.offset = U32At(bytes, at + 8).value();
        format.fields.push_back(field);
    }
    return format;
}

struct Relation {
    std::uint16_t id = 0;
    RelationFormats formats;
};

Relation RelationOnServer(testserver::PrivateServer& server, const std::filesystem::path& path,
                          const std::string& name) {
    Relation relation;
    const auto ids = server.selectRows(
        path, "select rdb$relation_id as rid from rdb$relations where rdb$relation_name = '" + name + "';");
    relation.id = static_cast<std::uint16_t>(std::stoi(ids.at(0).at("RID")));
    const auto formats =
        server.selectRows(path,
                          "select rdb$format as fmt, cast(rdb$descriptor as varchar(8000) character set octets) as d "
                          "from rdb$formats where rdb$relation_id = " +
                              std::to_string(relation.id) + ";");
    for (const auto& row : formats) {
        const auto number = static_cast<std::uint16_t>(std::stoi(row.at("FMT")));
        relation.formats.Add(FieldsOf(FromHex(row.at("D")), number));
    }
    return relation;
}

// The table's rows as the reader reads them, by the integer key of field 0.
struct ReadBack {
    std::map<std::int32_t, Row> rows;
    std::vector<std::int32_t> duplicates;
    std::vector<LostRecord> lost;
    TableReadSummary summary;
    TablePages pages;

    // Field 1 as VARCHAR, in the row's own format.
    std::map<std::int32_t, std::string> Texts(const Relation& relation) const {
        std::map<std::int32_t, std::string> texts;
        for (const auto& [id, row] : rows) {
            const std::uint32_t at = relation.formats.Find(row.format)->fields.at(1).offset;
            const std::uint16_t length = U16At(Bytes(row.data), at).value();
            texts[id] = std::string(row.data.begin() + at + 2, row.data.begin() + at + 2 + length);
        }
        return texts;
    }
};

// The relation's indexes read from the file, to confirm what the search of a damaged page finds
// as the rescue does; kept for the test's whole run (the evidence refers to the reading).
TableReadOptions WithIndexesOf(const std::filesystem::path& path, const Relation& relation) {
    static std::vector<std::unique_ptr<std::pair<FileReading, TableIndexes>>> kept;
    auto opened = OpenFileReading(path);
    auto& held = kept.emplace_back(std::make_unique<std::pair<FileReading, TableIndexes>>(
        std::move(std::get<FileReading>(opened)), TableIndexes{}));
    held->second = IndexEvidenceOf(held->first, relation.id, relation.formats);
    TableReadOptions options;
    options.indexes = &held->second.indexes;
    return options;
}

ReadBack ReadRelation(const std::filesystem::path& path, const Relation& relation, TransactionPolicy policy) {
    ReadBack back;
    auto opened = PageFile::Open(path);
    const auto& file = std::get<PageFile>(opened);
    std::vector<std::uint8_t> buffer;
    if (!file.ReadAt(0, kHeaderPageFixedSize, buffer)) throw std::runtime_error("no header");
    const auto header = ReadHeaderPage(buffer).value();
    const auto map = ReadPageMap(file, header.pageSize).value();
    const auto pagesRows = ReadPagesRows(file, map, header.firstPagesPointer);
    const auto inventory = ReadTransactionInventory(file, header.pageSize, TransactionPagesOf(pagesRows));
    if (policy == TransactionPolicy::Inventory && !inventory) throw std::runtime_error("no transaction inventory");
    back.pages = FindTablePages(file, map, pagesRows, relation.id);
    const Visibility visibility{policy, inventory ? &*inventory : nullptr, header.oldestInteresting,
                                header.nextTransaction};
    back.summary = ReadTable(
        file, header.pageSize, back.pages, relation.formats, visibility,
        [&](Row&& row) {
            const RecordFormat& format = *relation.formats.Find(row.format);
            const auto id = static_cast<std::int32_t>(U32At(Bytes(row.data), format.fields.at(0).offset).value());
            if (!back.rows.emplace(id, std::move(row)).second) back.duplicates.push_back(id);
        },
        [&](LostRecord&& lost) { back.lost.push_back(std::move(lost)); }, WithIndexesOf(path, relation));
    return back;
}

std::map<std::int32_t, std::string> RowsOnServer(testserver::PrivateServer& server, const std::filesystem::path& path,
                                                 const std::string& table) {
    std::map<std::int32_t, std::string> rows;
    for (const auto& row : server.selectRows(path, "select id, s from " + table + ";"))
        rows[std::stoi(row.at("ID"))] = row.at("S");
    return rows;
}

TEST_F(TableReaderOnServer, EveryRowTheServerReturnsIsReadOnceWithItsNewestValue) {
    struct Shape {
        unsigned pageSize;
        int rows, width, wide;  // `wide` rows of `width` bytes that do not compress: split over pages
    };
    for (const Shape shape :
         {Shape{4096, 3000, 12000, 40}, Shape{8192, 2000, 30000, 20}, Shape{16384, 1500, 32000, 10}}) {
        SCOPED_TRACE(shape.pageSize);
        const auto path = server().freshPath("rows-shapes");
        const std::string w = std::to_string(shape.width);
        std::string script =
            "create database '" + testserver::PrivateServer::remote(path) + "' user '" + server().user() +
            "' password '" + server().password() + "' page_size " + std::to_string(shape.pageSize) + ";\n" +
            "create table T (id integer not null, s varchar(" + w + "), n integer);\ncommit;\n" +
            "set term ^;\nexecute block as declare i integer = 0; begin while (i < " + std::to_string(shape.rows) +
            ") do begin insert into T values (:i, 'r' || :i, :i * 3); i = i + 1; end end^\n"
            "set term ;^\ncommit;\n"
            // Rows wider than a page: digits do not compress to runs.
            "update T set s = rpad('w' || id, " +
            w + ", id || '0123456789') where id < " + std::to_string(shape.wide) + ";\ncommit;\n" +
            "update T set s = 'changed ' || id where mod(id, 7) = 0 and id >= 40;\ncommit;\n" +
            "update T set s = s || ' twice' where mod(id, 13) = 0 and id >= 40;\ncommit;\n" +
            "delete from T where mod(id, 11) = 0;\ncommit;\n"
            // Later formats: rows updated since keep theirs, the others their first.
            "alter table T add extra integer default 5;\ncommit;\n"
            "update T set extra = id where mod(id, 3) = 0;\ncommit;\n"
            "alter table T alter column s type varchar(" +
            std::to_string(shape.width + 10) + ");\ncommit;\nupdate T set n = -id where mod(id, 5) = 0;\ncommit;\n";
        const auto made = testserver::runCommand({"isql-fb", "-q", "-b"}, script);
        ASSERT_TRUE(made.ok()) << made.output;

        const Relation relation = RelationOnServer(server(), path, "T");
        const ReadBack back = ReadRelation(path, relation, TransactionPolicy::Inventory);
        const auto texts = back.Texts(relation);
        const auto expected = RowsOnServer(server(), path, "T");
        ASSERT_GT(expected.size(), 1000u);
        EXPECT_TRUE(back.lost.empty()) << back.lost.front().detail;
        EXPECT_TRUE(back.duplicates.empty()) << back.duplicates.front();
        EXPECT_EQ(back.summary.pagesSearched, 0u);
        EXPECT_GT(back.pages.orphanPages, 0u) << "the wide rows' tails";
        EXPECT_TRUE(back.pages.disagreements.empty()) << PageDisagreementName(back.pages.disagreements[0].kind);
        EXPECT_EQ(back.rows.size(), expected.size());
        EXPECT_TRUE(texts == expected) << "first differing id: " << [&] {
            for (const auto& [id, text] : expected)
                if (!texts.count(id) || texts.at(id) != text) return id;
            return -1;
        }();
        EXPECT_FALSE(texts.count(11)) << "deleted";
        EXPECT_EQ(texts.at(1).substr(0, 3), "w11");
        EXPECT_EQ(texts.at(1).size(), static_cast<std::size_t>(shape.width));
        EXPECT_EQ(texts.at(91), "changed 91 twice");
        std::set<std::uint16_t> formats;
        for (const auto& [id, row] : back.rows) formats.insert(row.format);
        EXPECT_EQ(formats, (std::set<std::uint16_t>{1, 2, 3}));
    }
}

// A transaction left open when the server was killed: its versions are on disk (the database's
// cache is kept small, so they are written out), yet the reader returns the committed values,
// as the restarted server does.
TEST_F(TableReaderOnOwnServer, AfterAKillWithATransactionOpenTheCommittedValuesAreRead) {
    const auto path = server().freshPath("rows-killed");
    std::string script = "create database '" + testserver::PrivateServer::remote(path) + "' user '" + server().user() +
                         "' password '" + server().password() + "' page_size 4096;\n" +
                         "create table T (id integer not null, s varchar(200));\n"
                         "create table MARK (m integer);\ncommit;\n"
                         "set term ^;\nexecute block as declare i integer = 0; begin while (i < 3000) do begin "
                         "insert into T values (:i, rpad('c' || :i, 150, 'abcdefghij')); i = i + 1; end end^\n"
                         "set term ;^\ncommit;\n";
    const auto made = testserver::runCommand({"isql-fb", "-q", "-b"}, script);
    ASSERT_TRUE(made.ok()) << made.output;
    ASSERT_TRUE(server().gfix({"-buffers", "50"}, path).ok());
    const auto before = RowsOnServer(server(), path, "T");

    // The open transaction: updates, inserts and deletes, then a mark committed on its own.
    const auto sql = server().freshPath("rows-open", ".sql");
    std::ofstream(sql) << "update T set s = 'uncommitted ' || id where mod(id, 2) = 0;\n"
                          "insert into T values (5000, 'never committed');\n"
                          "delete from T where mod(id, 5) = 1;\n"
                          "set term ^;\nexecute block as begin in autonomous transaction do "
                          "insert into MARK values (1); end^\nset term ;^\n";
    const auto pidFile = server().freshPath("rows-open", ".pid");
    const std::string isql = "isql-fb -q -user " + server().user() + " -password " + server().password() + " " +
                             testserver::PrivateServer::remote(path);
    const auto started = testserver::runCommand({"bash", "-c",
                                                 "setsid sh -c '(cat " + sql.string() + "; sleep 120) | " + isql +
                                                     "' </dev/null >/dev/null 2>&1 & echo $! > " + pidFile.string()});
    ASSERT_TRUE(started.ok()) << started.output;
    pid_t holder = 0;
    std::ifstream(pidFile) >> holder;
    ASSERT_GT(holder, 0);
    bool marked = false;
    for (int i = 0; i < 300 && !marked; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const auto rows = server().selectRows(path, "select count(*) as c from MARK;");
        marked = !rows.empty() && rows[0].at("C") == "1";
    }
    server().kill();
    ::kill(-holder, SIGKILL);
    ASSERT_TRUE(marked) << "the open transaction did not get to its end";
    server().start();

    const Relation relation = RelationOnServer(server(), path, "T");
    // The fault is on disk: taken as committed, the open transaction's versions show.
    const ReadBack blind = ReadRelation(path, relation, TransactionPolicy::AllCommitted);
    EXPECT_EQ(blind.summary.policy, TransactionPolicy::AllCommitted);
    int uncommitted = 0;
    for (const auto& [id, text] : blind.Texts(relation)) uncommitted += text.starts_with("uncommitted");
    EXPECT_GT(uncommitted + static_cast<int>(before.size() - blind.rows.size()), 0);

    const ReadBack back = ReadRelation(path, relation, TransactionPolicy::Inventory);
    EXPECT_TRUE(back.lost.empty()) << back.lost.front().detail;
    EXPECT_TRUE(back.duplicates.empty());
    EXPECT_TRUE(back.Texts(relation) == before) << back.rows.size() << " rows read, " << before.size() << " committed";
    EXPECT_TRUE(RowsOnServer(server(), path, "T") == before) << "the restarted server agrees";
}

// Damage the damage tool writes into a copy of a healthy file: every row the healthy file holds
// outside the damaged pages is read back byte for byte, and no row read is other than the
// healthy file's row of that key. Pointer pages lost: the scan finds the data pages; a line count
// raised past the records, garbage over a page's header or over its line index: the search of the
// page's body finds them.
TEST_F(TableReaderOnServer, OnDamagedCopiesEveryIntactRowIsReadAndNoRowIsGarbled) {
    const auto healthy = server().freshPath("rows-healthy");
    server().createHealthyDatabase(healthy);
    const auto counts = server().countRows(healthy);
    const std::uint16_t clientes = RelationOnServer(server(), healthy, "CLIENTES").id;
    using enum fbdamage::Kind;
    for (const auto kind : {Count, HeaderGarbage, LineIndex, PointerGarbage, PointerZero, ZeroPage, Records}) {
        SCOPED_TRACE(std::string(fbdamage::kindName(kind)));
        const auto path = server().freshPath("rows-damaged");
        server().copyDatabase(healthy, path);
        fbdamage::DamageOptions options;
        options.kind = kind;
        options.pages = 2;
        options.relation = clientes;
        const auto damaged = fbdamage::damage(path, options);
        ASSERT_FALSE(damaged.empty());
        const std::set<std::uint32_t> damagedPages(damaged.begin(), damaged.end());
        for (const std::string table : {"CLIENTES", "PEDIDOS"}) {
            SCOPED_TRACE(table);
            const Relation relation = RelationOnServer(server(), healthy, table);
            const ReadBack before = ReadRelation(healthy, relation, TransactionPolicy::Inventory);
            ASSERT_EQ(static_cast<long long>(before.rows.size()), counts.at(table));
            const ReadBack after = ReadRelation(path, relation, TransactionPolicy::Inventory);
            std::size_t intact = 0;
            for (const auto& [id, row] : before.rows) {
                if (damagedPages.count(row.origin.page)) continue;
                ++intact;
                EXPECT_TRUE(after.rows.count(id)) << "intact row " << id << " on page " << row.origin.page;
            }
            for (const auto& [id, row] : after.rows) {
                ASSERT_TRUE(before.rows.count(id)) << "a row the healthy file does not hold: " << id;
                EXPECT_EQ(row.data, before.rows.at(id).data) << id;
            }
            EXPECT_TRUE(after.duplicates.empty());
            const bool hit = relation.id == clientes;
            EXPECT_EQ(hit, intact < before.rows.size() || !after.pages.disagreements.empty() ||
                               after.summary.pagesSearched > 0 || !after.lost.empty());
            if ((kind == Count || kind == HeaderGarbage || kind == LineIndex) && hit) {
                EXPECT_GT(after.summary.rowsFoundBySearch, 0u);
                EXPECT_EQ(after.rows.size(), before.rows.size()) << "the records are intact behind the damage";
            }
            if (kind == Records && hit) {
                EXPECT_FALSE(after.lost.empty());
                for (const LostRecord& lost : after.lost) EXPECT_TRUE(damagedPages.count(lost.origin.page));
            }
            if (kind == PointerGarbage || kind == PointerZero) {
                EXPECT_EQ(after.rows.size(), before.rows.size()) << "the scan finds every data page";
            }
        }
    }
}

// Rows wider than a page, the heads of their records on pages whose line index is garbled: the
// search finds each head and its fragments on their own healthy pages, and every row reads back
// as the server returned it before the damage. The rows made wide by an update have their first
// fragment stored the other way the server splits a record (the head keeping what fits).
TEST_F(TableReaderOnServer, HeadsOfBigRecordsOnPagesWithTheirLineIndexLostAreFoundWhole) {
    const auto healthy = server().freshPath("rows-bigheads");
    const std::string script =
        "create database '" + testserver::PrivateServer::remote(healthy) + "' user '" + server().user() +
        "' password '" + server().password() + "' page_size 4096;\n" +
        // The primary key's index confirms what the search finds: without one, nothing would.
        "create table W (id integer not null primary key, s varchar(6000));\ncommit;\n"
        "set term ^;\nexecute block as declare i integer = 0; begin while (i < 120) do begin "
        // Digits and letters in a pattern of the row's own: no runs to compress below a page.
        "if (mod(i, 3) = 0) then insert into W values (:i, 'short ' || :i); "
        "else insert into W values (:i, rpad('', 5000 + :i * 7, :i || 'qwertyuiop' || (:i * 7919) || 'zxcv')); "
        "i = i + 1; end end^\nset term ;^\ncommit;\n"
        "update W set s = rpad('u', 5500, id || 'asdfghjkl' || (id * 104729)) where mod(id, 6) = 0;\ncommit;\n";
    const auto made = testserver::runCommand({"isql-fb", "-q", "-b"}, script);
    ASSERT_TRUE(made.ok()) << made.output;
    const Relation relation = RelationOnServer(server(), healthy, "W");
    const auto expected = RowsOnServer(server(), healthy, "W");
    const ReadBack before = ReadRelation(healthy, relation, TransactionPolicy::Inventory);
    ASSERT_EQ(before.Texts(relation), expected);

    // Garbage over the line index of the first pages that hold heads of big records.
    const auto path = server().freshPath("rows-bigheads-damaged");
    server().copyDatabase(healthy, path);
    constexpr std::size_t kPageSize = 4096;
    const ondisktest::GarbledHeads garbled = ondisktest::GarbleLinesOverBigRecordHeads(path, relation.id, 3);
    const std::set<std::uint32_t> damaged(garbled.pages.begin(), garbled.pages.end());
    const std::size_t headsDamaged = garbled.heads;
    ASSERT_EQ(damaged.size(), 3u);

    const ReadBack after = ReadRelation(path, relation, TransactionPolicy::Inventory);
    EXPECT_EQ(after.summary.pagesSearched, damaged.size());
    EXPECT_GE(after.summary.rowsFoundBySearch, headsDamaged);
    EXPECT_TRUE(after.duplicates.empty()) << after.duplicates.front();
    EXPECT_TRUE(after.Texts(relation) == expected)
        << after.rows.size() << " rows read, " << expected.size() << " on the server";
    std::size_t bigFound = 0, madeWideFound = 0;
    for (const auto& [id, row] : after.rows) {
        ASSERT_TRUE(before.rows.count(id)) << id;
        EXPECT_EQ(row.data, before.rows.at(id).data) << id;
        const bool onDamaged = damaged.count(before.rows.at(id).origin.page) > 0;
        EXPECT_EQ(row.origin.source, onDamaged ? RowSource::PageSearch : RowSource::LineIndex) << id;
        bigFound += onDamaged && expected.at(id).size() > kPageSize;
        madeWideFound += onDamaged && id % 6 == 0;
    }
    EXPECT_GE(bigFound, headsDamaged);
    EXPECT_GT(madeWideFound, 0u) << "a head the update split";
    EXPECT_GT(headsDamaged, 0u);
}

}  // namespace
