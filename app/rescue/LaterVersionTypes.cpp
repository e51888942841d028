/*
 * Gives a column of a type this server lacks a declaration it can hold, plus a Portuguese report
 * line. DeclareLaterType chooses by field type. INT128 narrows to a 64-bit integer when the caller
 * says every value fits; otherwise it becomes ASCII VARCHAR text through AsText, as both DECFLOATs
 * always do. The two zone types keep a time or timestamp and gain a nullable text column for the
 * zone, which ZoneColumnName names.
 */
#include "LaterVersionTypes.h"

using namespace fbaccess;

namespace tovanel {
namespace {

constexpr int16_t kAscii = 2;
constexpr std::size_t kLocalNameLength = 31;

// Name, position and NOT NULL survive. Type, subtype, scale and precision are replaced, and the
// byte and character lengths are the same number because ASCII takes one byte per character.
TColumnInfo AsText(TColumnInfo column, int16_t characters) {
    column.fieldType = fieldtype::Varying;
    column.subType = 0;
    column.scale = 0;
    column.precision.reset();
    column.length = characters;
    column.characterLength = characters;
    column.characterSetId = kAscii;
    column.characterSetName = "ASCII";
    return column;
}

// Any type other than the DECFLOAT and zone ones is read as the INT128 family. No scale and
// subtype 0 is INT128, subtype 2 is DECIMAL and anything else is NUMERIC. Precision is 38 where
// absent and the scale is negated, so scale -4 with no precision reads NUMERIC(38,4).
std::string TypeName(const TColumnInfo& column) {
    switch (column.fieldType) {
        case later_type::kDecFloat16: return "DECFLOAT(16)";
        case later_type::kDecFloat34: return "DECFLOAT(34)";
        case later_type::kTimeTz: return "TIME WITH TIME ZONE";
        case later_type::kTimestampTz: return "TIMESTAMP WITH TIME ZONE";
        default: break;
    }
    if (column.scale == 0 && column.subType == 0) return "INT128";
    const std::string kind = column.subType == 2 ? "DECIMAL" : "NUMERIC";
    return kind + "(" + std::to_string(column.precision.value_or(38)) + "," + std::to_string(-column.scale) + ")";
}

}  // namespace

bool LocalServerLacks(int16_t fieldType) {
    return fieldType == later_type::kDecFloat16 || fieldType == later_type::kDecFloat34 ||
           fieldType == later_type::kInt128 || fieldType == later_type::kTimeTz ||
           fieldType == later_type::kTimestampTz;
}

LaterTypeColumn DeclareLaterType(const std::string& table, TColumnInfo column, bool fitsInt64) {
    LaterTypeColumn declared;
    const std::string was = "coluna " + table + "." + column.name + ": " + TypeName(column);
    switch (column.fieldType) {
        case later_type::kInt128:
            if (fitsInt64) {
                column.fieldType = fieldtype::Int64;
                column.length = 8;
                // Only a NUMERIC or DECIMAL gets precision 18; a plain BIGINT declares none.
                if (column.scale != 0 || column.subType != 0) column.precision = 18;
                declared.said = was + " gravada como " +
                                (column.scale == 0 && column.subType == 0
                                     ? std::string("BIGINT")
                                     : std::string(column.subType == 2 ? "DECIMAL" : "NUMERIC") + "(18," +
                                           std::to_string(-column.scale) + ")") +
                                " (todo valor cabe em 64 bits)";
            } else {
                column = AsText(std::move(column), kInt128TextLength);
                declared.said = was + " gravada como texto VARCHAR(" + std::to_string(kInt128TextLength) +
                                ") (há valores além de 64 bits)";
            }
            break;
        case later_type::kDecFloat16:
        case later_type::kDecFloat34: {
            const int16_t length =
                column.fieldType == later_type::kDecFloat16 ? kDecFloat16TextLength : kDecFloat34TextLength;
            column = AsText(std::move(column), length);
            declared.said = was + " gravada como texto VARCHAR(" + std::to_string(length) + ")";
            break;
        }
        case later_type::kTimeTz:
        case later_type::kTimestampTz: {
            const bool time = column.fieldType == later_type::kTimeTz;
            column.fieldType = time ? fieldtype::Time : fieldtype::Timestamp;
            column.length = time ? 4 : 8;
            // Copied after the conversion, so it shares the value column's name, which the caller
            // replaces. It is nullable even beside a NOT NULL value column.
            TColumnInfo zone = AsText(column, kZoneNameLength);
            zone.notNull = false;
            declared.zone = std::move(zone);
            // The line ends open: the caller appends the zone column's name once it is chosen.
            declared.said = was + " gravada como " + (time ? "TIME" : "TIMESTAMP") + " em UTC, com o fuso em ";
            break;
        }
        default: declared.said = was; break;
    }
    declared.column = std::move(column);
    return declared;
}

std::string ZoneColumnName(const std::string& column, const std::set<std::string>& taken) {
    // This server's names hold 31 characters: a long column's name is cut to make room.
    const auto named = [&](const std::string& tail) {
        // With the 5-character _FUSO, a 40-character column keeps its first 26 characters; a tail
        // of 31 or more characters keeps none of the name.
        const std::size_t room = kLocalNameLength > tail.size() ? kLocalNameLength - tail.size() : 0;
        return column.substr(0, room) + tail;
    };
    std::string name = named(kZoneColumnSuffix);
    // A taken name moves on to _FUSO2, _FUSO3 and so on, each cut anew to fit its longer tail.
    for (int n = 2; taken.contains(name); ++n) name = named(kZoneColumnSuffix + std::to_string(n));
    return name;
}

}  // namespace tovanel
