/*
 * Writes one table's rows into the new database through a batch and sends refused or doubtful rows
 * to a quarantine table created by Open. Open must come before Append, Quarantine or
 * PrepareRemoval; Close commits and drops the quarantine table again when nothing went into it.
 * Each batched row keeps its record number, blob writer and context in three parallel vectors
 * indexed by its place in the current batch, so the batch's refusal callbacks can find them;
 * BatchSent clears them after each send, counts the saved rows and commits with retain every
 * rowsPerCommit rows.
 */
#include "PumpWriter.h"

#include "IBBlob.h"
#include "IBSqlError.h"
#include "PumpNotes.h"
#include "StatementHelpers.h"

using namespace fbaccess;

namespace tovanel {
namespace {

// Either part may be empty: ("", "x") gives "x", ("t", "") gives "t", ("t", "x") gives "t: x".
std::string Joined(const std::string& where, const std::string& detail) {
    if (where.empty()) return detail;
    return detail.empty() ? where : where + ": " + detail;
}

}  // namespace

PumpWriter::PumpWriter(TIBDatabase& target, const TTableInfo& table, const std::set<std::string>& tablesTaken,
                       const PumpSettings& settings, TableRescue& report, const PumpProgress& progress)
    : target_(target),
      table_(table),
      settings_(settings),
      report_(report),
      progress_(progress),
      columns_(table.columns.size()),
      names_(ChooseQuarantineNames(table, tablesTaken)) {}

void PumpWriter::Open() {
    // The quarantine table is created before the write transaction starts.
    ExecuteDdl(target_, CreateQuarantineSql(table_, names_));
    write_.emplace(target_, TTransactionOptions::WriteTarget());
    std::vector<std::string> columns;
    for (const TColumnInfo& column : table_.columns) columns.push_back(column.name);
    batch_.emplace(*write_, table_.name, columns, BatchRowsFor(table_, settings_.batchRows));
    // A row the new database refuses goes to the quarantine; the others of its batch go in.
    batch_->RetryRefusedRows(
        [this](std::size_t row, const TSqlMessage& values, std::size_t first, const EIBSqlError& refusal) {
            Quarantine(values, first, batchBlobs_[row], batchRecords_[row], Doubt::RefusedByNewDatabase,
                       Joined(batchWhere_[row], refusal.what()));
        },
        [this](std::size_t row, TSqlMessage& values, std::size_t first) { RewriteBlobs(values, first, row); });
    quarantine_.emplace(*write_, InsertQuarantineSql(table_, names_));
}

void PumpWriter::Close() {
    // The statements made on write_ are released before it is committed and reset.
    remove_.reset();
    quarantine_.reset();
    batch_.reset();
    write_->Commit();
    write_.reset();
    // The quarantine table is kept, and named in the report, only when some row went into it.
    if (report_.quarantined.empty())
        ExecuteDdl(target_, "drop table " + QuoteIdentifier(names_.table));
    else
        report_.quarantineTable = names_.table;
}

std::optional<ISC_QUAD> PumpWriter::WriteBlobBytes(const std::optional<std::string>& bytes) {
    if (!bytes) return std::nullopt;
    return WriteBlob(*write_, *bytes, settings_.blobLimit);
}

void PumpWriter::Append(const TSqlMessage& row, std::uint64_t record, const RowBlobs& blobs) {
    // blobs is captured by value, so the writer outlives the caller's RowBlobs; it runs only when
    // the batch asks for a blob id.
    Append(row, record, [this, blobs](TIBTransaction&, std::size_t column) { return WriteBlobBytes(blobs[column]); },
           {});
}

void PumpWriter::Append(const TSqlMessage& row, std::uint64_t record, BlobWrite blobs, std::string where) {
    // The per-row vectors are filled before Add, because Add may send the batch and the refusal
    // callbacks index them by row.
    batchRecords_.push_back(record);
    batchBlobs_.push_back(std::move(blobs));
    batchWhere_.push_back(std::move(where));
    BlobWrite& write = batchBlobs_.back();
    batch_->Add(row, [&](std::size_t column, const ISC_QUAD&) { return write(*write_, column); });
    // Pending falling to zero means Add sent the full batch, so the counts and per-row vectors are
    // settled now.
    if (batch_->Pending() == 0) BatchSent();
}

void PumpWriter::Flush() {
    if (batch_->Pending() == 0) return;
    batch_->Flush();
    BatchSent();
}

void PumpWriter::BatchSent() {
    // Saved rows are the growth of the batch's running RowsWritten since the last send: going from
    // 200 to 300 adds 100 to both counts.
    report_.rowsSaved += batch_->RowsWritten() - rowsWritten_;
    rowsSinceCommit_ += batch_->RowsWritten() - rowsWritten_;
    rowsWritten_ = batch_->RowsWritten();
    batchRecords_.clear();
    batchBlobs_.clear();
    batchWhere_.clear();
    // With rowsPerCommit 1000 and sends of 300 rows, the commit comes after the fourth send
    // (1200), and the count restarts at zero, not at 200.
    if (rowsSinceCommit_ >= settings_.rowsPerCommit) {
        write_->CommitRetaining();
        rowsSinceCommit_ = 0;
    }
    if (progress_) progress_(report_);
}

// Blob ids written for a statement that failed may be gone with it.
void PumpWriter::RewriteBlobs(TSqlMessage& params, std::size_t first, std::size_t row) {
    // Positions start at first, the row's offset in the batch message; a writer giving no id
    // leaves the column null.
    for (std::size_t c = 0; c < columns_; ++c) {
        const std::size_t index = first + c;
        if (params.Field(index).type != TSqlType::Blob) continue;
        if (const auto id = batchBlobs_[row](*write_, c))
            params.SetBlobId(index, *id);
        else
            params.SetNull(index);
    }
}

void PumpWriter::Quarantine(const TSqlMessage& values, std::size_t first, const RowBlobs& blobs, std::uint64_t record,
                            Doubt doubt, const std::string& detail) {
    Quarantine(
        values, first, [this, &blobs](TIBTransaction&, std::size_t column) { return WriteBlobBytes(blobs[column]); },
        record, doubt, detail);
}

void PumpWriter::Quarantine(const TSqlMessage& values, std::size_t first, const BlobWrite& blobs, std::uint64_t record,
                            Doubt doubt, const std::string& detail) {
    TSqlMessage& params = quarantine_->Params();
    params.Clear();
    std::size_t j = 0;
    // j walks the quarantine statement's parameters in step with c; a null blob is skipped,
    // leaving its parameter as Clear left it.
    for (std::size_t c = 0; c < columns_; ++c, ++j) {
        if (values.Field(first + c).type == TSqlType::Blob) {
            if (values.IsNull(first + c)) continue;
            if (const auto id = blobs(*write_, c)) params.SetBlobId(j, *id);
        } else {
            CopyValue(values, first + c, params, j);
        }
    }
    // After the columns come the record number and the reason, cut to 250 characters.
    params.SetInt64(j++, static_cast<std::int64_t>(record));
    std::string reason(DoubtText(doubt));
    if (!detail.empty()) reason += ": " + detail;
    params.SetText(j, reason.substr(0, 250));
    try {
        quarantine_->Execute();
        ++report_.quarantined[doubt];
    } catch (const EIBSqlError& refusal) {
        // A row the quarantine itself refuses counts as unreadable, not quarantined, and gets a
        // note naming its record.
        ++report_.unreadableRecords;
        NoteOnce(report_, "registro " + std::to_string(record) + " não coube na quarentena: " + refusal.what());
    }
}

void PumpWriter::PrepareRemoval(const std::vector<std::size_t>& keyColumns) {
    keyColumns_ = keyColumns;
    std::string where;
    for (const std::size_t c : keyColumns_)
        where += (where.empty() ? "" : " and ") + QuoteIdentifier(table_.columns[c].name) + " = ?";
    remove_.emplace(*write_, "delete from " + QuoteIdentifier(table_.name) + " where " + where + " returning 1");
}

bool PumpWriter::RemoveSaved(const TSqlMessage& row) {
    TIBStatement& remove = *remove_;
    // Key values go from the row's key positions into parameters 0 to n-1, in keyColumns_ order.
    for (std::size_t k = 0; k < keyColumns_.size(); ++k) CopyValue(row, keyColumns_[k], remove.Params(), k);
    remove.Execute();
    if (remove.Columns().IsNull(0)) return false;  // it was not in the table
    // rowsSaved drops only when the delete returned a row.
    --report_.rowsSaved;
    return true;
}

}  // namespace tovanel
