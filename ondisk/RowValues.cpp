// A row's values in its relation's newest format. The server reads an older row by asking its own
// format for each field and, for a field that format lacks, the default of the first later
// format that stores one (else NULL); values are converted to the newest type only when used.
// Here only the conversions that lose nothing and need no rule of the server's are made.
#include "RowValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>

#include "Charsets.h"
#include "Firebird4Values.h"

namespace ondisk {
namespace {

bool IsInteger(std::uint8_t type) { return type == dtype::kShort || type == dtype::kLong || type == dtype::kInt64; }

std::uint8_t CharsetOf(const FieldDescriptor& field) { return static_cast<std::uint8_t>(field.subType & 0xFF); }

// A little-endian signed integer of `width` bytes (at most 8: a longer descriptor is damaged).
std::int64_t SignedAt(Bytes bytes, std::size_t width) {
    width = std::min<std::size_t>(width, 8);
    if (width == 0) return 0;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width && i < bytes.size(); ++i)
        value |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    if (width < 8 && (value >> (8 * width - 1)) != 0) value |= ~0ULL << (8 * width);
    return static_cast<std::int64_t>(value);
}

std::vector<std::uint8_t> LittleEndian(std::int64_t value, std::size_t width) {
    std::vector<std::uint8_t> bytes(width);
    for (std::size_t i = 0; i < width; ++i)
        bytes[i] = static_cast<std::uint8_t>(static_cast<std::uint64_t>(value) >> (8 * i));
    return bytes;
}

// The pad of a fixed-length text: OCTETS pads with zero bytes, every other set with blanks.
std::uint8_t PadOf(const FieldDescriptor& field) { return CharsetOf(field) == charset::kOctets ? 0 : 0x20; }

// `value` (laid out as `from`) in the layout of `to`, where that loses nothing: the same type and
// size, an integer grown, a text or varying lengthened in the same character set. A default's
// text also fills a varying field, since the server stores varying defaults as plain text.
std::optional<std::vector<std::uint8_t>> Widen(const FieldDescriptor& from, const std::vector<std::uint8_t>& value,
                                               const FieldDescriptor& to, bool textIntoVarying) {
    if (IsInteger(from.dtype) && IsInteger(to.dtype)) {
        if (from.scale != to.scale || from.length > to.length || to.length > 8) return std::nullopt;
        return LittleEndian(SignedAt(value, from.length), to.length);
    }
    const bool text = from.dtype == dtype::kText || from.dtype == dtype::kVarying;
    if (text && CharsetOf(from) != CharsetOf(to)) return std::nullopt;
    if (from.dtype == dtype::kText && to.dtype == dtype::kText) {
        if (value.size() > to.length) return std::nullopt;
        std::vector<std::uint8_t> padded = value;
        padded.resize(to.length, PadOf(to));
        return padded;
    }
    if (from.dtype == dtype::kVarying && to.dtype == dtype::kVarying) {
        if (value.size() < 2 || to.length < 2 || value.size() > to.length) return std::nullopt;
        return value;
    }
    if (textIntoVarying && from.dtype == dtype::kText && to.dtype == dtype::kVarying) {
        if (to.length < 2 || value.size() > to.length - 2u) return std::nullopt;
        std::vector<std::uint8_t> varying = LittleEndian(static_cast<std::int64_t>(value.size()), 2);
        varying.insert(varying.end(), value.begin(), value.end());
        return varying;
    }
    if (from.dtype == to.dtype && from.length == to.length && from.scale == to.scale) return value;
    return std::nullopt;
}

bool NullBit(Bytes data, std::size_t id) {
    const auto byte = U8At(data, id / 8);
    return !byte || (*byte & (1u << (id % 8))) != 0;
}

// The stored bytes of one field of the row's own format into `value`.
void ReadStored(Bytes data, const FieldDescriptor& field, std::size_t id, FieldValue& value) {
    if (field.offset == 0) return;  // computed: never stored
    if (field.offset > data.size() || data.size() - field.offset < field.length ||
        (field.dtype == dtype::kVarying && field.length < 2)) {
        value.fault = ValueFault::PastRecord;
        return;
    }
    if (NullBit(data, id)) return;
    const Bytes stored = data.subspan(field.offset, field.length);
    if (field.dtype == dtype::kVarying) {
        std::uint16_t length = U16At(stored, 0).value_or(0);
        if (length > field.length - 2u) {
            value.fault = ValueFault::VaryingTooLong;
            length = static_cast<std::uint16_t>(field.length - 2u);
        }
        value.bytes.assign(stored.begin(), stored.begin() + 2 + length);
        value.bytes[0] = static_cast<std::uint8_t>(length);
        value.bytes[1] = static_cast<std::uint8_t>(length >> 8);
    } else {
        value.bytes.assign(stored.begin(), stored.end());
    }
    value.null = false;
}

// Puts `bytes`, laid out as `from`, into the newest layout where it widens plainly, else keeps
// them with their own descriptor.
void Settle(FieldValue& value, const FieldDescriptor& from, std::vector<std::uint8_t> bytes, bool textIntoVarying) {
    if (auto widened = Widen(from, bytes, value.descriptor, textIntoVarying)) {
        value.bytes = std::move(*widened);
    } else {
        value.bytes = std::move(bytes);
        value.ownDescriptor = from;
    }
}

}  // namespace

