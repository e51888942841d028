#pragma once
// Values of the types Firebird 4 added (on-disk structure 13), decoded from a record's bytes as
// the server on x86 stores them (its own byte order: little-endian), and their text as Firebird 4
// gives it when it casts them to text. Pure functions over untrusted bytes: too few bytes, unknown
// zone ids and bit patterns the server never writes give a marked result, never an exception.

#include <cstdint>
#include <optional>
#include <string>

#include "Bytes.h"

namespace ondisk {

// INT128: 16 bytes of little-endian two's complement. The digits, with `scale` as the decimal
// exponent: a negative scale puts that many digits after the point (padding with zeros, "0.000"),
// a positive one (up to 4) appends zeros, any other is written as "E<scale>". Fewer than 16 bytes
// read as zero.
std::string Int128Text(Bytes bytes, int scale);

// The INT128 value when it fits a signed 64-bit integer (a rescue can then give it as BIGINT or
// NUMERIC(18,s)); nothing when it does not or when there are fewer than 16 bytes.
std::optional<std::int64_t> Int128AsInt64(Bytes bytes);

// DECFLOAT(16) (8 bytes) and DECFLOAT(34) (16 bytes): IEEE 754-2008 decimal, densely packed
// decimal coefficient, little-endian. Scientific notation as decNumber writes it: plain digits
// while the exponent is at most 0 and the adjusted exponent at least -6 ("1.5", "-0.000",
// "0.000001"), else one digit, the point and E±n ("1E+3", "1E-7", "-9.999999999999999E+384");
// "Infinity", "NaN", "sNaN" with their payload's digits, a sign before any of them. Fewer bytes
// than the type's read as zero.
std::string DecFloat16Text(Bytes bytes);
std::string DecFloat34Text(Bytes bytes);

// A time zone id as Firebird 4 names it: ids from 65535 down are its regions ("GMT", "UTC",
// "Europe/Lisbon"), ids up to 2878 are offsets of (id - 1439) minutes ("+05:30", "-03:00",
// "+00:00"). Nothing for an id that is neither, or an offset past ±14:00, which the server refuses
// to make.
std::optional<std::string> TimeZoneName(std::uint16_t zone);

enum class ZonedFault {
    None,
    TooShort,     // fewer bytes than the type's value
    TimePastDay,  // a time of 24:00 or later
    UnknownZone,  // a zone id TimeZoneName does not know
};

// TIME WITH TIME ZONE (u32 time, u16 zone, 2 bytes of padding) and TIMESTAMP WITH TIME ZONE (i32
// date, u32 time, u16 zone, 2 bytes of padding). The server stores the moment in UTC with the zone
// it was given in; turning it into that zone's local time takes the zone's rules, which the
// file does not hold.
struct ZonedMoment {
    std::int32_t utcDate = 0;   // days since 1858-11-17; 0 for a time alone
    std::uint32_t utcTime = 0;  // 1/10000 s since midnight UTC
    std::uint16_t zone = 0;
    ZonedFault fault = ZonedFault::None;  // the first found; the fields hold what was read
};
ZonedMoment TimeTzFrom(Bytes bytes);
ZonedMoment TimestampTzFrom(Bytes bytes);

}  // namespace ondisk
