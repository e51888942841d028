#pragma once
// The diagnosis of a database file from its own pages: no server, no attach, no user or password,
// the file opened read-only. The header, the pages by type, the pages that are wrong and why, and
// per table its data pages and the records they hold, in one pass over the file; then per user
// table what a rescue would carry of it, read through the same map.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "FileReading.h"
#include "IndexCheck.h"
#include "OnDiskStructure.h"
#include "PageCheck.h"
#include "Row.h"
#include "StructureCheck.h"

namespace tovanel {

enum class InspectionVerdict {
    Sound,          // nothing wrong found
    ProblemsFound,  // read, with pages or structures that are wrong
    Unreadable,     // not readable as a database of a version this reader reads (see Inspection::unreadable)
    Stopped,        // the operator stopped the reading
};

// Why a file could not be read as a database of Firebird 1.0 to 5.
enum class UnreadableKind {
    None,
    FileError,    // it could not be opened or read (the system's text)
    NotDatabase,  // no header and no page size its pages agree on
    OtherOds,     // a structure of no version this reader reads (InterBase 7 on, before 10, after 13.1)
    Encrypted,    // its pages are encrypted
};

// A page found wrong: a fault of the page itself, or of its place in the file.
struct PageProblem {
    std::uint32_t page = 0;
    ondisk::PageFault fault = ondisk::PageFault::None;
    std::uint64_t value = 0;
    std::uint64_t limit = 0;
    std::uint8_t type = 0;                  // its type byte
    std::optional<std::uint16_t> relation;  // a data page's relation, as the page says
};

// What a rescue would carry of a table from its pages: its rows read as the rescue reads them
// (the row reader over the same pages, formats and committed versions; no blob read).
// Records the page search finds count only where the table's indexes confirm them, as there.
struct CarriedRows {
    std::uint64_t rowsReadable = 0;
    std::uint64_t recordsLost = 0;
    std::map<ondisk::RecordLoss, std::uint64_t> lostWhy;
    std::uint64_t candidatesRefused = 0;  // found by the search, not confirmed: the quarantine's, no row
    std::vector<std::string> lostKeys;    // lost records an index names ("ID = 404")
};

struct TableInspection {
    std::uint16_t relationId = 0;
    std::string name;  // from the file's catalogue; empty where no name survived
    std::uint64_t dataPages = 0;
    std::uint64_t recordsFound = 0;      // newest versions the line indexes point at
    std::uint64_t uncertainRecords = 0;  // of those, versions of transactions not known committed
    std::uint64_t linesUnreadable = 0;   // lines pointing outside their page
    std::uint64_t pagesWithProblems = 0;
    std::uint32_t encryptedPages = 0;
    // Nothing for a system table, or where the table's rows were not read (its formats lost).
    std::optional<CarriedRows> carried;
    bool System() const noexcept;
};

struct TransactionCounters {
    std::uint64_t next = 0;
    std::uint64_t oldestInteresting = 0;
    std::uint64_t oldestActive = 0;
    std::uint64_t oldestSnapshot = 0;
};

// A structural page found damaged, and whether a reopen could mend it: the mend planned from the
// file as it is, nothing written.
struct StructuralFinding {
    std::string kind;  // the mend that answers it ("Header")
    std::string what;
    bool mendable = false;
    std::string refused;  // why the mend would be refused; empty when none was planned either
};

struct Inspection {
    std::string database;
    InspectionVerdict verdict = InspectionVerdict::Sound;
    UnreadableKind unreadable = UnreadableKind::None;
    std::string systemError;  // FileError: the system's text

    std::uint64_t fileBytes = 0;
    std::uint32_t pageSize = 0;
    bool pageSizeFromHeader = false;  // else found from the pages' own numbers
    std::uint64_t pageCount = 0;
    std::optional<OdsVersion> ods;                    // as the header says, when it is a header
    bool odsFirebird = true;                          // the header carries the mark of a file Firebird wrote
    std::optional<TransactionCounters> transactions;  // from a header that is one

    // The header's and the page inventory's check; Sound, or the first fault it met.
    ondisk::StructureVerdict structure;
    bool inventoryRead = false;
    bool transactionsRead = false;
    std::map<std::uint8_t, std::uint64_t> pagesByType;  // every page of the file, by its type byte
    std::vector<PageProblem> problems;                  // in page order
    std::vector<TableInspection> tables;                // by relation id
    std::vector<StructuralFinding> structural;
    std::vector<std::string> catalogueRows;  // the catalogue's rows that cannot be read, per system table
    // Index root pages and b-tree pages found wrong: per relation the root page's fault or each
    // index's first.
    std::vector<ondisk::IndexFinding> indexes;
    double seconds = 0;

    bool AnyProblem() const noexcept;
};

// Reads `path`; `stopRequested` is asked as the pages are read (from the calling thread), and
// `pagesRead` told now and then how many of the file's pages are read. The user tables are named
// from the catalogue the file's system tables hold, where it can be read.
Inspection InspectFile(const std::string& path, const std::function<bool()>& stopRequested = {},
                       const ondisk::PagesReadCounter& pagesRead = {});

// The file's damaged structural pages, each with whether the rescue's reopening of a working copy
// could mend it (read-only, nothing written); empty for a sound file or one the reader cannot take.
std::vector<StructuralFinding> StructuralFindingsOf(const std::string& path);
std::vector<StructuralFinding> StructuralFindingsOf(const ondisk::FileReading& reading);

// What the page reader finds in a copy before the server is asked anything about it: the
// structural pages (a user table's damaged index among them, which the rescue switches off in its
// copy), the catalogue's rows that cannot be read and the system tables' damaged indexes. The
// server's validation reads every catalogue row and walks every index (and compiling any request
// reads some): measured, damaged RDB$RELATIONS, RDB$RELATION_FIELDS or RDB$FIELDS rows and damaged
// b-tree pages each made it stop on an internal consistency check, in the server the operator's
// users share. Where the reader finds such damage, the server is kept away from the file and the
// reader's findings stand for its validation.
struct PageReaderFindings {
    std::vector<StructuralFinding> structural;
    std::vector<std::string> catalogueRows;  // one line per system table with unreadable rows
    std::vector<std::string> systemIndexes;  // one line per system table's damaged index
    bool KeepsServerAway() const noexcept;
};
PageReaderFindings PageReaderFindingsOf(const std::string& path);

// A finding as the log says it.
std::string StructuralFindingLine(const StructuralFinding& finding);
// A system table's unreadable rows (LostCatalogueRowsOf's text) as the log says them.
std::string CatalogueRowsLine(const std::string& lost);
// Whether the damage is the transaction inventory's, by which the server judges every record.
bool OfTheTransactionInventory(const StructuralFinding& finding);
// Whether the damage is a user table's index (its b-tree pages or its index root page).
bool OfAnIndex(const StructuralFinding& finding);
// Whether the damage is a generator page's: no mend answers it, the rescue sets the generators
// it holds from their columns' keys.
bool OfTheGeneratorPages(const StructuralFinding& finding);

// Puts names to the tables by relation id; a table the map does not hold keeps its id alone.
void NameTables(Inspection& inspection, const std::map<std::uint16_t, std::string>& names);

}  // namespace tovanel
