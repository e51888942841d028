// The rescue of copies whose structural pages are damaged, mended from the copy's own pages so the
// server opens them again: the mended copy attaches and the server's backup of it runs without
// error; the rescue carries every row through the server's own backup and restore, and with them
// every definition (procedures, triggers, views, roles and grants), its report listing each mend;
// the original byte for byte as it was.
#include "RescueFixture.h"

#include "Reopen.h"

namespace tovanel::testing {
namespace {

// Definitions only the server's own backup carries: a page-only rescue would lose them.
std::string DefinitionsScript() {
    // set term switches the statement terminator so that the procedure and trigger bodies, which
    // hold semicolons, run as single statements. The closing commit keeps the definitions.
    return "create view v_clientes as select id, nome from clientes;\n"
           "create role leitor;\n"
           "grant select on clientes to leitor;\n"
           "grant select on v_clientes to public;\n"
           "set term ^;\n"
           "create procedure conta_clientes returns (n integer) as begin\n"
           "  select count(*) from clientes into :n; suspend; end^\n"
           "create trigger tr_produtos for produtos before insert as begin\n"
           "  new.descricao = coalesce(new.descricao, 'Produto ' || new.codigo); end^\n"
           "set term ;^\ncommit;\n";
}

// Each definition as a count the new database must give, as the original gave it.
const std::vector<std::string>& DefinitionCounts() {
    // Each select gives a count, which is 1 when the definition exists. The same statements run
    // against the original before the damage and against the new database afterwards.
    static const std::vector<std::string> selects = {
        "select count(*) from rdb$relations where rdb$relation_name = 'V_CLIENTES' and rdb$view_blr is not null",
        "select count(*) from rdb$procedures where rdb$procedure_name = 'CONTA_CLIENTES'",
        "select count(*) from rdb$triggers where rdb$trigger_name = 'TR_PRODUTOS'",
        "select count(*) from rdb$roles where rdb$role_name = 'LEITOR'",
        "select count(*) from rdb$user_privileges where rdb$user = 'LEITOR' and rdb$relation_name = 'CLIENTES'",
        "select count(*) from rdb$user_privileges where rdb$user = 'PUBLIC' and rdb$relation_name = 'V_CLIENTES'",
    };
    return selects;
}

// Pairs the damage done with the mend the reopening must report for it. name becomes the
// instance's test suffix.
struct ReopenCase {
    const char* name;
    fbdamage::Kind kind;
    reopen::MendKind mend;
};

class RescueReopen : public RescueInDirectory, public ::testing::WithParamInterface<ReopenCase> {
protected:
    // It throws rather than asserting: gtest's ASSERT macros only work in functions returning
    // void, and a thrown exception still fails the test.
    fs::path MakeOriginal() {
        const fs::path original = server().freshPath("reabrir");
        const auto made = testserver::runCommand({"isql-fb", "-q", "-b"}, CheckableScript(original, server()));
        if (!made.ok()) throw std::runtime_error(made.output);
        const auto defined = server().isql(original, DefinitionsScript());
        if (!defined.ok()) throw std::runtime_error(defined.output);
        return original;
    }
};

TEST_P(RescueReopen, TheMendedCopyOpensAndTheRescueCarriesEveryRowAndDefinition) {
    const ReopenCase& c = GetParam();
    const fs::path original = MakeOriginal();
    // Rows and definitions are counted while the original is still sound, since the damage comes
    // next.
    std::map<std::string, long long> rows;
    for (const auto& [table, condition] : GenuineConditions())
        rows[table] = Scalar(server(), original, "select count(*) from " + table);
    std::vector<long long> definitions;
    for (const std::string& select : DefinitionCounts()) definitions.push_back(Scalar(server(), original, select));
    // A damage run that reports nothing would leave nothing to mend, so the test stops there.
    ASSERT_FALSE(fbdamage::damage(original, {c.kind, 1, std::nullopt, 29}).empty());
    const std::string before = FileBytes(original);
    // The count of server consistency checks logged before the rescue, for comparing after it.
    const std::uint64_t checksBefore = ConsistencyChecksLogged(server(), {original, directory});

    // The mend alone, on a copy of our own: the server attaches it and backs it up without error.
    const fs::path copy = directory / "copia.fdb";
    // The mend writes only into this copy, which leaves the original for the rescue below.
    server().copyDatabase(original, copy);
    const reopen::ReopenOutcome outcome = reopen::ReopenCopy(copy);
    // On failure it names the first damage still found after the mend.
    ASSERT_TRUE(outcome.Reopened()) << (outcome.after.damaged.empty() ? "" : outcome.after.damaged.front().what);
    // results mixes mends with other entries, and at least one must be a Mend of the kind this
    // case expects.
    const bool mendOfKind = std::any_of(outcome.results.begin(), outcome.results.end(), [&](const auto& result) {
        return std::holds_alternative<reopen::Mend>(result) && std::get<reopen::Mend>(result).kind == c.mend;
    });
    EXPECT_TRUE(mendOfKind);
    // The backup goes to /dev/null because only its success is judged.
    const auto backup = server().gbakBackup(copy, "/dev/null");
    EXPECT_TRUE(backup.ok()) << backup.output;

    const fs::path target = directory / "banco_RESGATE.FDB";
    const auto [report, log] = RescueLogged(RequestFor(original, target, server()));

    EXPECT_EQ(FileBytes(original), before) << "the original is byte for byte as it was";
    // The rescue must add no consistency-check entry to the server's log.
    EXPECT_EQ(ConsistencyChecksLogged(server(), {original, directory}), checksBefore) << log;
    ASSERT_EQ(report.outcome, RescueOutcome::NewDatabaseMade) << report.FailureText() << "\n" << log;
    ASSERT_TRUE(report.reopening) << log;
    EXPECT_TRUE(report.reopening->reopened) << log;
    // The rows must not come from the pages alone: only the server's backup and restore carry the
    // definitions checked below.
    EXPECT_FALSE(report.fromPagesOnly) << log;
    // The mend must be listed with the expected kind's name, not refused, and with evidence.
    const bool listed = std::any_of(
        report.reopening->mends.begin(), report.reopening->mends.end(),
        [&](const CopyMend& m) { return !m.refused && m.kind == reopen::MendKindName(c.mend) && !m.evidence.empty(); });
    EXPECT_TRUE(listed) << log;
    EXPECT_NE(ReportJson(report).find("\"reopen\""), std::string::npos);
    for (const auto& [table, count] : rows) {
        EXPECT_EQ(Scalar(server(), target, "select count(*) from " + table), count) << table << "\n" << log;
        EXPECT_EQ(NotGenuine(server(), target, table), 0) << table << "\n" << log;
    }
    // The definitions are indexed in the same order as DefinitionCounts, so each count meets its
    // own select.
    for (std::size_t i = 0; i < definitions.size(); ++i)
        EXPECT_EQ(Scalar(server(), target, DefinitionCounts()[i]), definitions[i]) << DefinitionCounts()[i] << "\n"
                                                                                   << log;
}

// The lambda turns each case's name into the instance's name.
INSTANTIATE_TEST_SUITE_P(
    Kinds, RescueReopen,
    ::testing::Values(ReopenCase{"header_page", fbdamage::Kind::HeaderPageGarbage, reopen::MendKind::Header},
                      ReopenCase{"zero_header", fbdamage::Kind::HeaderPageZero, reopen::MendKind::Header},
                      ReopenCase{"tip", fbdamage::Kind::TransactionInventory, reopen::MendKind::TransactionInventory},
                      ReopenCase{"zero_tip", fbdamage::Kind::TransactionInventoryZero,
                                 reopen::MendKind::TransactionInventory},
                      ReopenCase{"pip", fbdamage::Kind::PageInventory, reopen::MendKind::PageInventory},
                      ReopenCase{"zero_pointer", fbdamage::Kind::PointerZero, reopen::MendKind::PointerPage},
                      ReopenCase{"pages_pointer", fbdamage::Kind::PagesPointerGarbage, reopen::MendKind::PointerPage},
                      ReopenCase{"relations", fbdamage::Kind::RelationsGarbage, reopen::MendKind::RelationRows},
                      ReopenCase{"formats", fbdamage::Kind::FormatsGarbage, reopen::MendKind::FormatRows}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovanel::testing
