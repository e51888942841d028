#pragma once
// The pump: carries one damaged table of the working copy into the new database row by row,
// through the server, never through an index. A natural scan with RDB$DB_KEY reads until the
// first failing fetch; from there direct fetches by record number ("where rdb$db_key = ? or
// ..."), several keys of one page per round trip, each key of a run that failed again on its own
// (so a failing record costs only itself), with bounded retries, a new attachment where a failure
// left the old one unusable, and the probing rule of RecordProber. Each blob is read on its own.
// Rows the checks doubt go to the table's quarantine in the new database, the others in batches
// of one EXECUTE BLOCK each. Its parts: PumpReader (the source and its reconnects), PumpJudge
// (the row checks applied), PumpWriter (the batched insert and the quarantine).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "ConsistencyCheck.h"
#include "IBDatabase.h"
#include "IBMetadata.h"
#include "IBTransaction.h"
#include "DamageMap.h"
#include "RescueProbing.h"
#include "RescueReport.h"
#include "ServerGone.h"
#include "WorkingCopy.h"

namespace tovanel {

using fbaccess::TIBDatabase;
using fbaccess::TIBTransaction;
using fbaccess::TTableInfo;

// Rows per EXECUTE BLOCK of the pump's insert, at most (RescueSql's BatchRowsFor makes it fewer
// for wide rows): no size measured faster; at their best 32 rows were about 15% slower, 64 and
// 100 alike (BENCHMARKS.md, section 7).
inline constexpr std::size_t kPumpRowsPerBatch = 100;

struct PumpSettings {
    ProbeLimits limits;
    std::size_t batchRows = kPumpRowsPerBatch;
    std::size_t keysPerProbe = 64;  // record numbers fetched per round trip (BENCHMARKS.md)
    // Further reads of a failing record, each on a new attachment, when a failure lost the
    // connection; a consistency check, an I/O error or a wrong page type is not retried: the same
    // bytes fail the same way, and each consistency check is a fault inside the shared server.
    unsigned retries = 1;
    std::size_t blobLimit = 256u << 20;
    std::uint64_t rowsPerCommit = 20000;
    // No record lies past the file's data pages: the job sets this from the copy's size, so a
    // scan that goes round a garbled pointer page, or probes past the end, stop there.
    std::uint64_t recordNumberLimit = UINT64_MAX;
    // Where the reading has got, by record number, for the progress shown: called for every
    // record read or probed, so it has to be cheap.
    std::function<void(std::uint64_t recordNumber)> reached;
};

// The server could not be reached again: the rescue does not go on against it.
class ERescueServerGone : public ServerGoneError {
public:
    using ServerGoneError::ServerGoneError;
};

// The server answers but refuses the working copy: it still holds the file that met a
// consistency check ("can't attach after bugcheck"), or cannot open it any more. What was read
// stays; nothing more is read from the copy.
class ERescueCopyRefused : public ERescueError {
public:
    using ERescueError::ERescueError;
};

// How to attach to a database of the local server.
struct ServerLogin {
    std::string user;
    std::string password;
};

// Attaches "localhost:" + path with the login, no prompt; raises the server's failure.
void OpenDatabase(TIBDatabase& database, const std::string& path, const ServerLogin& login);

// Whether the server process answers at all: a service attach, nothing asked of any database.
bool ServerAnswers(const ServerLogin& login) noexcept;

// Ends every other attachment to the file, the server's own service attachments among them (a
// backup's, a restore's, whose work goes on after their output is no longer read): they are deleted
// through MON$ATTACHMENTS from a new attachment, and the server cancels their work. Answers how
// many there were; raises the server's failure.
std::uint64_t EndOtherAttachments(const std::string& path, const ServerLogin& login);

// The working copy's attachment and its read-only transaction, made again when a failure left
// them unusable.
class SourceLink {
public:
    SourceLink(std::string path, ServerLogin login);
    ~SourceLink();
    SourceLink(const SourceLink&) = delete;
    SourceLink& operator=(const SourceLink&) = delete;
    TIBDatabase& Database() noexcept { return *database_; }
    TIBTransaction& Transaction() noexcept { return *transaction_; }
    // Every statement of the old attachment must be gone before this is called. Raises
    // ERescueServerGone when the server no longer answers, ERescueCopyRefused when it answers but
    // will not attach the copy again within a few tries.
    void Reconnect();
    // False after a Reconnect that failed: nothing may be asked over this link any more.
    bool Attached() const noexcept { return transaction_.has_value(); }

private:
    void Open();
    void Close() noexcept;

    std::string path_;
    ServerLogin login_;
    std::unique_ptr<TIBDatabase> database_;
    std::optional<TIBTransaction> transaction_;
};

// Rows, quarantined rows and unreadable records so far, for the caller's progress line.
using PumpProgress = std::function<void(const TableRescue& sofar)>;
// Asked between reads: a reason to end the table's reading now (its budget spent, the copy grown
// too large, the disk short of room), or nothing. The table then keeps what was saved and is
// reported as cut short with that reason.
using PumpGuard = std::function<std::optional<std::string>()>;

// Pumps one table whose definition already exists (empty) in the target. `tablesTaken` are the
// target's table names, so the quarantine table's name clashes with none.
TableRescue PumpTable(SourceLink& source, TIBDatabase& target, const TTableInfo& table, std::uint32_t slotsPerPage,
                      const DamageMap& damage, const std::set<std::string>& tablesTaken, const PumpSettings& settings,
                      const PumpProgress& progress, const PumpGuard& guard = {});

}  // namespace tovanel
