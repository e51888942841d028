/*
 * Writes the rows salvaged from one table's pages into the new database through PumpWriter,
 * judging each one as the pump judges its own rows. Open prepares a one-row insert whose parameter
 * message is filled for every row, though the statement itself is never executed. Add writes rows
 * of sound lines at once and holds page-search rows, AddCandidate holds candidates, and Close
 * writes the held rows in that order before flushing. savedKeys_ collects the key of each appended
 * row, so later rows with the same key, and candidates that match one, go to the quarantine.
 */
#include "SalvageWriter.h"

#include "IBBlob.h"
#include "IBErrors.h"
#include "IBSqlError.h"
#include "InsertBatch.h"
#include "PumpNotes.h"
#include "SalvageValues.h"
#include "StatementHelpers.h"

using namespace fbaccess;

namespace tovanel {
namespace {

// Streams one blob into the new database as the file delivers it; keeps the bytes of a text blob
// small enough to be judged as text.
class TargetBlobSink : public BlobSink {
public:
    // Keeping starts only for a text blob, and keep_ turns false for good once the bytes would
    // pass kTextBlobCheckedBytes.
    TargetBlobSink(TIBTransaction& write, std::size_t limit, bool keepText) : writer_(write, limit), keep_(keepText) {}

    void Facts(const BlobFacts& facts) override { facts_ = facts; }
    void Segment(std::string_view bytes) override {
        writer_.Write(bytes);
        if (!keep_) return;
        // Each segment reaches the writer either way. For example, with 600 KiB kept, a 500 KiB
        // segment makes 1100 KiB, above 1024 KiB, so the kept bytes are released and only the
        // length check remains. A blob of exactly 1 MiB is still kept.
        if (kept_.size() + bytes.size() > kTextBlobCheckedBytes) {
            keep_ = false;
            kept_.clear();
            kept_.shrink_to_fit();
        } else {
            kept_.append(bytes);
        }
    }

