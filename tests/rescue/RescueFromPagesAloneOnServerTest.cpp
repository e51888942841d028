// The rescue of copies the server cannot be given at all: garbage over the header page, a zeroed
// transaction inventory page, garbage over every RDB$RELATIONS page (where the server's own
// attach is a consistency check). The definitions come from the catalogue the file's pages hold
// and every table from its pages: a new database with every table and every row, each genuine,
// the report naming the policy and what was rebuilt from where, the original byte for byte as it
// was, and no consistency check in the server's log.
#include "RescueFixture.h"

namespace tovanel::testing {
namespace {

struct StructuralDamage {
    const char* name;
    fbdamage::Kind kind;
    std::optional<std::uint16_t> relation;
    bool inventoryLost;  // the rescue can only take every version as committed
    bool namesRebuilt;   // the tables' names come from their columns
};

class RescueFromPagesAlone : public RescueInDirectory, public ::testing::WithParamInterface<StructuralDamage> {};

TEST_P(RescueFromPagesAlone, CarriesEveryTableAndRowWithoutTheServerOpeningTheCopy) {
    const StructuralDamage& damage = GetParam();
    const fs::path original = server().freshPath("sem_servidor");
    const auto made = testserver::runCommand({"isql-fb", "-q", "-b"}, CheckableScript(original, server()));
    ASSERT_TRUE(made.ok()) << made.output;
    const auto sequence = server().isql(original,
                                        "create sequence seq_pedidos;\ncommit;\n"
                                        "alter sequence seq_pedidos restart with 4321;\ncommit;\n");
    ASSERT_TRUE(sequence.ok()) << sequence.output;
    std::map<std::string, long long> rows;
    for (const auto& [table, condition] : GenuineConditions())
        rows[table] = Scalar(server(), original, "select count(*) from " + table);
    ASSERT_FALSE(fbdamage::damage(original, {damage.kind, 1000, damage.relation, 23}).empty());
    const std::string before = FileBytes(original);
    const std::uint64_t checksBefore = ConsistencyChecksLogged(server());

    const fs::path target = directory / "banco_RESGATE.FDB";
    // Reopening off: these damages are mended now, and this route stays for those a mend refuses.
    RescueRequest request = RequestFor(original, target, server());
    request.reopen = false;
    const auto [report, log] = RescueLogged(request);
    const auto lines = ReportLines(report);

    EXPECT_EQ(ConsistencyChecksLogged(server()), checksBefore) << log;
    EXPECT_EQ(FileBytes(original), before) << "the original is byte for byte as it was";
    ASSERT_EQ(report.outcome, RescueOutcome::NewDatabaseMade) << report.FailureText() << "\n" << log;
    ASSERT_TRUE(report.fromPagesOnly) << log;
    EXPECT_EQ(report.fromPagesOnly->allCommitted, damage.inventoryLost) << log;
    const bool policySaid = std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(damage.inventoryLost ? "todas as versões dos registros foram tidas como confirmadas"
                                              : "conforme o inventário de transações") != std::string::npos;
    });
    EXPECT_TRUE(policySaid) << log;
    EXPECT_EQ(!report.fromPagesOnly->rebuilt.empty(), damage.namesRebuilt) << log;
    const std::string json = ReportJson(report);
    EXPECT_NE(json.find(damage.inventoryLost ? "\"all_committed\"" : "\"inventory\""), std::string::npos) << json;

    // The keys and the plain index come back from the system tables' pages too.
    EXPECT_EQ(Scalar(server(), target,
                     "select count(*) from rdb$relation_constraints where rdb$constraint_type = 'PRIMARY KEY'"),
              static_cast<long long>(rows.size()))
        << log;
    EXPECT_EQ(Scalar(server(), target, "select count(*) from rdb$indices where rdb$index_name = 'IX_CLIENTES_NOME'"), 1)
        << log;
    EXPECT_EQ(Scalar(server(), target, "select gen_id(seq_pedidos, 0) from rdb$database"), 4321) << log;
    for (const auto& [table, count] : rows) {
        const auto rescued = std::find_if(report.tables.begin(), report.tables.end(),
                                          [&](const TableRescue& t) { return t.name == table; });
        ASSERT_NE(rescued, report.tables.end()) << table << "\n" << log;
        EXPECT_EQ(rescued->carriedBy, CarriedBy::Pages) << table << "\n" << log;
        EXPECT_EQ(Scalar(server(), target, "select count(*) from " + table), count) << table << "\n" << log;
        EXPECT_EQ(NotGenuine(server(), target, table), 0) << table << ": every carried row is genuine\n" << log;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RescueFromPagesAlone,
    ::testing::Values(StructuralDamage{"header_page", fbdamage::Kind::HeaderPageGarbage, std::nullopt, false, false},
                      StructuralDamage{"zero_tip", fbdamage::Kind::TransactionInventoryZero, std::nullopt, true, false},
                      StructuralDamage{"relations", fbdamage::Kind::RelationsGarbage, fbdamage::kRelationsRelation,
                                       false, true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovanel::testing
