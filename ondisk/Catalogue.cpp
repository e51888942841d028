/*
 * Turns the rows read from the system tables into a catalogue of user tables, views, procedures,
 * triggers, exceptions, generators and collations. BuildCatalogue indexes domains, generators,
 * column rows and relation rows by name or id. It picks the table ids to carry: plain user
 * relations with a row, plus ids of 128 and up that have formats or pages but no relation row.
 * Tables with no row get a made-up name, which it then tries to replace by matching the newest
 * format's stored layout against column rows no relation claims, one to one, with tables holding
 * pages first. Columns, keys and indexes are filled only after naming. TextField, IntegerField and
 * BlobIdField decode single system-table values, and StoredType maps a domain's declared type to
 * the stored descriptor the layout matching compares.
 */
#include "Catalogue.h"

#include <algorithm>
#include <tuple>

namespace ondisk {

namespace {

// Type codes of RDB$FIELDS.RDB$FIELD_TYPE.
namespace declared {
// These declared codes differ from the dtype codes that record layouts use. StoredType is where
// one is translated to the other, so the two sets must not be compared directly.
constexpr std::int16_t kShort = 7;
constexpr std::int16_t kLong = 8;
constexpr std::int16_t kQuad = 9;
constexpr std::int16_t kFloat = 10;
constexpr std::int16_t kDate = 12;
constexpr std::int16_t kTime = 13;
constexpr std::int16_t kText = 14;
constexpr std::int16_t kInt64 = 16;
constexpr std::int16_t kBoolean = 23;
constexpr std::int16_t kDouble = 27;
constexpr std::int16_t kTimestamp = 35;
constexpr std::int16_t kVarying = 37;
constexpr std::int16_t kCString = 40;
constexpr std::int16_t kBlob = 261;
}  // namespace declared

// Gives null both for a field index past the row's end and for a NULL value, so every decoder
// below treats the two alike.
const FieldValue* ValueAt(const std::vector<FieldValue>& row, std::uint16_t field) {
    if (field >= row.size() || row[field].null) return nullptr;
    return &row[field];
}

// Reads the bytes from last to first so bytes[0] ends up lowest, then sign-extends from the top
// bit of the last byte. For example, {0xFE, 0xFF} gives 0xFFFE; bit 15 is set, so the result is
// -2. Eight bytes need no extension. Callers pass only 2, 4 or 8 bytes, as IntegerField checks.
std::int64_t LittleEndian(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | bytes[i];
    const unsigned bits = static_cast<unsigned>(bytes.size() * 8);
    if (bits < 64 && (value >> (bits - 1)) != 0) value |= ~std::uint64_t{0} << bits;  // sign
    return static_cast<std::int64_t>(value);
}

// A name with one of these prefixes counts as the server's own even where its row's system flag is
// clear.
bool IsSystemName(const std::string& name) {
    return name.starts_with("RDB$") || name.starts_with("MON$") || name.starts_with("SEC$");
}

// The column rows of one relation name. view is set when any row is a view column, and that keeps
// the name out of the orphan names a lost table could take.
struct NamedColumns {
    std::vector<const RelationFieldRow*> rows;
    bool view = false;
};

using Layout = std::map<std::uint16_t, FieldDescriptor>;

// The stored fields of a relation's newest format.
Layout LayoutOf(const RelationFormats& formats) {
    // Keyed by field id so ColumnsMatch can compare by id. Fields not Present in the newest format
    // are left out, and a relation with no newest format gives an empty layout, which the naming
    // rounds skip.
    Layout layout;
    if (const RecordFormat* newest = formats.Newest()) {
        for (std::size_t id = 0; id < newest->fields.size(); ++id) {
            if (newest->fields[id].Present()) layout.emplace(static_cast<std::uint16_t>(id), newest->fields[id]);
        }
    }
    return layout;
}

// A name's columns match a layout when they are the same field ids with the same stored types.
bool ColumnsMatch(const NamedColumns& columns, const Layout& layout,
                  const std::map<std::string, const DomainRow*>& domains) {
    // Builds the layout the name's column rows declare. A column with no field id, an unknown
    // domain, or a domain StoredType cannot map fails the match. A computed column is skipped
    // because it has no stored field. Only dtype and length are compared, so a VARCHAR(10) domain
    // must meet a stored varying field of length 12.
    Layout declared;
    for (const RelationFieldRow* field : columns.rows) {
        const auto domain = domains.find(field->source);
        if (!field->id || domain == domains.end()) return false;
        if (domain->second->computed) continue;
        const auto stored = StoredType(*domain->second);
        if (!stored) return false;
        declared.emplace(*field->id, *stored);
    }
    // With equal counts and every declared id found with the same type and length, the two sets of
    // ids are equal.
    if (declared.size() != layout.size()) return false;
    return std::all_of(declared.begin(), declared.end(), [&](const auto& entry) {
        const auto found = layout.find(entry.first);
        return found != layout.end() && found->second.dtype == entry.second.dtype &&
               found->second.length == entry.second.length;
    });
}

using GeneratorsByName = std::map<std::string, const GeneratorRow*>;

std::vector<CatalogueColumn> ColumnsOf(const NamedColumns* named, const Layout& layout,
                                       const std::map<std::string, const DomainRow*>& domains,
                                       const GeneratorsByName& generators) {
    // NOT NULL is kept twice: as the row's own flag and as its union with the domain's, so the
    // output can tell which one carried it. A row with no position takes the number of columns
    // built so far.
    std::vector<CatalogueColumn> columns;
    std::set<std::uint16_t> known;
    if (named) {
        for (const RelationFieldRow* field : named->rows) {
            CatalogueColumn column;
            column.name = field->name;
            column.domain = field->source;
            column.position = field->position.value_or(static_cast<std::int16_t>(columns.size()));
            column.notNull = field->notNull;
            column.ownNotNull = field->notNull;
            column.defaultSource = field->defaultSource;
            column.defaultLost = field->defaultLost;
            column.ownCollation = field->collation;
            // A column counts as identity only with both an identity type and a generator name.
            // identityValue is read from the generator row when one exists and otherwise keeps its
            // default.
            if (field->identityType && !field->generator.empty()) {
                column.identity = true;
                column.identityGenerator = field->generator;
                const auto generator = generators.find(field->generator);
                if (generator != generators.end()) column.identityValue = generator->second->value;
            }
            if (const auto domain = domains.find(field->source); domain != domains.end()) {
                column.type = *domain->second;
                column.notNull = column.notNull || domain->second->notNull;
            }
            if (field->id) {
                column.id = *field->id;
                known.insert(*field->id);
            }
            columns.push_back(std::move(column));
        }
    }
    // Stable, so rows with equal positions keep their input order.
    std::stable_sort(columns.begin(), columns.end(),
                     [](const CatalogueColumn& a, const CatalogueColumn& b) { return a.position < b.position; });
    // Stored fields whose column row is lost still hold values: they keep them under a made-up name.
    for (const auto& [id, descriptor] : layout) {
        // known holds only the ids that column rows supplied. A stored field id none of them
        // names, for example 3, becomes a column named COLUNA_3, placed after the named ones.
        if (known.contains(id)) continue;
        CatalogueColumn column;
        column.id = id;
        column.name = "COLUNA_" + std::to_string(id);
        column.position = static_cast<std::int16_t>(columns.size());
        columns.push_back(std::move(column));
    }
    return columns;
}

// The columns of an index in their order; nothing when its segments are lost.
std::vector<std::string> IndexColumns(const std::vector<SegmentRow>& segments, const std::string& index) {
    // Scans every index's segments on each call. Sorting by position restores key order. An index
    // with no surviving segments gives an empty list, and callers then drop that key or index.
    std::vector<const SegmentRow*> own;
    for (const SegmentRow& segment : segments) {
        if (segment.index == index) own.push_back(&segment);
    }
    std::stable_sort(own.begin(), own.end(),
                     [](const SegmentRow* a, const SegmentRow* b) { return a->position < b->position; });
    std::vector<std::string> columns;
    for (const SegmentRow* segment : own) columns.push_back(segment->field);
    return columns;
}

void AddKeysAndIndexes(const CatalogueInput& input, CatalogueTable& table) {
    // Each index any constraint of this table uses is noted, including constraints that are not
    // turned into keys, so the plain index pass below does not carry it a second time.
    std::set<std::string> ofConstraints;
    for (const ConstraintRow& constraint : input.constraints) {
        if (constraint.relation != table.name) continue;
        ofConstraints.insert(constraint.index);
        const bool primary = constraint.type == "PRIMARY KEY";
        if (!primary && constraint.type != "UNIQUE") continue;
        CatalogueKey key{constraint.name, primary, constraint.index, IndexColumns(input.segments, constraint.index)};
        if (!key.columns.empty()) table.keys.push_back(std::move(key));
    }
    // Puts the primary key first, then the unique keys by name.
    std::stable_sort(table.keys.begin(), table.keys.end(), [](const CatalogueKey& a, const CatalogueKey& b) {
        return a.primary != b.primary ? a.primary : a.name < b.name;
    });
    for (const IndexRow& index : input.indices) {
        // System, expression and constraint indexes are skipped, leaving only plain column
        // indexes.
        if (index.relation != table.name || index.system || index.expression || ofConstraints.contains(index.name))
            continue;
        CatalogueIndex plain{index.name, index.unique, index.descending, index.inactive,
                             IndexColumns(input.segments, index.name)};
        if (!plain.columns.empty()) table.indexes.push_back(std::move(plain));
    }
}

template <typename Row>
void SortByName(std::vector<Row>& rows) {
    std::sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.name < b.name; });
}

