/*
 * Loads the Firebird 4 test databases and what each should contain from the directory named by
 * TOVANEL_FB4_FILES. allFiles reads files.txt there, one tab-separated line per database (name,
 * page size, dialect), and file picks one entry by page size and dialect; both go through
 * directory, which throws when the variable is unset or empty. File::expected then reads five
 * tab-separated side files that share the database's base name and builds an Expected, decoding
 * row fields with decodeField. runFirebird4 wraps a command in the chroot script, and
 * Fb4FilesTest::SetUp turns a failing allFiles into a failed or skipped test.
 */
#include "Fb4Files.h"

#include "PrivateServer.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testserver::fb4 {
namespace {

namespace fs = std::filesystem;

// Splits at every tab without merging runs, so "a\t\tb" gives three fields with an empty middle
// one, and a line with n tabs always gives n+1 fields; the field-count checks of the readers rely
// on this.
std::vector<std::string> splitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    return fields;
}

// Reads in binary mode so bytes pass through unchanged, and drops blank lines, so every returned
// line has at least one field. An unopenable file throws, which makes each side file required.
std::vector<std::vector<std::string>> readTabbed(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + path.string());
    std::vector<std::vector<std::string>> lines;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) continue;
        lines.push_back(splitTabs(line));
    }
    return lines;
}

// Accepts only text that std::stoi consumes entirely: "12" gives 12, while "12x" (2 of 3
// characters used), "" or an out-of-range value all end in the same runtime_error naming the file.
int number(const std::string& text, const fs::path& from) {
    try {
        std::size_t used = 0;
        const int value = std::stoi(text, &used);
        if (used == text.size()) return value;
    } catch (const std::exception&) {}
    throw std::runtime_error("not a number: '" + text + "' in " + from.string());
}

fs::path directory() {
    const auto dir = filesDirectory();
    if (!dir) throw std::runtime_error("TOVANEL_FB4_FILES is not set (scripts/test.sh makes the Firebird 4 files)");
    return *dir;
}

}  // namespace

// An unset variable and an empty one both mean no directory.
std::optional<fs::path> filesDirectory() {
    const char* dir = std::getenv("TOVANEL_FB4_FILES");
    if (dir == nullptr || *dir == '\0') return std::nullopt;
    return fs::path(dir);
}

// Each line needs exactly three fields, and the database path is built as <dir>/<name>.fdb, so the
// listed name must match the file on disk. An empty list throws, so a caller never gets an empty
// vector.
std::vector<File> allFiles() {
    const fs::path dir = directory();
    const fs::path list = dir / "files.txt";
    std::vector<File> files;
    for (const auto& fields : readTabbed(list)) {
        if (fields.size() != 3) throw std::runtime_error("malformed line in " + list.string());
        File f;
        f.name = fields[0];
        f.database = dir / (f.name + ".fdb");
        f.pageSize = static_cast<unsigned>(number(fields[1], list));
        f.dialect = number(fields[2], list);
        files.push_back(f);
    }
    if (files.empty()) throw std::runtime_error(list.string() + " lists no file");
    return files;
}

// Rereads files.txt on each call and returns the first match in list order; directory() is called
// again only to name the directory in the message.
File file(unsigned pageSize, int dialect) {
    for (const File& f : allFiles())
        if (f.pageSize == pageSize && f.dialect == dialect) return f;
    throw std::runtime_error("no Firebird 4 file of page size " + std::to_string(pageSize) + " and dialect " +
                             std::to_string(dialect) + " in " + directory().string());
}

