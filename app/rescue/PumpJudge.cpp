/*
 * Builds each column's shape (required, character set, kind, character limit) and the primary
 * key's column positions once per table, then judges rows against them as they are read.
 * CheckColumns checks scalar values and feeds the profile of each NONE text column, which
 * JudgeNoneText and SingleByteNotes later consult; a profile learns only from rows passed through
 * CheckColumns, so its verdict depends on which rows have come so far. MeetKey keys rows by the
 * raw bytes of their primary-key columns and keeps in conflicts_ the earlier record of any key met
 * again with other bytes.
 */
#include "PumpJudge.h"

using namespace fbaccess;

namespace tovanel {
namespace {

// A column is required when declared NOT NULL or when it is in the primary key. The character
// limit takes the declared character length and falls back to the byte length. Kind keeps
// ColumnShape's default unless the type is CHAR, VARCHAR or a blob, and a blob of sub-type 1
// counts as text.
ColumnShape ShapeOf(const TColumnInfo& column, bool inPrimaryKey) {
    ColumnShape shape;
    shape.name = column.name;
    shape.required = column.notNull || inPrimaryKey;
    shape.charset = CharsetNamed(column.characterSetName);
    shape.maxChars = static_cast<std::uint32_t>(column.characterLength.value_or(column.length));
    if (column.fieldType == fieldtype::Text || column.fieldType == fieldtype::Varying)
        shape.kind = ColumnKind::Text;
    else if (column.fieldType == fieldtype::Blob)
        shape.kind = column.subType == 1 ? ColumnKind::TextBlob : ColumnKind::Blob;
    return shape;
}

// A VARCHAR's own length word, which the message keeps even when it is larger than the field.
std::size_t DeclaredVaryingLength(const TSqlMessage& row, std::size_t index) {
    // The first two bytes are read little-endian: bytes 0x05 0x01 give 5 + 256 = 261. A value
    // shorter than two bytes gives 0, which never exceeds a field length.
    const std::string_view raw = row.RawValue(index);
    if (raw.size() < 2) return 0;
    return static_cast<unsigned char>(raw[0]) | static_cast<std::size_t>(static_cast<unsigned char>(raw[1])) << 8;
}

// The values of a row (not its key), with null flags and blob contents: what tells two copies of
// a row apart.
std::string RowBytes(const TSqlMessage& row, std::size_t columns, const RowBlobs& blobs) {
    // Each column gives a flag byte (0 for null, 1 for present), then for a present value its blob
    // contents or raw bytes and a 0xff separator, so a null and an empty value differ. A blob that
    // could not be read counts as empty.
    std::string bytes;
    for (std::size_t c = 0; c < columns; ++c) {
        bytes += row.IsNull(c) ? '\0' : '\1';
        if (row.IsNull(c)) continue;
        if (row.Field(c).type == TSqlType::Blob)
            bytes += blobs[c].value_or(std::string());
        else
            bytes += row.RawValue(c);
        bytes += '\xff';
    }
    return bytes;
}

}  // namespace

PumpJudge::PumpJudge(const TTableInfo& table, const DamageMap& damage)
    : table_(table), damage_(damage), columns_(table.columns.size()) {
    // Only the table's first key, and only when it is primary, supplies key columns; without one
    // keyColumns_ stays empty and MeetKey takes every row as the first.
    std::set<std::string> primary;
    if (!table.keys.empty() && table.keys.front().primary)
        primary.insert(table.keys.front().columns.begin(), table.keys.front().columns.end());
    for (std::size_t c = 0; c < columns_; ++c) {
        shapes_.push_back(ShapeOf(table.columns[c], primary.count(table.columns[c].name) > 0));
        // Key positions follow the table's column order, not the order of the key's own columns.
        if (primary.count(table.columns[c].name) > 0) keyColumns_.push_back(c);
    }
    // One profile per column, indexed like shapes_, though only NONE text columns ever feed
    // theirs.
    profiles_.resize(columns_);
}

bool PumpJudge::Named(std::uint64_t record) const { return damage_.RecordNamed(table_.name, record); }

std::optional<Doubt> PumpJudge::CheckColumns(const TSqlMessage& row, bool& doubtfulNoneText) {
    for (std::size_t c = 0; c < columns_; ++c) {
        const ColumnShape& shape = shapes_[c];
        // Non-text columns, blobs included, are checked here only for a null in a required column;
        // blob contents go through CheckBlob.
        if (shape.kind != ColumnKind::Text) {
            if (row.IsNull(c) && shape.required) return Doubt::NullInRequired;
            continue;
        }
        const std::optional<std::string> text = row.GetText(c);
        // A VARCHAR whose length word claims more bytes than the field holds is TooLong before its
        // value is checked any further.
        if (text && row.Field(c).type == TSqlType::Varying &&
            DeclaredVaryingLength(row, c) > static_cast<std::size_t>(row.Field(c).length))
            return Doubt::TooLong;
        if (const auto doubt = CheckValue(shape, text)) return doubt;
        // The flag is only ever set here, never cleared, so it reports any NONE value in the row
        // that is not UTF-8.
        if (text && shape.charset == TextCharset::None) {
            profiles_[c].Add(*text);
            if (!IsValidUtf8(*text)) doubtfulNoneText = true;
        }
    }
    return std::nullopt;
}

std::optional<Doubt> PumpJudge::CheckBlob(std::size_t column, const TBlobContents& contents) const {
    // A blob that reports its total length is compared with the bytes actually read before any
    // text check; one without a total length skips that comparison.
    if (contents.info.totalLength) {
        if (const auto doubt =
                CheckBlobLength(static_cast<std::uint64_t>(*contents.info.totalLength), contents.bytes.size()))
            return doubt;
    }
    if (shapes_[column].kind == ColumnKind::TextBlob) return CheckValue(shapes_[column], contents.bytes);
    return std::nullopt;
}

PumpJudge::NoneText PumpJudge::JudgeNoneText(const TSqlMessage& row, bool settle) const {
    NoneText judgement = NoneText::Fine;
    for (std::size_t c = 0; c < columns_; ++c) {
        if (shapes_[c].kind != ColumnKind::Text || shapes_[c].charset != TextCharset::None) continue;
        const auto text = row.GetText(c);
        if (!text || IsValidUtf8(*text)) continue;
        // A UTF-8 column makes the row Doubtful at once, a single-byte column lets the value pass,
        // and an undecided profile gives Undecided unless settle asks for a final answer, when the
        // value passes.
        switch (profiles_[c].Decide()) {
            case NoneColumnProfile::Verdict::Utf8: return NoneText::Doubtful;
            case NoneColumnProfile::Verdict::SingleByte: break;
            case NoneColumnProfile::Verdict::Undecided:
                if (!settle) judgement = NoneText::Undecided;
                break;
        }
    }
    return judgement;
}

DuplicateKeys::Seen PumpJudge::MeetKey(const TSqlMessage& row, const RowBlobs& blobs, std::uint64_t record) {
    // Without a primary key nothing is remembered.
    if (keyColumns_.empty()) return DuplicateKeys::Seen::First;
    std::string key;
    // The key is each key column's raw bytes followed by 0xff, in key column order.
    for (const std::size_t c : keyColumns_) key += std::string(row.RawValue(c)) + '\xff';
    const auto seen = duplicates_.Add(key, RowBytes(row, columns_, blobs), record);
    // Only a key met again with different bytes records the earlier record as a conflict; an
    // identical copy does not.
    if (seen.seen == DuplicateKeys::Seen::DifferentBytes) conflicts_.insert(seen.earlierRecord);
    return seen.seen;
}

std::vector<std::string> PumpJudge::SingleByteNotes() const {
    std::vector<std::string> notes;
    // A note is made only for a NONE text column whose profile has settled on single-byte text.
    for (std::size_t c = 0; c < columns_; ++c)
        if (shapes_[c].kind == ColumnKind::Text && shapes_[c].charset == TextCharset::None &&
            profiles_[c].Decide() == NoneColumnProfile::Verdict::SingleByte)
            notes.push_back("coluna " + shapes_[c].name +
                            " (NONE) guarda texto de um byte: o teste de UTF-8 não se aplica");
    return notes;
}

}  // namespace tovanel
