// Which column a trigger fills from a generator, read from its source only where it says so
// plainly, and the value a generator gets against its columns' largest key.
#include <gtest/gtest.h>

#include "GeneratorKeys.h"

namespace tovanel {
namespace {

// A column is named only for NEW.column = GEN_ID(generator, positive step) or NEXT VALUE FOR
// generator, ended by a semicolon. Unquoted names come out upper-cased and quoted ones as written,
// with spaces around the arguments allowed. Arithmetic, a step of 0 or below, OLD, a comparison, a
// variable in between, text inside a comment or string, or a missing semicolon names nothing. A
// repeated assignment is returned once.
TEST(GeneratorKeys, ATriggerNamesTheColumnItFillsOnlyWhereItSaysSoPlainly) {
    using A = std::vector<TriggerAssignment>;
    const struct {
        const char* source;
        A found;
    } cases[] = {
        {"AS BEGIN NEW.ID = GEN_ID(G_X, 1); END", {{"ID", "G_X"}}},
        {"as begin\n  if (new.id is null) then\n    new.id = next value for g_x;\nend", {{"ID", "G_X"}}},
        {"as begin new.\"Id\" = gen_id(\"g_Minusc\", 10); end", {{"Id", "g_Minusc"}}},
        {"AS BEGIN IF (NEW.ID IS NULL) THEN NEW.ID = GEN_ID(G_A, 1); ELSE NEW.COD = GEN_ID(G_B, 1); END",
         {{"ID", "G_A"}, {"COD", "G_B"}}},
        {"as begin new.codigo = gen_id( g_cod , 1 ) ; end", {{"CODIGO", "G_COD"}}},
        // Less than plain: nothing named.
        {"AS BEGIN NEW.ID = GEN_ID(G_X, 1) + 100; END", {}},
        {"AS BEGIN NEW.ID = GEN_ID(G_X, 0); END", {}},
        {"AS BEGIN NEW.ID = GEN_ID(G_X, -1); END", {}},
        {"AS BEGIN IF (NEW.ID = GEN_ID(G_X, 1)) THEN EXIT; END", {}},
        {"AS BEGIN OLD.ID = GEN_ID(G_X, 1); END", {}},
        {"AS DECLARE V INTEGER; BEGIN V = GEN_ID(G_X, 1); NEW.ID = V; END", {}},
        {"AS BEGIN /* NEW.ID = GEN_ID(G_X, 1); */ END", {}},
        {"AS BEGIN -- NEW.ID = GEN_ID(G_X, 1);\nEND", {}},
        {"AS BEGIN NEW.NOTA = 'NEW.ID = GEN_ID(G_X, 1);'; END", {}},
        {"AS BEGIN NEW.ID = GEN_ID(G_X, 1)", {}},
        {"", {}},
        {"NEW.ID = NEXT VALUE FOR", {}},
        // Twice the same: once.
        {"AS BEGIN NEW.ID = GEN_ID(G_X, 1); NEW.ID = GEN_ID(G_X, 1); END", {{"ID", "G_X"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(GeneratorAssignments(c.source), c.found) << c.source;
}

// ValueFor returns the value to set, or nullopt to keep the carried one. With no largest key it
// keeps the carried value, even on a damaged page. Otherwise an unread or lower value is raised to
// the key, so 5 against 300 gives 300, and a value at the key is kept. A value above the key is
// kept unless the page is damaged, where it is lowered to the key.
TEST(GeneratorKeys, AGeneratorIsNeverLeftBelowItsKeysAndADamagedPagesIsSetFromThem) {
    const struct {
        const char* what;
        std::optional<std::int64_t> carried;
        std::optional<std::int64_t> largestKey;
        bool damaged;
        std::optional<std::int64_t> set;
    } cases[] = {
        {"below the keys", 5, 300, false, 300},
        {"at the largest key", 300, 300, false, std::nullopt},
        {"above the keys: kept", 1000, 300, false, std::nullopt},
        {"negative", -7, 1, false, 1},
        {"unread", std::nullopt, 300, false, 300},
        {"no key: kept", 5, std::nullopt, false, std::nullopt},
        {"damaged, above the keys", 0x7A3B5C1D2E3F, 300, true, 300},
        {"damaged, below the keys", -99, 300, true, 300},
        {"damaged, at the key", 300, 300, true, std::nullopt},
        {"damaged, no key", 0x7A3B5C1D2E3F, std::nullopt, true, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(ValueFor(c.carried, c.largestKey, c.damaged), c.set) << c.what;
}

// The line names the generator, the old and new values, and the columns behind the key. A damaged
// page switches to wording that puts the carried value in parentheses. With no columns, it says
// the carried value cannot be trusted.
TEST(GeneratorKeys, EachAdjustmentSaysWhy) {
    GeneratorAdjustment raised;
    raised.generator = "G_PEDIDOS";
    raised.carried = 5;
    raised.set = 300;
    raised.largestKey = 300;
    raised.columns = {"PEDIDOS.ID (gatilho TRG_PEDIDOS)"};
    EXPECT_EQ(AdjustmentLine(raised),
              "Gerador G_PEDIDOS: elevado de 5 para 300, a maior chave de PEDIDOS.ID (gatilho TRG_PEDIDOS); abaixo "
              "dela, repetiria chaves já gravadas.");
    GeneratorAdjustment damaged = raised;
    damaged.carried = 123456789;
    damaged.pageDamaged = true;
    EXPECT_EQ(AdjustmentLine(damaged),
              "Gerador G_PEDIDOS: sua página no arquivo está danificada; posto em 300, a maior chave de PEDIDOS.ID "
              "(gatilho TRG_PEDIDOS) (o valor levado era 123456789).");
    GeneratorAdjustment loose;
    loose.generator = "G_AVULSO";
    loose.carried = 77;
    loose.pageDamaged = true;
    EXPECT_NE(AdjustmentLine(loose).find("nenhuma coluna o liga a chaves; o valor levado (77) não é confiável"),
              std::string::npos)
        << AdjustmentLine(loose);
}

}  // namespace
}  // namespace tovanel