// The side files sit beside the database: for "fb4-p8192" they are fb4-p8192.info, .columns,
// .counts, .definitions and .rows. .columns is read before .rows because each row is checked
// against its table's column count.
Expected File::expected() const {
    const fs::path base = database.parent_path() / name;
    Expected e;
    const fs::path infoPath = fs::path(base.string() + ".info");
    for (const auto& f : readTabbed(infoPath)) {
        if (f.size() != 2) throw std::runtime_error("malformed line in " + infoPath.string());
        // A key that appears twice keeps its last value.
        e.info[f[0]] = f[1];
    }
    const fs::path columnsPath = fs::path(base.string() + ".columns");
    for (const auto& f : readTabbed(columnsPath)) {
        // The table name comes first, then the eight Column fields in declaration order; a table's
        // columns keep their line order, which is the order of the values in its rows.
        if (f.size() != 9) throw std::runtime_error("malformed line in " + columnsPath.string());
        Column c;
        c.name = f[1];
        c.type = f[2];
        c.fieldType = number(f[3], columnsPath);
        c.subType = number(f[4], columnsPath);
        c.scale = number(f[5], columnsPath);
        c.length = number(f[6], columnsPath);
        c.characters = number(f[7], columnsPath);
        c.charsetId = number(f[8], columnsPath);
        e.columns[f[0]].push_back(c);
    }
    const fs::path countsPath = fs::path(base.string() + ".counts");
    for (const auto& f : readTabbed(countsPath)) {
        if (f.size() != 2) throw std::runtime_error("malformed line in " + countsPath.string());
        e.counts[f[0]] = number(f[1], countsPath);
    }
    const fs::path definitionsPath = fs::path(base.string() + ".definitions");
    for (const auto& f : readTabbed(definitionsPath)) {
        // The source is hex, two digits per byte, so an odd length is rejected up front; a field
        // of 6 digits gives 3 bytes.
        if (f.size() != 3 || f[2].size() % 2 != 0)
            throw std::runtime_error("malformed line in " + definitionsPath.string());
        std::string source;
        for (std::size_t i = 0; i < f[2].size(); i += 2)
            source += static_cast<char>(std::stoi(f[2].substr(i, 2), nullptr, 16));
        e.definitions[{f[0], f[1]}] = std::move(source);
    }
    const fs::path rowsPath = fs::path(base.string() + ".rows");
    for (const auto& f : readTabbed(rowsPath)) {
        // The first field names the table, which must already have columns; the rest are one field
        // per column, so a table of 3 columns needs 4 fields.
        const auto table = e.columns.find(f[0]);
        if (table == e.columns.end() || f.size() != table->second.size() + 1)
            throw std::runtime_error("row of table '" + f[0] + "' does not match its columns in " + rowsPath.string());
        Row row;
        for (std::size_t i = 1; i < f.size(); ++i) row.push_back(decodeField(f[i]));
        e.rows[f[0]].push_back(std::move(row));
    }
    return e;
}

// Only the whole field "\N" is NULL; "\\N" decodes to the two characters \N. A backslash as the
// last character is kept as itself, and any other escape letter throws.
Value decodeField(std::string_view field) {
    if (field == "\\N") return std::nullopt;
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        // ++i consumes the escape letter, so the loop resumes after it.
        switch (field[++i]) {
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            default: throw std::runtime_error("unknown escape in field '" + std::string(field) + "'");
        }
    }
    return out;
}

// Needs a non-empty run of decimal digits, one colon, then exactly 64 lower-case hex digits; "0:"
// plus such a digest gives bytes 0, while an upper-case digit or a 63-digit digest gives nullopt.
std::optional<BlobDigest> parseBlob(std::string_view value) {
    const std::size_t colon = value.find(':');
    if (colon == std::string_view::npos || colon == 0 || value.size() - colon - 1 != 64) return std::nullopt;
    BlobDigest d;
    for (const char c : value.substr(0, colon)) {
        if (c < '0' || c > '9') return std::nullopt;
        d.bytes = d.bytes * 10 + static_cast<std::uint64_t>(c - '0');
    }
    d.sha256 = std::string(value.substr(colon + 1));
    for (const char c : d.sha256)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    return d;
}

CommandResult runFirebird4(const fs::path& dir, const std::vector<std::string>& program, const std::string& input) {
    // Builds "<script> run <dir> -- program..." and passes it with the standard input text to
    // runCommand; the script path is a compile-time definition.
    std::vector<std::string> argv = {TOVANEL_FB4CHROOT_SCRIPT, "run", dir.string(), "--"};
    argv.insert(argv.end(), program.begin(), program.end());
    return runCommand(argv, input);
}

// Calls allFiles only to see whether it throws. On success the test body runs; otherwise the test
// fails when serverWasProvided() is true and is skipped when it is not, both carrying the
// exception's message, and the body does not run.
void Fb4FilesTest::SetUp() {
    std::string problem;
    try {
        (void)allFiles();
        return;
    } catch (const std::exception& e) {
        problem = e.what();
    }
    if (serverWasProvided()) GTEST_FAIL() << "the test command did not provide the Firebird 4 files: " << problem;
    GTEST_SKIP() << "no Firebird 4 files (scripts/test.sh makes them; or run tests/server/fb4files.sh DIR and set "
                    "TOVANEL_FB4_FILES=DIR): "
                 << problem;
}

}  // namespace testserver::fb4
