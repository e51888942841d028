// The catalogue put together from system rows, each fact taken from wherever it survived.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Catalogue.h"

namespace ondisk {
namespace {

// Declared type codes of the domain rows; the table in DeclaredTypesAreStoredAsTheRecordHoldsThem
// maps 8 to kLong, 37 to kVarying and 14 to kText.
constexpr std::int16_t kDeclaredLong = 8;
constexpr std::int16_t kDeclaredVarying = 37;
constexpr std::int16_t kDeclaredText = 14;

// A stored field of a record format, with only its type, length and offset in the record set.
FieldDescriptor Stored(std::uint8_t type, std::uint16_t length, std::uint32_t offset) {
    FieldDescriptor field;
    field.dtype = type;
    field.length = length;
    field.offset = offset;
    return field;
}

// A relation's formats with one format whose fields are `fields` by id.
RelationFormats Formats(std::vector<FieldDescriptor> fields) {
    // Format number 1 is the only format the relation has, so it is also its newest.
    RecordFormat format;
    format.number = 1;
    format.fields = std::move(fields);
    RelationFormats formats;
    formats.Add(std::move(format));
    return formats;
}

// Two shapes of table: an id and a name (INTEGER, VARCHAR(20)), an id and a code (INTEGER, CHAR(3)).
RelationFormats NamedLayout() { return Formats({Stored(dtype::kLong, 4, 4), Stored(dtype::kVarying, 22, 8)}); }
// The VARCHAR(20) in NamedLayout is stored as 22 bytes, two more than its declared length, as the
// 30 to 32 case of StoredType shows; CHAR(3) stays 3.
RelationFormats CodedLayout() { return Formats({Stored(dtype::kLong, 4, 4), Stored(dtype::kText, 3, 8)}); }

// A domain row with only its name, declared type and length, and its NOT NULL, set.
DomainRow Domain(std::string name, std::int16_t type, std::int16_t length, bool notNull = false) {
    DomainRow domain;
    domain.name = std::move(name);
    domain.type = type;
    domain.length = length;
    domain.notNull = notNull;
    return domain;
}

// A relation row keyed by id; `system` and `view` mark the rows the catalogue leaves out as
// tables.
RelationRow Relation(std::uint16_t id, std::string name, bool system = false, bool view = false) {
    RelationRow relation;
    relation.id = id;
    relation.name = std::move(name);
    relation.system = system;
    relation.view = view;
    return relation;
}

// Relation 6 is a system table, 128 and 129 are tables, and 130 is a view over CUSTOMERS with no
// format and no pages. Only 128 and 129 have both formats and pages.
CatalogueInput Database() {
    CatalogueInput input;
    input.domains = {Domain("D_ID", kDeclaredLong, 4, true), Domain("D_NAME", kDeclaredVarying, 20),
                     Domain("D_CODE", kDeclaredText, 3)};
    input.relations = {Relation(6, "RDB$RELATIONS", true), Relation(128, "CUSTOMERS"), Relation(129, "COUNTRIES"),
                       Relation(130, "V_CUSTOMERS", false, true)};
    // A column row whose position equals its field id, so position order and id order agree here.
    const auto column = [](std::string relation, std::string name, std::string source, std::uint16_t id) {
        RelationFieldRow field;
        field.relation = std::move(relation);
        field.name = std::move(name);
        field.source = std::move(source);
        field.id = id;
        field.position = static_cast<std::int16_t>(id);
        return field;
    };
    // CUSTOMERS' NAME comes before its ID, so a catalogue ordered by row order rather than by
    // position would fail the first test.
    input.relationFields = {column("CUSTOMERS", "NAME", "D_NAME", 1),
                            column("CUSTOMERS", "ID", "D_ID", 0),
                            column("COUNTRIES", "ID", "D_ID", 0),
                            column("COUNTRIES", "CODE", "D_CODE", 1),
                            column("V_CUSTOMERS", "ID", "D_ID", 0),
                            column("V_CUSTOMERS", "NAME", "D_NAME", 1),
                            column("RDB$RELATIONS", "RDB$RELATION_ID", "RDB$RELATION_ID", 3)};
    // Only the view's columns are marked viewColumn; the matching of lost names relies on this to
    // leave the view out.
    for (RelationFieldRow& field : input.relationFields) field.viewColumn = field.relation == "V_CUSTOMERS";
    input.formats = {{128, NamedLayout()}, {129, CodedLayout()}};
    input.relationsWithPages = {6, 128, 129};
    return input;
}

std::vector<std::string> ColumnNames(const CatalogueTable& table) {
    std::vector<std::string> names;
    for (const CatalogueColumn& column : table.columns) names.push_back(column.name);
    return names;
}

// The system relation 6 and the view 130 are both dropped, which leaves only 128 and 129.
TEST(Catalogue, TablesNamedByTheirRowsHoldTheirColumnsByPositionAndNoViewOrSystemTable) {
    const Catalogue catalogue = BuildCatalogue(Database());
    ASSERT_EQ(catalogue.tables.size(), 2u);
    // Tables are keyed by relation id, not by name.
    const CatalogueTable& customers = catalogue.tables.at(128);
    EXPECT_EQ(customers.name, "CUSTOMERS");
    EXPECT_EQ(customers.nameSource, NameSource::Relations);
    EXPECT_EQ(ColumnNames(customers), (std::vector<std::string>{"ID", "NAME"}));
    EXPECT_TRUE(customers.columns[0].notNull) << "NOT NULL of its domain";
    ASSERT_TRUE(customers.columns[1].type);
    // The declared length 20 of D_NAME, not the 22 bytes the record stores.
    EXPECT_EQ(customers.columns[1].type->length, 20);
    EXPECT_TRUE(customers.hasFormats);
    EXPECT_TRUE(customers.hasPages);
}

TEST(Catalogue, ATableWhoseRowIsLostTakesTheOneNameWhoseColumnsMatchItsLayout) {
    // The erase matches both CUSTOMERS (128) and V_CUSTOMERS (130), so neither name has a relation
    // row left.
    CatalogueInput input = Database();
    // The rows of CUSTOMERS and of the view over it lost
    std::erase_if(input.relations,
                  [](const RelationRow& row) { return row.name.find("CUSTOMERS") != std::string::npos; });
    // The view now has the same stored fields as table 128, so only its viewColumn rows set it
    // apart from the table.
    input.formats[130] = NamedLayout();  // the view's layout is the table's, but it has no page
    const Catalogue catalogue = BuildCatalogue(input);
    const CatalogueTable& lost = catalogue.tables.at(128);
    EXPECT_EQ(lost.name, "CUSTOMERS") << "the view with the same columns is no candidate";
    EXPECT_EQ(lost.nameSource, NameSource::MatchedColumns);
    EXPECT_EQ(ColumnNames(lost), (std::vector<std::string>{"ID", "NAME"}));
}

// Each case leaves table 128 without a relation row and with no single name to take, so the name
// is built from the id.
TEST(Catalogue, NamesAreMadeUpWhereTheMatchIsNotOneToOne) {
    struct Case {
        const char* what;
        CatalogueInput input;
    };
    std::vector<Case> cases;
    {  // both rows lost, and both tables have the same layout: either name fits either table
        CatalogueInput input = Database();
        // With CODE moved to D_NAME, COUNTRIES' columns store as INTEGER and VARCHAR(20), the same
        // as 128's layout.
        input.formats[129] = NamedLayout();
        for (RelationFieldRow& field : input.relationFields) {
            if (field.relation == "COUNTRIES" && field.name == "CODE") field.source = "D_NAME";
        }
        // Only RDB$RELATIONS is kept, so 128 and 129 both lose their rows, and each of the two
        // names fits both tables.
        input.relations = {input.relations[0]};
        cases.push_back({"two names for two alike tables", input});
    }
    {  // a row lost and its format too: nothing to match the columns against
        CatalogueInput input = Database();
        // Index 1 is CUSTOMERS (128).
        input.relations.erase(input.relations.begin() + 1);
        input.formats.erase(128);
        cases.push_back({"no layout", input});
    }
    {  // the row lost and a column's domain lost: its stored type cannot be told
        CatalogueInput input = Database();
        input.relations.erase(input.relations.begin() + 1);
        // Index 1 is D_NAME, the domain of CUSTOMERS' NAME, so the layout of that candidate cannot
        // be worked out.
        input.domains.erase(input.domains.begin() + 1);
        cases.push_back({"a domain lost", input});
    }
    for (const Case& c : cases) {
        const Catalogue catalogue = BuildCatalogue(c.input);
        const CatalogueTable& table = catalogue.tables.at(128);
        EXPECT_EQ(table.nameSource, NameSource::MadeUp) << c.what;
        // The made-up name is "TABELA_" followed by the relation id.
        EXPECT_EQ(table.name, "TABELA_128") << c.what;
    }
}

TEST(Catalogue, StoredFieldsWhoseColumnRowsAreLostKeepTheirValuesUnderMadeUpNames) {
    CatalogueInput input = Database();
    // Table 129 keeps its relation row and its format but loses every column row.
    std::erase_if(input.relationFields, [](const RelationFieldRow& field) { return field.relation == "COUNTRIES"; });
    // Relation 131 has a format but no relation row and no pages.
    input.formats[131] = CodedLayout();    // a relation known only by its layout: a view or a temporary table
    // Relation 132 has pages but no relation row and no format.
    input.relationsWithPages.insert(132);  // a table known only by its pages
    const Catalogue catalogue = BuildCatalogue(input);
    // With no column rows, each stored field is named "COLUNA_" followed by its field id, 0 and 1
    // here.
    EXPECT_EQ(ColumnNames(catalogue.tables.at(129)), (std::vector<std::string>{"COLUNA_0", "COLUNA_1"}));
    EXPECT_FALSE(catalogue.tables.contains(131)) << "no row, no page: nothing to carry";
    EXPECT_EQ(catalogue.tables.at(132).name, "TABELA_132");
    EXPECT_FALSE(catalogue.tables.at(132).hasFormats);
    EXPECT_TRUE(catalogue.tables.at(132).hasPages);
    EXPECT_TRUE(catalogue.tables.at(132).columns.empty());
}

// Constraints and indices refer to their relation by name (CUSTOMERS) and to their index by name;
// segments refer to their index by name.
TEST(Catalogue, KeysAndPlainIndexesComeFromTheConstraintsIndicesAndSegments) {
    CatalogueInput input = Database();
    const auto constraint = [](std::string name, std::string type, std::string index) {
        ConstraintRow row;
        row.name = std::move(name);
        row.type = std::move(type);
        row.relation = "CUSTOMERS";
        row.index = std::move(index);
        return row;
    };
    const auto index = [](std::string name, bool unique = false) {
        IndexRow row;
        row.name = std::move(name);
        row.relation = "CUSTOMERS";
        row.unique = unique;
        return row;
    };
    const auto segment = [](std::string index, std::string field, std::int16_t position) {
        SegmentRow row;
        row.index = std::move(index);
        row.field = std::move(field);
        row.position = position;
        return row;
    };
    // UQ_NAME is listed before the primary key, and UQ_LOST names RDB$9, which has no index row
    // and no segments.
    input.constraints = {constraint("UQ_NAME", "UNIQUE", "RDB$2"), constraint("PK_CUSTOMERS", "PRIMARY KEY", "RDB$1"),
                         constraint("FK_X", "FOREIGN KEY", "RDB$3"), constraint("UQ_LOST", "UNIQUE", "RDB$9")};
    IndexRow onExpression = index("IX_EXPR");
    onExpression.expression = true;
    IndexRow ofTheSystem = index("RDB$SYS");
    ofTheSystem.system = true;
    // RDB$1 to RDB$3 belong to constraints, IX_EXPR is on an expression and RDB$SYS is a system
    // index; of these six indices, only IX_BOTH should be kept as a plain index.
    input.indices = {index("RDB$1", true), index("RDB$2", true), index("RDB$3"),
                     index("IX_BOTH"),     onExpression,         ofTheSystem};
    // IX_BOTH's segments are listed NAME (position 1) then ID (position 0), so the order of the
    // result shows that sorting is by position.
    input.segments = {segment("RDB$1", "ID", 0),     segment("RDB$2", "NAME", 0), segment("RDB$3", "ID", 0),
                      segment("IX_BOTH", "NAME", 1), segment("IX_BOTH", "ID", 0), segment("IX_EXPR", "ID", 0),
                      segment("RDB$SYS", "ID", 0)};

    Catalogue catalogue = BuildCatalogue(input);
    const CatalogueTable& customers = catalogue.tables.at(128);
    // The two keys are PK_CUSTOMERS and UQ_NAME. FK_X gives no key, and UQ_LOST has no segments.
    ASSERT_EQ(customers.keys.size(), 2u) << "a key whose segments are lost is left out";
    EXPECT_EQ(customers.keys[0].name, "PK_CUSTOMERS") << "the primary key first";
    EXPECT_TRUE(customers.keys[0].primary);
    EXPECT_EQ(customers.keys[1].columns, (std::vector<std::string>{"NAME"}));
    ASSERT_EQ(customers.indexes.size(), 1u) << "no constraint's, expression's or system index";
    EXPECT_EQ(customers.indexes[0].name, "IX_BOTH");
    EXPECT_EQ(customers.indexes[0].columns, (std::vector<std::string>{"ID", "NAME"})) << "in segment order";

    // Without CUSTOMERS' relation row and with no column rows, 128 gets a made-up name, so the
    // constraints naming CUSTOMERS no longer reach it.
    input.relations.erase(input.relations.begin() + 1);
    input.relationFields.clear();
    catalogue = BuildCatalogue(input);
    EXPECT_TRUE(catalogue.tables.at(128).keys.empty()) << "a made-up name owns no key";
}

TEST(Catalogue, OnlyTheUsersGeneratorsAreKeptByName) {
    CatalogueInput input = Database();
    // RDB$1, the only row with true in third place, is dropped. SEQ_A has no value.
    input.generators = {GeneratorRow{"SEQ_Z", 3, false, 7}, GeneratorRow{"RDB$1", 1, true, 2},
                        GeneratorRow{"SEQ_A", 2, false, {}}};
    const Catalogue catalogue = BuildCatalogue(input);
    ASSERT_EQ(catalogue.generators.size(), 2u);
    // Kept generators are sorted by name, so SEQ_A comes before SEQ_Z whatever order the rows come
    // in.
    EXPECT_EQ(catalogue.generators[0].name, "SEQ_A");
    EXPECT_FALSE(catalogue.generators[0].value);
    EXPECT_EQ(catalogue.generators[1].value, 7);
}

// A column's own COLLATE goes with it, its domain's stays in the domain's row; of the collations
// only the user's are kept, the server has the rest in every database.
TEST(Catalogue, ColumnsKeepTheirOwnCollationAndOnlyTheUsersCollationsAreKept) {
    CatalogueInput input = Database();
    // Index 1 is D_NAME, which gives CUSTOMERS' NAME column a collation through its domain.
    input.domains[1].collation = 5;  // D_NAME's
    for (RelationFieldRow& field : input.relationFields) {
        // Only COUNTRIES' CODE carries a COLLATE of its own.
        if (field.relation == "COUNTRIES" && field.name == "CODE") field.collation = 126;
    }
    // Of the three collations, only this one has true in fifth place, and it is the one expected
    // to be dropped.
    CollationRow builtIn{"UNICODE_CI", 4, 3, 3, true, "UNICODE", "COLL-VERSION=153.120", false};
    CollationRow second{"ZZ_CI", 53, 125, 3, false, "WIN_PTBR", std::nullopt, false};
    CollationRow first{"AA_CI", 4, 126, 3, false, "UNICODE", "LOCALE=pt_BR", false};
    // Listed out of their expected order, so the result shows the sort the catalogue applies.
    input.collations = {second, builtIn, first};
    const Catalogue catalogue = BuildCatalogue(input);

    const CatalogueTable& customers = catalogue.tables.at(128);
    ASSERT_EQ(customers.columns.size(), 2u);
    EXPECT_FALSE(customers.columns[1].ownCollation) << "NAME takes its domain's";
    ASSERT_TRUE(customers.columns[1].type);
    // The domain's collation reaches the column's type, not ownCollation.
    EXPECT_EQ(customers.columns[1].type->collation, 5);
    const CatalogueTable& countries = catalogue.tables.at(129);
    ASSERT_EQ(countries.columns.size(), 2u);
    EXPECT_EQ(countries.columns[1].ownCollation, 126);

    ASSERT_EQ(catalogue.collations.size(), 2u);
    EXPECT_EQ(catalogue.collations[0].name, "AA_CI") << "by character set, then id";
    EXPECT_EQ(catalogue.collations[0].specificAttributes, "LOCALE=pt_BR");
    EXPECT_EQ(catalogue.collations[1].name, "ZZ_CI");
}

TEST(Catalogue, DeclaredTypesAreStoredAsTheRecordHoldsThem) {
    struct Case {
        std::int16_t type;
        std::int16_t length;
        std::uint8_t dtype;
        std::uint16_t stored;
    };
    const Case cases[] = {{7, 2, dtype::kShort, 2},    {8, 4, dtype::kLong, 4},       {16, 8, dtype::kInt64, 8},
                          {10, 4, dtype::kFloat, 4},   {27, 8, dtype::kDouble, 8},    {12, 4, dtype::kSqlDate, 4},
                          {13, 4, dtype::kSqlTime, 4}, {35, 8, dtype::kTimestamp, 8}, {23, 1, dtype::kBoolean, 1},
                          {261, 8, dtype::kBlob, 8},   {14, 30, dtype::kText, 30},    {37, 30, dtype::kVarying, 32}};
    for (const Case& c : cases) {
        // StoredType turns a domain's declared type and length into the dtype and byte length a
        // record stores. Only the varying changes length, 30 to 32.
        const auto stored = StoredType(Domain("D", c.type, c.length));
        ASSERT_TRUE(stored) << c.type;
        EXPECT_EQ(stored->dtype, c.dtype) << c.type;
        EXPECT_EQ(stored->length, c.stored) << c.type;
    }
    // An unknown declared type gives no stored type, and so does a text of length 0.
    EXPECT_FALSE(StoredType(Domain("D", 99, 4)));
    EXPECT_FALSE(StoredType(Domain("D", 14, 0))) << "a text of no length";
    DomainRow array = Domain("D", 8, 4);
    array.array = true;
    // The array flag gives kArray whatever the element type is; here the element type is 8, a
    // long.
    EXPECT_EQ(StoredType(array)->dtype, dtype::kArray);
}

TEST(Catalogue, SystemRowValuesAreReadOnlyAsTheTypeTheyAre) {
    const auto value = [](std::uint8_t type, std::vector<std::uint8_t> bytes, std::int8_t scale = 0) {
        FieldValue field;
        field.null = false;
        field.descriptor.dtype = type;
        field.descriptor.scale = scale;
        field.bytes = std::move(bytes);
        return field;
    };
    // Numbers are little-endian: {0xFE, 0xFF} is -2 as a signed short, and {0x80, 0, 0, 0} is 128.
    // The varying's first two bytes give its length, 3, so the trailing 'x' is not read. The
    // default FieldValue at index 6 is expected to be NULL.
    std::vector<FieldValue> row{value(dtype::kText, {'T', '1', ' ', ' '}),
                                value(dtype::kVarying, {3, 0, 'A', 'B', 'C', 'x'}),
                                value(dtype::kShort, {0xFE, 0xFF}),
                                value(dtype::kLong, {0x80, 0, 0, 0}),
                                value(dtype::kLong, {1, 0, 0, 0}, -2),
                                value(dtype::kBlob, {1, 2, 3, 4, 5, 6, 7, 8}),
                                FieldValue{},
                                value(dtype::kVarying, {9, 0, 'A'})};
    // Trailing spaces of a fixed text are cut, so "T1  " gives "T1".
    EXPECT_EQ(TextField(row, 0), "T1");
    EXPECT_EQ(TextField(row, 1), "ABC") << "a varying's own length, not its room";
    EXPECT_EQ(IntegerField(row, 2), -2);
    EXPECT_EQ(IntegerField(row, 3), 128);
    // A long with scale -2 is a decimal, so IntegerField gives nothing for it.
    EXPECT_FALSE(IntegerField(row, 4)) << "a scaled number is no integer";
    EXPECT_EQ(BlobIdField(row, 5), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_FALSE(TextField(row, 6)) << "NULL";
    // Index 9 is past the eight fields of the row, and the read gives nothing rather than failing.
    EXPECT_FALSE(TextField(row, 9)) << "past the row";
    EXPECT_FALSE(IntegerField(row, 0)) << "text";
    // The declared length 9 runs past the single byte left, so the text is cut to that byte.
    EXPECT_EQ(TextField(row, 7), "A") << "a length past the bytes is cut to them";
}

}  // namespace
}  // namespace ondisk
