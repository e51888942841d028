#pragma once
// The new database's tables declared from the catalogue the page reader put together, for when the
// server cannot read the working copy's system tables or cannot open it at all. Each column is
// declared with its own type (a domain's row may be the one that was lost); a column whose
// declaration is lost is declared as its stored layout says.

#include <functional>
#include <optional>
#include <set>
#include <utility>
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
// Columns of types this server lacks are declared as LaterVersionTypes.h says, each said in
// DatabaseSchema::typesChanged; `wideInt128` names (table, column) of INT128 columns with a value
// beyond 64 bits.
DatabaseSchema SchemaFromCatalogue(const ondisk::Catalogue& catalogue,
                                   const std::set<std::pair<std::string, std::string>>& wideInt128 = {});

// Names each collation the schema knows by id alone: by `known` (the new database's own, where
// the built-in ones have the ids they have in every database), else by the user's collation of
// that id, declared through `declare` (false: refused). A collation neither names is said in
// `notCarried`, and its column or domain keeps its character set's default.
void NameCollations(DatabaseSchema& schema, const CollationNames& known,
                    const std::function<bool(const SchemaCollation&)>& declare);

// What the catalogue could only give from elsewhere, or not at all, in the report's words.
std::vector<std::string> RebuiltFromElsewhere(const ondisk::Catalogue& catalogue);

// The tables of `schema` as the rescue's steps take them, each with its relation id from the catalogue.
std::vector<fbaccess::TTableInfo> TablesFromSchema(const DatabaseSchema& schema, const ondisk::Catalogue& catalogue);

// Each column's field id (its place in the relation's formats), in the table's column order; a
// column that holds another's value (a time zone's name) has that column's id.
std::vector<std::optional<std::uint16_t>> FieldIdsFromCatalogue(const ondisk::CatalogueTable& table,
                                                                const fbaccess::TTableInfo& info,
                                                                const SchemaTable* declared = nullptr);

}  // namespace tovanel
