// The new database's tables declared from the catalogue the page reader put together.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PageSchema.h"
#include "RescueSql.h"

namespace tovanel {
namespace {

// Tests the step that turns the catalogue the page reader pieced together into a DatabaseSchema
// and then into the new database's SQL. Each test builds an ondisk::Catalogue by hand, with tables
// keyed by relation id, record formats, columns, domain rows, keys, indexes, generators and
// collations. It runs SchemaFromCatalogue and checks what is carried: columns, domains, keys,
// indexes, generator values and collations. It also checks the notCarried list, which names what
// could not be carried. TablesFromSchema, FieldIdsFromCatalogue and NameCollations run only on a
// schema that SchemaFromCatalogue already built, and NameCollations finishes the collation names
// that schema leaves open.
ondisk::FieldDescriptor Stored(std::uint8_t type, std::uint16_t length, std::int16_t subType = 0,
                               std::int8_t scale = 0) {
    ondisk::FieldDescriptor field;
    field.dtype = type;
    field.length = length;
    field.subType = subType;
    field.scale = scale;
    // Every helper-made field gets the same nonzero offset. The tests put a default
    // FieldDescriptor{} wherever a column has no stored field, as with the computed TOTAL and the
    // dropped column.
    field.offset = 4;
    return field;
}

ondisk::CatalogueColumn Column(std::uint16_t id, std::string name) {
    ondisk::CatalogueColumn column;
    column.id = id;
    column.name = std::move(name);
    // Position starts equal to the field id. The test that needs them to differ overrides it
    // afterwards.
    column.position = static_cast<std::int16_t>(id);
    return column;
}

std::string DeclaredType(const ondisk::FieldDescriptor& stored) {
    // No domain row is set on the column, so the declared type can come only from the stored
    // descriptor.
    const auto column = ColumnFromCatalogue(Column(0, "C"), &stored);
    // The two markers let the table below tell a column that is refused outright apart from one
    // that is built but has no SQL type.
    if (!column) return "(none)";
    return ColumnTypeSql(*column).value_or("(no sql)");
}

TEST(PageSchema, AColumnWhoseDeclarationIsLostIsDeclaredAsItsStoredLayoutSays) {
    namespace dtype = ondisk::dtype;
    struct Case {
        ondisk::FieldDescriptor stored;
        const char* sql;
    };
    // Traced cases: a varying field of 42 bytes becomes VARCHAR(40). A text field of 40 bytes in
    // set 4 becomes CHAR(10) UTF8. The scale of -2 becomes NUMERIC(18, 2). A blob's scale of 4
    // gives its character set, UTF8.
    const Case cases[] = {
        {Stored(dtype::kLong, 4), "INTEGER"},
        {Stored(dtype::kShort, 2), "SMALLINT"},
        {Stored(dtype::kInt64, 8, 0, -2), "NUMERIC(18, 2)"},
        {Stored(dtype::kDouble, 8), "DOUBLE PRECISION"},
        {Stored(dtype::kTimestamp, 8), "TIMESTAMP"},
        {Stored(dtype::kBoolean, 1), "BOOLEAN"},
        {Stored(dtype::kVarying, 42, 53), "VARCHAR(40) CHARACTER SET WIN1252"},
        {Stored(dtype::kText, 40, 4), "CHAR(10) CHARACTER SET UTF8"},
        {Stored(dtype::kText, 3, 21 | (1 << 8)), "CHAR(3) CHARACTER SET ISO8859_1"},  // a collation in the high byte
        {Stored(dtype::kBlob, 8, 1, 4), "BLOB SUB_TYPE 1 CHARACTER SET UTF8"},
        {Stored(dtype::kBlob, 8, 0), "BLOB SUB_TYPE 0"},
        {Stored(dtype::kArray, 8), "(none)"},
        {Stored(dtype::kVarying, 1), "(none)"},
    };
    // The stored dtype is streamed on failure so that a mismatch names the case that broke.
    for (const Case& c : cases) EXPECT_EQ(DeclaredType(c.stored), c.sql) << int(c.stored.dtype);
}

TEST(PageSchema, ADomainsRowDeclaresTheColumnAndOnlyStoredColumnsAreCarriedTheRestSaid) {
    ondisk::Catalogue catalogue;
    // The ORDERS table holds five stored fields. ID and NAME are carried. TOTAL is computed, ODD
    // has the unknown dtype 99 and GRID is an array, so those three are only reported.
    ondisk::CatalogueTable& orders = catalogue.tables[128];
    orders.name = "ORDERS";
    ondisk::RecordFormat format;
    format.number = 1;
    format.fields = {Stored(ondisk::dtype::kLong, 4), Stored(ondisk::dtype::kVarying, 12, 4), ondisk::FieldDescriptor{},
                     Stored(99, 4), Stored(ondisk::dtype::kArray, 8)};
    orders.formats.Add(format);
    orders.columns = {Column(0, "ID"), Column(1, "NAME"), Column(2, "TOTAL"), Column(3, "ODD"), Column(4, "GRID")};
    orders.columns[0].notNull = true;
    ondisk::DomainRow name;
    // NAME's domain declares a length of 10 characters in set 4 (UTF8). That length wins over the
    // 12 stored bytes of the field.
    name.type = 37;
    name.length = 40;
    name.characterLength = 10;
    name.characterSet = 4;
    orders.columns[1].type = name;
    ondisk::DomainRow computed;
    computed.type = 8;
    computed.length = 4;
    computed.computed = true;
    orders.columns[2].type = computed;
    ondisk::DomainRow grid;
    grid.type = 8;
    grid.length = 4;
    grid.array = true;
    orders.columns[4].type = grid;
    // A table with a name but no columns yields no CREATE TABLE, only a notCarried line. That is
    // why schema.tables holds one table.
    catalogue.tables[129].name = "EMPTY";

    const DatabaseSchema schema = SchemaFromCatalogue(catalogue);
    ASSERT_EQ(schema.tables.size(), 1u);
    const SchemaTable& table = schema.tables.front();
    // Only ID and NAME survive, in catalogue order, so index 1 is NAME.
    ASSERT_EQ(table.columns.size(), 2u);
    EXPECT_TRUE(table.columns[0].column.notNull);
    EXPECT_EQ(ColumnTypeSql(table.columns[1].column), "VARCHAR(10) CHARACTER SET UTF8")
        << "the domain's declared length, not the stored bytes";
    // Said as the server's route says them: computed columns once per table, an array by its name.
    EXPECT_EQ(schema.notCarried,
              (std::vector<std::string>{"colunas calculadas da tabela ORDERS", "coluna ORDERS.ODD (tipo desconhecido)",
                                        "coluna ORDERS.GRID (matriz)", "tabela EMPTY (nenhuma coluna conhecida)"}));
}

TEST(PageSchema, TheTablesKeepTheirRelationIdsAndEachColumnItsFieldId) {
    ondisk::Catalogue catalogue;
    ondisk::CatalogueTable& orders = catalogue.tables[140];
    orders.name = "ORDERS";
    ondisk::RecordFormat format;
    format.number = 1;
    // The middle field is an empty descriptor standing for the dropped column. TOTAL's value sits
    // at stored field 2.
    format.fields = {Stored(ondisk::dtype::kLong, 4), ondisk::FieldDescriptor{}, Stored(ondisk::dtype::kDouble, 8)};
    orders.formats.Add(format);
    // Positions differ from field ids: a column dropped and another added since.
    ondisk::CatalogueColumn total = Column(2, "TOTAL");
    total.position = 1;
    orders.columns = {Column(0, "ID"), total};

    const DatabaseSchema schema = SchemaFromCatalogue(catalogue);
    // TablesFromSchema needs the catalogue too, to recover the relation id the schema's tables do
    // not hold.
    const auto tables = TablesFromSchema(schema, catalogue);
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].relationId, 140);
    EXPECT_EQ(ColumnNames(tables[0]), (std::vector<std::string>{"ID", "TOTAL"}));
    // Field ids are found by column name: TOTAL maps to field 2 even though its position is 1.
    EXPECT_EQ(FieldIdsFromCatalogue(orders, tables[0]), (std::vector<std::optional<std::uint16_t>>{0, 2}));
    fbaccess::TTableInfo other = tables[0];
    other.columns[1].name = "UNKNOWN";
    // A column whose name is not in the catalogue table gets nullopt rather than a guessed id.
    EXPECT_EQ(FieldIdsFromCatalogue(orders, other), (std::vector<std::optional<std::uint16_t>>{0, std::nullopt}));
}