    TBlobWriter& Writer() noexcept { return writer_; }
    const std::optional<BlobFacts>& Facts() const noexcept { return facts_; }
    // The bytes, when all were kept.
    const std::string* Kept() const noexcept { return keep_ ? &kept_ : nullptr; }

private:
    TBlobWriter writer_;
    // Stays empty when the source never calls Facts; WriteBlob then makes no length check on a
    // blob that was not kept.
    std::optional<BlobFacts> facts_;
    bool keep_;
    std::string kept_;
};

bool IsTextBlob(const TColumnInfo& column) { return column.fieldType == fieldtype::Blob && column.subType == 1; }

}  // namespace

// Matches catalogue rows to the table's columns by exact name, on the name the query trims. A row
// with a NULL name, or with an id outside 0 to 65535, is passed over, and a column that no row
// names keeps nullopt. The callback returns true for every row, skipped ones included.
std::vector<std::optional<std::uint16_t>> ReadFieldIds(TIBTransaction& transaction, const TTableInfo& table) {
    std::vector<std::optional<std::uint16_t>> ids(table.columns.size());
    TIBStatement select(
        transaction, "select trim(rdb$field_name), rdb$field_id from rdb$relation_fields where rdb$relation_name = ?");
    select.Params().SetText(0, table.name);
    select.ForEachRow([&](const TSqlMessage& row) {
        const auto name = row.GetText(0);
        const auto id = row.GetInt32(1);
        if (!name || !id || *id < 0 || *id > UINT16_MAX) return true;
        for (std::size_t c = 0; c < table.columns.size(); ++c)
            if (table.columns[c].name == *name) ids[c] = static_cast<std::uint16_t>(*id);
        return true;
    });
    return ids;
}

std::string WhereText(const ondisk::RowOrigin& origin) {
    std::string text = "página " + std::to_string(origin.page) +
                       (origin.lineKnown ? ", linha " + std::to_string(origin.line) : std::string(", sem linha"));
    if (origin.source == ondisk::RowSource::PageSearch) text += " (achado na busca da página)";
    return text;
}

// judge_ takes noDamage_ by reference, and noDamage_ is declared before judge_, so it is built
// first. Reordering the members would hand judge_ an unbuilt map.
SalvageWriter::SalvageWriter(TIBDatabase& target, const TTableInfo& table,
                             std::vector<std::optional<std::uint16_t>> fieldIds, BlobSource& blobs,
                             const std::set<std::string>& tablesTaken, const PumpSettings& settings,
                             TableRescue& report, const PumpProgress& progress)
    : table_(table),
      fieldIds_(std::move(fieldIds)),
      blobs_(blobs),
      report_(report),
      judge_(table, noDamage_),
      writer_(target, table, tablesTaken, settings, report, progress),
      settings_(settings) {
    // Pads or cuts to one entry per column, so Write can index by column, and an added entry is
    // nullopt, which writes that column as NULL.
    fieldIds_.resize(table.columns.size());
}

// writer_ must be open first, because the shape is prepared on its transaction. Write dereferences
// shape_, so Open must come before any Add.
void SalvageWriter::Open() {
    writer_.Open();
    shape_.emplace(writer_.Transaction(), InsertBatchSql(table_.name, ColumnNames(table_), 1));
}

// Holding searched rows until Close lets each one's key be checked against every sound row,
// whatever order the pages arrive in.
void SalvageWriter::Add(SalvageRow row) {
    // A row the page search found is judged once every sound line's key is known.
    if (row.origin.source == ondisk::RowSource::PageSearch)
        searched_.push_back(std::move(row));
    else
        Write(row, false);
}

void SalvageWriter::AddCandidate(SalvageRow row, Doubt why) { candidates_.emplace_back(std::move(row), why); }

// Searched rows come after every sound row, and candidates after those, so a candidate's key meets
// every saved key. shape_ is released before writer_ is closed.
void SalvageWriter::Close() {
    for (const SalvageRow& row : searched_) Write(row, true);
    searched_.clear();
    for (const auto& [row, why] : candidates_) Write(row, false, why);
    candidates_.clear();
    writer_.Flush();
    for (const std::string& note : judge_.SingleByteNotes()) NoteOnce(report_, note);
    shape_.reset();
    writer_.Close();
}

// For each key column it adds a byte of 0 for NULL or 1 otherwise, then the raw bytes, then 0xff;
// a non-NULL "AB" adds "\1AB\xff". The result is never empty when there are key columns, which
// lets Write treat an empty key as meaning no key.
std::string SalvageWriter::KeyOf(const TSqlMessage& row) const {
    std::string key;
    for (const std::size_t c : judge_.KeyColumns()) {
        key += row.IsNull(c) ? '\0' : '\1';
        key += std::string(row.RawValue(c)) + '\xff';
    }
    return key;
}

// A failed delivery, or a blob over settings_.blobLimit, counts as lost, is noted, and returns no
// id, so the column becomes NULL. A kept text blob is judged as text, with the header's length
// when one came. Any other blob is judged only by comparing the header's length with the bytes
// delivered, and gets no check without a header.
SalvageWriter::BlobWritten SalvageWriter::WriteBlob(std::size_t column, const BlobIdBytes& id, TIBTransaction& write,
                                                    const std::string& where) {
    try {
        TargetBlobSink sink(write, settings_.blobLimit, IsTextBlob(table_.columns[column]));
        if (const auto lost = blobs_.Deliver(id, sink)) {
            ++report_.blobsLost;
            NoteOnce(report_, "blob ilegível (" + where + "): " + *lost);
            return {};
        }
        BlobWritten written;
        const std::uint64_t delivered = sink.Writer().Written();
        if (const std::string* kept = sink.Kept()) {
            TBlobContents contents;
            contents.bytes = *kept;
            if (sink.Facts()) contents.info.totalLength = static_cast<std::int64_t>(sink.Facts()->length);
            written.doubt = judge_.CheckBlob(column, contents);
        } else if (sink.Facts()) {
            written.doubt = CheckBlobLength(sink.Facts()->length, delivered);
        }
        written.id = sink.Writer().Finish();
        return written;
    } catch (const EIBBlobLimitError& tooLarge) {
        ++report_.blobsLost;
        NoteOnce(report_, "blob grande demais (" + where + "): " + tooLarge.what());
        return {};
    }
}

// The order of checks is values, column checks, key, then blobs, and only the first doubt found is
// kept. The one exception is a candidate whose key is already saved, which becomes StaleCandidate.
void SalvageWriter::Write(const SalvageRow& row, bool fromSearch, std::optional<Doubt> refused) {
    if (fromSearch) ++report_.rowsFoundBySearch;
    TSqlMessage& message = shape_->Params();
    message.Clear();
    std::optional<Doubt> doubt = refused;
    std::string detail;
    for (std::size_t c = 0; c < table_.columns.size(); ++c) {
        const auto field = fieldIds_[c];
        if (!field || *field >= row.values.size()) continue;  // a field the row's format lacks: NULL
        // Later columns are still set after a refusal, so a quarantined row keeps every value that
        // could be read. Only the first refusal's column and detail are reported.
        if (auto put = PutValue(row.values[*field], message, c); put && !doubt) {
            doubt = put->doubt;
            detail = table_.columns[c].name + ": " + put->detail;
        }
    }
    bool doubtfulNoneText = false;
    if (const auto found = judge_.CheckColumns(message, doubtfulNoneText); !doubt) doubt = found;
    if (!doubt && doubtfulNoneText && judge_.JudgeNoneText(message, true) == PumpJudge::NoneText::Doubtful)
        doubt = Doubt::NotUtf8InUtf8NoneColumn;
    const std::string key = judge_.KeyColumns().empty() ? std::string() : KeyOf(message);
    const bool keyHeld = !key.empty() && savedKeys_.count(key) > 0;
    // A searched row whose key a sound row saved is KeyHeldBySavedRow, while a sound row repeating
    // an earlier key is DuplicateKey.
    if (!doubt && keyHeld) doubt = fromSearch ? Doubt::KeyHeldBySavedRow : Doubt::DuplicateKey;
    // A candidate whose key a row saved holds is an older version of that row.
    if (refused == Doubt::UnconfirmedCandidate && keyHeld) doubt = Doubt::StaleCandidate;

    const std::string where = WhereText(row.origin);
    // Each blob goes into the new database once, before the row is judged; a row refused with its
    // batch goes again on its own, and its blobs with it, from the file.
    std::vector<std::optional<BlobIdBytes>> sourceIds(table_.columns.size());
    std::vector<std::optional<ISC_QUAD>> written(table_.columns.size());
    for (std::size_t c = 0; c < table_.columns.size(); ++c) {
        if (message.Field(c).type != TSqlType::Blob || message.IsNull(c)) continue;
        sourceIds[c] = BlobIdOf(*message.GetBlobId(c));
        // Blobs are written even for a row bound for the quarantine, and a lost blob leaves its
        // column NULL.
        BlobWritten blob = WriteBlob(c, *sourceIds[c], writer_.Transaction(), where);
        if (blob.doubt && !doubt) doubt = blob.doubt;
        written[c] = blob.id;
        if (!blob.id) message.SetNull(c);
    }
    // For each column, the first call hands back the id already written, and every later call
    // delivers the blob again from the file into the given transaction. The ids and the place are
    // captured by copy, so the callback does not depend on Write's locals after it returns.
    PumpWriter::BlobWrite blobs = [this, sourceIds, written, where, first = std::vector<bool>(written.size(), true)](
                                      TIBTransaction& write, std::size_t column) mutable -> std::optional<ISC_QUAD> {
        if (first[column]) {
            first[column] = false;
            return written[column];
        }
        if (!sourceIds[column]) return std::nullopt;
        return WriteBlob(column, *sourceIds[column], write, where).id;
    };
    const std::uint64_t record = row.origin.recordNumber;
    if (doubt) {
        writer_.Quarantine(message, 0, blobs, record, *doubt, detail.empty() ? where : where + ": " + detail);
        return;
    }
    // Only appended rows save their key, so a quarantined row never marks a key as held.
    if (!key.empty()) savedKeys_.insert(key);
    writer_.Append(message, record, std::move(blobs), where);
}

}  // namespace tovanel
