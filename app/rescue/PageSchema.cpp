/*
 * Builds the new database's schema from a catalogue recovered from the file's pages, where system
 * rows may be missing. SchemaFromCatalogue walks each table's columns and types each one from its
 * domain row or, failing that, from the newest stored record format. Types this server lacks go
 * through DeclareLaterType, and user domains, keys, indexes, generators and collations are
 * collected, with everything dropped listed in notCarried. NameCollations runs afterwards to turn
 * collation ids into names, declaring the file's own collations through a callback.
 * RebuiltFromElsewhere lists what was reconstructed, and TablesFromSchema and
 * FieldIdsFromCatalogue turn the schema back into table descriptions and the stored field id of
 * each column.
 */
#include "PageSchema.h"

#include "LaterVersionTypes.h"

#include <algorithm>
#include <array>
#include <utility>
#include <map>
#include <set>

using namespace fbaccess;

namespace tovanel {
namespace {

// Firebird 3's character sets by id (intl/charsets.h); gaps are ids no set has.
constexpr std::array<const char*, 70> kCharacterSets{
    "NONE",       "OCTETS",  "ASCII",     "UNICODE_FSS", "UTF8",      "SJIS_0208", "EUCJ_0208", nullptr,
    nullptr,      "DOS737",  "DOS437",    "DOS850",      "DOS865",    "DOS860",    "DOS863",    "DOS775",
    "DOS858",     "DOS862",  "DOS864",    "NEXT",        nullptr,     "ISO8859_1", "ISO8859_2", "ISO8859_3",
    nullptr,      nullptr,   nullptr,     nullptr,       nullptr,     nullptr,     nullptr,     nullptr,
    nullptr,      nullptr,   "ISO8859_4", "ISO8859_5",   "ISO8859_6", "ISO8859_7", "ISO8859_8", "ISO8859_9",
    "ISO8859_13", nullptr,   nullptr,     nullptr,       "KSC_5601",  "DOS852",    "DOS857",    "DOS861",
    "DOS866",     "DOS869",  "CYRL",      "WIN1250",     "WIN1251",   "WIN1252",   "WIN1253",   "WIN1254",
    "BIG_5",      "GB_2312", "WIN1255",   "WIN1256",     "WIN1257",   "UTF16",     "UTF32",     "KOI8R",
    "KOI8U",      "WIN1258", "TIS620",    "GBK",         "CP943C",    "GB18030"};

// Bytes per character the server reserves in a column of the set.
int16_t BytesPerCharacter(int16_t set) {
    // Sets not listed take one byte per character. The result divides a stored text length: a
    // 40-byte column in set 4 gives 10 characters.
    switch (set) {
        case 3: return 3;  // UNICODE_FSS
        case 4: return 4;  // UTF8
        case 5:
        case 6:
        case 44:
        case 56:
        case 57:
        case 67:
        case 68: return 2;
        case 69: return 4;  // GB18030
        default: return 1;
    }
}

struct StoredAs {
    int16_t fieldType;
    int16_t length;
};

// Fixed types take their fixed sizes, and text keeps its stored length. A varying field loses 2
// bytes of its stored length, so 42 stored bytes declare 40. Fewer than 2 bytes, or an unknown
// type, declares nothing.
std::optional<StoredAs> DeclaredTypeOf(const ondisk::FieldDescriptor& field) {
    namespace dtype = ondisk::dtype;
    const auto length = static_cast<int16_t>(field.length);
    switch (field.dtype) {
        case dtype::kShort: return StoredAs{fieldtype::Short, 2};
        case dtype::kLong: return StoredAs{fieldtype::Long, 4};
        case dtype::kInt64: return StoredAs{fieldtype::Int64, 8};
        case dtype::kFloat: return StoredAs{fieldtype::Float, 4};
        case dtype::kDouble: return StoredAs{fieldtype::Double, 8};
        case dtype::kSqlDate: return StoredAs{fieldtype::Date, 4};
        case dtype::kSqlTime: return StoredAs{fieldtype::Time, 4};
        case dtype::kTimestamp: return StoredAs{fieldtype::Timestamp, 8};
        case dtype::kBoolean: return StoredAs{fieldtype::Boolean, 1};
        case dtype::kBlob: return StoredAs{fieldtype::Blob, 8};
        case dtype::kInt128: return StoredAs{later_type::kInt128, 16};
        case dtype::kDecFloat16: return StoredAs{later_type::kDecFloat16, 8};
        case dtype::kDecFloat34: return StoredAs{later_type::kDecFloat34, 16};
        case dtype::kTimeTz: return StoredAs{later_type::kTimeTz, 8};
        case dtype::kTimestampTz: return StoredAs{later_type::kTimestampTz, 12};
        case dtype::kText: return StoredAs{fieldtype::Text, length};
        case dtype::kVarying:
            if (field.length < 2) return std::nullopt;
            return StoredAs{fieldtype::Varying, static_cast<int16_t>(field.length - 2)};
        default: return std::nullopt;
    }
}

// Text, varying and text blobs (subtype 1) are the types to which a character set and a collation
// apply.
bool Textual(const TColumnInfo& column) {
    return column.fieldType == fieldtype::Text || column.fieldType == fieldtype::Varying ||
           (column.fieldType == fieldtype::Blob && column.subType == 1);
}

// An id with no name in the table leaves the name as it was.
void NameCharacterSet(TColumnInfo& column) {
    if (!Textual(column) || !column.characterSetId) return;
    if (auto name = CharacterSetName(*column.characterSetId)) column.characterSetName = *name;
}

// True only if every listed column is among those declared; an empty list passes.
bool Declares(const SchemaTable& table, const std::vector<std::string>& columns) {
    return std::all_of(columns.begin(), columns.end(), [&](const std::string& name) {
        return std::any_of(table.columns.begin(), table.columns.end(),
                           [&](const SchemaColumn& column) { return column.column.name == name; });
    });
}

// Keys and indexes over columns the table declares; the rest is said not carried.
void AddKeysAndIndexes(const ondisk::CatalogueTable& table, SchemaTable& declared, DatabaseSchema& schema) {
    // Keys are checked against the columns actually declared, so a key over a computed, array or
    // untyped column is dropped with a line instead of being declared over a missing column.
    for (const ondisk::CatalogueKey& key : table.keys) {
        if (!Declares(declared, key.columns)) {
            schema.notCarried.push_back("chave " + key.name + " (tabela " + table.name + ")");
            continue;
        }
        declared.keys.push_back(TKeyInfo{key.name, key.primary, key.index, key.columns});
    }
    for (const ondisk::CatalogueIndex& index : table.indexes) {
        if (!Declares(declared, index.columns)) {
            schema.notCarried.push_back("índice " + index.name + " (tabela " + table.name + ")");
            continue;
        }
        schema.indexes.push_back(
            SchemaIndex{index.name, table.name, index.unique, index.descending, index.inactive, index.columns});
    }
}

// A table without formats, a field id past the newest format's end, or a field absent there gives
// no stored descriptor.
const ondisk::FieldDescriptor* StoredField(const ondisk::RecordFormat* newest, std::uint16_t id) {
    return newest && id < newest->fields.size() && newest->fields[id].Present() ? &newest->fields[id] : nullptr;
}

// Id 0 is the character set's default: nothing to declare.
std::optional<int16_t> Collation(const TColumnInfo& type, std::optional<int16_t> id) {
    if (!Textual(type) || !type.characterSetId || !id || *id == 0) return std::nullopt;
    return id;
}

// The collation the server takes for the column: its own, else its domain's; where the domain's
// row is lost, the stored layout's (a text type's high byte).
std::optional<int16_t> ColumnCollation(const ondisk::CatalogueColumn& column, const ondisk::FieldDescriptor* stored) {
    // Order matters. The column's own collation wins; then any domain row's, even an empty one;
    // and only with no domain row at all is it read from the stored subtype.
    if (column.ownCollation) return column.ownCollation;
    if (column.type) return column.type->collation;
    if (stored && (stored->dtype == ondisk::dtype::kText || stored->dtype == ondisk::dtype::kVarying))
        return static_cast<int16_t>((static_cast<std::uint16_t>(stored->subType) >> 8) & 0xFF);
    return std::nullopt;
}

// The column's declaration beyond its type: its user domain (declared once, by name), its
// default, its NOT NULL, its collation and its identity. A column of a domain the server made for
// it alone takes that domain's default and NOT NULL as its own.
SchemaColumn Describe(const ondisk::CatalogueTable& table, const ondisk::CatalogueColumn& column, TColumnInfo info,
                      const ondisk::FieldDescriptor* stored, std::map<std::string, SchemaDomain>& domains,
                      DatabaseSchema& schema) {
    SchemaColumn described;
    described.defaultSource = column.defaultSource;
    described.ownNotNull = info.notNull;
    described.collationId = Collation(info, ColumnCollation(column, stored));
    if (column.type && ondisk::UserDomain(*column.type)) {
        const ondisk::DomainRow& domain = *column.type;
        described.domain = column.domain;
        // Inside a user domain the column declares only its own NOT NULL; the domain declares the
        // rest.
        described.ownNotNull = column.ownNotNull;
        // A COLLATE on the column is declared there only where it is not the domain's own.
        if (!column.ownCollation || column.ownCollation == domain.collation) described.collationId.reset();
        // The first column naming a domain declares it, with that column's type and the domain's
        // own NOT NULL. Later columns only refer to it. Its collation id waits in
        // domainCollationIds for NameCollations.
        if (!domains.contains(domain.name)) {
            SchemaDomain declared{domain.name, info, domain.defaultSource, {}};
            if (const auto collation = Collation(info, domain.collation))
                schema.domainCollationIds[domain.name] = *collation;
            declared.type.notNull = domain.notNull;
            domains.emplace(domain.name, std::move(declared));
            if (domain.checked) schema.notCarried.push_back("verificação (CHECK) do domínio " + domain.name);
        }
    } else if (!described.defaultSource && column.type) {
        described.defaultSource = column.type->defaultSource;
    }
    if (column.identity) {
        // The generator's value becomes the identity, and the default is dropped. With the value
        // lost, the column is declared without identity and the loss is said.
        if (column.identityValue) {
            described.identity = column.identityValue;
            described.defaultSource.reset();
        } else {
            schema.notCarried.push_back("identidade da coluna " + table.name + "." + column.name +
                                        " (valor do gerador " + column.identityGenerator + " perdido)");
        }
    }
    described.column = std::move(info);
    return described;
}

// A column of a type this server lacks: its own type here (never its domain, whose other columns
// may take another), without its default (written for the type it had), and the column of its
// zone names beside it where it has one.
void DeclareLaterTypeColumn(const ondisk::CatalogueTable& table, const ondisk::CatalogueColumn& column,
                            TColumnInfo info, const std::set<std::pair<std::string, std::string>>& wideInt128,
                            std::set<std::string>& names, SchemaTable& declared, DatabaseSchema& schema) {
    // A column is taken to fit 64 bits unless its table and column pair is in wideInt128.
    LaterTypeColumn later =
        DeclareLaterType(table.name, std::move(info), !wideInt128.contains({table.name, column.name}));
    SchemaColumn described;
    described.column = std::move(later.column);
    // Declared with no domain, default or collation; only its NOT NULL goes over.
    described.ownNotNull = described.column.notNull;
    declared.columns.push_back(std::move(described));
    if (later.zone) {
        SchemaColumn zone;
        zone.column = std::move(*later.zone);
        // names starts with every column name of the table and grows with each zone column chosen,
        // so no zone column takes another column's name.
        zone.column.name = ZoneColumnName(column.name, names);
        names.insert(zone.column.name);
        // valueOf ties the zone column to its value column, and FieldIdsFromCatalogue looks up the
        // stored field through it.
        zone.valueOf = column.name;
        later.said += zone.column.name;
        declared.columns.push_back(std::move(zone));
    }
    // A default, whether the column's own or its domain's, is not carried, and the line says so.
    const bool hadDefault = column.defaultSource || (column.type && column.type->defaultSource);
    if (hadDefault) later.said += "; sem o valor padrão";
    schema.typesChanged.push_back(std::move(later.said));
}

}  // namespace

std::optional<std::string> CharacterSetName(int16_t id) {
    // Negative ids, ids past the table and gaps give no name; the check comes before indexing.
    if (id < 0 || static_cast<std::size_t>(id) >= kCharacterSets.size() || !kCharacterSets[id]) return std::nullopt;
    return std::string(kCharacterSets[id]);
}

std::optional<TColumnInfo> ColumnFromCatalogue(const ondisk::CatalogueColumn& column,
                                               const ondisk::FieldDescriptor* stored) {
    TColumnInfo info;
    info.name = column.name;
    info.position = column.position;
    info.notNull = column.notNull;
    // A domain row with a stored type is preferred; a computed or array type is refused here as
    // well.
    if (column.type && ondisk::StoredType(*column.type)) {
        const ondisk::DomainRow& type = *column.type;
        if (type.computed || type.array) return std::nullopt;
        info.fieldType = type.type;
        info.subType = type.subType;
        info.length = type.length;
        info.scale = type.scale;
        info.precision = type.precision;
        info.characterSetId = type.characterSet;
        info.characterLength = type.characterLength;
    } else if (stored) {
        const auto declared = DeclaredTypeOf(*stored);
        if (!declared) return std::nullopt;
        info.fieldType = declared->fieldType;
        info.length = declared->length;
        if (declared->fieldType == fieldtype::Blob) {
            info.subType = stored->subType;
            info.characterSetId = stored->scale;  // a blob keeps its character set there
        } else if (declared->fieldType == fieldtype::Text || declared->fieldType == fieldtype::Varying) {
            // The character set is the subtype's low byte, and the character length is derived
            // from it: 30 bytes in set 3 (three bytes each) give 10.
            info.characterSetId = static_cast<int16_t>(stored->subType & 0xFF);
            info.characterLength = static_cast<int16_t>(info.length / BytesPerCharacter(*info.characterSetId));
        } else {
            info.scale = stored->scale;
            // The layout gives no precision and no DECIMAL, so any scaled integer is declared
            // NUMERIC.
            if (stored->scale != 0) info.subType = 1;  // NUMERIC
        }
    } else {
        // With neither a domain row nor a stored field, the column cannot be typed.
        return std::nullopt;
    }
    NameCharacterSet(info);
    return info;
}

DatabaseSchema SchemaFromCatalogue(const ondisk::Catalogue& catalogue,
                                   const std::set<std::pair<std::string, std::string>>& wideInt128) {
    DatabaseSchema schema;
    std::map<std::string, SchemaDomain> domains;  // the user domains the carried columns name
    for (const auto& [id, table] : catalogue.tables) {
        SchemaTable declared;
        declared.name = table.name;
        const ondisk::RecordFormat* newest = table.formats.Newest();
        // Every catalogue column name is collected before any zone column is named, so a zone name
        // cannot take a later column's name.
        std::set<std::string> names;
        for (const ondisk::CatalogueColumn& column : table.columns) names.insert(column.name);
        bool computed = false;
        for (const ondisk::CatalogueColumn& column : table.columns) {
            // No value of its own to carry; said once per table, as the server's route says it.
            if (column.type && column.type->computed) {
                // std::exchange returns the previous flag, so only the first computed column of a
                // table adds the line.
                if (!std::exchange(computed, true))
                    schema.notCarried.push_back("colunas calculadas da tabela " + table.name);
                continue;
            }
            if (column.type && column.type->array) {
                schema.notCarried.push_back("coluna " + table.name + "." + column.name + " (matriz)");
                continue;
            }
            // The catalogue column id indexes the newest format's fields.
            const ondisk::FieldDescriptor* stored = StoredField(newest, column.id);
            auto info = ColumnFromCatalogue(column, stored);
            if (!info) {
                schema.notCarried.push_back("coluna " + table.name + "." + column.name + " (tipo desconhecido)");
                continue;
            }
            if (LocalServerLacks(info->fieldType)) {
                DeclareLaterTypeColumn(table, column, std::move(*info), wideInt128, names, declared, schema);
                continue;
            }
            declared.columns.push_back(Describe(table, column, std::move(*info), stored, domains, schema));
        }
        // Keys and indexes are judged before the empty check, so for a table left with no columns
        // those naming columns are listed as not carried.
        AddKeysAndIndexes(table, declared, schema);
        if (declared.columns.empty()) {
            schema.notCarried.push_back("tabela " + table.name + " (nenhuma coluna conhecida)");
            continue;
        }
        schema.tables.push_back(std::move(declared));
    }
    // domains is a map, so each domain comes out once, in name order.
    for (auto& [name, domain] : domains) schema.domains.push_back(std::move(domain));
    for (const ondisk::GeneratorRow& generator : catalogue.generators) {
        // A generator whose value page is lost is still declared, starting at 0, and the loss is
        // said.
        if (!generator.value) {
            schema.notCarried.push_back("valor do gerador " + generator.name + " (página perdida)");
        }
        schema.generators.push_back(SchemaGenerator{generator.name, generator.value.value_or(0)});
    }
    // Without its specific attributes (a locale, say) a collation would sort otherwise: such a
    // definition counts as lost.
    for (const ondisk::CollationRow& collation : catalogue.collations) {
        // Collations with no named character set, or with lost specific attributes, are left out
        // here; NameCollations later says "definição perdida" for each column or domain that uses
        // one.
        const auto set = CharacterSetName(collation.characterSet);
        if (!set || collation.specificLost) continue;
        schema.collations.push_back(SchemaCollation{collation.name, *set, collation.characterSet, collation.id,
                                                    collation.attributes.value_or(0), collation.base,
                                                    collation.specificAttributes});
    }
    return schema;
}

// Collations are keyed by character set and id. Known names are tried first, then the schema's own
// collations, each passed to declare at most once. A success is remembered for later uses; a
// refusal is not retried, and each later use is said to keep the default order.
void NameCollations(DatabaseSchema& schema, const CollationNames& known,
                    const std::function<bool(const SchemaCollation&)>& declare) {
    CollationNames names = known;
    std::set<std::pair<int16_t, int16_t>> refused;
    const auto name = [&](const TColumnInfo& type, std::optional<int16_t>& id, std::string& collation,
                          const std::string& what) {
        // Past this point the id is cleared on every path, so no collation id survives the pass; a
        // column left without a name keeps the default order.
        if (!id || !type.characterSetId) return;
        const std::pair<int16_t, int16_t> key{*type.characterSetId, *id};
        const std::string said = what + " (ordenação " + std::to_string(*id) + " do conjunto " +
                                 (type.characterSetName.empty() ? std::to_string(key.first) : type.characterSetName);
        id.reset();
        if (const auto found = names.find(key); found != names.end()) {
            collation = found->second;
            return;
        }
        const auto own =
            std::find_if(schema.collations.begin(), schema.collations.end(),
                         [&](const SchemaCollation& c) { return c.characterSetId == key.first && c.id == key.second; });
        if (own == schema.collations.end()) {
            schema.notCarried.push_back(said + ": definição perdida; fica a ordenação padrão)");
            return;
        }
        if (!refused.contains(key)) {
            if (declare(*own)) {
                names[key] = own->name;
                collation = own->name;
                return;
            }
            refused.insert(key);
        }
        schema.notCarried.push_back(said + ": " + own->name + " não pôde ser declarada; fica a ordenação padrão)");
    };
    // Domain ids live apart in domainCollationIds, filled by Describe, and the map is emptied once
    // it has been read.
    for (SchemaDomain& domain : schema.domains) {
        const auto id = schema.domainCollationIds.find(domain.name);
        if (id == schema.domainCollationIds.end()) continue;
        std::optional<int16_t> collation = id->second;
        name(domain.type, collation, domain.collation, "domínio " + domain.name);
    }
    schema.domainCollationIds.clear();
    for (SchemaTable& table : schema.tables) {
        for (SchemaColumn& column : table.columns)
            name(column.column, column.collationId, column.collation,
                 "coluna " + table.name + "." + column.column.name);
    }
}

// Lists, for the report, each table name, column type and default the catalogue had to rebuild or
// lose.
std::vector<std::string> RebuiltFromElsewhere(const ondisk::Catalogue& catalogue) {
    std::vector<std::string> rebuilt;
    std::set<std::string> domainsSaid;
    for (const auto& [id, table] : catalogue.tables) {
        const std::string relation = " (relação " + std::to_string(id) + ")";
        if (table.nameSource == ondisk::NameSource::MatchedColumns)
            rebuilt.push_back("tabela " + table.name + relation +
                              ": nome dado pelas colunas de RDB$RELATION_FIELDS que correspondem ao seu formato");
        if (table.nameSource == ondisk::NameSource::MadeUp)
            rebuilt.push_back("tabela " + table.name + relation + ": nome perdido, dado pelo resgate");
        for (const ondisk::CatalogueColumn& column : table.columns) {
            const std::string named = "coluna " + table.name + "." + column.name;
            if (!column.type) {
                rebuilt.push_back(named + ": declarada pelo formato gravado em RDB$FORMATS");
                // A domain name starting with RDB$ is server-made, so only user domains are said
                // lost.
                if (!column.domain.empty() && !column.domain.starts_with("RDB$"))
                    rebuilt.push_back(named + ": domínio " + column.domain +
                                      " perdido em RDB$FIELDS; declarada sem ele, sem seu valor padrão e seu NOT NULL");
            }
            const bool ownDomain = column.type && !ondisk::UserDomain(*column.type);
            // A lost default is said for the column itself, or for its server-made domain where
            // the column has none of its own; a user domain's lost default is said once, below.
            if (column.defaultLost || (ownDomain && !column.defaultSource && column.type->defaultLost))
                rebuilt.push_back(named + ": valor padrão ilegível nas páginas do catálogo; declarada sem ele");
            if (column.type && ondisk::UserDomain(*column.type) && column.type->defaultLost &&
                domainsSaid.insert(column.type->name).second)
                rebuilt.push_back("domínio " + column.type->name +
                                  ": valor padrão ilegível nas páginas do catálogo; declarado sem ele");
        }
    }
    return rebuilt;
}

std::vector<TTableInfo> TablesFromSchema(const DatabaseSchema& schema, const ondisk::Catalogue& catalogue) {
    std::vector<TTableInfo> tables;
    for (const SchemaTable& declared : schema.tables) {
        TTableInfo table;
        table.name = declared.name;
        // The relation id comes from the catalogue table with the same name; with duplicate names
        // the last one wins.
        for (const auto& [id, known] : catalogue.tables) {
            if (known.name == declared.name) table.relationId = static_cast<int16_t>(id);
        }
        for (const SchemaColumn& column : declared.columns) table.columns.push_back(column.column);
        table.keys = declared.keys;
        tables.push_back(std::move(table));
    }
    return tables;
}

std::vector<std::optional<std::uint16_t>> FieldIdsFromCatalogue(const ondisk::CatalogueTable& table,
                                                                const TTableInfo& info, const SchemaTable* declared) {
    std::vector<std::optional<std::uint16_t>> ids;
    for (const TColumnInfo& column : info.columns) {
        // A zone column has no stored field of its own, so it takes the field id of the value
        // column named by valueOf.
        std::string stored = column.name;
        if (declared)
            for (const SchemaColumn& described : declared->columns)
                if (described.column.name == column.name && !described.valueOf.empty()) stored = described.valueOf;
        std::optional<std::uint16_t> id;
        for (const ondisk::CatalogueColumn& known : table.columns) {
            // A column the catalogue doesn't know gets no id; with duplicate names the last match
            // wins.
            if (known.name == stored) id = known.id;
        }
        ids.push_back(id);
    }
    return ids;
}

}  // namespace tovanel
