/*
 * Reads the database's system tables through the page reader, gathers their rows into a
 * CatalogueInput and hands it to BuildCatalogue. RDB$FORMATS is read first, in format 0 alone,
 * because the later formats it keeps for system tables are needed to decode every other system
 * table. Each later table then goes through ReadSystemTable with those formats. Its row callback
 * drops rows that lack their key and keeps the first row seen for each key, which is why rows
 * found by the page search are passed on last. Small blobs such as descriptors, defaults and
 * sources are read whole or not at all. Each table's counts of rows and lost records go into the
 * CatalogueReading for LostCatalogueRowsOf.
 */
#include "CatalogueReader.h"

#include <cstdint>
#include <map>
#include <tuple>

#include "Blob.h"
#include "GeneratorPage.h"
#include "RecordNumber.h"
#include "RowValues.h"
#include "SystemFormats.h"

namespace ondisk {

namespace {

// Descriptor blobs are a few KB; one past this is not a descriptor.
constexpr std::size_t kLongestDescriptor = 64 * 1024;

// Relation types of RDB$RELATIONS.RDB$RELATION_TYPE.
constexpr std::int64_t kViewType = 1;
constexpr std::int64_t kExternalType = 2;

// Gives a system table's row access by field name: the name is turned into a field id for that
// relation, and the value is read from the row's values at that position.
class SystemRow {
public:
    // Keeps a reference to the values, so the vector must outlive the SystemRow; in
    // ReadSystemTable it is a temporary that lives for the one onRow call.
    SystemRow(std::uint16_t relation, const std::vector<FieldValue>& values) : relation_(relation), values_(values) {}

