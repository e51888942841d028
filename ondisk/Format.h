#pragma once
// A relation's record layouts: per format, a descriptor per field id (type, length, scale,
// character set, offset in the record) and the defaults that format's fields carry. User tables'
// formats come from RDB$FORMATS' descriptor blobs; system tables have none stored and use format
// 0 as the server's own definitions lay it out.

#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "Bytes.h"
#include "OdsLayout.h"

namespace ondisk {

// Field types as records store them.
namespace dtype {
inline constexpr std::uint8_t kNone = 0;  // no field with this id in the format
inline constexpr std::uint8_t kText = 1;
inline constexpr std::uint8_t kCString = 2;
inline constexpr std::uint8_t kVarying = 3;  // u16 length, then the bytes
inline constexpr std::uint8_t kShort = 8;
inline constexpr std::uint8_t kLong = 9;
inline constexpr std::uint8_t kQuad = 10;
inline constexpr std::uint8_t kFloat = 11;
inline constexpr std::uint8_t kDouble = 12;
inline constexpr std::uint8_t kDFloat = 13;
inline constexpr std::uint8_t kSqlDate = 14;    // days since 1858-11-17
inline constexpr std::uint8_t kSqlTime = 15;    // 1/10000 s since midnight
inline constexpr std::uint8_t kTimestamp = 16;  // date, then time
inline constexpr std::uint8_t kBlob = 17;       // 8-byte blob id
inline constexpr std::uint8_t kArray = 18;      // 8-byte blob id
inline constexpr std::uint8_t kInt64 = 19;
inline constexpr std::uint8_t kDbKey = 20;
inline constexpr std::uint8_t kBoolean = 21;
// Firebird 4 on (dsc_pub.h and align.h at v4.0.0).
inline constexpr std::uint8_t kDecFloat16 = 22;   // 8 bytes
inline constexpr std::uint8_t kDecFloat34 = 23;   // 16 bytes
inline constexpr std::uint8_t kInt128 = 24;       // 16 bytes
inline constexpr std::uint8_t kTimeTz = 25;       // time, zone u16: 8 bytes with padding
inline constexpr std::uint8_t kTimestampTz = 26;  // date, time, zone u16: 12 bytes with padding
}  // namespace dtype

struct FieldDescriptor {
    std::uint8_t dtype = dtype::kNone;
    std::int8_t scale = 0;  // decimal exponent of numbers; a blob's character set
    std::uint16_t length = 0;
    std::int16_t subType = 0;  // text: character set in the low byte, collation in the high
    std::uint16_t flags = 0;
    std::uint32_t offset = 0;  // of the value in the record, past the NULL bits

    bool Present() const noexcept { return dtype != dtype::kNone; }
    bool operator==(const FieldDescriptor&) const = default;
};

// A field's default as a format stores it: the value laid out as `descriptor` says.
struct FieldDefault {
    std::uint16_t field = 0;
    FieldDescriptor descriptor;
    std::vector<std::uint8_t> value;
};

struct RecordFormat {
    std::uint16_t number = 0;
    std::vector<FieldDescriptor> fields;  // by field id
    std::vector<FieldDefault> defaults;

    // Bytes of NULL bits at the record's start: one bit per field id.
    std::uint32_t NullBytes() const noexcept { return static_cast<std::uint32_t>((fields.size() + 7) / 8); }
    // The record's length as the server lays it out: where the furthest field ends.
    std::uint32_t Length() const noexcept;
};

enum class FormatFault {
    None,
    TooShort,         // fewer bytes than the count or the descriptors it announces
    FieldPastRecord,  // a field whose offset and length overflow or overlap the NULL bits
    BadDefault,       // a default naming no field, or longer than the bytes left
    BadType,          // a stored field of a type records never hold, or a length its type cannot have
};

// Reads an RDB$FORMATS descriptor blob (its bytes whole: a few KB at most).
// Before ODS 12 the blob holds the descriptors alone: no count, no defaults.
std::variant<RecordFormat, FormatFault> ReadFormatDescriptor(Bytes blob, std::uint16_t number,
                                                             const OdsLayout& layout = Ods12Layout());

// Format 0 of a system table (RDB$PAGES is relation 0, RDB$RELATIONS 6, ...), laid out as the
// server lays it out; nothing for a relation id with no system definition.
const RecordFormat* SystemFormat(std::uint16_t relation);

// Every format of one relation, by number.
class RelationFormats {
public:
    void Add(RecordFormat format);
    const RecordFormat* Find(std::uint16_t number) const;
    // The newest format: the layout rows are read into.
    const RecordFormat* Newest() const;
    // For a field an older format lacks: the default of the first later format that has one.
    const FieldDefault* DefaultFor(std::uint16_t field, std::uint16_t sinceFormat) const;

private:
    std::map<std::uint16_t, RecordFormat> formats_;
};

}  // namespace ondisk