std::vector<FieldValue> ValuesInNewestFormat(Bytes data, const RecordFormat& own, const RelationFormats& formats) {
    const RecordFormat* newest = formats.Newest();
    if (!newest || newest->number < own.number) newest = &own;
    std::vector<FieldValue> values(newest->fields.size());
    for (std::size_t id = 0; id < values.size(); ++id) {
        FieldValue& value = values[id];
        value.descriptor = newest->fields[id];
        if (!value.descriptor.Present() || value.descriptor.offset == 0) continue;
        if (id < own.fields.size() && own.fields[id].Present()) {
            const FieldDescriptor& stored = own.fields[id];
            FieldValue read;
            read.descriptor = stored;
            ReadStored(data, stored, id, read);
            value.fault = read.fault;
            if (read.null) continue;
            value.null = false;
            Settle(value, stored, std::move(read.bytes), false);
            continue;
        }
        const FieldDefault* fallback = formats.DefaultFor(static_cast<std::uint16_t>(id), own.number);
        if (!fallback) continue;
        value.null = false;
        Settle(value, fallback->descriptor, fallback->value, true);
    }
    return values;
}

bool NullPaddingDirty(Bytes data, const RecordFormat& format) {
    const std::size_t fields = format.fields.size();
    if (fields % 8 != 0 && fields / 8 < data.size()) {
        const auto past = static_cast<std::uint8_t>(0xFFu << (fields % 8));
        const std::uint8_t bits = data[fields / 8] & past;
        if (bits != 0 && bits != past) return true;
    }
    std::uint32_t firstField = 0;
    for (const FieldDescriptor& field : format.fields) {
        if (field.Present() && field.offset != 0 && (firstField == 0 || field.offset < firstField))
            firstField = field.offset;
    }
    for (std::size_t at = format.NullBytes(); at < firstField && at < data.size(); ++at) {
        if (data[at] != 0) return true;
    }
    return false;
}

namespace {

std::string Decimal(std::int64_t value, int scale) {
    if (scale >= 0) {
        std::string digits = std::to_string(value);
        if (value != 0) digits.append(static_cast<std::size_t>(scale), '0');
        return digits;
    }
    const bool negative = value < 0;
    // The magnitude as unsigned, so the most negative value has one too.
    const std::uint64_t magnitude =
        negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
    std::string digits = std::to_string(magnitude);
    const auto places = static_cast<std::size_t>(-scale);
    if (digits.size() <= places) digits.insert(0, places + 1 - digits.size(), '0');
    digits.insert(digits.size() - places, ".");
    return negative ? "-" + digits : digits;
}

// Days since 1858-11-17 as YYYY-MM-DD (the proleptic Gregorian calendar, as the server counts).
std::string Date(std::int32_t days) {
    // Days from 0000-03-01, so that a year ends with February.
    const std::int64_t z = static_cast<std::int64_t>(days) + 678881;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * shiftedMonth + 2) / 5 + 1;
    const std::int64_t month = shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    char text[64];
    std::snprintf(text, sizeof text, "%04lld-%02lld-%02lld", static_cast<long long>(year),
                  static_cast<long long>(month), static_cast<long long>(day));
    return text;
}

