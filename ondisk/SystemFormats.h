#pragma once
// The system tables' own layout: their names and, per field id, the field's name and type as
// Firebird 3 defines them. Format 0 of each (SystemFormat, declared in Format.h) is laid out from
// these, since the file stores no format for a system table.

#include <cstdint>
#include <string_view>

namespace ondisk {

// The name of a system table (relation id below 128), empty for an id no stored table has.
std::string_view SystemRelationName(std::uint16_t relation);

// The name of a system table's field by field id, empty where it has none.
std::string_view SystemFieldName(std::uint16_t relation, std::uint16_t field);

// The field id of a system table's field by name, or -1 where it has none by that name.
int SystemFieldId(std::uint16_t relation, std::string_view name);

}  // namespace ondisk
