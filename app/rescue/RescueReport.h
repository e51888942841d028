#pragma once
// What a rescue tells the operator at its end: per table, rows saved, rows quarantined and why,
// records that could not be read, blobs lost, and which way the table was carried; then what
// could not be activated or carried over, and the time taken. The same figures go to the log
// (Portuguese lines) and to the JSON report.

#include <ibase.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "RescueProbing.h"
#include "RescueRowChecks.h"
#include "Row.h"

namespace tovanel {

// Pages: read from the working copy's own pages, the server asked for none of its records.
enum class CarriedBy { Backup, Pump, NotCarried, Pages };

// Why a record on a page could not be read, as the report and the JSON name it.
std::string_view LossText(ondisk::RecordLoss loss);
std::string_view LossCode(ondisk::RecordLoss loss);

struct TableRescue {
    std::string name;
    CarriedBy carriedBy = CarriedBy::Backup;
    std::uint64_t rowsSaved = 0;
    std::map<Doubt, std::uint64_t> quarantined;  // rows per first reason
    std::string quarantineTable;                 // empty when no row was quarantined
    std::uint64_t unreadableRecords = 0;
    std::uint64_t blobsLost = 0;
    std::uint64_t duplicateCopiesDropped = 0;
    std::uint64_t probes = 0;               // direct fetches by key after the scan failed
    std::uint64_t probeTrips = 0;           // the round trips those fetches took
    double seconds = 0;                     // the pump's time for this table
    std::uint64_t consistencyChecks = 0;    // the server's consistency checks its reads met
    std::uint64_t pagesGivenUp = 0;         // pages left after records in a row failed on them
    std::vector<PageGivenUp> givenUpPages;  // which, with the unreadable records counted on each
    // Records the file's pages hold on those pages beyond the ones counted unreadable: never
    // read, so neither saved nor vouched for, but not missing either.
    std::uint64_t recordsLeftOnPagesGivenUp = 0;
    std::string cutShort;            // why its reading ended early; empty when it did not
    std::vector<std::string> notes;  // signals that could not apply, and similar
    // What the file's own pages hold of the table (rows of committed transactions), when they
    // could be read; and how many of those the rescue neither saved, quarantined nor counted
    // as unreadable.
    std::optional<std::uint64_t> recordsOnPages;
    std::uint64_t recordsMissing = 0;
    // Read from pages: the records that could not be read, by page and by why; the rows the
    // search of damaged pages found (saved or quarantined); and, where the page reader could not
    // read the table and the server's pump carried it instead, why.
    std::map<std::uint32_t, std::uint64_t> unreadableByPage;
    std::map<ondisk::RecordLoss, std::uint64_t> unreadableWhy;
    std::uint64_t rowsFoundBySearch = 0;
    std::string pagesRefused;
    // Lost records an index names, by their key ("ID = 404"); and indexes that could not be
    // read whole to confirm the search's candidates.
    std::vector<std::string> lostKeys;
    std::vector<std::string> indexFaults;

    // A record of the table's pages that could not be read, counted unreadable.
    void CountLost(const ondisk::LostRecord& lost);

