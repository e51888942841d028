#pragma once
// The working copy as the pump reads one table of it: the natural scan, the fetches by record
// number, the second read of a doubtful row and the blobs, over the source's attachment. It is
// the one owner of "the attachment is unusable": a failure that leaves it so marks the source
// dead, nothing more is asked over it, and Revive makes a new attachment in its place (every
// statement of the old one gone first). A copy the server refuses makes the source lost for good.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "IBBlob.h"
#include "IBMetadata.h"
#include "IBSqlError.h"
#include "IBStatement.h"
#include "RescuePump.h"
#include "RescueReport.h"
#include "RescueRowChecks.h"

namespace tovanel {

using fbaccess::EIBSqlError;
using fbaccess::ReadBlob;
using fbaccess::TBlobContents;
using fbaccess::TDbKey;
using fbaccess::TIBStatement;
using fbaccess::TSqlMessage;
using fbaccess::TTableInfo;

class PumpReader {
public:
    // Counts the consistency checks met and the blobs lost into `report`.
    PumpReader(SourceLink& link, const TTableInfo& table, const PumpSettings& settings, TableRescue& report);
    PumpReader(const PumpReader&) = delete;
    PumpReader& operator=(const PumpReader&) = delete;

    // The table's natural scan, executed; the caller lets it go before a Revive.
    TIBStatement Scan();
    // True for a row (in Row()), false for an empty slot; raises the failure.
    bool FetchByKey(std::uint64_t record);
    const TSqlMessage& Row() const { return probe_->Columns(); }
    // The statement that asks the records of a run (one page, rising) in one round trip, its keys
    // set: Execute, then the rows come with Fetch, in key order.
    TIBStatement& RunProbe(const std::vector<std::uint64_t>& run);
    // The record read once more: nothing when it gives the same bytes as `first`, else why not.
    std::optional<Doubt> ReadAgain(std::uint64_t record, std::string_view first);
    // A blob's contents; nothing when it cannot be read (counted as lost; over the size limit
    // also noted).
    std::optional<TBlobContents> ReadBlob(const ISC_QUAD& id);

    // What a failure says: a new consistency check is counted, and a failure that leaves the
    // attachment unusable marks the source dead. Answers whether the attachment goes on.
    bool Met(const EIBSqlError& failure);
    bool Dead() const noexcept { return dead_; }
    // A new attachment in place of an unusable one; nothing when the source is not dead. Raises
    // ERescueServerGone or ERescueCopyRefused as SourceLink::Reconnect does.
    void Revive();
    // The server refuses the copy: its statements go, and nothing more is read.
    void Lose() noexcept;
    bool Lost() const noexcept { return lost_; }

private:
    TDbKey KeyOf(std::uint64_t record) const;
    void DropStatements() noexcept;

    SourceLink& link_;
    const TTableInfo& table_;
    const PumpSettings& settings_;
    TableRescue& report_;
    std::optional<TIBStatement> probe_;
    std::optional<TIBStatement> probeAgain_;
    std::optional<TIBStatement> probeRun_;
    bool dead_ = false;
    bool lost_ = false;
};

}  // namespace tovanel
