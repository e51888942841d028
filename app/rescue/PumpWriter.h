#pragma once
// The pump's writer into the new database, for one table: its quarantine table made (and dropped
// again when no row went there), the rows in batches of one EXECUTE BLOCK each in one write
// transaction committed every so many rows, a row the new database refuses sent to the
// quarantine, the rows in doubt written there with their record number and reason.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "IBDatabase.h"
#include "IBMetadata.h"
#include "IBStatement.h"
#include "IBTransaction.h"
#include "InsertBatch.h"
#include "RescuePump.h"
#include "RescueReport.h"
#include "RescueRowChecks.h"
#include "RescueSql.h"

namespace tovanel {

using fbaccess::TIBDatabase;
using fbaccess::TIBStatement;
using fbaccess::TIBTransaction;
using fbaccess::TInsertBatch;
using fbaccess::TSqlMessage;
using fbaccess::TTableInfo;

class PumpWriter {
public:
    // Writes the blob of column `column` of one row into the write transaction: its id there, or
    // nothing (NULL). Called again for the same column when a refused batch goes row by row.
    using BlobWrite = std::function<std::optional<ISC_QUAD>(TIBTransaction& write, std::size_t column)>;

    // Rows saved and quarantined are counted into `report`, which `progress` is given after each
    // batch. `tablesTaken`: the target's table names, which the quarantine table's name avoids.
    PumpWriter(TIBDatabase& target, const TTableInfo& table, const std::set<std::string>& tablesTaken,
               const PumpSettings& settings, TableRescue& report, const PumpProgress& progress);
    // The batch's callbacks hold this object: it stays where it was made.
    PumpWriter(const PumpWriter&) = delete;
    PumpWriter& operator=(const PumpWriter&) = delete;

    // Makes the quarantine table and opens the write transaction.
    void Open();
    // The row's values (its key not among them) into the batch; the batch goes once it is full.
    void Append(const TSqlMessage& row, std::uint64_t record, const RowBlobs& blobs);
    // The same with the row's blobs written by `blobs`; `where` (the row's place in the file)
    // heads the reason should the new database refuse the row.
    void Append(const TSqlMessage& row, std::uint64_t record, BlobWrite blobs, std::string where);
    // Sends the rows appended since the last batch.
    void Flush();
    // The row (its values from field `first` of `values`) into the quarantine with its reason; a
    // row the quarantine refuses too is counted unreadable and noted.
    void Quarantine(const TSqlMessage& values, std::size_t first, const RowBlobs& blobs, std::uint64_t record,
                    Doubt doubt, const std::string& detail = {});
    void Quarantine(const TSqlMessage& values, std::size_t first, const BlobWrite& blobs, std::uint64_t record,
                    Doubt doubt, const std::string& detail = {});
    // The write transaction, for blobs written before their row is judged.
    TIBTransaction& Transaction() { return *write_; }
    // Prepares the removal of a saved row by its primary key (`keyColumns` of the table).
    void PrepareRemoval(const std::vector<std::size_t>& keyColumns);
    // Removes the saved row with the key of `row`: false when no such row was saved.
    bool RemoveSaved(const TSqlMessage& row);
    // Commits; drops the quarantine table when no row went there, else names it in the report.
    void Close();

private:
    std::optional<ISC_QUAD> WriteBlobBytes(const std::optional<std::string>& bytes);
    void BatchSent();
    void RewriteBlobs(TSqlMessage& params, std::size_t first, std::size_t row);

    TIBDatabase& target_;
    const TTableInfo& table_;
    const PumpSettings& settings_;
    TableRescue& report_;
    const PumpProgress& progress_;
    std::size_t columns_;
    QuarantineNames names_;

    std::optional<TIBTransaction> write_;
    std::optional<TInsertBatch> batch_;
    std::optional<TIBStatement> quarantine_;
    std::optional<TIBStatement> remove_;
    std::vector<std::size_t> keyColumns_;
    std::uint64_t rowsWritten_ = 0;
    std::vector<std::uint64_t> batchRecords_;
    std::vector<BlobWrite> batchBlobs_;
    std::vector<std::string> batchWhere_;
    std::uint64_t rowsSinceCommit_ = 0;
};

}  // namespace tovanel
