// The values of Firebird 4's new types against exact byte tables: INT128 with its scale, DECFLOAT(16)
// and (34) in every class (finite, zero with an exponent, infinities, quiet and signalling NaNs
// with payloads, declets the standard calls non-canonical), zone names by id, and the zoned time
// and timestamp layouts. The DECFLOAT bytes and texts are decNumber's own (decDoubleFromString and
// decDoubleToString, decQuad likewise), as the server stores and prints them.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Firebird4Values.h"

namespace ondisk {
namespace {

using ByteTable = std::vector<std::uint8_t>;

// Bytes from hex digits in the order they are stored.
ByteTable FromHex(const std::string& hex) {
    ByteTable bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(hex.substr(at, 2), nullptr, 16)));
    return bytes;
}

struct Int128Case {
    std::string stored;  // hex, as stored
    int scale;
    std::string text;
    std::optional<std::int64_t> asInt64;
};

TEST(Int128Values, TextWithItsScaleAndTheInt64ThatHoldsIt) {
    const Int128Case cases[] = {
        {"00000000000000000000000000000080", 0, "-170141183460469231731687303715884105728", std::nullopt},
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF7F", 0, "170141183460469231731687303715884105727", std::nullopt},
        {"01000000C0DD75F6853B79A557B3C4B4", -6, "-99999999999999999999999999999999.999999", std::nullopt},
        {"FFFFFFFF3F228A097AC4865AA84C3B4B", -8, "999999999999999999999999999999.99999999", std::nullopt},
        {"00000000000000000000000000000000", -6, "0.000000", 0},
        {"00000000000000000000000000000000", 0, "0", 0},
        {"01000000000000000000000000000000", -6, "0.000001", 1},
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", -2, "-0.01", -1},
        {"7B000000000000000000000000000000", -3, "0.123", 123},
        {"7B000000000000000000000000000000", 2, "12300", 123},
        {"7B000000000000000000000000000000", 5, "123E5", 123},
        {"7B000000000000000000000000000000", -39, "123E-39", 123},
        {"00000000000000000100000000000000", 0, "18446744073709551616", std::nullopt},
        {"0000000000000080FFFFFFFFFFFFFFFF", 0, "-9223372036854775808", INT64_MIN},
        {"FFFFFFFFFFFFFF7F0000000000000000", -4, "922337203685477.5807", INT64_MAX},
        {"00000000000000800000000000000000", 0, "9223372036854775808", std::nullopt},
        {"FFFFFFFFFFFFFF7FFFFFFFFFFFFFFFFF", 0, "-9223372036854775809", std::nullopt},
        {"00000058AA81B35EA8439E1600000000", 0, "7000000000000000000000000000", std::nullopt},
        {"93876271AF76EE770000000000000000", -6, "8641975230864.197523", 8641975230864197523},
        // Too few bytes for the type: read as zero, never past the end.
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", -2, "0.00", std::nullopt},
        {"", 0, "0", std::nullopt},
    };
    for (const Int128Case& c : cases) {
        SCOPED_TRACE(c.stored + " scale " + std::to_string(c.scale));
        const ByteTable bytes = FromHex(c.stored);
        EXPECT_EQ(Int128Text(bytes, c.scale), c.text);
        EXPECT_EQ(Int128AsInt64(bytes), c.asInt64);
    }
}

struct DecFloatCase {
    std::string stored;  // hex, as stored: 16 digits for DECFLOAT(16), 32 for DECFLOAT(34)
    std::string text;
};

std::string DecFloatText(const std::string& stored) {
    const ByteTable bytes = FromHex(stored);
    return bytes.size() == 8 ? DecFloat16Text(bytes) : DecFloat34Text(bytes);
}

TEST(DecFloatValues, TextAsDecNumberWritesIt) {
    const DecFloatCase cases[] = {
        // Finite values: plain while the exponent is at most 0 and the adjusted one at least -6.
        {"0100000000003822", "1"},
        {"01000000000000000000000000000822", "1"},
        {"1500000000003422", "1.5"},
        {"8000000000003822", "100"},
        {"8000000000003022", "1.00"},
        {"1E9C4B53000028A2", "-123456.7890"},
        {"568EE2C1B9343926", "1234567890123456"},
        {"3405000000002022", "0.001234"},
        {"0100000000002022", "0.000001"},
        {"0100000000001C22", "1E-7"},
        {"3405000000001022", "1.234E-7"},
        {"1200000000001C22", "0.0000012"},
        {"0100000000004422", "1E+3"},
        {"C549000000004C22", "1.2345E+9"},
        {"C3742D4CD7C2FC25", "1.142857142857143"},
        {"C3742D4CD7C2742D4CD7C2742DCCFF25", "1.142857142857142857142857142857143"},
        {"3435827771123C6FE5281E9C4B930726", "12345678901234567890123456789012.34"},
        // The ends of the ranges.
        {"FFFCF3CF3FFFFCF7", "-9.999999999999999E+384"},
        {"FFFCF3CF3FFFFC77", "9.999999999999999E+384"},
        {"FFFCF3CF3FFFFCF3CF3FFFFCF3CFFFF7", "-9.999999999999999999999999999999999E+6144"},
        {"FFFCF3CF3FFFFCF3CF3FFFFCF3CFFF77", "9.999999999999999999999999999999999E+6144"},
        {"0100000000003C80", "-1E-383"},
        {"0100000000000000", "1E-398"},
        {"01000000000000000000000000000000", "1E-6176"},
        {"0100000000000000000000000000FCF7", "-9.000000000000000000000000000000001E+6129"},
        {"000000000000FC77", "9.000000000000000E+384"},
        // Zeros keep their sign and exponent.
        {"00000000000038A2", "-0"},
        {"0000000000002CA2", "-0.000"},
        {"0000000000002022", "0.000000"},
        {"0000000000001C22", "0E-7"},
        {"0000000000003C22", "0E+1"},
        {"000000000000FC43", "0E+369"},
        {"0000000000000000", "0E-398"},
        {"00000000000000000000000000000000", "0E-6176"},
        {"00000000000000000000000000000080", "-0E-6176"},
        // Declets the standard calls non-canonical read as its decoding says.
        {"FF03000000003822", "999"},
        {"6E01000000003822", "888"},
        // Infinities ignore the bits past the combination field.
        {"00000000000000F8", "-Infinity"},
        {"0100000000000078", "Infinity"},
        // NaNs: the payload's digits, the exponent continuation ignored but the signalling bit.
        {"000000000000007C", "NaN"},
        {"A30000000000007E", "sNaN123"},
        {"00000000000000FE", "-sNaN"},
        {"050000000000FFFC", "-NaN600000000000005"},
        {"FFFFFFFFFFFFFFFF", "-sNaN999999999999999"},
        {"A151FD3800000000000000000000007C", "NaN987654321"},
        {"FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF", "-sNaN999999999999999999999999999999999"},
    };
    for (const DecFloatCase& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(DecFloatText(c.stored), c.text);
    }
}