TEST(PageSchema, KeysAndIndexesOverDeclaredColumnsAreCarriedAndTheRestSaid) {
    ondisk::Catalogue catalogue;
    ondisk::CatalogueTable& orders = catalogue.tables[140];
    orders.name = "ORDERS";
    ondisk::RecordFormat format;
    format.number = 1;
    format.fields = {Stored(ondisk::dtype::kLong, 4), Stored(ondisk::dtype::kDouble, 8)};
    orders.formats.Add(format);
    orders.columns = {Column(0, "ID"), Column(1, "TOTAL")};
    // UQ_GONE covers a column, GONE, that the table does not have. It is dropped and reported,
    // while PK_ORDERS over ID is kept.
    orders.keys = {ondisk::CatalogueKey{"PK_ORDERS", true, "RDB$1", {"ID"}},
                   ondisk::CatalogueKey{"UQ_GONE", false, "RDB$2", {"GONE"}}};
    // The descending and inactive flags of the index must survive into schema.indexes. The table
    // name is attached to the index because indexes are listed at schema level.
    orders.indexes = {ondisk::CatalogueIndex{"IX_TOTAL", false, true, true, {"TOTAL"}}};

    const DatabaseSchema schema = SchemaFromCatalogue(catalogue);
    ASSERT_EQ(schema.tables.size(), 1u);
    ASSERT_EQ(schema.tables[0].keys.size(), 1u);
    EXPECT_EQ(schema.tables[0].keys[0].name, "PK_ORDERS");
    EXPECT_TRUE(schema.tables[0].keys[0].primary);
    ASSERT_EQ(schema.indexes.size(), 1u);
    EXPECT_EQ(schema.indexes[0].table, "ORDERS");
    EXPECT_TRUE(schema.indexes[0].descending);
    EXPECT_TRUE(schema.indexes[0].inactive);
    EXPECT_EQ(schema.notCarried, (std::vector<std::string>{"chave UQ_GONE (tabela ORDERS)"}));
    // The keys reach the table info built for the copy step unchanged.
    EXPECT_EQ(TablesFromSchema(schema, catalogue)[0].keys, schema.tables[0].keys);
}

