#include "IndexKey.h"

#include "Charsets.h"

#include <bit>
#include <cstring>

namespace ondisk {

namespace {

using Key = std::vector<std::uint8_t>;

// Text index types above this are a collation's own: the type is the text type (character set,
// collation << 8) plus it.
constexpr std::uint32_t kIntlOffset = 0x7FFF + key_type::kFirstIntl;
// Each segment of a compound key goes in runs of 4 bytes, each run after a byte naming the
// segment (count − segment), the last run of a segment padded with zeros.
constexpr int kStuffCount = 4;
// A descending key whose first byte would be 0 or 1 (complemented: 0xFF or 0xFE) gets a 1 in
// front, so it cannot be taken for a NULL.
constexpr std::uint8_t kDescendingEndPrefix = 0x01;
constexpr std::uint8_t kDescendingEndCheck = 0x00;

// Default collations whose key is the text's bytes without trailing spaces: NONE, ASCII (plain
// string keys) and OCTETS (byte arrays), and the single-byte sets whose default collation
// compares bytes (ISO8859_1, WIN1252).
bool BytesAreTheKey(std::uint32_t textType) { return textType == charset::kIso8859_1 || textType == charset::kWin1252; }

std::optional<std::int64_t> IntegerOf(const FieldValue& value) {
    const Bytes b(value.bytes);
    switch (value.descriptor.dtype) {
        case dtype::kShort:
            if (const auto v = U16At(b, 0)) return static_cast<std::int16_t>(*v);
            return std::nullopt;
        case dtype::kLong:
            if (const auto v = U32At(b, 0)) return static_cast<std::int32_t>(*v);
            return std::nullopt;
        case dtype::kInt64: {
            const auto low = U32At(b, 0);
            const auto high = U32At(b, 4);
            if (!low || !high) return std::nullopt;
            return static_cast<std::int64_t>((static_cast<std::uint64_t>(*high) << 32) | *low);
        }
        default: return std::nullopt;
    }
}

double PowerOfTen(int exponent) {
    double power = 1;
    for (int i = 0; i < exponent; ++i) power *= 10;  // exact up to 10^22
    return power;
}

// The value as a double the way the server converts it: integers scaled by their decimal
// exponent, floats widened.
std::optional<double> DoubleOf(const FieldValue& value) {
    const Bytes b(value.bytes);
    if (value.descriptor.dtype == dtype::kFloat) {
        const auto bits = U32At(b, 0);
        if (!bits) return std::nullopt;
        return static_cast<double>(std::bit_cast<float>(*bits));
    }
    if (value.descriptor.dtype == dtype::kDouble) {
        const auto low = U32At(b, 0);
        const auto high = U32At(b, 4);
        if (!low || !high) return std::nullopt;
        return std::bit_cast<double>((static_cast<std::uint64_t>(*high) << 32) | *low);
    }
    const auto integer = IntegerOf(value);
    if (!integer) return std::nullopt;
    const int scale = value.descriptor.scale;
    if (scale > 22 || scale < -22) return std::nullopt;
    double result = static_cast<double>(*integer);
    if (scale > 0) result *= PowerOfTen(scale);
    if (scale < 0) result /= PowerOfTen(-scale);
    return result;
}

// Bytes most significant first.
void PutBigEndian(std::uint64_t bits, int bytes, Key& key) {
    for (int i = bytes - 1; i >= 0; --i) key.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

// Trailing `pad` bytes cut, one byte kept at least.
void TrimTrailing(Key& key, std::uint8_t pad) {
    std::size_t length = key.size();
    while (length > 1 && key[length - 1] == pad) --length;
    key.resize(length);
}

// Sortable as bytes: negative numbers complemented whole, others with their sign bit flipped.
void MakeSortable(Key& key, bool negative) {
    if (negative) {
        for (std::size_t i = 0; i < 8 && i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(~key[i]);
    } else {
        key[0] ^= 0x80;
    }
}

void GuardDescendingStart(Key& key, bool descending) {
    if (descending && !key.empty() && (key[0] == kDescendingEndPrefix || key[0] == kDescendingEndCheck))
        key.insert(key.begin(), kDescendingEndPrefix);
}

// The server's INT64 key: the value scaled up by the largest power of ten that keeps it in range,
// split into a double (all but the last four digits) and a short (those digits).
Key Int64Key(std::int64_t q, int scale) {
    struct Step {
        std::uint64_t limit;
        std::int64_t factor;
        int scaleChange;
    };
    static constexpr Step kSteps[] = {
        {922337203685470000ULL, 1LL, 0},   {92233720368547000ULL, 10LL, 1},
        {9223372036854700ULL, 100LL, 2},   {922337203685470ULL, 1000LL, 3},
        {92233720368548ULL, 10000LL, 4},   {9223372036855ULL, 100000LL, 5},
        {922337203686ULL, 1000000LL, 6},   {92233720369ULL, 10000000LL, 7},
        {9223372035ULL, 100000000LL, 8},   {922337204ULL, 1000000000LL, 9},
        {92233721ULL, 10000000000LL, 10},  {9223373ULL, 100000000000LL, 11},
        {922338ULL, 1000000000000LL, 12},  {92234ULL, 10000000000000LL, 13},
        {9224ULL, 100000000000000LL, 14},  {923ULL, 1000000000000000LL, 15},
        {93ULL, 10000000000000000LL, 16},  {10ULL, 100000000000000000LL, 17},
        {1ULL, 1000000000000000000LL, 18}, {0ULL, 0LL, 0},
    };
    const std::uint64_t magnitude = q >= 0 ? static_cast<std::uint64_t>(q) : 0 - static_cast<std::uint64_t>(q);
    std::size_t n = 0;
    while (magnitude < kSteps[n].limit) ++n;
    q = static_cast<std::int64_t>(static_cast<std::uint64_t>(q) * static_cast<std::uint64_t>(kSteps[n].factor));
    scale -= kSteps[n].scaleChange;
    const double power = scale <= 0 ? PowerOfTen(-scale) : 1. / PowerOfTen(scale);
    double whole = static_cast<double>(q / 10000) / power;
    const auto digits = static_cast<std::int16_t>(q % 10000);
    if (whole == 0) whole = 0;  // no negative zero
    Key key;
    PutBigEndian(std::bit_cast<std::uint64_t>(whole), 8, key);
    PutBigEndian(static_cast<std::uint16_t>(digits), 2, key);
    MakeSortable(key, whole < 0);
    key[8] ^= 0x80;
    TrimTrailing(key, 0);
    return key;
}

Key DoubleKey(double value) {
    if (value == 0) value = 0;
    Key key;
    PutBigEndian(std::bit_cast<std::uint64_t>(value), 8, key);
    MakeSortable(key, value < 0);
    TrimTrailing(key, 0);
    return key;
}

// Dates, times and timestamps: their integer big-endian, the top bit flipped (the server does not
// complement a negative one).
Key UnsignedKey(std::uint64_t bits, int bytes) {
    Key key;
    PutBigEndian(bits, bytes, key);
    key[0] ^= 0x80;
    TrimTrailing(key, 0);
    return key;
}

// A text's bytes as the server reads them: a CHAR's padded bytes whole, a VARCHAR's content.
std::optional<Bytes> TextOf(const FieldValue& value) {
    const Bytes b(value.bytes);
    if (value.descriptor.dtype == dtype::kText) return b;
    if (value.descriptor.dtype == dtype::kVarying) {
        const auto length = U16At(b, 0);
        if (!length || b.size() - 2 < *length) return std::nullopt;
        return b.subspan(2, *length);
    }
    return std::nullopt;
}

std::optional<Key> TextKey(const FieldValue& value, std::uint16_t keyType, bool descending) {
    std::uint8_t pad = 0;
    if (keyType == key_type::kString) {
        pad = ' ';
    } else if (keyType >= kIntlOffset) {
        if (!BytesAreTheKey(keyType - kIntlOffset)) return std::nullopt;
    } else if (keyType != key_type::kByteArray) {
        return std::nullopt;
    }
    const auto text = TextOf(value);
    if (!text) return std::nullopt;
    Key key;
    Bytes bytes = *text;
    // The collation drops trailing spaces before the key is made; the key then drops its pad.
    if (keyType >= kIntlOffset)
        while (!bytes.empty() && bytes.back() == ' ') bytes = bytes.first(bytes.size() - 1);
    if (bytes.empty()) {
        if (descending && (pad == kDescendingEndPrefix || pad == kDescendingEndCheck))
            key.push_back(kDescendingEndPrefix);
        key.push_back(pad);
    } else {
        if (descending && (bytes[0] == kDescendingEndPrefix || bytes[0] == kDescendingEndCheck))
            key.push_back(kDescendingEndPrefix);
        key.insert(key.end(), bytes.begin(), bytes.end());
    }
    TrimTrailing(key, pad);
    return key;
}

// One segment's key, before the compound's runs and the descending complement.
std::optional<Key> SegmentKey(const FieldValue& value, std::uint16_t keyType, bool descending) {
    if (value.null) return descending ? Key{0} : Key{};
    if (value.ownDescriptor || value.fault != ValueFault::None) return std::nullopt;
    std::optional<Key> key;
    const std::uint8_t type = value.descriptor.dtype;
    const Bytes b(value.bytes);
    switch (keyType) {
        case key_type::kNumeric:
            if (const auto d = DoubleOf(value)) key = DoubleKey(*d);
            break;
        case key_type::kNumeric2:
            if (const auto q = IntegerOf(value)) key = Int64Key(*q, value.descriptor.scale);
            break;
        case key_type::kSqlDate:
        case key_type::kSqlTime:
            if ((type == dtype::kSqlDate && keyType == key_type::kSqlDate) ||
                (type == dtype::kSqlTime && keyType == key_type::kSqlTime))
                if (const auto v = U32At(b, 0)) key = UnsignedKey(*v, 4);
            break;
        case key_type::kTimestamp:
            if (type == dtype::kTimestamp) {
                const auto date = U32At(b, 0);
                const auto time = U32At(b, 4);
                if (!date || !time) break;
                constexpr std::int64_t kTicksPerDay = 24 * 60 * 60 * 10000LL;
                std::int64_t ticks = static_cast<std::int32_t>(*date) * kTicksPerDay + *time;
                // The server passes the value through a double's zero test: a negative zero's bits
                // become zero.
                if (static_cast<std::uint64_t>(ticks) == 0x8000000000000000ULL) ticks = 0;
                key = UnsignedKey(static_cast<std::uint64_t>(ticks), 8);
            }
            break;
        case key_type::kBoolean:
            if (type == dtype::kBoolean && !b.empty()) key = Key{static_cast<std::uint8_t>(0x80 | (b[0] ? 1 : 0))};
            break;
        default:
            if (type == dtype::kText || type == dtype::kVarying) return TextKey(value, keyType, descending);
            return std::nullopt;
    }
    if (key) GuardDescendingStart(*key, descending);
    return key;
}

// A compound key: the segments' keys in runs, each run after a byte naming its segment.
Key Compound(const std::vector<Key>& segments) {
    Key key;
    int stuff = 0;
    const auto count = static_cast<int>(segments.size());
    for (int n = 0; n < count; ++n) {
        for (; stuff > 0; --stuff) key.push_back(0);
        for (const std::uint8_t byte : segments[n]) {
            if (stuff == 0) {
                key.push_back(static_cast<std::uint8_t>(count - n));
                stuff = kStuffCount;
            }
            key.push_back(byte);
            --stuff;
        }
    }
    return key;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> IndexKeyOf(const IndexDescription& index,
                                                    const std::vector<FieldValue>& values) {
    if (index.segments.empty() || (index.flags & index_flag::kExpression) != 0) return std::nullopt;
    std::vector<Key> segments;
    for (const IndexSegment& segment : index.segments) {
        if (segment.field >= values.size()) return std::nullopt;
        auto key = SegmentKey(values[segment.field], segment.keyType, index.descending);
        if (!key) return std::nullopt;
        segments.push_back(std::move(*key));
    }
    Key key = segments.size() == 1 ? std::move(segments.front()) : Compound(segments);
    if (index.descending)
        for (std::uint8_t& byte : key) byte = static_cast<std::uint8_t>(~byte);
    return key;
}

}  // namespace ondisk