TEST(DecFloatValues, TooFewBytesReadAsZeroNeverPastTheEnd) {
    EXPECT_EQ(DecFloat16Text(FromHex("01000000000038")), "0E-398");
    EXPECT_EQ(DecFloat34Text(FromHex("0100000000003822")), "0E-6176");
    EXPECT_EQ(DecFloat16Text({}), "0E-398");
}

struct ZoneCase {
    std::uint16_t id;
    std::optional<std::string> name;
};

TEST(TimeZoneNames, RegionsCountDownFrom65535AndOffsetsCenterOn1439) {
    const ZoneCase cases[] = {
        {65535, "GMT"},
        {65529, "Africa/Abidjan"},
        {65332, "America/Sao_Paulo"},
        {65248, "Asia/Kolkata"},
        {65073, "Europe/Lisbon"},
        {64909, "UTC"},
        {64902, "Asia/Qostanay"},      // the last of the first 4.0 release
        {64898, "America/Coyhaique"},  // the last a later 4.0 release appended
        {64897, std::nullopt},
        {2879, std::nullopt},
        {1439, "+00:00"},
        {1438, "-00:01"},
        {1769, "+05:30"},
        {1259, "-03:00"},
        {1289, "-02:30"},
        {2279, "+14:00"},
        {599, "-14:00"},
        {2280, std::nullopt},  // past +14:00: the server never makes it
        {598, std::nullopt},
        {0, std::nullopt},
        {2878, std::nullopt},
    };
    for (const ZoneCase& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(TimeZoneName(c.id), c.name);
    }
}

struct ZonedCase {
    std::string stored;  // hex, as stored
    bool withDate;
    ZonedMoment moment;
};

TEST(ZonedValues, DateTimeAndZoneFromTheirPlacesWithTheFaultOfTheBytes) {
    const ZonedCase cases[] = {
        {"002A7515E7080000", false, {0, 360000000, 2279, ZonedFault::None}},
        {"FF977F338DFDEEEE", false, {0, 863999999, 64909, ZonedFault::None}},  // padding is not read
        {"FF977F338DFD", false, {0, 863999999, 64909, ZonedFault::None}},
        {"00987F339F050000", false, {0, 864000000, 1439, ZonedFault::TimePastDay}},
        {"0000000000100000", false, {0, 0, 4096, ZonedFault::UnknownZone}},
        {"0000000000000000", false, {0, 0, 0, ZonedFault::UnknownZone}},
        {"FF977F338D", false, {0, 0, 0, ZonedFault::TooShort}},
        {"51A5F5FF000000008DFD0000", true, {-678575, 0, 64909, ZonedFault::None}},
        {"2B5F2D00FF977F338DFD0000", true, {2973483, 863999999, 64909, ZonedFault::None}},
        {"7EE80000C0FC9B0131FE0000", true, {59518, 27000000, 65073, ZonedFault::None}},
        {"7EE8000000987F3331FE0000", true, {59518, 864000000, 65073, ZonedFault::TimePastDay}},
        {"7EE80000C0FC9B01B80B0000", true, {59518, 27000000, 3000, ZonedFault::UnknownZone}},
        {"7EE80000C0FC9B0131", true, {0, 0, 0, ZonedFault::TooShort}},
    };
    for (const ZonedCase& c : cases) {
        SCOPED_TRACE(c.stored);
        const ByteTable bytes = FromHex(c.stored);
        const ZonedMoment read = c.withDate ? TimestampTzFrom(bytes) : TimeTzFrom(bytes);
        EXPECT_EQ(read.utcDate, c.moment.utcDate);
        EXPECT_EQ(read.utcTime, c.moment.utcTime);
        EXPECT_EQ(read.zone, c.moment.zone);
        EXPECT_EQ(read.fault, c.moment.fault);
    }
}

}  // namespace
}  // namespace ondisk
