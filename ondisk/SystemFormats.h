#pragma once
// The system tables' own layout: their names and, per field id, the field's name and type as
// Firebird 3 defines them. Format 0 of each (SystemFormat, declared in Format.h) is laid out from
// these, since the file stores no format for a system table.

#include <cstdint>
#include <string_view>

#include "Format.h"
#include "OdsLayout.h"

namespace ondisk {

// Format 0 of a system table as the server that wrote a file of `layout`'s version lays it out;
// nothing for a table whose fields in that version this reader does not hold (it holds those of
// the tables the catalogue is read from), or one that version does not have.
const RecordFormat* SystemFormat(std::uint16_t relation, const OdsLayout& layout);

// The name of a system table (relation id below 128), empty for an id no stored table has.
std::string_view SystemRelationName(std::uint16_t relation);

// The name of a system table's field by field id, empty where it has none.
std::string_view SystemFieldName(std::uint16_t relation, std::uint16_t field);

// The field id of a system table's field by name, or -1 where it has none by that name.
int SystemFieldId(std::uint16_t relation, std::string_view name);

}  // namespace ondisk
