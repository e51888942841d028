#pragma once
// The new database's tables declared from the catalogue the page reader put together, for when the
// server cannot read the working copy's system tables or cannot open it at all. Each column is
// declared with its own type (a domain's row may be the one that was lost); a column whose
// declaration is lost is declared as its stored layout says.

#include <optional>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "IBMetadata.h"
#include "RescueSchema.h"

namespace tovanel {

// A character set's name by its id; nothing for an id Firebird 3 does not have.
std::optional<std::string> CharacterSetName(int16_t id);

// The column as declared, from its domain's row; else from the stored field `stored`; nothing when
// neither tells a type a column can have.
std::optional<fbaccess::TColumnInfo> ColumnFromCatalogue(const ondisk::CatalogueColumn& column,
                                                         const ondisk::FieldDescriptor* stored);

// The tables (user tables holding rows) with their columns; what cannot be declared goes to
// `notCarried` in the report's words.
DatabaseSchema SchemaFromCatalogue(const ondisk::Catalogue& catalogue);

}  // namespace tovanel
