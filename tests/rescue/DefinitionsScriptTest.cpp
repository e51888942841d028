// Views, procedures, triggers and exceptions written back as statements from their catalogue rows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "DefinitionsScript.h"

namespace tovanel {
namespace {

// Wraps text as a source whose lost flag is false, so the builders render it in full.
ondisk::SourceText Source(std::string text) { return {std::move(text), false}; }

// Domain of type 8 with length 4, which the expected statements render as INTEGER.
ondisk::DomainRow IntegerDomain(std::string name) {
    ondisk::DomainRow domain;
    domain.name = std::move(name);
    domain.type = 8;
    domain.length = 4;
    return domain;
}

// Domain of type 37 whose length and character length are both the given count, with character set
// 0. A count of 5 renders as VARCHAR(5) CHARACTER SET NONE.
ondisk::DomainRow VarcharDomain(std::string name, std::int16_t characters) {
    ondisk::DomainRow domain;
    domain.name = std::move(name);
    domain.type = 37;
    domain.length = characters;
    domain.characterLength = characters;
    domain.characterSet = 0;
    return domain;
}

ondisk::ParameterRow Parameter(std::string name, bool output, std::int16_t number,
                               std::optional<ondisk::DomainRow> type) {
    ondisk::ParameterRow parameter;
    parameter.procedure = "P_X";
    parameter.name = std::move(name);
    parameter.output = output;
    parameter.number = number;
    // The domain name is read before the optional is moved into parameter.type; in the other order
    // it would come from a moved-from string. A null type leaves both empty.
    if (type) parameter.domain = type->name;
    parameter.type = std::move(type);
    return parameter;
}

// Types 1 to 6 each name one moment and event, while 17 and 113 pack two and three events into one
// type, so 17 reads BEFORE INSERT OR UPDATE. From 8192 the type names a database event, up to
// 8196, so 8197 names nothing. 16384 marks a DDL trigger, where bit 0 set gives AFTER. The masked
// case keeps every other bit with 16384 alone among bits 13 and 14, and reads ANY DDL STATEMENT.
// Zero, and both of those bits set, give an empty string.
TEST(DefinitionsScript, TriggerTypesReadAsTheirHeadersSayThem) {
    const struct {
        std::int64_t type;
        const char* event;
    } cases[] = {
        {1, "BEFORE INSERT"},
        {2, "AFTER INSERT"},
        {3, "BEFORE UPDATE"},
        {6, "AFTER DELETE"},
        {17, "BEFORE INSERT OR UPDATE"},
        {113, "BEFORE INSERT OR UPDATE OR DELETE"},
        {114, "AFTER INSERT OR UPDATE OR DELETE"},
        {8192, "ON CONNECT"},
        {8196, "ON TRANSACTION ROLLBACK"},
        {8197, ""},  // no sixth database event
        {16384 | 2, "BEFORE CREATE TABLE"},
        {16384 | 1 | (std::int64_t{1} << 19), "AFTER CREATE VIEW"},
        {(0x7FFFFFFFFFFFFFFF & ~(std::int64_t{3} << 13) & ~std::int64_t{1}) | (std::int64_t{2} << 13),
         "BEFORE ANY DDL STATEMENT"},
        {0, ""},
        {3 << 13, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(TriggerEvent(c.type), c.event) << c.type;
}

// Notes count what a statement leaves out or could not render. Every source here is whole, so lost
// stays empty.
TEST(DefinitionsScript, EachDefinitionIsRebuiltFromItsRows) {
    ondisk::ViewDefinition view{"V_X", {"ID", "NOME"}, Source("select id, nome from t")};
    // With no column list, the parenthesized names are left out and one note is made.
    ondisk::ViewDefinition viewWithoutColumns{"V_Y", {}, Source("select 1 from rdb$database")};

    ondisk::ProcedureRow procedure;
    procedure.name = "P_X";
    procedure.source = Source("begin\n  c = a + 1;\n  suspend;\nend");
    procedure.parameters = {Parameter("A", false, 0, IntegerDomain("RDB$1")),
                            Parameter("B", false, 1, VarcharDomain("RDB$2", 5)),
                            Parameter("C", true, 0, IntegerDomain("RDB$3"))};
    // The default source is appended as written after the type, so it carries its own equals sign.
    procedure.parameters[1].defaultSource = "= 'x'";
    procedure.parameters[0].notNull = true;
    ondisk::ProcedureRow typeOf;
    typeOf.name = "P_Y";
    typeOf.source = Source("begin end");
    typeOf.parameters = {Parameter("A", false, 0, IntegerDomain("D_ID")), Parameter("B", false, 1, std::nullopt),
                         Parameter("C", false, 2, std::nullopt)};
    // A has a domain, so it renders TYPE OF "D_ID". B has no domain but names a relation and
    // column, so it renders TYPE OF COLUMN. C has neither and becomes a tipo perdido comment,
    // which is the one note.
    typeOf.parameters[0].typeOf = true;
    typeOf.parameters[1].typeOf = true;
    typeOf.parameters[1].relation = "T";
    typeOf.parameters[1].column = "NOME";

    ondisk::TriggerRow trigger;
    trigger.name = "T_X";
    trigger.relation = "T";
    trigger.type = 17;
    trigger.sequence = 3;
    trigger.source = Source("as\nbegin\n  new.id = 0;\nend");
    // Clearing the relation drops the FOR clause, and inactive gives INACTIVE, while the source
    // stays as copied.
    ondisk::TriggerRow connect = trigger;
    connect.name = "T_C";
    connect.relation.clear();
    connect.type = 8192;
    connect.inactive = true;
    connect.sequence = 0;
    ondisk::TriggerRow typeLost = trigger;
    // With the type unknown, the moment and event become a comment, and the note counts it.
    typeLost.type.reset();

    // Single quotes in the message are doubled inside the quoted literal.
    ondisk::ExceptionRow exception{"E_X", false, "Mensagem 'com' aspas"};

    const struct {
        DefinitionStatement definition;
        std::string statement;
        std::size_t notes;
    } cases[] = {
        {ViewStatement(view), "CREATE VIEW \"V_X\" (\"ID\", \"NOME\")\nAS\nselect id, nome from t", 0},
        {ViewStatement(viewWithoutColumns), "CREATE VIEW \"V_Y\"\nAS\nselect 1 from rdb$database", 1},
        {ProcedureStatement(procedure),
         "CREATE PROCEDURE \"P_X\" (\"A\" INTEGER NOT NULL, \"B\" VARCHAR(5) CHARACTER SET NONE = 'x')\n"
         "RETURNS (\"C\" INTEGER)\nAS\nbegin\n  c = a + 1;\n  suspend;\nend",
         0},
        {ProcedureStatement(typeOf),
         "CREATE PROCEDURE \"P_Y\" (\"A\" TYPE OF \"D_ID\", \"B\" TYPE OF COLUMN \"T\".\"NOME\", "
         "\"C\" /* tipo perdido */)\nAS\nbegin end",
         1},
        {TriggerStatement(trigger),
         "CREATE TRIGGER \"T_X\" FOR \"T\"\nACTIVE BEFORE INSERT OR UPDATE POSITION 3\nas\nbegin\n  new.id = 0;\nend",
         0},
        {TriggerStatement(connect),
         "CREATE TRIGGER \"T_C\"\nINACTIVE ON CONNECT POSITION 0\nas\nbegin\n  new.id = 0;\nend", 0},
        {TriggerStatement(typeLost),
         "CREATE TRIGGER \"T_X\" FOR \"T\"\nACTIVE /* momento e evento perdidos */ POSITION 3\nas\nbegin\n  new.id = "
         "0;\nend",
         1},
        {ExceptionStatement(exception), "CREATE EXCEPTION \"E_X\" 'Mensagem ''com'' aspas'", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.definition.name);
        EXPECT_EQ(c.definition.statement, c.statement);
        EXPECT_EQ(c.definition.notes.size(), c.notes);
        EXPECT_TRUE(c.definition.lost.empty());
    }
}

TEST(DefinitionsScript, TheScriptHoldsEachSourceAndTheReportNamesEachDefinitionOrItsLoss) {
    ondisk::Catalogue catalogue;
    catalogue.views.push_back({"V_X", {"ID"}, Source("select id from t")});
    ondisk::ProcedureRow lost;
    lost.name = "P_LOST";
    lost.source.lost = true;
    catalogue.procedures.push_back(lost);
    ondisk::TriggerRow trigger;
    trigger.name = "T_X";
    trigger.relation = "T";
    trigger.type = 1;
    trigger.source = Source("AS BEGIN END");
    catalogue.triggers.push_back(trigger);
    catalogue.exceptions.push_back({"E_X", false, "falhou"});

    // The report lists exceptions, views, procedures and triggers in that order, then each extra
    // text passed in, marked as lost definitions. A procedure with a lost source appears in the
    // script only as a comment.
    const std::string path = "/dados/NOVO_DEFINICOES.sql";
    const DefinitionsScript script = ScriptOfDefinitions(catalogue, path, {"2 registros de RDB$TRIGGERS ilegíveis"});
    const std::vector<std::string> expected{
        "exceção E_X (fonte em " + path + ")",
        "visão V_X (fonte em " + path + ")",
        "procedimento P_LOST (fonte perdida: ilegível nas páginas do arquivo)",
        "gatilho T_X (fonte em " + path + ")",
        "2 registros de RDB$TRIGGERS ilegíveis (definições perdidas)",
    };
    EXPECT_EQ(script.notCarried, expected);
    for (const char* text :
         {"SET TERM ^ ;", "CREATE EXCEPTION \"E_X\" 'falhou'^\n",
          "CREATE VIEW \"V_X\" (\"ID\")\nAS\nselect id from t^\n", "/* procedimento P_LOST */",
          "CREATE TRIGGER \"T_X\" FOR \"T\"\nACTIVE BEFORE INSERT POSITION 0\nAS BEGIN END^\n", "SET TERM ; ^"})
        EXPECT_NE(script.text.find(text), std::string::npos) << text;
    // An exception comes before what raises it, a view before what selects from it.
    EXPECT_LT(script.text.find("E_X"), script.text.find("V_X"));
    EXPECT_LT(script.text.find("V_X"), script.text.find("T_X"));

    // An empty catalogue gives empty text, with no SET TERM lines either.
    EXPECT_TRUE(ScriptOfDefinitions(ondisk::Catalogue{}, path).text.empty());
}

TEST(DefinitionsScript, TheFileSitsBesideTheNewDatabaseWithoutItsExtension) {
    const struct {
        const char* newDatabase;
        const char* script;
    } cases[] = {
        {"/dados/NOVO.FDB", "/dados/NOVO_DEFINICOES.sql"},
        {"/dados/base.v2.fdb", "/dados/base.v2_DEFINICOES.sql"},
        {"/dados.d/NOVO", "/dados.d/NOVO_DEFINICOES.sql"},
        {"/NOVO.FDB", "/NOVO_DEFINICOES.sql"},
        {"NOVO.FDB", "NOVO_DEFINICOES.sql"},
    };
    // Only the last dot of the file name starts the extension, so base.v2.fdb keeps base.v2. A dot
    // in a directory is left alone, and a name without a dot keeps all of it.
    for (const auto& c : cases) EXPECT_EQ(DefinitionsScriptPath(c.newDatabase), c.script) << c.newDatabase;
}

}  // namespace
}  // namespace tovanel
