// A rescue judged against what the file's own pages hold: catalogue rows gone while the tables'
// pages keep every row (no table can be defined: the rescue failed, naming the relations), and a
// pointer page that lists fewer data pages than the table has (the server reads fewer rows
// without an error: the report names the rows missing); records lost on pages read without a
// search, each named by its key.

#include "PageSurgery.h"
#include "RescueFixture.h"

namespace tovanel::testing {
namespace {

// Rows of the checkable database's tables by relation id, in the order the script creates them.
const std::map<std::uint16_t, std::uint64_t> kRowsByRelation = {{128, 3000}, {129, 300}, {130, 800}, {131, 10}};

class RescueAgainstPages : public RescueInDirectory {
protected:
    fs::path MakeCheckable(const std::string& stem) {
        const fs::path original = server().freshPath(stem);
        const auto made = testserver::runCommand({"isql-fb", "-q", "-b"}, CheckableScript(original, server()));
        EXPECT_TRUE(made.ok()) << made.output;
        return original;
    }
    RescueReport Rescue(const fs::path& original, const fs::path& target) {
        log.clear();
        // The copy's structural mends would bring back what these tests take away: they judge the
        // ledger of a rescue that could not.
        RescueRequest request = RequestFor(original, target, server());
        request.reopen = false;
        const RescueReport report = RunRescue(request, [&](const RescueProgress& p) {
            if (!p.line.empty()) log += p.line + "\n";
        });
        for (const auto& line : ReportLines(report)) log += line + "\n";
        return report;
    }
    std::string log;
};

TEST_F(RescueAgainstPages, NoTableDefinedWhileThePagesHoldRowsIsAFailureNamingEveryRelation) {
    const fs::path original = MakeCheckable("catalogo_sumido");
    ASSERT_EQ(ondisktest::HideLastCatalogueRows(original, kRowsByRelation.size()), kRowsByRelation.size());
    const std::string before = FileBytes(original);
    const fs::path target = directory / "banco_RESGATE.FDB";

    const RescueReport report = Rescue(original, target);

    EXPECT_EQ(report.outcome, RescueOutcome::Failed) << log;
    EXPECT_TRUE(report.pagesCompared);
    std::map<std::uint16_t, std::uint64_t> notCarried;
    for (const auto& relation : report.relationsNotCarried) notCarried[relation.relationId] = relation.recordsOnPages;
    EXPECT_EQ(notCarried, kRowsByRelation) << log;
    ASSERT_TRUE(report.failure);
    EXPECT_EQ(report.failure->kind, RescueFailureKind::NotCarried);
    EXPECT_NE(report.FailureText().find("relação 128 com 3000 registros"), std::string::npos) << report.FailureText();
    EXPECT_TRUE(FilesIn(directory).empty()) << "a new database with no table is no rescue: it goes";
    EXPECT_EQ(FileBytes(original), before);
}

TEST_F(RescueAgainstPages, OneTableMissingFailsButKeepsTheNewDatabaseWithTheOthers) {
    const fs::path original = MakeCheckable("catalogo_uma");
    ASSERT_EQ(ondisktest::HideLastCatalogueRows(original, 1), 1u);
    const fs::path target = directory / "banco_RESGATE.FDB";

    const RescueReport report = Rescue(original, target);

    EXPECT_EQ(report.outcome, RescueOutcome::Failed) << log;
    ASSERT_EQ(report.relationsNotCarried.size(), 1u) << log;
    const auto& missing = report.relationsNotCarried[0];
    ASSERT_TRUE(kRowsByRelation.count(missing.relationId)) << missing.relationId;
    EXPECT_EQ(missing.recordsOnPages, kRowsByRelation.at(missing.relationId));
    EXPECT_TRUE(fs::exists(target)) << "the rows of the tables it carried stay";
    EXPECT_NE(log.find("O novo banco de dados fica com as tabelas que o resgate pôde ler: " + target.string()),
              std::string::npos)
        << log;
    std::uint64_t saved = 0;
    for (const TableRescue& table : report.tables) {
        EXPECT_EQ(table.recordsMissing, 0u) << table.name;
        saved += table.rowsSaved;
    }
    EXPECT_EQ(saved + missing.recordsOnPages, 3000u + 300u + 800u + 10u) << log;
}

TEST_F(RescueAgainstPages, APointerPageListingFewerPagesLeavesTheRescueMadeWithItsLossesNamed) {
    const fs::path original = MakeCheckable("ponteiro_curto");
    ondisktest::ShortenPointerPage(original, 128, 3);  // CLIENTES: 3 of its data pages listed
    const std::string before = FileBytes(original);
    const fs::path target = directory / "banco_RESGATE.FDB";

    const RescueReport report = Rescue(original, target);

    ASSERT_EQ(report.outcome, RescueOutcome::NewDatabaseMade) << report.FailureText() << "\n" << log;
    EXPECT_TRUE(report.WithLosses());
    EXPECT_TRUE(report.relationsNotCarried.empty());
    for (const TableRescue& table : report.tables) {
        if (table.name.starts_with("QUARENTENA$")) continue;
        ASSERT_TRUE(table.recordsOnPages) << table.name;
        if (table.name == "CLIENTES") {
            EXPECT_EQ(*table.recordsOnPages, 3000u);
            EXPECT_LT(table.rowsSaved, 3000u);
            EXPECT_EQ(table.recordsMissing, 3000u - table.RecordsAccountedFor()) << log;
            EXPECT_NE(log.find("FALTAM " + std::to_string(table.recordsMissing) + " registros"), std::string::npos)
                << log;
        } else {
            EXPECT_EQ(table.recordsMissing, 0u) << table.name;
        }
    }
    EXPECT_NE(ReportJson(report).find("\"records_missing\": " +
                                      std::to_string(3000 - report.tables[0].RecordsAccountedFor())),
              std::string::npos);
    EXPECT_EQ(FileBytes(original), before);
}

// The catalogue damage as the damage tool writes it: whatever the server makes of it, a rescue
// never ends "made" while a relation with rows on the pages is missing from the new database.
TEST_F(RescueAgainstPages, GarbageOverCatalogueRowsIsNeverASuccessWithoutTheTables) {
    for (const std::uint16_t catalogue : {6, 5, 2}) {
        SCOPED_TRACE("relation " + std::to_string(catalogue));
        const fs::path original = MakeCheckable("catalogo_lixo");
        fbdamage::damage(original, {fbdamage::Kind::Records, 1, catalogue, 1});
        const std::string before = FileBytes(original);
        const fs::path target = directory / ("banco_RESGATE_" + std::to_string(catalogue) + ".FDB");

        const RescueReport report = Rescue(original, target);

        EXPECT_EQ(FileBytes(original), before);
        if (report.outcome != RescueOutcome::NewDatabaseMade) continue;
        EXPECT_TRUE(report.pagesCompared);
        std::set<std::string> carried;
        for (const TableRescue& table : report.tables)
            if (table.carriedBy != CarriedBy::NotCarried) carried.insert(table.name);
        for (const auto& [table, condition] : GenuineConditions())
            EXPECT_TRUE(carried.count(table)) << table << "\n" << log;
    }
}

// Garbage over the records of two of CLIENTES' pages, their line indexes sound (the pages are read
// without a search): each record lost there is named by the key its primary key's index holds, so
// every key of the table is either in the new database or named lost, never both.
TEST_F(RescueAgainstPages, EachRecordLostOnAPageReadWithoutASearchIsNamedByItsKey) {
    const fs::path original = MakeCheckable("registros_perdidos");
    ASSERT_FALSE(fbdamage::damage(original, {fbdamage::Kind::Records, 2, 128, 7}).empty());
    const fs::path target = directory / "registros_RESGATE.FDB";

    const RescueReport report = Rescue(original, target);

    ASSERT_EQ(report.outcome, RescueOutcome::NewDatabaseMade) << report.FailureText() << "\n" << log;
    const auto clientes = std::find_if(report.tables.begin(), report.tables.end(),
                                       [](const TableRescue& t) { return t.name == "CLIENTES"; });
    ASSERT_NE(clientes, report.tables.end()) << log;
    ASSERT_GT(clientes->RecordsLost(), 0u) << log;
    EXPECT_EQ(clientes->lostKeys.size(), clientes->RecordsLost()) << log;
    std::set<long long> named;
    for (const std::string& key : clientes->lostKeys) {
        ASSERT_TRUE(key.starts_with("ID = ")) << key;
        named.insert(std::stoll(key.substr(5)));
        EXPECT_NE(log.find("registro perdido: " + key), std::string::npos) << key;
    }
    EXPECT_EQ(named.size(), clientes->lostKeys.size()) << "each lost record named once";
    for (const long long id : named) {
        EXPECT_GE(id, 1);
        EXPECT_LE(id, 3000);
        EXPECT_EQ(Scalar(server(), target, "select count(*) from CLIENTES where ID = " + std::to_string(id)), 0)
            << "ID " << id << " is named lost and saved";
    }
    EXPECT_EQ(Scalar(server(), target, "select count(*) from CLIENTES") + static_cast<long long>(named.size()), 3000);
}

}  // namespace
}  // namespace tovanel::testing