    // Rows of the table's records in the quarantine; candidates the page search found and the
    // file did not confirm are counted on their own: they are no record of the pages.
    std::uint64_t QuarantinedRows() const;
    std::uint64_t CandidatesQuarantined() const;
    // Rows the new database holds of the table: saved, quarantined, or equal to one saved.
    std::uint64_t RecordsKept() const;
    // What the file's pages hold that the new database does not (unreadable, left unread or
    // missing); 0 when the pages could not be compared or the table was not carried (a failure).
    std::uint64_t RecordsLost() const;
    // Rows saved, quarantined, unreadable or dropped as copies: every record the rescue met.
    std::uint64_t RecordsAccountedFor() const;
};

// A user relation whose pages hold rows that no table of the new database carries: its
// definition could not be read, or the new database could not hold it.
struct RelationNotCarried {
    std::uint16_t relationId = 0;
    std::string name;  // empty when no definition names it
    std::uint64_t recordsOnPages = 0;
};

enum class RescueOutcome { NewDatabaseMade, Failed };

// Why a rescue failed, as a value: the front ends decide by the kind; the text is what they show.
enum class RescueFailureKind {
    Stopped,      // the operator's stop
    ServerGone,   // the server no longer answers
    CopyRefused,  // the server answers but will not attach the working copy again
    PastBound,    // a phase went past its bound (time, the copy's size, the free space)
    ServerError,  // the server refused a call; its codes say why
    Refused,      // the rescue's own refusal (the original open on the server, no room, ...)
    NotCarried,   // the new database lacks tables whose rows the file's pages hold
    Other,        // anything else (the machine's own failures)
};

struct RescueFailure {
    RescueFailureKind kind = RescueFailureKind::Other;
    std::vector<ISC_STATUS> codes;  // the server's, where it gave some
    std::string text;               // shown as it is
};

// A copy the server could not open: its definitions and every table were read from its pages.
struct FromPagesOnly {
    std::string why;                   // why the server could not be given the copy
    bool allCommitted = false;         // no transaction inventory read: every version taken as committed
    std::vector<std::string> rebuilt;  // what the file's catalogue could only give from elsewhere
};

// A structural page of the working copy mended, or a mend refused, before the server was given it.
struct CopyMend {
    std::string kind;  // the mend's kind in the code ("Header")
    bool refused = false;
    std::string text;  // what was written; for a refused mend, why not
    std::string evidence;
    std::string broughtBack;  // work the mend's assumption may have taken for committed
};

struct CopyReopening {
    std::vector<std::string> damaged;  // the check's findings before any mend
    std::vector<CopyMend> mends;       // in the order written
    std::vector<std::string> stillDamaged;
    bool reopened = false;  // mends written and the copy checked sound after them
};

// What became of one generator.
struct GeneratorAdjustment {
    std::string generator;
    std::optional<std::int64_t> carried;  // its value in the new database before; none: unread
    std::optional<std::int64_t> set;      // the value set; none where it was left as carried
    std::int64_t largestKey = 0;
    std::vector<std::string> columns;  // "TABLE.COLUMN (via)"
    bool pageDamaged = false;          // its page in the file was damaged
    std::string failure;               // the server refused to read or set it
};

struct RescueReport {
    std::string original;
    std::string newDatabase;
    RescueOutcome outcome = RescueOutcome::Failed;
    std::optional<RescueFailure> failure;  // why the rescue failed, when it did
    bool serverDied = false;
    bool schemaFromSystemTables = false;  // the server's backup could not run at all
    std::optional<FromPagesOnly> fromPagesOnly;
    std::optional<CopyReopening> reopening;  // the copy's structural pages were found damaged
    std::vector<TableRescue> tables;
    std::vector<std::string> notActivated;      // indexes and constraints that could not be activated
    std::vector<std::string> notCarriedOver;    // schema objects the rescue could not rebuild
    std::string definitionsFile;                // their sources, written beside the new database; or empty
    std::vector<std::string> typesChanged;      // columns of types this server lacks, and what they became
    std::uint64_t serverConsistencyChecks = 0;  // met by the rescue's own calls, every phase
    std::string copyKept;                       // the working copy left in place, and why; usually empty
    double seconds = 0;
    bool pagesCompared = false;  // the file's pages were read to compare with
    std::vector<RelationNotCarried> relationsNotCarried;
    std::vector<std::string> notRemoved;  // temporary files left behind
    // Generators set against their columns' keys, and those of a damaged page, with why.
    std::vector<GeneratorAdjustment> generators;

    // The failure's text; empty when the rescue did not fail.
    std::string FailureText() const { return failure ? failure->text : std::string(); }

    // A new database was made, but some table holds fewer rows than the file's pages: lost to
    // damage, or not even met.
    bool WithLosses() const;

    // Every table carried whole: none cut short, none left out.
    bool Complete() const;
};

// What a new database made without every table whole lacks, for the error box: a heading, then
// one line per table cut short or not read, with why. Lines end with CR.
std::string IncompleteText(const RescueReport& report);

// The log lines of the report, in the window's style.
std::vector<std::string> ReportLines(const RescueReport& report);

// The report as JSON text (two-space indentation, UTF-8).
std::string ReportJson(const RescueReport& report);

}  // namespace tovanel
