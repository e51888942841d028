#pragma once
// What the database's own system tables say about its user tables, put together from their rows
// as the page reader finds them. The system tables are as exposed to damage as any table, so each
// fact is taken from wherever it survives: a table's name and columns from RDB$RELATION_FIELDS, its
// record layouts from RDB$FORMATS, its id from its data pages. Where RDB$RELATIONS lost a table's
// row, the name is the one whose columns match the table's newest layout, field for field, and
// only when exactly one name matches; else the table gets a made-up name and says so.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Format.h"
#include "Row.h"

namespace ondisk {

namespace system_relation {
inline constexpr std::uint16_t kPages = 0;
inline constexpr std::uint16_t kDatabase = 1;
inline constexpr std::uint16_t kFields = 2;
inline constexpr std::uint16_t kIndexSegments = 3;
inline constexpr std::uint16_t kIndices = 4;
inline constexpr std::uint16_t kRelationFields = 5;
inline constexpr std::uint16_t kRelations = 6;
inline constexpr std::uint16_t kFormats = 8;
inline constexpr std::uint16_t kTriggers = 12;
inline constexpr std::uint16_t kGenerators = 20;
inline constexpr std::uint16_t kRelationConstraints = 22;
inline constexpr std::uint16_t kProcedures = 26;
inline constexpr std::uint16_t kProcedureParameters = 27;
inline constexpr std::uint16_t kCollations = 29;
inline constexpr std::uint16_t kExceptions = 30;
}  // namespace system_relation

// A system row's value (format 0, one FieldValue per field id): text with its trailing blanks
// trimmed, an exact integer of scale 0, a blob's id; nothing when NULL or of another type.
std::optional<std::string> TextField(const std::vector<FieldValue>& row, std::uint16_t field);
std::optional<std::int64_t> IntegerField(const std::vector<FieldValue>& row, std::uint16_t field);
std::optional<std::vector<std::uint8_t>> BlobIdField(const std::vector<FieldValue>& row, std::uint16_t field);

// A source text blob as the server keeps it for the user's eyes: a default with its ends trimmed;
// a view's select, a procedure's or trigger's body byte for byte.
struct SourceText {
    std::optional<std::string> text;  // nothing when the row has none, or it is lost
    bool lost = false;                // the row has one that could not be read
};

// RDB$RELATIONS
struct RelationRow {
    std::uint16_t id = 0;
    std::string name;
    bool system = false;
    bool view = false;       // it has a view's definition: no rows of its own
    bool external = false;   // its rows live in an external file
    bool temporary = false;  // a global temporary or virtual table: no rows in the file
    SourceText viewSource;   // RDB$VIEW_SOURCE: the view's select as written
};

// RDB$RELATION_FIELDS
struct RelationFieldRow {
    std::string relation;
    std::string name;
    std::string source;  // its domain in RDB$FIELDS
    std::optional<std::uint16_t> id;
    std::optional<std::int16_t> position;
    bool notNull = false;
    bool viewColumn = false;                   // it has a view context: the relation is a view
    std::optional<std::string> defaultSource;  // RDB$DEFAULT_SOURCE as written: "DEFAULT 0"
    bool defaultLost = false;                  // it has one, but its blob could not be read
    std::optional<std::int16_t> identityType;  // an identity column
    std::string generator;                     // the identity's generator
    std::optional<std::int16_t> collation;     // its own COLLATE, over its domain's
};

// RDB$FIELDS: a domain's type as the server declares it (the type codes of its BLR).
struct DomainRow {
    std::string name;
    std::int16_t type = 0;
    std::int16_t subType = 0;
    std::int16_t length = 0;
    std::int16_t scale = 0;
    std::optional<std::int16_t> characterLength;
    std::optional<std::int16_t> characterSet;
    std::optional<std::int16_t> collation;
    std::optional<std::int16_t> precision;
    std::optional<std::int16_t> segmentLength;
    bool notNull = false;
    bool computed = false;  // a computed column: no place in the record
    bool array = false;
    bool system = false;  // RDB$SYSTEM_FLAG: the server's own, or one it made for a single column
    std::optional<std::string> defaultSource;
    bool defaultLost = false;
    bool checked = false;  // it has a CHECK (RDB$VALIDATION_SOURCE)
};

// RDB$COLLATIONS: what CREATE COLLATION needs to declare it again.
struct CollationRow {
    std::string name;
    std::int16_t characterSet = 0;
    std::int16_t id = 0;
    std::optional<std::int16_t> attributes;  // pad space 1, case insensitive 2, accent insensitive 4
    bool system = false;                     // one the server has in every database
    std::string base;                        // RDB$BASE_COLLATION_NAME; empty: the collation's own name
    std::optional<std::string> specificAttributes;
    bool specificLost = false;  // it has some, but their blob could not be read
};

// A domain the user declared by name (not one the server made for a single column, nor its own).
bool UserDomain(const DomainRow& domain);

// The record type a domain's declared type is stored as, with its length in the record; nothing
// for a type code no column has.
std::optional<FieldDescriptor> StoredType(const DomainRow& domain);

// RDB$RELATION_CONSTRAINTS
struct ConstraintRow {
    std::string name;
    std::string type;  // "PRIMARY KEY", "UNIQUE", "FOREIGN KEY", ...
    std::string relation;
    std::string index;
};

// RDB$INDICES
struct IndexRow {
    std::string name;
    std::string relation;
    bool unique = false;
    bool descending = false;
    bool inactive = false;
    bool expression = false;  // an index on an expression: no columns of its own
    bool system = false;
};

// RDB$INDEX_SEGMENTS
struct SegmentRow {
    std::string index;
    std::string field;
    std::int16_t position = 0;
};

// RDB$GENERATORS, with the value its generator page holds.
struct GeneratorRow {
    std::string name;
    std::uint16_t id = 0;
    bool system = false;
    std::optional<std::int64_t> value;  // nothing where its page is lost
};

// The definitions the rescue can only hand over as text: views, procedures, triggers and
// exceptions, each with the source the server kept of it.

// RDB$PROCEDURE_PARAMETERS
struct ParameterRow {
    std::string procedure;
    std::string name;
    std::int16_t number = 0;
    bool output = false;
    std::string domain;  // RDB$FIELD_SOURCE
    bool notNull = false;
    bool typeOf = false;           // declared TYPE OF the domain or the column
    std::string relation, column;  // TYPE OF COLUMN relation.column
    std::optional<std::string> defaultSource;
    bool defaultLost = false;
    std::optional<std::int16_t> collation;
    std::optional<DomainRow> type;  // its domain's row; nothing where RDB$FIELDS lost it
};

// RDB$PROCEDURES, with its parameters in order (inputs, then outputs).
struct ProcedureRow {
    std::string name;
    bool system = false;
    bool packaged = false;  // a package's: declared with the package, not by itself
    SourceText source;      // RDB$PROCEDURE_SOURCE: the body after AS
    std::vector<ParameterRow> parameters;
};

// RDB$TRIGGERS
struct TriggerRow {
    std::string name;
    std::string relation;              // empty for a database or DDL trigger
    std::optional<std::int64_t> type;  // RDB$TRIGGER_TYPE: when and on what it fires
    std::int16_t sequence = 0;         // its POSITION
    bool inactive = false;
    bool system = false;
    SourceText source;  // RDB$TRIGGER_SOURCE: from AS on
};

// RDB$EXCEPTIONS
struct ExceptionRow {
    std::string name;
    bool system = false;
    std::optional<std::string> message;  // nothing where NULL
};

// A view: its row in RDB$RELATIONS and its columns' names in RDB$RELATION_FIELDS, by position.
struct ViewDefinition {
    std::string name;
    std::vector<std::string> columns;
    SourceText source;
};

struct CatalogueKey {
    std::string name;  // the constraint's
    bool primary = false;
    std::string index;
    std::vector<std::string> columns;  // in key order
};

struct CatalogueIndex {
    std::string name;
    bool unique = false;
    bool descending = false;
    bool inactive = false;
    std::vector<std::string> columns;
};

enum class NameSource {
    Relations,       // RDB$RELATIONS names it
    MatchedColumns,  // its row in RDB$RELATIONS is lost; its columns in RDB$RELATION_FIELDS match its layout
    MadeUp,          // no surviving name: "TABELA_<id>"
};

struct CatalogueColumn {
    std::uint16_t id = 0;  // the field id: its place in the record's layout
    std::string name;      // "COLUNA_<id>" where RDB$RELATION_FIELDS lost it
    std::string domain;
    std::optional<DomainRow> type;  // nothing where RDB$FIELDS lost the domain
    std::int16_t position = 0;
    bool notNull = false;  // its own or its domain's
    // What RDB$RELATION_FIELDS says of the column beyond its domain.
    bool ownNotNull = false;
    std::optional<std::string> defaultSource;
    bool defaultLost = false;
    std::optional<std::int16_t> ownCollation;  // its own COLLATE; else its domain's is the one
    bool identity = false;
    std::string identityGenerator;
    std::optional<std::int64_t> identityValue;  // its generator's value; nothing where it is lost
};

struct CatalogueTable {
    std::uint16_t id = 0;
    std::string name;
    NameSource nameSource = NameSource::Relations;
    std::vector<CatalogueColumn> columns;  // by position
    // Its primary key first, then unique keys by name; and its plain indexes (none on an
    // expression, none a constraint made). Only for a table known by its real name.
    std::vector<CatalogueKey> keys;
    std::vector<CatalogueIndex> indexes;
    RelationFormats formats;
    bool hasFormats = false;
    bool hasPages = false;
};

struct CatalogueInput {
    std::vector<RelationRow> relations;
    std::vector<RelationFieldRow> relationFields;
    std::vector<DomainRow> domains;
    std::vector<ConstraintRow> constraints;
    std::vector<IndexRow> indices;
    std::vector<SegmentRow> segments;
    std::vector<GeneratorRow> generators;
    std::vector<CollationRow> collations;
    std::vector<ProcedureRow> procedures;
    std::vector<ParameterRow> parameters;
    std::vector<TriggerRow> triggers;
    std::vector<ExceptionRow> exceptions;
    std::map<std::uint16_t, RelationFormats> formats;  // by relation id, from RDB$FORMATS
    std::set<std::uint16_t> relationsWithPages;        // relation ids data pages or RDB$PAGES' pointer rows carry
};

struct Catalogue {
    // User tables that hold rows (no view, no external file, no system table), by relation id.
    std::map<std::uint16_t, CatalogueTable> tables;
    std::vector<GeneratorRow> generators;  // the user's, by name
    std::vector<CollationRow> collations;  // the user's (CREATE COLLATION), by character set and id
    // The user's (system flag 0 or NULL), each by name; none of a package.
    std::vector<ViewDefinition> views;
    std::vector<ProcedureRow> procedures;
    std::vector<TriggerRow> triggers;
    std::vector<ExceptionRow> exceptions;
};

Catalogue BuildCatalogue(const CatalogueInput& input);

}  // namespace ondisk