// A view's columns by position, as its select names them.
std::vector<std::string> ViewColumns(const NamedColumns* named) {
    // A missing position sorts as 0. The stable sort keeps input order among equal positions.
    if (!named) return {};
    std::vector<const RelationFieldRow*> rows = named->rows;
    std::stable_sort(rows.begin(), rows.end(), [](const RelationFieldRow* a, const RelationFieldRow* b) {
        return a->position.value_or(0) < b->position.value_or(0);
    });
    std::vector<std::string> columns;
    for (const RelationFieldRow* row : rows) columns.push_back(row->name);
    return columns;
}

void AddDefinitions(const CatalogueInput& input, const std::map<std::string, NamedColumns>& columnsByName,
                    const std::map<std::string, const DomainRow*>& domains, Catalogue& catalogue) {
    // A view's column names come from its column rows; the list is empty when those rows are lost.
    for (const RelationRow& relation : input.relations) {
        if (!relation.view || relation.system || IsSystemName(relation.name)) continue;
        const auto named = columnsByName.find(relation.name);
        catalogue.views.push_back(ViewDefinition{
            relation.name, ViewColumns(named == columnsByName.end() ? nullptr : &named->second), relation.viewSource});
    }
    for (const ProcedureRow& procedure : input.procedures) {
        if (procedure.system || procedure.packaged || IsSystemName(procedure.name)) continue;
        // The procedure is copied so its parameters can be attached by procedure name, each typed
        // from its domain when that domain is known.
        ProcedureRow own = procedure;
        for (const ParameterRow& parameter : input.parameters)
            if (parameter.procedure == procedure.name) {
                own.parameters.push_back(parameter);
                if (const auto domain = domains.find(parameter.domain); domain != domains.end())
                    own.parameters.back().type = *domain->second;
            }
        // Sorted by the output flag, then by number, so inputs come before outputs.
        std::sort(own.parameters.begin(), own.parameters.end(), [](const ParameterRow& a, const ParameterRow& b) {
            return std::tie(a.output, a.number) < std::tie(b.output, b.number);
        });
        catalogue.procedures.push_back(std::move(own));
    }
    for (const TriggerRow& trigger : input.triggers)
        if (!trigger.system && !IsSystemName(trigger.name)) catalogue.triggers.push_back(trigger);
    for (const ExceptionRow& exception : input.exceptions)
        if (!exception.system && !IsSystemName(exception.name)) catalogue.exceptions.push_back(exception);
    // Sorting by name makes the output order independent of input order.
    SortByName(catalogue.views);
    SortByName(catalogue.procedures);
    SortByName(catalogue.triggers);
    SortByName(catalogue.exceptions);
}

}  // namespace

