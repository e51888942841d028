/*
 * Reads one table from the source over the link's transaction, preparing each probe lazily on
 * first use and keeping it for later calls. Three separate probes (single fetch, run fetch, second
 * read) are kept, so a second read never disturbs the row Row() shows. Failures passed to Met may
 * mark the attachment dead; ReadBlob then stops asking, and Revive drops every prepared statement
 * before reconnecting.
 */
#include "PumpReader.h"

#include <algorithm>

#include "ConsistencyCheck.h"
#include "PumpNotes.h"
#include "RescueSql.h"

using namespace fbaccess;

namespace tovanel {

PumpReader::PumpReader(SourceLink& link, const TTableInfo& table, const PumpSettings& settings, TableRescue& report)
    : link_(link), table_(table), settings_(settings), report_(report) {}

TIBStatement PumpReader::Scan() {
    // Prepared and executed at once; the caller fetches from the returned statement.
    TIBStatement scan(link_.Transaction(), NaturalScanSql(table_));
    scan.Execute();
    return scan;
}

bool PumpReader::FetchByKey(std::uint64_t record) {
    // Row() dereferences probe_, so it must not be called before the first FetchByKey.
    if (!probe_) probe_.emplace(link_.Transaction(), ProbeSql(table_));
    TIBStatement& probe = *probe_;
    probe.Params().SetDbKey(0, KeyOf(record));
    probe.Execute();
    const bool found = probe.Fetch();
    // Closing the cursor lets the same statement run again for the next record.
    probe.CloseCursor();
    return found;
}

TIBStatement& PumpReader::RunProbe(const std::vector<std::uint64_t>& run) {
    // The run probe is prepared for exactly keysPerProbe keys and run must not be empty: with
    // keysPerProbe 4 and run {10, 11} the keys set are 10, 11, 11, 11.
    if (!probeRun_) probeRun_.emplace(link_.Transaction(), ProbeSql(table_, settings_.keysPerProbe));
    TIBStatement& probe = *probeRun_;
    // A short run asks its last key again: the server gives it once.
    for (std::size_t k = 0; k < settings_.keysPerProbe; ++k)
        probe.Params().SetDbKey(k, KeyOf(run[std::min(k, run.size() - 1)]));
    return probe;
}

std::optional<Doubt> PumpReader::ReadAgain(std::uint64_t record, std::string_view first) {
    try {
        if (!probeAgain_) probeAgain_.emplace(link_.Transaction(), ProbeSql(table_));
        TIBStatement& again = *probeAgain_;
        again.Params().SetDbKey(0, KeyOf(record));
        again.Execute();
        std::optional<Doubt> doubt;
        // The second read compares the whole message buffer byte for byte with the first read's
        // bytes.
        if (!again.Fetch())
            doubt = Doubt::SecondReadFailed;
        else if (again.Columns().Buffer() != first)
            doubt = Doubt::SecondReadDiffers;
        again.CloseCursor();
        return doubt;
    } catch (const EIBSqlError& failure) {
        // Met may mark the source dead; the failure then counts as a failed second read.
        Met(failure);
        return Doubt::SecondReadFailed;
    }
}

std::optional<TBlobContents> PumpReader::ReadBlob(const ISC_QUAD& id) {
    // With the attachment dead no blob is asked for; it is counted lost at once.
    if (dead_) {
        ++report_.blobsLost;
        return std::nullopt;
    }
    try {
        return ::ReadBlob(link_.Transaction(), id, settings_.blobLimit);
    } catch (const EIBSqlError& failure) {
        ++report_.blobsLost;
        Met(failure);
    } catch (const EIBBlobLimitError&) {
        ++report_.blobsLost;
        // blobLimit >> 20 gives megabytes: 67108864 prints 64.
        NoteOnce(report_, "blobs maiores que " + std::to_string(settings_.blobLimit >> 20) + " MB não foram copiados");
    }
    return std::nullopt;
}

bool PumpReader::Met(const EIBSqlError& failure) {
    if (IsNewConsistencyCheck(failure.what())) ++report_.consistencyChecks;
    // dead_ is set only here and cleared only by Revive.
    if (!failure.AttachmentUsable()) dead_ = true;
    return failure.AttachmentUsable();
}

void PumpReader::Revive() {
    if (!dead_) return;
    // Statements belong to the old attachment, so they go first; if Reconnect raises, dead_ stays
    // true.
    DropStatements();
    link_.Reconnect();
    dead_ = false;
}

void PumpReader::Lose() noexcept {
    lost_ = true;
    DropStatements();
}

TDbKey PumpReader::KeyOf(std::uint64_t record) const {
    // The relation id is narrowed to 16 bits and the record number to 32 bits to form the db key.
    return TDbKey::For(static_cast<std::uint16_t>(table_.relationId), static_cast<std::uint32_t>(record));
}

void PumpReader::DropStatements() noexcept {
    probe_.reset();
    probeRun_.reset();
    probeAgain_.reset();
}

}  // namespace tovanel
