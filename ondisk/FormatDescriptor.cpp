// An RDB$FORMATS descriptor blob: a count, that many 12-byte field descriptors indexed by field id,
// then the defaults the format carries ({field id, descriptor, value bytes}). The server writes it
// once per format and reads it back without a check; here every count, offset and length is
// checked against the blob's bytes before anything is taken from it.
#include "Format.h"

#include <algorithm>

namespace ondisk {
namespace {

constexpr std::size_t kDescriptorSize = 12;
// The longest record the server lays out (a format over it is refused when it is made).
constexpr std::uint32_t kMaxRecordSize = 65535;

std::optional<FieldDescriptor> ReadDescriptor(Bytes bytes, std::size_t at) {
    const auto type = U8At(bytes, at);
    const auto scale = U8At(bytes, at + 1);
    const auto length = U16At(bytes, at + 2);
    const auto subType = U16At(bytes, at + 4);
    const auto flags = U16At(bytes, at + 6);
    const auto offset = U32At(bytes, at + 8);
    if (!type || !scale || !length || !subType || !flags || !offset) return std::nullopt;
    FieldDescriptor field;
    field.dtype = *type;
    field.scale = static_cast<std::int8_t>(*scale);
    field.length = *length;
    field.subType = static_cast<std::int16_t>(*subType);
    field.flags = *flags;
    field.offset = *offset;
    return field;
}

// The length a fixed-size type always has; 0 for the types whose length is their own.
std::uint16_t FixedLength(std::uint8_t type) {
    switch (type) {
        case dtype::kShort: return 2;
        case dtype::kLong:
        case dtype::kFloat:
        case dtype::kSqlDate:
        case dtype::kSqlTime: return 4;
        case dtype::kQuad:
        case dtype::kDouble:
        case dtype::kDFloat:
        case dtype::kTimestamp:
        case dtype::kBlob:
        case dtype::kArray:
        case dtype::kInt64:
        case dtype::kDbKey: return 8;
        case dtype::kBoolean: return 1;
        case dtype::kDecFloat16: return 8;
        case dtype::kDecFloat34:
        case dtype::kInt128: return 16;
        case dtype::kTimeTz: return 8;
        case dtype::kTimestampTz: return 12;
        default: return 0;
    }
}

// A type the server stores in a record, with a length that type can have (a default's text may
// be empty: an empty string as a varying field's default).
bool PlausibleType(const FieldDescriptor& field, bool emptyText = false) {
    switch (field.dtype) {
        case dtype::kText:
        case dtype::kCString: return field.length > 0 || emptyText;
        case dtype::kVarying: return field.length >= 2;
        default: {
            const std::uint16_t fixed = FixedLength(field.dtype);
            return fixed != 0 && field.length == fixed;
        }
    }
}

}  // namespace

std::variant<RecordFormat, FormatFault> ReadFormatDescriptor(Bytes blob, std::uint16_t number,
                                                             const OdsLayout& layout) {
    const auto count = layout.formatBlobCounted ? U16At(blob, 0)
                                                : std::optional<std::uint16_t>(static_cast<std::uint16_t>(
                                                      std::min<std::size_t>(blob.size() / kDescriptorSize, 0xFFFF)));
    if (!count || (!layout.formatBlobCounted && (blob.empty() || blob.size() % kDescriptorSize != 0)))
        return FormatFault::TooShort;
    RecordFormat format;
    format.number = number;
    format.fields.reserve(*count);
    std::size_t at = layout.formatBlobCounted ? 2 : 0;
    for (std::uint16_t id = 0; id < *count; ++id, at += kDescriptorSize) {
        const auto field = ReadDescriptor(blob, at);
        if (!field) return FormatFault::TooShort;
        format.fields.push_back(*field);
    }
    for (const FieldDescriptor& field : format.fields) {
        // A field the server did not store (a computed one) keeps its type and has no place.
        if (field.dtype == dtype::kNone || field.offset == 0) continue;
        if (!PlausibleType(field)) return FormatFault::BadType;
        if (field.offset < format.NullBytes() || field.offset > kMaxRecordSize ||
            kMaxRecordSize - field.offset < field.length)
            return FormatFault::FieldPastRecord;
    }

    if (!layout.formatBlobCounted) return format;
    const auto defaults = U16At(blob, at);
    if (!defaults) return FormatFault::TooShort;
    at += 2;
    for (std::uint16_t n = 0; n < *defaults; ++n) {
        const auto field = U16At(blob, at);
        const auto descriptor = ReadDescriptor(blob, at + 2);
        if (!field || !descriptor) return FormatFault::TooShort;
        if (*field >= format.fields.size() || !format.fields[*field].Present() || !PlausibleType(*descriptor, true))
            return FormatFault::BadDefault;
        at += 2 + kDescriptorSize;
        if (blob.size() - at < descriptor->length) return FormatFault::BadDefault;
        FieldDefault value;
        value.field = *field;
        value.descriptor = *descriptor;
        value.value.assign(blob.begin() + static_cast<std::ptrdiff_t>(at),
                           blob.begin() + static_cast<std::ptrdiff_t>(at + descriptor->length));
        format.defaults.push_back(std::move(value));
        at += descriptor->length;
    }
    return format;
}

}  // namespace ondisk