TEST(PageSchema, GeneratorsKeepTheirValuesAndALostValueIsSaid) {
    ondisk::Catalogue catalogue;
    // SEQ_B's value is an empty optional, standing for a generator whose page was lost.
    catalogue.generators = {ondisk::GeneratorRow{"SEQ_A", 1, false, 4321}, ondisk::GeneratorRow{"SEQ_B", 2, false, {}}};
    const DatabaseSchema schema = SchemaFromCatalogue(catalogue);
    ASSERT_EQ(schema.generators.size(), 2u);
    EXPECT_EQ(schema.generators[0].name, "SEQ_A");
    EXPECT_EQ(schema.generators[0].value, 4321);
    // A lost value is declared as 0 and reported, so the generator is still created.
    EXPECT_EQ(schema.generators[1].value, 0);
    EXPECT_EQ(schema.notCarried, (std::vector<std::string>{"valor do gerador SEQ_B (página perdida)"}));
}

ondisk::DomainRow Domain(std::string name, std::int16_t type, std::int16_t length) {
    ondisk::DomainRow domain;
    domain.name = std::move(name);
    domain.type = type;
    domain.length = length;
    return domain;
}

// A user domain is declared once and named by its columns; a domain the server made for one
// column gives that column its default and NOT NULL; the column's own default wins over its
// domain's; an identity restarts at its generator's value, and one whose value is lost comes
// back a plain column, said so.
TEST(PageSchema, DomainsDefaultsNotNullAndIdentitiesAreDeclaredAsTheCatalogueSays) {
    ondisk::Catalogue catalogue;
    ondisk::CatalogueTable& orders = catalogue.tables[140];
    orders.name = "ORDERS";
    ondisk::RecordFormat format;
    format.number = 1;
    // Six plain four-byte integer fields, one for each column below. The declarations come from
    // the domain rows, not from these fields.
    for (int i = 0; i < 6; ++i) format.fields.push_back(Stored(ondisk::dtype::kLong, 4));
    orders.formats.Add(format);

    // D_STATE is a user domain. It is expected to become one CREATE DOMAIN, with its columns
    // naming it.
    ondisk::DomainRow state = Domain("D_STATE", 8, 4);
    state.defaultSource = "default 1";
    state.notNull = true;
    // A domain named RDB$7 is folded into each column that uses it. Its default and NOT NULL are
    // written on the column itself.
    ondisk::DomainRow madeForOne = Domain("RDB$7", 8, 4);
    madeForOne.defaultSource = "default 7";
    madeForOne.notNull = true;

    // The column takes its domain row, the domain's name and the domain's NOT NULL, much as the
    // catalogue would hold them.
    const auto column = [&](std::uint16_t id, const char* name, const ondisk::DomainRow& domain) {
        ondisk::CatalogueColumn c = Column(id, name);
        c.type = domain;
        c.domain = domain.name;
        c.notNull = domain.notNull;
        return c;
    };
    ondisk::CatalogueColumn id = column(0, "ID", Domain("RDB$1", 8, 4));
    id.identity = true;
    id.identityGenerator = "RDB$GEN_1";
    id.identityValue = 1500;
    // Both the column's own NOT NULL and the combined one are set for the identity column.
    id.ownNotNull = id.notNull = true;
    ondisk::CatalogueColumn first = column(1, "FIRST_STATE", state);
    ondisk::CatalogueColumn second = column(2, "SECOND_STATE", state);
    // A column's own default overrides D_STATE's default, while the column still names the domain.
    second.defaultSource = "default 2";
    ondisk::CatalogueColumn quantity = column(3, "QUANTITY", madeForOne);
    ondisk::CatalogueColumn own = column(4, "OWN", madeForOne);
    // OWN's default 9 replaces the 7 of its server-made domain. The NOT NULL still comes from that
    // domain.
    own.defaultSource = "default 9";
    ondisk::CatalogueColumn lost = column(5, "LOST", Domain("RDB$2", 8, 4));
    // LOST has an identity generator but no identityValue. It is declared as a plain INTEGER and
    // the loss is reported.
    lost.identity = true;
    lost.identityGenerator = "RDB$GEN_2";
    orders.columns = {id, first, second, quantity, own, lost};

    const DatabaseSchema schema = SchemaFromCatalogue(catalogue);
    ASSERT_EQ(schema.domains.size(), 1u);
    // The domain's default source text is copied verbatim after the type, then NOT NULL.
    EXPECT_EQ(CreateDomainSql(schema.domains[0]), R"(CREATE DOMAIN "D_STATE" AS INTEGER default 1 NOT NULL)");
    ASSERT_EQ(schema.tables.size(), 1u);
    EXPECT_EQ(CreateTableSql(schema.tables[0]),
              R"(CREATE TABLE "ORDERS" ("ID" INTEGER GENERATED BY DEFAULT AS IDENTITY (START WITH 1500) NOT NULL, )"
              R"("FIRST_STATE" "D_STATE", "SECOND_STATE" "D_STATE" default 2, "QUANTITY" INTEGER default 7 NOT NULL, )"
              R"("OWN" INTEGER default 9 NOT NULL, "LOST" INTEGER))");
    EXPECT_EQ(schema.notCarried,
              (std::vector<std::string>{"identidade da coluna ORDERS.LOST (valor do gerador RDB$GEN_2 perdido)"}));
}

