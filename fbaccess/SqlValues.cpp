/*
 * Converts between the plain date, time, scaled-integer and key values and the client's wire
 * forms. A date becomes a day count from 1970-01-01 by era arithmetic, then shifts by kEpochShift
 * into the server's day numbering, and comes back by the reverse steps. A time becomes
 * ten-thousandths of a second since midnight, and a timestamp pairs the two. A scaled integer
 * turns into decimal text, and a record key packs and unpacks its relation id and record number
 * byte by byte.
 */
#include "SqlValues.h"

#include <cstdlib>

namespace fbaccess {

namespace {

// Days from 1970-01-01 for a proleptic Gregorian date, and back (the usual era arithmetic).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) noexcept {
    // Years start in March here: January and February belong to the year before, as its months 10
    // and 11, so February 29 is the last day of a year.
    y -= m <= 2 ? 1 : 0;
    // Floor division for negative years, so that yoe stays within 0..399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

TSqlDate CivilFromDays(int64_t z) noexcept {
    z += 719468;
    // The same floor division for negative day counts, keeping doe non-negative.
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp + (mp < 10 ? 3 : -9);
    // Months 1 and 2 move back to the next calendar year, which undoes the March start.
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    return TSqlDate{static_cast<int>(y), static_cast<int>(m), static_cast<int>(d)};
}

// The server counts days from 1858-11-17 (the modified Julian day).
constexpr int64_t kEpochShift = 40587;  // days from 1858-11-17 to 1970-01-01
constexpr int64_t kUnitsPerSecond = 10000;

}  // namespace

std::string TScaledInt::ToString() const {
    if (scale >= 0) {
        std::string text = std::to_string(value);
        // Zero stays "0"; a positive scale appends zeros, so value 12 with scale 2 gives "1200".
        if (value != 0) text.append(static_cast<std::size_t>(scale), '0');
        return text;
    }
    const bool negative = value < 0;
    // Digits of the magnitude without overflow for INT64_MIN.
    std::string digits;
    // Negated in unsigned arithmetic, so INT64_MIN gives the magnitude 9223372036854775808.
    uint64_t magnitude = negative ? ~static_cast<uint64_t>(value) + 1 : static_cast<uint64_t>(value);
    do {
        digits.insert(digits.begin(), static_cast<char>('0' + magnitude % 10));
        magnitude /= 10;
    } while (magnitude != 0);
    const auto places = static_cast<std::size_t>(-scale);
    // Pads so that one digit stays before the point: value 5, scale -3 gives "5", then "0005",
    // then "0.005".
    if (digits.size() <= places) digits.insert(0, places - digits.size() + 1, '0');
    digits.insert(digits.size() - places, 1, '.');
    return negative ? "-" + digits : digits;
}

ISC_DATE EncodeSqlDate(const TSqlDate& date) noexcept {
    // 1970-01-01 gives 0 + 40587 = 40587, and the default date 1858-11-17 gives 0.
    return static_cast<ISC_DATE>(DaysFromCivil(date.year, date.month, date.day) + kEpochShift);
}

TSqlDate DecodeSqlDate(ISC_DATE days) noexcept { return CivilFromDays(static_cast<int64_t>(days) - kEpochShift); }

ISC_TIME EncodeSqlTime(const TSqlTime& time) noexcept {
    const int64_t seconds = (static_cast<int64_t>(time.hour) * 60 + time.minute) * 60 + time.second;
    // The fraction is added without a range check: 01:02:03 with fraction 45 gives 3723 × 10000 +
    // 45 = 37230045.
    return static_cast<ISC_TIME>(seconds * kUnitsPerSecond + time.fraction);
}

TSqlTime DecodeSqlTime(ISC_TIME units) noexcept {
    const int64_t seconds = static_cast<int64_t>(units) / kUnitsPerSecond;
    // 37230045 splits back into 3723 seconds, that is hour 1, minute 2, second 3, and fraction 45.
    return TSqlTime{static_cast<int>(seconds / 3600), static_cast<int>(seconds / 60 % 60),
                    static_cast<int>(seconds % 60), static_cast<int>(static_cast<int64_t>(units) % kUnitsPerSecond)};
}

ISC_TIMESTAMP EncodeSqlTimestamp(const TSqlTimestamp& stamp) noexcept {
    return ISC_TIMESTAMP{EncodeSqlDate(stamp.date), EncodeSqlTime(stamp.time)};
}

TSqlTimestamp DecodeSqlTimestamp(const ISC_TIMESTAMP& stamp) noexcept {
    return TSqlTimestamp{DecodeSqlDate(stamp.timestamp_date), DecodeSqlTime(stamp.timestamp_time)};
}

uint16_t TDbKey::RelationId() const noexcept { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

uint32_t TDbKey::RecordNumber() const noexcept {
    const uint32_t stored = static_cast<uint32_t>(bytes[4]) | static_cast<uint32_t>(bytes[5]) << 8 |
                            static_cast<uint32_t>(bytes[6]) << 16 | static_cast<uint32_t>(bytes[7]) << 24;
    // The stored word is the record number plus one, so a stored 0 wraps to 4294967295.
    return stored - 1;
}

TDbKey TDbKey::For(uint16_t relationId, uint32_t recordNumber) noexcept {
    TDbKey key;
    // Each number goes in low byte first; bytes 2-3 keep the zeros of bytes{}.
    key.bytes[0] = static_cast<uint8_t>(relationId);
    key.bytes[1] = static_cast<uint8_t>(relationId >> 8);
    // A recordNumber of 4294967295 wraps to a stored 0.
    const uint32_t stored = recordNumber + 1;
    for (int i = 0; i < 4; ++i) key.bytes[4 + i] = static_cast<uint8_t>(stored >> (8 * i));
    return key;
}

}  // namespace fbaccess
