#pragma once
// The rows of one table read from the working copy's pages, into the new database through the
// pump's writer (the same batches, the same quarantine). Each row's values become a message
// shaped like the table's insert; the row checks judge it as they judge the pump's rows; its
// blobs stream from the file into the new database before the row is judged. Rows the page
// search found wait for the end: one whose key a row of a sound line holds goes to the
// quarantine, as does any row in doubt, with its page and line. Candidates the file did not
// confirm go to the quarantine with why, never into the table.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "DamageMap.h"
#include "IBDatabase.h"
#include "IBMetadata.h"
#include "IBStatement.h"
#include "PumpJudge.h"
#include "PumpWriter.h"
#include "RescuePump.h"
#include "RescueReport.h"
#include "Row.h"
#include "SalvageBlobs.h"

namespace tovanel {

using fbaccess::TIBDatabase;
using fbaccess::TIBStatement;
using fbaccess::TIBTransaction;
using fbaccess::TTableInfo;

// A row as the salvage hands it on: where it was, and its values in the newest format by field id.
struct SalvageRow {
    ondisk::RowOrigin origin;
    std::vector<ondisk::FieldValue> values;
};

// The field id (RDB$FIELD_ID, the place in the relation's formats) of each of the table's
// columns, in column order; nothing for a column the catalogue does not give one.
std::vector<std::optional<std::uint16_t>> ReadFieldIds(TIBTransaction& transaction, const TTableInfo& table);

// "página 12, linha 3", with how the row was found when the page search found it.
std::string WhereText(const ondisk::RowOrigin& origin);

// Text blobs are checked like text when at most this many bytes; longer ones by their length.
inline constexpr std::size_t kTextBlobCheckedBytes = 1u << 20;

class SalvageWriter {
public:
    SalvageWriter(TIBDatabase& target, const TTableInfo& table, std::vector<std::optional<std::uint16_t>> fieldIds,
                  BlobSource& blobs, const std::set<std::string>& tablesTaken, const PumpSettings& settings,
                  TableRescue& report, const PumpProgress& progress);
    SalvageWriter(const SalvageWriter&) = delete;
    SalvageWriter& operator=(const SalvageWriter&) = delete;

    void Open();
    void Add(SalvageRow row);
    // A record the page search found that the file does not show alive: to the quarantine, for
    // `why` (a candidate's reason), after every row.
    void AddCandidate(SalvageRow row, Doubt why);
    // The rows of the page search judged, the last batch sent, committed.
    void Close();

private:
    struct BlobWritten {
        std::optional<ISC_QUAD> id;  // in the new database; nothing: NULL
        std::optional<Doubt> doubt;  // what its delivery showed
    };

    void Write(const SalvageRow& row, bool fromSearch, std::optional<Doubt> refused = std::nullopt);
    BlobWritten WriteBlob(std::size_t column, const BlobIdBytes& id, TIBTransaction& write, const std::string& where);
    std::string KeyOf(const fbaccess::TSqlMessage& row) const;

    const TTableInfo& table_;
    std::vector<std::optional<std::uint16_t>> fieldIds_;
    BlobSource& blobs_;
    TableRescue& report_;
    DamageMap noDamage_;
    PumpJudge judge_;
    PumpWriter writer_;
    const PumpSettings& settings_;
    std::optional<TIBStatement> shape_;  // never run: its parameters are the row's message
    std::set<std::string> savedKeys_;
    std::vector<SalvageRow> searched_;
    std::vector<std::pair<SalvageRow, Doubt>> candidates_;
};

}  // namespace tovanel