// Text is taken whole. Varying text reads a two-byte little-endian length, clipped to the bytes
// actually present: a length of 500 over 12 bytes yields 10 characters. Trailing spaces and zero
// bytes are stripped in both cases, so a padded name comes back bare. NULL, a missing field,
// another type, or a varying value under two bytes gives nothing.
std::optional<std::string> TextField(const std::vector<FieldValue>& row, std::uint16_t field) {
    const FieldValue* value = ValueAt(row, field);
    if (!value) return std::nullopt;
    std::string text;
    if (value->descriptor.dtype == dtype::kText) {
        text.assign(value->bytes.begin(), value->bytes.end());
    } else if (value->descriptor.dtype == dtype::kVarying && value->bytes.size() >= 2) {
        const std::size_t length =
            std::min<std::size_t>(value->bytes[0] | (value->bytes[1] << 8), value->bytes.size() - 2);
        text.assign(value->bytes.begin() + 2, value->bytes.begin() + 2 + static_cast<std::ptrdiff_t>(length));
    } else {
        return std::nullopt;
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0')) text.pop_back();
    return text;
}

// Only unscaled short, long and int64 values whose byte count matches their type are read. A
// scaled numeric or a value of the wrong size gives nothing rather than a wrong number.
std::optional<std::int64_t> IntegerField(const std::vector<FieldValue>& row, std::uint16_t field) {
    const FieldValue* value = ValueAt(row, field);
    if (!value || value->descriptor.scale != 0) return std::nullopt;
    const std::size_t size = value->descriptor.dtype == dtype::kShort   ? 2
                             : value->descriptor.dtype == dtype::kLong  ? 4
                             : value->descriptor.dtype == dtype::kInt64 ? 8
                                                                        : 0;
    if (size == 0 || value->bytes.size() != size) return std::nullopt;
    return LittleEndian(value->bytes);
}

// Hands back the eight id bytes as they are, uninterpreted.
std::optional<std::vector<std::uint8_t>> BlobIdField(const std::vector<FieldValue>& row, std::uint16_t field) {
    const FieldValue* value = ValueAt(row, field);
    if (!value || value->descriptor.dtype != dtype::kBlob || value->bytes.size() != 8) return std::nullopt;
    return value->bytes;
}

// Array domains are stored as an 8-byte id whatever their element type, so that test comes before
// the switch. Fixed-size types get their width, while text and cstring need a positive declared
// length.
std::optional<FieldDescriptor> StoredType(const DomainRow& domain) {
    FieldDescriptor stored;
    const auto fixed = [&](std::uint8_t type, std::uint16_t length) {
        stored.dtype = type;
        stored.length = length;
        return stored;
    };
    if (domain.array) return fixed(dtype::kArray, 8);
    switch (domain.type) {
        case declared::kShort: return fixed(dtype::kShort, 2);
        case declared::kLong: return fixed(dtype::kLong, 4);
        case declared::kQuad: return fixed(dtype::kQuad, 8);
        case declared::kFloat: return fixed(dtype::kFloat, 4);
        case declared::kDate: return fixed(dtype::kSqlDate, 4);
        case declared::kTime: return fixed(dtype::kSqlTime, 4);
        case declared::kInt64: return fixed(dtype::kInt64, 8);
        case declared::kBoolean: return fixed(dtype::kBoolean, 1);
        case declared::kDouble: return fixed(dtype::kDouble, 8);
        case declared::kTimestamp: return fixed(dtype::kTimestamp, 8);
        case declared::kBlob: return fixed(dtype::kBlob, 8);
        case declared::kText:
            if (domain.length <= 0) return std::nullopt;
            return fixed(dtype::kText, static_cast<std::uint16_t>(domain.length));
        case declared::kCString:
            if (domain.length <= 0) return std::nullopt;
            return fixed(dtype::kCString, static_cast<std::uint16_t>(domain.length));
        case declared::kVarying:
            if (domain.length < 0) return std::nullopt;  // at most 32,767: the u16 room always takes it
            // The two extra bytes hold the length prefix TextField reads, so VARCHAR(10) is stored
            // in 12 bytes.
            return fixed(dtype::kVarying, static_cast<std::uint16_t>(domain.length + 2));
        // An unknown code gives nothing, and ColumnsMatch then refuses the name.
        default: return std::nullopt;
    }
}

// The same test the other objects use: neither flagged system nor named with a system prefix.
bool UserDomain(const DomainRow& domain) { return !domain.system && !IsSystemName(domain.name); }

Catalogue BuildCatalogue(const CatalogueInput& input) {
    std::map<std::string, const DomainRow*> domains;
    // emplace keeps the first row when two domains share a name. The same holds for generators and
    // relation ids below.
    for (const DomainRow& domain : input.domains) domains.emplace(domain.name, &domain);
    // Identity columns name theirs; those are the server's own and not among the user's.
    GeneratorsByName generators;
    for (const GeneratorRow& generator : input.generators) generators.emplace(generator.name, &generator);

    std::map<std::string, NamedColumns> columnsByName;
    for (const RelationFieldRow& field : input.relationFields) {
        // Column rows are grouped by the relation name each one holds.
        NamedColumns& named = columnsByName[field.relation];
        named.rows.push_back(&field);
        named.view = named.view || field.viewColumn;
    }

    std::map<std::uint16_t, const RelationRow*> relationsById;
    std::set<std::string> namedByRelations;
    for (const RelationRow& relation : input.relations) {
        relationsById.emplace(relation.id, &relation);
        namedByRelations.insert(relation.name);
    }

    std::set<std::uint16_t> ids;
    for (const auto& [id, relation] : relationsById) {
        // Ids below 128 are never carried. A relation row is carried only for a stored table that
        // is not system, view, external or temporary.
        if (id >= 128 && !relation->system && !relation->view && !relation->external && !relation->temporary)
            ids.insert(id);
    }
    // An id with no relation row is still carried when a format or a page exists for it. Ids that
    // do have a row but were filtered out above are not added back, because the lambda needs the
    // row to be missing.
    const auto unnamedUserRelation = [&](std::uint16_t id) { return id >= 128 && !relationsById.contains(id); };
    for (const auto& [id, formats] : input.formats) {
        if (unnamedUserRelation(id)) ids.insert(id);
    }
    for (const std::uint16_t id : input.relationsWithPages) {
        if (unnamedUserRelation(id)) ids.insert(id);
    }

    // Names whose table row is lost: user tables' columns no RDB$RELATIONS row claims.
    std::vector<std::string> orphanNames;
    for (const auto& [name, named] : columnsByName) {
        // A name is left out if any of its rows is a view column or if it is a system name. The
        // list comes out in name order because the map iterates that way.
        if (!named.view && !IsSystemName(name) && !namedByRelations.contains(name)) orphanNames.push_back(name);
    }

    Catalogue catalogue;
    for (const std::uint16_t id : ids) {
        // hasFormats is set only when a newest format exists. A table with no relation row gets a
        // made-up name from its id, for example TABELA_200, and MadeUp marks it for matching.
        CatalogueTable table;
        table.id = id;
        table.hasPages = input.relationsWithPages.contains(id);
        if (const auto formats = input.formats.find(id); formats != input.formats.end()) {
            table.formats = formats->second;
            table.hasFormats = formats->second.Newest() != nullptr;
        }
        if (const auto relation = relationsById.find(id); relation != relationsById.end()) {
            table.name = relation->second->name;
        } else {
            table.nameSource = NameSource::MadeUp;
            table.name = "TABELA_" + std::to_string(id);
        }
        catalogue.tables.emplace(id, std::move(table));
    }
    // Tables holding rows are matched first: a view over a table has the table's layout and no
    // page, so it must not make the table's name ambiguous. Within each round a name is taken only
    // where the match is one to one: one name for the table, one table for the name.
    std::set<std::string> taken;
    for (const bool withPages : {true, false}) {
        // candidates lists, for each unnamed table, the orphan names that fit it; claims counts
        // how many tables each name fits this round. If tables 140 and 141 both fit X, claims[X]
        // is 2 and neither takes it. A table fitting both X and Y takes neither.
        std::map<std::uint16_t, std::vector<std::string>> candidates;
        std::map<std::string, int> claims;
        for (const auto& [id, table] : catalogue.tables) {
            if (table.nameSource != NameSource::MadeUp || table.hasPages != withPages) continue;
            const Layout layout = LayoutOf(table.formats);
            if (layout.empty()) continue;
            for (const std::string& name : orphanNames) {
                if (!taken.contains(name) && ColumnsMatch(columnsByName[name], layout, domains)) {
                    candidates[id].push_back(name);
                    ++claims[name];
                }
            }
        }
        for (const auto& [id, names] : candidates) {
            if (names.size() != 1 || claims[names.front()] != 1) continue;
            CatalogueTable& table = catalogue.tables.at(id);
            table.name = names.front();
            table.nameSource = NameSource::MatchedColumns;
            // taken stops a name assigned in the round for tables with pages from going to a
            // pageless one in the next round.
            taken.insert(names.front());
        }
    }
    // A relation known only by its layouts, with no row and no page, holds nothing to carry: a view
    // or a temporary table whose row was lost looks just so.
    std::erase_if(catalogue.tables, [](const auto& entry) {
        // Tables named by matching stay even without pages.
        return entry.second.nameSource == NameSource::MadeUp && !entry.second.hasPages;
    });
    // Only a table named by a row or by matching gets its column rows; a made-up one gets columns
    // from its layout alone. Keys and indexes are looked up by table name, so made-up names skip
    // them.
    for (auto& [id, table] : catalogue.tables) {
        const auto named = columnsByName.find(table.name);
        const NamedColumns* columns =
            table.nameSource == NameSource::MadeUp || named == columnsByName.end() ? nullptr : &named->second;
        table.columns = ColumnsOf(columns, LayoutOf(table.formats), domains, generators);
        if (table.nameSource != NameSource::MadeUp) AddKeysAndIndexes(input, table);
    }
    // Generators flagged system are left out here. The map built above still holds every
    // generator, so identity columns find theirs.
    for (const GeneratorRow& generator : input.generators) {
        if (!generator.system) catalogue.generators.push_back(generator);
    }
    for (const CollationRow& collation : input.collations) {
        if (!collation.system) catalogue.collations.push_back(collation);
    }
    // Collations are ordered by character set, then by id.
    std::sort(catalogue.collations.begin(), catalogue.collations.end(),
              [](const CollationRow& a, const CollationRow& b) {
                  return std::tie(a.characterSet, a.id) < std::tie(b.characterSet, b.id);
              });
    std::sort(catalogue.generators.begin(), catalogue.generators.end(),
              [](const GeneratorRow& a, const GeneratorRow& b) { return a.name < b.name; });
    // Runs last. It appends views, procedures, triggers and exceptions and sorts each list by
    // name.
    AddDefinitions(input, columnsByName, domains, catalogue);
    return catalogue;
}

}  // namespace ondisk
