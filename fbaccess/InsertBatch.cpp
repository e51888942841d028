/*
 * Add writes each row into the full statement's parameters at that row's slot and sends once every
 * slot is filled; Flush moves a shorter remainder into a statement prepared for exactly that many
 * rows. Send executes either statement and, when a refusal handler is set, SendEachAlone replays
 * the rows one per statement from the full statement's parameters.
 */
#include "InsertBatch.h"

#include "IBErrors.h"
#include "IBSqlError.h"
#include "IBMetadata.h"

namespace fbaccess {

// Parameters are declared row by row, column by column, so field r*columns+c of the message is row
// r's column c: with columns A and B and rows 2 they are P0_0, P0_1, P1_0, P1_1.
std::string InsertBatchSql(std::string_view table, const std::vector<std::string>& columns, std::size_t rows) {
    const std::string target = QuoteIdentifier(table);
    const std::string names = QuoteIdentifiers(columns);
    if (rows == 1) {
        std::string marks;
        for (std::size_t c = 0; c < columns.size(); ++c) marks += c == 0 ? "?" : ", ?";
        return "insert into " + target + " (" + names + ") values (" + marks + ")";
    }
    std::string declarations;
    std::string body;
    for (std::size_t r = 0; r < rows; ++r) {
        std::string values;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const std::string parameter = "P" + std::to_string(r) + "_" + std::to_string(c);
            declarations += (declarations.empty() ? "" : ", ") + parameter + " type of column " + target + "." +
                            QuoteIdentifier(columns[c]) + " = ?";
            values += (c == 0 ? ":" : ", :") + parameter;
        }
        body += "insert into " + target + " (" + names + ") values (" + values + "); ";
    }
    return "execute block (" + declarations + ") as begin " + body + "end";
}

// FFull's initializer reads FTable, FColumns and FRowsPerBatch after they are moved in, which
// works only while FFull is declared after them.
TInsertBatch::TInsertBatch(TIBTransaction& transaction, std::string table, std::vector<std::string> columns,
                           std::size_t rowsPerBatch)
    : FTransaction(transaction),
      FTable(std::move(table)),
      FColumns(std::move(columns)),
      FRowsPerBatch(rowsPerBatch == 0 ? 1 : rowsPerBatch),
      FFull(transaction, InsertBatchSql(FTable, FColumns, FRowsPerBatch)) {}

void TInsertBatch::Add(const TSqlMessage& row, const TBlobIdMapper& blobs) {
    if (row.Count() < FColumns.size())
        RaiseClientError(ceRowShapeMismatch, {std::to_string(row.Count()) + " values for " +
                                              std::to_string(FColumns.size()) + " columns of " + FTable});
    // With 3 columns the third pending row (FPending 2) goes to fields 6 to 8; the row's fields
    // past the column count are not copied.
    FFull.Params().CopyFrom(row, FPending * FColumns.size(), blobs, FColumns.size());
    if (++FPending == FRowsPerBatch) Send(FFull, FPending);
}

void TInsertBatch::Flush() {
    if (FPending == 0) return;
    const std::size_t count = FPending;
    // The remainder statement is kept and reused while the remainder keeps its size, so two
    // flushes of 37 rows share one prepare.
    if (!FRest || FRest->Params().Count() != count * FColumns.size())
        FRest.emplace(FTransaction, InsertBatchSql(FTable, FColumns, count));
    // The pending rows' bytes sit in the first fields of the full batch, in the same order.
    FRest->Params().CopyFields(FFull.Params(), 0, count * FColumns.size(), 0);
    Send(*FRest, count);
}

void TInsertBatch::RetryRefusedRows(TRefusedRow refused, TRetryRow beforeRetry) {
    FRefused = std::move(refused);
    FBeforeRetry = std::move(beforeRetry);
}

// The round trip is counted even when the execute fails; FWritten grows only by rows the server
// took.
void TInsertBatch::Send(TIBStatement& statement, std::size_t rows) {
    // A refused batch is dropped whole (the server wrote none of its rows); the caller still has
    // them, and so has FFull's message until the next Add.
    FPending = 0;
    ++FRoundTrips;
    try {
        statement.Execute();
    } catch (const EIBSqlError&) {
        if (!FRefused) throw;
        SendEachAlone(rows);
        return;
    }
    FWritten += rows;
}

void TInsertBatch::SendEachAlone(std::size_t rows) {
    if (!FSingle) FSingle.emplace(FTransaction, InsertBatchSql(FTable, FColumns, 1));
    TSqlMessage& values = FFull.Params();
    const std::size_t columns = FColumns.size();
    for (std::size_t r = 0; r < rows; ++r) {
        // The hook runs before the row is copied into the single statement, so whatever it changes
        // in FFull's parameters is what gets sent.
        if (FBeforeRetry) FBeforeRetry(r, values, r * columns);
        FSingle->Params().CopyFields(values, r * columns, columns, 0);
        ++FRoundTrips;
        try {
            FSingle->Execute();
            ++FWritten;
        } catch (const EIBSqlError& refusal) {
            FRefused(r, values, r * columns, refusal);
        }
    }
}

}  // namespace fbaccess