// A lost domain row or an unreadable default leaves the column as its layout says, and the
// report's list of what was rebuilt says so.
TEST(PageSchema, WhatTheCataloguesPagesLostOfADeclarationIsSaid) {
    ondisk::Catalogue catalogue;
    ondisk::CatalogueTable& orders = catalogue.tables[140];
    orders.name = "ORDERS";
    // STATE names the domain D_STATE but has no domain row. It therefore yields two messages: one
    // for being declared from the stored format, one for the lost domain with its default and NOT
    // NULL.
    ondisk::CatalogueColumn noDomain = Column(0, "STATE");
    noDomain.domain = "D_STATE";
    ondisk::CatalogueColumn unreadable = Column(1, "QUANTITY");
    unreadable.type = Domain("RDB$7", 8, 4);
    // Only the column's default is unreadable here. The domain row itself is present.
    unreadable.defaultLost = true;
    ondisk::DomainRow domain = Domain("D_NOTE", 8, 4);
    // An unreadable default on a domain is reported against the domain, not against the column
    // that uses it.
    domain.defaultLost = true;
    ondisk::CatalogueColumn ofDomain = Column(2, "NOTE");
    ofDomain.type = domain;
    orders.columns = {noDomain, unreadable, ofDomain};
    // RebuiltFromElsewhere reads only the catalogue. No schema needs to be built first.
    EXPECT_EQ(RebuiltFromElsewhere(catalogue),
              (std::vector<std::string>{
                  "coluna ORDERS.STATE: declarada pelo formato gravado em RDB$FORMATS",
                  "coluna ORDERS.STATE: domínio D_STATE perdido em RDB$FIELDS; declarada sem ele, sem seu valor "
                  "padrão e seu NOT NULL",
                  "coluna ORDERS.QUANTITY: valor padrão ilegível nas páginas do catálogo; declarada sem ele",
                  "domínio D_NOTE: valor padrão ilegível nas páginas do catálogo; declarado sem ele"}));
}

