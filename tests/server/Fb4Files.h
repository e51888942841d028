// The Firebird 4 files (on-disk structure 13.0) that the test command makes with a real Firebird 4
// (tests/server/fb4files.sh) before the tests run, and what that Firebird 4 returns for them.
//
// Each file comes with its expected content: per table its columns (name, type as Firebird 4
// names it, the catalogue's numbers), its rows in the order of their first column, and its count.
// Values are Firebird 4's own text for them (its cast to VARCHAR), except:
//   - NULL is std::nullopt;
//   - NONE and OCTETS text (BINARY, VARBINARY) is lower-case hex of its bytes;
//   - a blob is "<bytes>:<sha256 of its bytes>" (parseBlob), the bytes as stored, in the
//     blob's own character set.
// Dialect 1 files show their DATE columns (stored as timestamps) in dialect 1's text.
// What the files hold (tables, formats, updates, deletions, blobs) is written in
// tests/server/fb4files/*.sql; what was measured about them in tests/server/NOTES.md.
//
// When the test command made the files it exports TOVANEL_FB4_FILES; Fb4FilesTest fails without
// it under the test command (TOVANEL_TEST_SERVER=1) and skips elsewhere.
#pragma once

#include "Subprocess.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testserver::fb4 {

struct Column {
    std::string name;
    std::string type;    // e.g. "NUMERIC(18,2)", "VARCHAR(80) CHARACTER SET UTF8", "INT128"
    int fieldType = 0;   // RDB$FIELD_TYPE
    int subType = 0;     // RDB$FIELD_SUB_TYPE
    int scale = 0;       // RDB$FIELD_SCALE
    int length = 0;      // RDB$FIELD_LENGTH, bytes
    int characters = 0;  // RDB$CHARACTER_LENGTH
    int charsetId = -1;  // RDB$CHARACTER_SET_ID, -1 for types without one
};

using Value = std::optional<std::string>;
using Row = std::vector<Value>;  // in the order of the table's columns

struct Expected {
    std::map<std::string, std::string> info;             // PAGE_SIZE, ODS, DIALECT, ENGINE, CHARSET
    std::map<std::string, std::vector<Column>> columns;  // by table
    std::map<std::string, std::vector<Row>> rows;        // by table; empty tables have no entry
    std::map<std::string, long long> counts;             // by table, every user table
    // The user's views, procedures, triggers and exceptions by (kind, name), kind as "VIEW",
    // "PROCEDURE", "TRIGGER", "EXCEPTION": each one's source (an exception's message) byte for
    // byte as Firebird 4 keeps it.
    std::map<std::pair<std::string, std::string>, std::string> definitions;
};

struct File {
    std::string name;                // e.g. "fb4-p8192"
    std::filesystem::path database;  // the .fdb; copy it before anything attaches to it
    unsigned pageSize = 0;
    int dialect = 3;

    // Reads <name>.rows, .columns, .counts, .info and .definitions; throws std::runtime_error on a malformed line.
    Expected expected() const;
};

// TOVANEL_FB4_FILES, when set.
std::optional<std::filesystem::path> filesDirectory();

// Every file listed in files.txt; throws std::runtime_error when the directory is missing or empty.
std::vector<File> allFiles();

// The file with that page size and dialect; throws std::runtime_error when there is none.
File file(unsigned pageSize, int dialect = 3);

// One field of a .rows line: "\N" is NULL; "\\", "\t", "\n", "\r" stand for \, tab, LF, CR.
Value decodeField(std::string_view field);

struct BlobDigest {
    std::uint64_t bytes = 0;
    std::string sha256;  // lower-case hex
};
// A blob value "<bytes>:<sha256>"; nullopt when it is not of that form.
std::optional<BlobDigest> parseBlob(std::string_view value);

// Runs a program of the Firebird 4 root (isql-fb, gfix, gbak, ...) with `dir` seen as /work.
CommandResult runFirebird4(const std::filesystem::path& dir, const std::vector<std::string>& program,
                           const std::string& input = {});

// Base fixture of tests that read the files.
class Fb4FilesTest : public ::testing::Test {
protected:
    void SetUp() override;
};

}  // namespace testserver::fb4