std::string Time(std::uint32_t tenThousandths) {
    const std::uint32_t seconds = tenThousandths / 10000;
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u.%04u", seconds / 3600, seconds / 60 % 60, seconds % 60,
                  tenThousandths % 10000);
    return text;
}

std::string Floating(double value, bool single) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value < 0 ? "-Infinity" : "Infinity";
    char text[64];
    if (single) {
        std::snprintf(text, sizeof text, "%.8g", value);
    } else {
        std::snprintf(text, sizeof text, "%#.16g", value);
    }
    return text;
}

// The zone's name, or the id marked as one no server gave.
std::string ZoneText(std::uint16_t zone) {
    return TimeZoneName(zone).value_or("<unknown zone " + std::to_string(zone) + ">");
}

std::string Hex(Bytes bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    for (const std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

}  // namespace

std::string ValueText(const FieldValue& value) {
    if (value.null) return "<null>";
    const FieldDescriptor& layout = value.Layout();
    const Bytes bytes(value.bytes);
    const auto u32 = [&](std::size_t at) { return U32At(bytes, at).value_or(0); };
    switch (layout.dtype) {
        case dtype::kShort:
        case dtype::kLong:
        case dtype::kInt64: return Decimal(SignedAt(bytes, layout.length), layout.scale);
        case dtype::kFloat: {
            float number = 0;
            if (bytes.size() >= sizeof number) std::memcpy(&number, bytes.data(), sizeof number);
            return Floating(number, true);
        }
        case dtype::kDouble: {
            double number = 0;
            if (bytes.size() >= sizeof number) std::memcpy(&number, bytes.data(), sizeof number);
            return Floating(number, false);
        }
        case dtype::kSqlDate: return Date(static_cast<std::int32_t>(u32(0)));
        case dtype::kSqlTime: return Time(u32(0));
        case dtype::kTimestamp: return Date(static_cast<std::int32_t>(u32(0))) + " " + Time(u32(4));
        case dtype::kInt128: return Int128Text(bytes, layout.scale);
        case dtype::kDecFloat16: return DecFloat16Text(bytes);
        case dtype::kDecFloat34: return DecFloat34Text(bytes);
        case dtype::kTimeTz: {
            const ZonedMoment moment = TimeTzFrom(bytes);
            return Time(moment.utcTime) + " " + ZoneText(moment.zone);
        }
        case dtype::kTimestampTz: {
            const ZonedMoment moment = TimestampTzFrom(bytes);
            return Date(moment.utcDate) + " " + Time(moment.utcTime) + " " + ZoneText(moment.zone);
        }
        case dtype::kBoolean: return !bytes.empty() && bytes[0] != 0 ? "TRUE" : "FALSE";
        case dtype::kBlob:
        case dtype::kArray: {
            const std::uint16_t relation = U16At(bytes, 0).value_or(0);
            const std::uint64_t number = (static_cast<std::uint64_t>(U8At(bytes, 3).value_or(0)) << 32) | u32(4);
            return std::to_string(relation) + ":" + std::to_string(number);
        }
        case dtype::kText:
        case dtype::kVarying: {
            const Bytes text = layout.dtype == dtype::kVarying && bytes.size() >= 2 ? bytes.subspan(2) : bytes;
            if (CharsetOf(layout) == charset::kOctets) return Hex(text);
            return TextToUtf8(text, CharsetOf(layout));
        }
        default: return Hex(bytes);
    }
}

}  // namespace ondisk