// The collation the server takes for each column (its own, else its domain's, else the stored
// layout's where the domain's row is lost), named by the new database or by the user's own
// collation declared once; what neither names keeps the default and is said.
TEST(PageSchema, CollationsAreTakenAsTheServerTakesThemAndNamedByTheNewDatabase) {
    // The test's own name for the varying type code used in its domain rows.
    constexpr std::int16_t kVarying = 37;
    const auto text = [](const char* name, std::int16_t set, std::int16_t collation) {
        ondisk::DomainRow domain = Domain(name, kVarying, 40);
        domain.characterSet = set;
        domain.characterLength = 40;
        domain.collation = collation;
        return domain;
    };
    ondisk::Catalogue catalogue;
    ondisk::CatalogueTable& people = catalogue.tables[140];
    people.name = "PEOPLE";
    ondisk::RecordFormat format;
    format.number = 1;
    // Every field is a 42-byte varying field in set 53 (WIN1252). Field 4 also carries collation 6
    // in its high byte, and only LOST_DOMAIN, which has no domain row, falls back to it.
    for (int i = 0; i < 11; ++i) format.fields.push_back(Stored(ondisk::dtype::kVarying, 42, 53));
    format.fields[4] = Stored(ondisk::dtype::kVarying, 42, 53 | (6 << 8));  // WIN1252, collation 6
    people.formats.Add(format);

    struct Case {
        const char* column;
        std::optional<ondisk::DomainRow> domain;
        std::optional<std::int16_t> own;
        const char* collation;  // as declared on the column
    };
    // D_NAME is a user domain in set 21 with collation 16, which the known map names PT_BR.
    const ondisk::DomainRow userDomain = text("D_NAME", 21, 16);
    // The column's own collation wins over its domain's, and the domain's over the stored
    // layout's. Where the domain already declares the same collation, the column states none. Ids
    // 124 to 126 in set 4 resolve through catalogue.collations, not through the known map.
    const Case cases[] = {
        {"OWN", text("RDB$1", 53, 0), 6, "WIN_PTBR"},
        {"OF_ITS_DOMAIN", text("RDB$2", 53, 6), std::nullopt, "WIN_PTBR"},
        {"VIA_DOMAIN", userDomain, std::nullopt, ""},  // the domain declares it
        {"SAME_AS_DOMAIN", userDomain, 16, ""},
        {"LOST_DOMAIN", std::nullopt, std::nullopt, "WIN_PTBR"},
        {"OVER_DOMAIN", userDomain, 1, "DA_DA"},
        {"USERS", text("RDB$3", 4, 0), 126, "AA_CI"},
        {"USERS_AGAIN", text("RDB$4", 4, 126), std::nullopt, "AA_CI"},
        {"DEFINITION_LOST", text("RDB$5", 4, 125), std::nullopt, ""},
        {"REFUSED", text("RDB$6", 4, 124), std::nullopt, ""},
        {"NUMBER", Domain("RDB$7", 8, 4), 3, ""},  // no collation outside text
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        ondisk::CatalogueColumn column = Column(static_cast<std::uint16_t>(i), cases[i].column);
        column.type = cases[i].domain;
        // Columns without a domain row still name a domain, so the lookup of that domain fails as
        // it does for a lost row.
        column.domain = cases[i].domain ? cases[i].domain->name : "D_LOST";
        column.ownCollation = cases[i].own;
        people.columns.push_back(column);
    }
    // The three user collations in set 4. AA_CI declares cleanly. LOST_SPECIFIC has lost its
    // specific attributes, and NOT_INSTALLED is refused by the callback below.
    catalogue.collations = {
        {"AA_CI", 4, 126, 3, false, "UNICODE", "LOCALE=pt_BR", false},
        {"LOST_SPECIFIC", 4, 125, 3, false, "UNICODE", std::nullopt, true},  // without them it would sort otherwise
        {"NOT_INSTALLED", 4, 124, 0, false, "NOWHERE", std::nullopt, false},
    };

    DatabaseSchema schema = SchemaFromCatalogue(catalogue);
    // The map from (character set, collation id) to a name the new database already knows.
    const CollationNames known{{{53, 6}, "WIN_PTBR"}, {{21, 16}, "PT_BR"}, {{21, 1}, "DA_DA"}, {{4, 0}, "UTF8"}};
    std::vector<std::string> declared;
    // NameCollations asks the callback to declare each user collation it needs. The callback's
    // return value says whether the declaration succeeded.
    NameCollations(schema, known, [&](const SchemaCollation& collation) {
        declared.push_back(CreateCollationSql(collation));
        // Only AA_CI is accepted, so NOT_INSTALLED ends up refused.
        return collation.name == "AA_CI";
    });

    ASSERT_EQ(schema.tables.size(), 1u);
    ASSERT_EQ(schema.tables[0].columns.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const SchemaColumn& column = schema.tables[0].columns[i];
        EXPECT_EQ(column.collation, cases[i].collation) << cases[i].column;
        // After naming, no column keeps a raw collation id. Each one got a name or was reported.
        EXPECT_FALSE(column.collationId) << cases[i].column << ": named or said, never left pending";
    }
    ASSERT_EQ(schema.domains.size(), 1u);
    EXPECT_EQ(CreateDomainSql(schema.domains[0]),
              R"(CREATE DOMAIN "D_NAME" AS VARCHAR(40) CHARACTER SET ISO8859_1 COLLATE PT_BR)");
    // LOST_SPECIFIC is never offered for declaration, and AA_CI is asked for once even though two
    // columns use it.
    EXPECT_EQ(declared, (std::vector<std::string>{
                            R"(CREATE COLLATION "AA_CI" FOR UTF8 FROM EXTERNAL ('UNICODE') PAD SPACE CASE INSENSITIVE )"
                            R"(ACCENT SENSITIVE 'LOCALE=pt_BR')",
                            R"(CREATE COLLATION "NOT_INSTALLED" FOR UTF8 FROM EXTERNAL ('NOWHERE') NO PAD CASE )"
                            R"(SENSITIVE ACCENT SENSITIVE)"}))
        << "each asked for once, in the order the columns need them";
    // DEFINITION_LOST and REFUSED keep the default collation, and the reason for each is recorded.
    EXPECT_EQ(schema.notCarried,
              (std::vector<std::string>{"coluna PEOPLE.DEFINITION_LOST (ordenação 125 do conjunto UTF8: definição "
                                        "perdida; fica a ordenação padrão)",
                                        "coluna PEOPLE.REFUSED (ordenação 124 do conjunto UTF8: NOT_INSTALLED não pôde "
                                        "ser declarada; fica a ordenação padrão)"}));
}

TEST(PageSchema, CharacterSetsAreNamedByTheirIds) {
    // CharacterSetName returns an empty optional for ids it has no name for. It does not fail on
    // them.
    EXPECT_EQ(CharacterSetName(0), "NONE");
    EXPECT_EQ(CharacterSetName(4), "UTF8");
    EXPECT_EQ(CharacterSetName(21), "ISO8859_1");
    EXPECT_EQ(CharacterSetName(53), "WIN1252");
    EXPECT_EQ(CharacterSetName(69), "GB18030");
    // Ids 7 and 70, and the negative id below, get no name.
    EXPECT_FALSE(CharacterSetName(7));
    EXPECT_FALSE(CharacterSetName(70));
    EXPECT_FALSE(CharacterSetName(-1));
}

}  // namespace
}  // namespace tovanel
