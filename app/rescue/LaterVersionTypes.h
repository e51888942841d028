#pragma once
// Columns of types that later versions have and this server lacks (Firebird 4's INT128,
// DECFLOAT and time zones), declared as the nearest type of this server that keeps every value
// exactly, each said in the report:
//   - INT128 (and NUMERIC/DECIMAL of more than 18 digits) as BIGINT or NUMERIC(18,s) when every
//     value of the column fits 64 bits, else as its decimal text;
//   - DECFLOAT(16) and (34) as their text, as Firebird 4 writes them;
//   - TIME and TIMESTAMP WITH TIME ZONE as TIME and TIMESTAMP holding the value in UTC, as the
//     file stores it, with the zone's name in a text column beside it (<column>_FUSO). The local
//     time of a region's zone needs that zone's rules, which neither the file nor this server has.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "IBMetadata.h"

namespace tovanel {

// RDB$FIELD_TYPE of Firebird 4's types (src/jrd/constants.h at v4.0.0: blr_dec64, blr_dec128,
// blr_int128, blr_sql_time_tz, blr_timestamp_tz).
namespace later_type {
inline constexpr int16_t kDecFloat16 = 24;
inline constexpr int16_t kDecFloat34 = 25;
inline constexpr int16_t kInt128 = 26;
inline constexpr int16_t kTimeTz = 28;
inline constexpr int16_t kTimestampTz = 29;
}  // namespace later_type

// Whether this server lacks the type (a column of it must be declared otherwise).
bool LocalServerLacks(int16_t fieldType);

// The suffix of the column that holds a time zone's name beside its value.
inline constexpr const char* kZoneColumnSuffix = "_FUSO";
// Room for any zone name Firebird 4 knows ("America/Argentina/ComodRivadavia" and the like).
inline constexpr int16_t kZoneNameLength = 63;
// Room for the text of an INT128 with sign and point, and of a DECFLOAT(34) in any of its forms.
inline constexpr int16_t kInt128TextLength = 47;
inline constexpr int16_t kDecFloat16TextLength = 32;
inline constexpr int16_t kDecFloat34TextLength = 48;

struct LaterTypeColumn {
    fbaccess::TColumnInfo column;               // as declared in the new database
    std::optional<fbaccess::TColumnInfo> zone;  // the column of its zone names, for a time zone type
    std::string said;                           // for the report: what it was and what it became
};

// `column` (of a type LocalServerLacks) as declared here; `fitsInt64`: every value of an INT128
// column fits 64 bits. `table` only names it in the report's line.
LaterTypeColumn DeclareLaterType(const std::string& table, fbaccess::TColumnInfo column, bool fitsInt64);

// The name of the zone column for `column`, unused among `taken` (the table's own names).
std::string ZoneColumnName(const std::string& column, const std::set<std::string>& taken);

}  // namespace tovanel