    std::optional<std::string> Text(const char* field) const { return TextField(values_, Id(field)); }
    std::optional<std::int64_t> Integer(const char* field) const { return IntegerField(values_, Id(field)); }
    // A field whose name has no id for this relation maps to 0xFFFF, past the end of the values,
    // so it reads as NULL here.
    bool Null(const char* field) const {
        const std::uint16_t id = Id(field);
        return id >= values_.size() || values_[id].null;
    }
    // Nothing when the field holds no blob id, or when ReadBlobId cannot make one from its bytes.
    std::optional<BlobId> Blob(const char* field) const {
        const auto bytes = BlobIdField(values_, Id(field));
        return bytes ? ReadBlobId(*bytes) : std::nullopt;
    }

private:
    // SystemFieldId gives a negative id for a name the relation's layout lacks; 0xFFFF takes its
    // place so that Null treats the field as absent.
    std::uint16_t Id(const char* field) const {
        const int id = SystemFieldId(relation_, field);
        return id < 0 ? std::uint16_t{0xFFFF} : static_cast<std::uint16_t>(id);
    }
    std::uint16_t relation_;
    const std::vector<FieldValue>& values_;
};

// The later formats RDB$FORMATS keeps for system tables, by relation: a file of Firebird 1.x may
// hold their rows in format 1, laid out as the upgrade that added fields left them.
using StoredSystemFormats = std::map<std::uint16_t, std::vector<RecordFormat>>;

// Every row of a system table, its values in format 0 (or a later one RDB$FORMATS keeps); a row found by the page search comes after
// those a line entry points at, so a stale copy never stands in for the row itself.
template <typename OnRow>
SystemTableReading ReadSystemTable(const FileReading& reading, std::uint16_t relation, const OnRow& onRow,
                                   const StoredSystemFormats* stored = nullptr) {
    SystemTableReading result;
    result.relation = relation;
    // A relation with no built-in format for this file's layout gives a reading with no pages and
    // no rows.
    const RecordFormat* format = SystemFormat(relation, reading.map.layout);
    if (!format) return result;
    RelationFormats formats;
    // Format 0 goes in first, then any later formats RDB$FORMATS kept for this relation, so a row
    // stored in format 1 by an upgraded file can still be found by its number.
    formats.Add(*format);
    if (stored)
        if (const auto later = stored->find(relation); later != stored->end())
            for (const RecordFormat& kept : later->second) formats.Add(kept);
    const TablePages pages = reading.PagesOf(relation);
    result.pages = static_cast<std::uint32_t>(pages.pages.size());
    std::vector<Row> searched;
    // Decodes a row into the newest format's field order, so every field id means the same across
    // formats; a row whose format number is not known is counted in rows but never passed on.
    const auto take = [&](const Row& row) {
        const RecordFormat* own = formats.Find(row.format);
        if (!own) return;
        onRow(SystemRow(relation, ValuesInNewestFormat(row.data, *own, formats)), row.origin.source);
    };
    ReadTable(
        reading.file, reading.pageSize, pages, formats, reading.VisibilityOf(),
        [&](Row&& row) {
            ++result.rows;
            // Rows a line entry points at go to onRow at once, while rows the page search found
            // wait in searched. The callers keep the first row per key, so this order lets the
            // live row win over a stale copy with the same key.
            if (row.origin.source == RowSource::PageSearch) {
                searched.push_back(std::move(row));
            } else {
                take(row);
            }
        },
        [&](LostRecord&&) { ++result.lost; });
    for (const Row& row : searched) take(row);
    return result;
}

// Descriptors and source texts are small blobs of a system table: read whole, or nothing.
std::optional<std::vector<std::uint8_t>> ReadSmallBlob(const FileReading& reading, const TablePages& pages,
                                                       const BlobId& id) {
    // Blob pages are looked up among the same relation's data pages, by sequence.
    const DataPageLookup lookup = [&](std::uint32_t sequence) { return DataPageOf(pages, sequence); };
    const auto header = ReadBlobHeader(reading.file, reading.pageSize, id, lookup);
    const auto* found = std::get_if<BlobHeader>(&header);
    // An unreadable header, or a length over 64 KB, gives nothing rather than a part.
    if (!found || found->facts.length > kLongestDescriptor) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    const BlobOutcome outcome = ReadBlobData(reading.file, reading.pageSize, *found, [&](Bytes piece) {
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    });
    // A blob missing any piece is dropped whole; ReadSource then marks the source lost.
    if (!outcome.Complete()) return std::nullopt;
    return bytes;
}

// A source text (a default as written), its ends trimmed as the server's own tools show it.
SourceText ReadSource(const FileReading& reading, const TablePages& pages, const SystemRow& row, const char* field,
                      bool trimmed = true) {
    // NULL means no source, and it is not lost; a non-NULL field whose blob id or bytes cannot be
    // read is marked lost, with no text.
    if (row.Null(field)) return {};
    const auto blob = row.Blob(field);
    const auto bytes = blob ? ReadSmallBlob(reading, pages, *blob) : std::nullopt;
    if (!bytes) return {std::nullopt, true};
    std::string text(bytes->begin(), bytes->end());
    // A text of blanks, tabs and line ends alone counts as none, the same as NULL, and is not
    // marked lost.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return {};
    // Trims blanks, tabs and line ends at both ends: "  DEFAULT 0" followed by a newline becomes
    // "DEFAULT 0".
    if (trimmed) {
        text.erase(text.find_last_not_of(" \t\r\n") + 1);
        text.erase(0, text.find_first_not_of(" \t\r\n"));
    }
    return {std::move(text), false};
}

// A definition's source is handed on byte for byte, as the operator wrote it.
SourceText ReadDefinitionSource(const FileReading& reading, const TablePages& pages, const SystemRow& row,
                                const char* field) {
    // Untrimmed: the bytes go on with their leading and trailing blanks and line ends.
    return ReadSource(reading, pages, row, field, false);
}

// Every row of RDB$FORMATS, its own rows in format 0: each descriptor read by the file's own
// version's layout into the user tables' formats, and a system table's later ones (a file of
// Firebird 1.x may hold their rows in format 1) kept apart for reading the rest of the catalogue.
struct FormatsRead {
    SystemTableReading table;
    // Later formats of system relations (relation id below 128, format number above 0), each list
    // in the order its rows were read.
    StoredSystemFormats systemFormats;
};

// Reads RDB$FORMATS with no stored formats, since those are what it yields. User tables' formats
// go straight into input.formats and unreadable descriptors into result.formatsUnreadable. Its own
// SystemTableReading is returned for the caller to add to the list.
FormatsRead ReadFormats(const FileReading& reading, CatalogueInput& input, CatalogueReading& result) {
    FormatsRead read;
    const TablePages formatPages = reading.PagesOf(system_relation::kFormats);
    std::set<std::pair<std::uint16_t, std::uint16_t>> formatKeys;
    read.table = ReadSystemTable(reading, system_relation::kFormats, [&](const SystemRow& row, RowSource) {
        const auto relation = row.Integer("RDB$RELATION_ID");
        const auto number = row.Integer("RDB$FORMAT");
        const auto blob = row.Blob("RDB$DESCRIPTOR");
        // Relation id and format number must both be present and fit 16 bits; a row without them
        // is skipped before anything is counted.
        if (!relation || !number || *relation < 0 || *relation > 0xFFFF || *number < 0 || *number > 0xFFFF) return;
        const auto key = std::make_pair(static_cast<std::uint16_t>(*relation), static_cast<std::uint16_t>(*number));
        // The (relation, format) key is claimed before the descriptor is read, so a later row with
        // the same key is skipped whatever this one's descriptor turns out to be.
        if (!formatKeys.insert(key).second) return;
        const auto bytes = blob ? ReadSmallBlob(reading, formatPages, *blob) : std::nullopt;
        // A missing blob id or an unreadable blob counts the same as a descriptor too short to
        // read: each ends in formatsUnreadable.
        const auto format =
            bytes ? ReadFormatDescriptor(*bytes, key.second, reading.map.layout) : FormatFault::TooShort;
        const auto* descriptor = std::get_if<RecordFormat>(&format);
        if (!descriptor) {
            ++result.formatsUnreadable;
            return;
        }
        input.formats[key.first].Add(*descriptor);
        // Every format also stays in input.formats; format 0 of a system relation is not kept
        // here, because ReadSystemTable takes format 0 from SystemFormat.
        if (key.first < 128 && key.second > 0) read.systemFormats[key.first].push_back(*descriptor);
    });
    return read;
}

// A 16-bit value, or nothing when the field is absent, NULL or out of range: 40000 gives nothing
// rather than a wrapped number.
std::optional<std::int16_t> SmallInteger(const SystemRow& row, const char* field) {
    const auto value = row.Integer(field);
    if (!value || *value < INT16_MIN || *value > INT16_MAX) return std::nullopt;
    return static_cast<std::int16_t>(*value);
}

// NULL or absent reads as 0, so unflagged; any nonzero value, not just 1, sets the flag.
bool Flagged(const SystemRow& row, const char* field) { return row.Integer(field).value_or(0) != 0; }

// Views come with RDB$RELATIONS; procedures, their parameters, triggers and exceptions from their
// own tables, each row kept once by its name.
void ReadDefinitions(const FileReading& reading, const StoredSystemFormats& stored, CatalogueInput& input,
                     CatalogueReading& result) {
    // Each definition's source blob lives on its own table's data pages, so the page list is taken
    // before the table is read.
    const TablePages procedurePages = reading.PagesOf(system_relation::kProcedures);
    std::set<std::string> procedureNames;
    result.systemTables.push_back(ReadSystemTable(
        reading, system_relation::kProcedures,
        [&](const SystemRow& row, RowSource) {
            ProcedureRow procedure;
            procedure.name = row.Text("RDB$PROCEDURE_NAME").value_or("");
            procedure.packaged = !row.Null("RDB$PACKAGE_NAME");
            // Packaged procedures share names across packages: only the rest are kept by name.
            if (procedure.name.empty() || (!procedure.packaged && !procedureNames.insert(procedure.name).second))
                return;
            procedure.system = Flagged(row, "RDB$SYSTEM_FLAG");
            procedure.source = ReadDefinitionSource(reading, procedurePages, row, "RDB$PROCEDURE_SOURCE");
            input.procedures.push_back(std::move(procedure));
        },
        &stored));

    const TablePages parameterPages = reading.PagesOf(system_relation::kProcedureParameters);
    std::set<std::pair<std::string, std::string>> parameterKeys;
    result.systemTables.push_back(ReadSystemTable(
        reading, system_relation::kProcedureParameters,
        [&](const SystemRow& row, RowSource) {
            ParameterRow parameter;
            parameter.procedure = row.Text("RDB$PROCEDURE_NAME").value_or("");
            parameter.name = row.Text("RDB$PARAMETER_NAME").value_or("");
            // Packaged parameters are dropped; the rest are kept once per (procedure, parameter
            // name) pair.
            if (parameter.procedure.empty() || parameter.name.empty() || !row.Null("RDB$PACKAGE_NAME") ||
                !parameterKeys.emplace(parameter.procedure, parameter.name).second)
                return;
            parameter.number = SmallInteger(row, "RDB$PARAMETER_NUMBER").value_or(0);
            // Any nonzero RDB$PARAMETER_TYPE marks an output parameter, so 0 or NULL means an
            // input.
            parameter.output = Flagged(row, "RDB$PARAMETER_TYPE");
            parameter.domain = row.Text("RDB$FIELD_SOURCE").value_or("");
            parameter.notNull = Flagged(row, "RDB$NULL_FLAG");
            // A nonzero mechanism is read as TYPE OF; relation and column are then taken as
            // written, and are empty when NULL.
            parameter.typeOf = Flagged(row, "RDB$PARAMETER_MECHANISM");
            parameter.relation = row.Text("RDB$RELATION_NAME").value_or("");
            parameter.column = row.Text("RDB$FIELD_NAME").value_or("");
            // Unlike procedure and trigger bodies, a parameter's default is trimmed.
            SourceText source = ReadSource(reading, parameterPages, row, "RDB$DEFAULT_SOURCE");
            parameter.defaultSource = std::move(source.text);
            parameter.defaultLost = source.lost;
            parameter.collation = SmallInteger(row, "RDB$COLLATION_ID");
            input.parameters.push_back(std::move(parameter));
        },
        &stored));

    const TablePages triggerPages = reading.PagesOf(system_relation::kTriggers);
    std::set<std::string> triggerNames;
    result.systemTables.push_back(ReadSystemTable(
        reading, system_relation::kTriggers,
        [&](const SystemRow& row, RowSource) {
            TriggerRow trigger;
            trigger.name = row.Text("RDB$TRIGGER_NAME").value_or("");
            // Triggers, like exceptions below, are kept once per name; one without a name is
            // dropped.
            if (trigger.name.empty() || !triggerNames.insert(trigger.name).second) return;
            trigger.relation = row.Text("RDB$RELATION_NAME").value_or("");
            trigger.type = row.Integer("RDB$TRIGGER_TYPE");
            trigger.sequence = SmallInteger(row, "RDB$TRIGGER_SEQUENCE").value_or(0);
            trigger.inactive = Flagged(row, "RDB$TRIGGER_INACTIVE");
            trigger.system = Flagged(row, "RDB$SYSTEM_FLAG");
            trigger.source = ReadDefinitionSource(reading, triggerPages, row, "RDB$TRIGGER_SOURCE");
            input.triggers.push_back(std::move(trigger));
        },
        &stored));

    std::set<std::string> exceptionNames;
    result.systemTables.push_back(ReadSystemTable(
        reading, system_relation::kExceptions,
        [&](const SystemRow& row, RowSource) {
            ExceptionRow exception;
            exception.name = row.Text("RDB$EXCEPTION_NAME").value_or("");
            if (exception.name.empty() || !exceptionNames.insert(exception.name).second) return;
            exception.system = Flagged(row, "RDB$SYSTEM_FLAG");
            exception.message = row.Text("RDB$MESSAGE");
            input.exceptions.push_back(std::move(exception));
        },
        &stored));
}

}  // namespace

// Order matters: RDB$FORMATS must be read before the rest, since its stored system formats are
// passed to each later reading. The page sets and BuildCatalogue come last, once every list is
// filled.
CatalogueReading ReadCatalogue(const FileReading& reading) {
    CatalogueReading result;
    CatalogueInput input;
    // formats must stay alive until the end, because stored refers into it.
    FormatsRead formats = ReadFormats(reading, input, result);
    const StoredSystemFormats& stored = formats.systemFormats;

    const TablePages relationPages = reading.PagesOf(system_relation::kRelations);
    std::set<std::uint16_t> relationIds;
    result.systemTables.push_back(ReadSystemTable(
        reading, system_relation::kRelations,
        [&](const SystemRow& row, RowSource) {
            const auto id = row.Integer("RDB$RELATION_ID");
            const auto name = row.Text("RDB$RELATION_NAME");
            // A row needs a name and an id that fits 16 bits. The first row seen for an id wins,
            // and a later one with the same id is skipped even when it has another name.
            if (!id || !name || *id < 0 || *id > 0xFFFF || !relationIds.insert(static_cast<std::uint16_t>(*id)).second)
                return;
            RelationRow relation;
            relation.id = static_cast<std::uint16_t>(*id);
            relation.name = *name;
            relation.system = row.Integer("RDB$SYSTEM_FLAG").value_or(0) != 0;
            const std::int64_t type = row.Integer("RDB$RELATION_TYPE").value_or(0);
            // Either sign marks a kind: a view by its BLR or type 1, an external table by its file
            // or type 2, and any type above 2 is temporary; type 4, for example, is temporary but
            // neither a view nor external.
            relation.view = !row.Null("RDB$VIEW_BLR") || type == kViewType;
            relation.external = !row.Null("RDB$EXTERNAL_FILE") || type == kExternalType;
            relation.temporary = type > kExternalType;
            // Only views read RDB$VIEW_SOURCE, and its bytes are kept untrimmed.
            if (relation.view)
                relation.viewSource = ReadDefinitionSource(reading, relationPages, row, "RDB$VIEW_SOURCE");
            input.relations.push_back(std::move(relation));
        },
        &stored));

    const TablePages relationFieldPages = reading.PagesOf(system_relation::kRelationFields);
    std::set<std::pair<std::string, std::string>> fieldKeys;
    result.systemTables.push_back(ReadSystemTable(
        reading, system_relation::kRelationFields,
        [&](const SystemRow& row, RowSource) {
            RelationFieldRow field;
            field.relation = row.Text("RDB$RELATION_NAME").value_or("");
            field.name = row.Text("RDB$FIELD_NAME").value_or("");
            // Relation and field name together are the key: an empty one, or a pair already read,
            // drops the row.
            if (field.relation.empty() || field.name.empty() || !fieldKeys.emplace(field.relation, field.name).second)
                return;
            field.source = row.Text("RDB$FIELD_SOURCE").value_or("");
            // An id outside 0..65535 leaves id empty rather than wrapping.
            if (const auto id = row.Integer("RDB$FIELD_ID"); id && *id >= 0 && *id <= 0xFFFF)
                field.id = static_cast<std::uint16_t>(*id);
            if (const auto position = row.Integer("RDB$FIELD_POSITION"))
                field.position = static_cast<std::int16_t>(*position);
            field.notNull = row.Integer("RDB$NULL_FLAG").value_or(0) != 0;
            // Any view context, even 0, marks the column as a view's.
            field.viewColumn = !row.Null("RDB$VIEW_CONTEXT");
            SourceText source = ReadSource(reading, relationFieldPages, row, "RDB$DEFAULT_SOURCE");
            field.defaultSource = std::move(source.text);
            field.defaultLost = source.lost;
            if (const auto identity = row.Integer("RDB$IDENTITY_TYPE"))
                field.identityType = static_cast<std::int16_t>(*identity);
            field.generator = row.Text("RDB$GENERATOR_NAME").value_or("");
            // A collation id must fit one byte, as in a text type; otherwise the column has no
            // collation of its own.
            if (const auto collation = row.Integer("RDB$COLLATION_ID");
                collation && *collation >= 0 && *collation <= 0xFF)
                field.collation = static_cast<std::int16_t>(*collation);
            input.relationFields.push_back(std::move(field));
        },
        &stored));

    const TablePages fieldPages = reading.PagesOf(system_relation::kFields);
    std::set<std::string> domainNames;
    result.systemTables.push_back(ReadSystemTable(
        reading, system_relation::kFields,
        [&](const SystemRow& row, RowSource) {
            DomainRow domain;
            domain.name = row.Text("RDB$FIELD_NAME").value_or("");
            const auto type = row.Integer("RDB$FIELD_TYPE");
            // A domain with no type code is dropped before its name is claimed, so a later copy
            // that has a type can still be kept.
            if (domain.name.empty() || !type || !domainNames.insert(domain.name).second) return;
            const auto small = [&](const char* field) -> std::optional<std::int16_t> {
                const auto value = row.Integer(field);
                if (!value) return std::nullopt;
                return static_cast<std::int16_t>(*value);
            };
            domain.type = static_cast<std::int16_t>(*type);
            domain.subType = small("RDB$FIELD_SUB_TYPE").value_or(0);
            domain.length = small("RDB$FIELD_LENGTH").value_or(0);
            domain.scale = small("RDB$FIELD_SCALE").value_or(0);
            domain.characterLength = small("RDB$CHARACTER_LENGTH");
            domain.characterSet = small("RDB$CHARACTER_SET_ID");
            domain.collation = small("RDB$COLLATION_ID");
            domain.precision = small("RDB$FIELD_PRECISION");
            domain.segmentLength = small("RDB$SEGMENT_LENGTH");
            domain.notNull = row.Integer("RDB$NULL_FLAG").value_or(0) != 0;
            // A computed column or an array is known by its BLR or dimensions being present, not
            // by their contents.
            domain.computed = !row.Null("RDB$COMPUTED_BLR");
            domain.array = !row.Null("RDB$DIMENSIONS");
            domain.system = row.Integer("RDB$SYSTEM_FLAG").value_or(0) != 0;
            // Either the CHECK's source or its BLR being present marks the domain as checked.
            domain.checked = !row.Null("RDB$VALIDATION_SOURCE") || !row.Null("RDB$VALIDATION_BLR");
            SourceText source = ReadSource(reading, fieldPages, row, "RDB$DEFAULT_SOURCE");
            domain.defaultSource = std::move(source.text);
            domain.defaultLost = source.lost;
            input.domains.push_back(std::move(domain));
        },
        &stored));

    std::set<std::string> constraintNames;
    result.systemTables.push_back(ReadSystemTable(
        reading, system_relation::kRelationConstraints,
        [&](const SystemRow& row, RowSource) {
            ConstraintRow constraint;
            constraint.name = row.Text("RDB$CONSTRAINT_NAME").value_or("");
            if (constraint.name.empty() || !constraintNames.insert(constraint.name).second) return;
            constraint.type = row.Text("RDB$CONSTRAINT_TYPE").value_or("");
            constraint.relation = row.Text("RDB$RELATION_NAME").value_or("");
            constraint.index = row.Text("RDB$INDEX_NAME").value_or("");
            input.constraints.push_back(std::move(constraint));
        },
        &stored));

    std::set<std::string> indexNames;
    result.systemTables.push_back(ReadSystemTable(
        reading, system_relation::kIndices,
        [&](const SystemRow& row, RowSource) {
            IndexRow index;
            index.name = row.Text("RDB$INDEX_NAME").value_or("");
            if (index.name.empty() || !indexNames.insert(index.name).second) return;
            index.relation = row.Text("RDB$RELATION_NAME").value_or("");
            index.unique = row.Integer("RDB$UNIQUE_FLAG").value_or(0) != 0;
            // Only an index type of exactly 1 is descending; any other value, or NULL, is
            // ascending.
            index.descending = row.Integer("RDB$INDEX_TYPE").value_or(0) == 1;
            index.inactive = row.Integer("RDB$INDEX_INACTIVE").value_or(0) != 0;
            index.expression = !row.Null("RDB$EXPRESSION_BLR");
            index.system = row.Integer("RDB$SYSTEM_FLAG").value_or(0) != 0;
            input.indices.push_back(std::move(index));
        },
        &stored));

    std::set<std::pair<std::string, std::string>> segmentKeys;
    result.systemTables.push_back(ReadSystemTable(
        reading, system_relation::kIndexSegments,
        [&](const SystemRow& row, RowSource) {
            SegmentRow segment;
            segment.index = row.Text("RDB$INDEX_NAME").value_or("");
            segment.field = row.Text("RDB$FIELD_NAME").value_or("");
            // A segment is keyed by index and field, so the same column twice in one index is kept
            // once.
            if (segment.index.empty() || segment.field.empty() ||
                !segmentKeys.emplace(segment.index, segment.field).second)
                return;
            // A missing position reads as 0.
            segment.position = static_cast<std::int16_t>(row.Integer("RDB$FIELD_POSITION").value_or(0));
            input.segments.push_back(std::move(segment));
        },
        &stored));

    std::set<std::string> generatorNames;
    result.systemTables.push_back(ReadSystemTable(
        reading, system_relation::kGenerators,
        [&](const SystemRow& row, RowSource) {
            GeneratorRow generator;
            generator.name = row.Text("RDB$GENERATOR_NAME").value_or("");
            const auto id = row.Integer("RDB$GENERATOR_ID");
            // A generator needs a name and an id that fits 16 bits; the id is what finds its
            // value.
            if (generator.name.empty() || !id || *id < 0 || *id > 0xFFFF ||
                !generatorNames.insert(generator.name).second)
                return;
            generator.id = static_cast<std::uint16_t>(*id);
            generator.system = row.Integer("RDB$SYSTEM_FLAG").value_or(0) != 0;
            // GeneratorValue looks the value up by id through the RDB$PAGES rows already read, not
            // through this row.
            generator.value = GeneratorValue(reading.file, reading.pageSize, reading.pagesRows, generator.id);
            input.generators.push_back(std::move(generator));
        },
        &stored));

    const TablePages collationPages = reading.PagesOf(system_relation::kCollations);
    // Collations are keyed by character set and id, not by name, so when two names share one pair
    // only the first is kept.
    std::set<std::pair<std::int64_t, std::int64_t>> collationKeys;
    result.systemTables.push_back(ReadSystemTable(
        reading, system_relation::kCollations,
        [&](const SystemRow& row, RowSource) {
            CollationRow collation;
            collation.name = row.Text("RDB$COLLATION_NAME").value_or("");
            const auto set = row.Integer("RDB$CHARACTER_SET_ID");
            const auto id = row.Integer("RDB$COLLATION_ID");
            // A text type is one byte of set and one of collation.
            if (collation.name.empty() || !set || !id || *set < 0 || *set > 0xFF || *id < 0 || *id > 0xFF ||
                !collationKeys.emplace(*set, *id).second)
                return;
            collation.characterSet = static_cast<std::int16_t>(*set);
            collation.id = static_cast<std::int16_t>(*id);
            if (const auto attributes = row.Integer("RDB$COLLATION_ATTRIBUTES"))
                collation.attributes = static_cast<std::int16_t>(*attributes);
            collation.system = row.Integer("RDB$SYSTEM_FLAG").value_or(0) != 0;
            collation.base = row.Text("RDB$BASE_COLLATION_NAME").value_or("");
            // Specific attributes go through the same trimmed source reading as defaults; NULL
            // leaves them empty and not marked lost.
            SourceText specific = ReadSource(reading, collationPages, row, "RDB$SPECIFIC_ATTRIBUTES");
            collation.specificAttributes = std::move(specific.text);
            collation.specificLost = specific.lost;
            input.collations.push_back(std::move(collation));
        },
        &stored));

    // Procedures, parameters, triggers and exceptions come after the tables above, so their
    // readings follow them in systemTables.
    ReadDefinitions(reading, stored, input, result);

    // The RDB$FORMATS reading joins the list last, though it was read first.
    result.systemTables.push_back(std::move(formats.table));

    // A stored table has a pointer page from its creation on, rows or not; a view or a temporary
    // table has none.
    for (const auto& [relation, pages] : reading.map.relations) input.relationsWithPages.insert(relation);
    // A relation counts as having pages when the page map lists it or any RDB$PAGES row of pointer
    // type names it; either source alone is enough.
    for (const PagesRow& row : reading.pagesRows) {
        if (row.type == kPagesRowPointer) input.relationsWithPages.insert(row.relation);
    }
    // Every list read above goes to BuildCatalogue at once, each already free of repeated keys.
    result.catalogue = BuildCatalogue(input);
    return result;
}

// Gives one line per system table that lost records, in the order of systemTables, then one line
// for unreadable RDB$FORMATS descriptors. Tables with no lost records add nothing, so an empty
// list means none were lost. For example, 3 lost records give "3 registros de ", then the table's
// name, then " ilegíveis".
std::vector<LostCatalogueRows> LostCatalogueRowsOf(const CatalogueReading& read) {
    std::vector<LostCatalogueRows> lost;
    for (const SystemTableReading& system : read.systemTables)
        if (system.lost > 0)
            lost.push_back({system.relation, std::to_string(system.lost) + " registros de " +
                                                 std::string(SystemRelationName(system.relation)) + " ilegíveis"});
    // Unreadable descriptors are counted apart from lost records, so RDB$FORMATS can have two
    // lines: one from its systemTables entry and one from this count.
    if (read.formatsUnreadable > 0)
        lost.push_back({system_relation::kFormats,
                        std::to_string(read.formatsUnreadable) + " linhas de RDB$FORMATS com o formato ilegível"});
    return lost;
}

}  // namespace ondisk
