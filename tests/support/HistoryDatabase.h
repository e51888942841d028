// A database with a history, as a user's file gets one: rows updated many times (back versions on
// their page and on others, delta versions), rows deleted and collected by a sweep and by a later
// read, rows deleted and not yet collected, an update and a delete rolled back, rows wider than a
// page updated and deleted, pages compacted after deletes, a table emptied and refilled with the
// same keys, a table dropped and another made over its freed pages, blobs replaced. Its data pages
// hold old record bytes in their free space; the rows the server returns from the undamaged file
// are what a rescue is judged against, every column of every row.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "PrivateServer.h"

namespace historytest {

namespace fs = std::filesystem;

// One table of the history database: what happened to it, and how to read every column of it as
// the server returns it (blobs as their bytes).
struct HistoryTable {
    std::string name;
    std::string history;  // what its rows went through, for failure messages
    std::string columns;  // the select list
};

const std::vector<HistoryTable>& HistoryTables();
const HistoryTable& HistoryTableNamed(const std::string& name);

// A row as isql shows it: every column, "NAME=value" joined; equal rows give equal text.
using RowText = std::string;
// Rows with how many times each occurs: tables are compared as multisets.
using RowMultiset = std::map<RowText, std::uint64_t>;

// Every row of `table` as the server returns it from `database`.
RowMultiset ServerRows(const testserver::PrivateServer& server, const fs::path& database, const HistoryTable& table);

// The value of `column` in a row's text.
std::string ColumnOf(const RowText& row, const std::string& column);

struct MultisetDifference {
    RowMultiset extra;    // in `actual`, not (as often) in `expected`
    RowMultiset missing;  // in `expected`, not (as often) in `actual`
    std::uint64_t ExtraCount() const;
    std::uint64_t MissingCount() const;
    // The first few of each, shortened, for a failure message.
    std::string Describe(std::size_t most = 8) const;
};
MultisetDifference Compare(const RowMultiset& expected, const RowMultiset& actual);

// The history database, made once: `path` as the server left it (never attached again), each
// table's relation id, the rows the server returns from a copy of it, and per relation the data
// pages whose free space holds records the page search finds outside every line entry.
struct HistoryDatabase {
    fs::path directory;  // the server's account may write here; removed with the object
    fs::path path;
    std::map<std::string, std::uint16_t> relations;
    std::map<std::string, RowMultiset> rows;
    // Stale records found per page, by relation, then page number.
    std::map<std::uint16_t, std::map<std::uint32_t, std::uint64_t>> stalePages;
    // What the line entries of a relation's pages hold besides current rows: work nobody has read
    // since (a deleted row's stub, back versions, those kept as differences).
    struct Versions {
        std::uint64_t deletedStubs = 0;
        std::uint64_t backVersions = 0;
        std::uint64_t deltas = 0;  // versions whose back version is kept as a difference
    };
    std::map<std::uint16_t, Versions> versions;
    // Data pages a pointer page lists, with their line counts, by relation then page number.
    std::map<std::uint16_t, std::map<std::uint32_t, std::uint16_t>> dataPages;
    // Pages of the relation holding fragments of rows wider than a page (no pointer page lists them).
    std::map<std::uint16_t, std::vector<std::uint32_t>> fragmentPages;

    HistoryDatabase() = default;
    HistoryDatabase(const HistoryDatabase&) = delete;
    HistoryDatabase& operator=(const HistoryDatabase&) = delete;
    ~HistoryDatabase();
};

// Builds it in a directory of its own under the instance's scratch directory; throws
// std::runtime_error with the server's tools' output when a step fails.
std::unique_ptr<HistoryDatabase> MakeHistoryDatabase(testserver::PrivateServer& server);

// Records the page search finds outside every line entry of each data page of `relation` in the
// file at `path`, by page (pages where it finds none are left out).
std::map<std::uint32_t, std::uint64_t> StaleRecordsByPage(const fs::path& path, std::uint16_t relation);

// Damage written over chosen data pages of a file no server holds.
enum class PageHarm {
    LineIndexGarbage,  // up to 64 bytes of garbage over the line index, the records kept
    HeaderGarbage,     // garbage over the page's first 24 bytes: type, number, sequence, relation, count
    Zeroed,            // the whole page zeroed
    SecondHalfZeroed,  // the page's second half zeroed: the records at its end, the line index kept
};
const char* PageHarmName(PageHarm harm);
void HarmPage(const fs::path& path, std::uint32_t page, PageHarm harm, std::uint32_t seed);

}  // namespace historytest
