// The whole rescue of copies whose pages of one table are damaged (garbage over records, record
// counts raised, a zeroed page; CLIENTES, and DOCS whose text blobs lie on blob pages): the table
// is read from the working copy's own pages, never through the server, so no consistency check
// enters the server's log; every row whose page the damage left alone is carried, a blob whose
// header the damage hit is counted lost, every carried row is genuine, and the original stays
// byte for byte as it was.

#include <fstream>

#include "Inspection.h"
#include "PageFile.h"
#include "PageMap.h"
#include "PageSurgery.h"
#include "RescueFixture.h"

namespace tovanel::testing {
namespace {

struct PageDamage {
    const char* name;
    fbdamage::Kind kind;
    unsigned pages;
    bool rowsOnDamagedPagesIntact;  // the damage leaves every record's bytes as they were
    const char* table = "CLIENTES";
    std::uint16_t relation = 128;
    std::uint64_t rows = 3000;
    const char* blobColumn = nullptr;  // never NULL in the original
};

// Rows on each of CLIENTES' data pages, by page number, as the healthy file holds them.
std::map<std::uint32_t, std::uint64_t> RowsByPage(const fs::path& path, std::uint16_t table) {
    auto opened = ondisk::PageFile::Open(path);
    const auto& file = std::get<ondisk::PageFile>(opened);
    const auto map = ondisk::ReadPageMap(file, 4096);
    std::map<std::uint32_t, std::uint64_t> rows;
    if (!map) return rows;
    const auto& relation = map->relations.at(table);
    for (const std::uint32_t page : relation.dataPages) {
        const auto held = relation.primaryRecordsBySequence.find(map->pages.at(page).sequence);
        if (held != relation.primaryRecordsBySequence.end()) rows[page] = held->second;
    }
    return rows;
}

class RescueFromPages : public RescueInDirectory, public ::testing::WithParamInterface<PageDamage> {};

TEST_P(RescueFromPages, CarriesEveryIntactRowFromThePagesWithNoConsistencyCheck) {
    const fs::path original = server().freshPath("paginas");
    const auto made = testserver::runCommand({"isql-fb", "-q", "-b"}, CheckableScript(original, server()));
    ASSERT_TRUE(made.ok()) << made.output;
    const PageDamage& damage = GetParam();
    const auto rowsByPage = RowsByPage(original, damage.relation);
    const auto damaged = fbdamage::damage(original, {damage.kind, damage.pages, damage.relation, 17});
    ASSERT_FALSE(damaged.empty());
    std::uint64_t rowsOnDamagedPages = 0;
    for (const std::uint32_t page : damaged) rowsOnDamagedPages += rowsByPage.count(page) ? rowsByPage.at(page) : 0;
    const std::uint64_t intact = damage.rowsOnDamagedPagesIntact ? damage.rows : damage.rows - rowsOnDamagedPages;
    ASSERT_GT(intact, damage.rows / 2) << "the damage left most of the table";
    const std::string before = FileBytes(original);
    const std::uint64_t checksBefore = ConsistencyChecksLogged(server(), {original, directory});

    const fs::path target = directory / "banco_RESGATE.FDB";
    const auto [report, log] = RescueLogged(RequestFor(original, target, server()));

    EXPECT_EQ(ConsistencyChecksLogged(server(), {original, directory}), checksBefore) << log;
    EXPECT_EQ(report.serverConsistencyChecks, 0u) << log;
    EXPECT_EQ(FileBytes(original), before) << "the original is byte for byte as it was";
    ASSERT_EQ(report.outcome, RescueOutcome::NewDatabaseMade) << report.FailureText() << "\n" << log;
    const auto rescued = std::find_if(report.tables.begin(), report.tables.end(),
                                      [&](const TableRescue& table) { return table.name == damage.table; });
    ASSERT_NE(rescued, report.tables.end()) << log;
    EXPECT_EQ(rescued->carriedBy, CarriedBy::Pages) << log;
    EXPECT_GE(rescued->rowsSaved, intact) << log;
    // A blob whose header the damage hit is lost and counted; its row is kept with NULL there.
    const std::string nullBlobs = damage.blobColumn ? std::string("select count(*) from ") + damage.table + " where " +
                                                          damage.blobColumn + " is null"
                                                    : std::string();
    EXPECT_EQ(rescued->blobsLost,
              nullBlobs.empty() ? 0u : static_cast<std::uint64_t>(Scalar(server(), target, nullBlobs)))
        << log;
    EXPECT_EQ(static_cast<std::uint64_t>(Scalar(server(), target, std::string("select count(*) from ") + damage.table)),
              rescued->rowsSaved);
    for (const auto& [table, condition] : GenuineConditions())
        EXPECT_EQ(NotGenuine(server(), target, table), 0) << table << ": every carried row is genuine\n" << log;
    // What the pages held and the rescue did not keep is in the ledger, with its pages.
    ASSERT_TRUE(rescued->recordsOnPages) << log;
    EXPECT_GE(rescued->RecordsKept() + rescued->unreadableRecords, intact) << log;
    if (rescued->unreadableRecords > 0) {
        EXPECT_FALSE(rescued->unreadableByPage.empty()) << log;
        for (const auto& [page, records] : rescued->unreadableByPage)
            EXPECT_NE(std::find(damaged.begin(), damaged.end(), page), damaged.end())
                << "page " << page << " was not damaged\n"
                << log;
    }
}

// CONFIG's only data page zeroed: the page map finds no page of it, so its pages cannot carry it;
// the server's pump reads it instead, and the report says why.
TEST_F(RescueInDirectory, ATableWhosePagesAreNotFoundIsPumpedAndTheReportSaysWhy) {
    const fs::path original = server().freshPath("sem_paginas");
    const auto made = testserver::runCommand({"isql-fb", "-q", "-b"}, CheckableScript(original, server()));
    ASSERT_TRUE(made.ok()) << made.output;
    ASSERT_EQ(fbdamage::damage(original, {fbdamage::Kind::ZeroPage, 1, 131, 5}).size(), 1u);
    const std::string before = FileBytes(original);

    const fs::path target = directory / "banco_RESGATE.FDB";
    const RescueReport report = RunRescue(RequestFor(original, target, server()), {});
    std::string log;
    for (const auto& line : ReportLines(report)) log += line + "\n";

    EXPECT_EQ(FileBytes(original), before);
    const auto config = std::find_if(report.tables.begin(), report.tables.end(),
                                     [](const TableRescue& table) { return table.name == "CONFIG"; });
    ASSERT_NE(config, report.tables.end()) << log;
    EXPECT_EQ(config->carriedBy, CarriedBy::Pump) << log;
    EXPECT_NE(config->pagesRefused.find("não foram encontradas"), std::string::npos) << log;
    EXPECT_NE(log.find("    as páginas não puderam ser lidas (as páginas de dados da tabela não foram encontradas): a "
                       "tabela foi lida pelo servidor"),
              std::string::npos)
        << log;
    EXPECT_EQ(NotGenuine(server(), target, "CONFIG"), 0) << log;
}

// Rows wider than a page whose heads lie on pages with their line index garbled: the rescue
// carries each whole from the head the page search finds and its fragments on healthy pages,
// every value as the server returned it before the damage; the diagnosis counts them readable.
TEST_F(RescueInDirectory, RowsWiderThanAPageWhoseHeadsLostTheirLineAreCarriedWhole) {
    const fs::path original = server().freshPath("largas");
    const std::string script =
        CreateDatabaseStatement(original, server(), "page_size 4096") +
        "create table LARGAS (id integer not null primary key, s varchar(6000));\ncommit;\n"
        "set term ^;\nexecute block as declare i integer = 0; begin while (i < 60) do begin "
        "insert into LARGAS values (:i, rpad('', 4500 + :i * 11, :i || 'mnbvcxz' || (:i * 7919) || 'lkjh')); "
        "i = i + 1; end end^\nset term ;^\ncommit;\n";
    const auto made = testserver::runCommand({"isql-fb", "-q", "-b"}, script);
    ASSERT_TRUE(made.ok()) << made.output;
    std::map<std::string, std::string> expected;
    for (const auto& row : server().selectRows(original, "select id, s from LARGAS;"))
        expected[row.at("ID")] = row.at("S");
    ASSERT_EQ(expected.size(), 60u);
    const auto relation =
        Scalar(server(), original, "select rdb$relation_id from rdb$relations where rdb$relation_name = 'LARGAS'");
    const auto garbled = ondisktest::GarbleLinesOverBigRecordHeads(original, static_cast<std::uint16_t>(relation), 2);
    ASSERT_EQ(garbled.pages.size(), 2u);
    ASSERT_GT(garbled.heads, 1u);
    // The diagnosis reads the table as the rescue does: every row readable.
    const Inspection inspection = InspectFile(original.string());
    const auto inspected = std::find_if(inspection.tables.begin(), inspection.tables.end(),
                                        [&](const TableInspection& table) { return table.relationId == relation; });
    ASSERT_NE(inspected, inspection.tables.end());
    ASSERT_TRUE(inspected->carried);
    EXPECT_EQ(inspected->carried->rowsReadable, expected.size());

    const fs::path target = directory / "banco_RESGATE.FDB";
    const auto [report, log] = RescueLogged(RequestFor(original, target, server()));
    ASSERT_EQ(report.outcome, RescueOutcome::NewDatabaseMade) << report.FailureText() << "\n" << log;
    const auto rescued = std::find_if(report.tables.begin(), report.tables.end(),
                                      [](const TableRescue& table) { return table.name == "LARGAS"; });
    ASSERT_NE(rescued, report.tables.end()) << log;
    EXPECT_EQ(rescued->carriedBy, CarriedBy::Pages) << log;
    EXPECT_EQ(rescued->rowsSaved, expected.size()) << log;
    std::map<std::string, std::string> carried;
    for (const auto& row : server().selectRows(target, "select id, s from LARGAS;"))
        carried[row.at("ID")] = row.at("S");
    EXPECT_TRUE(carried == expected) << carried.size() << " rows carried\n" << log;
}

INSTANTIATE_TEST_SUITE_P(Kinds, RescueFromPages,
                         ::testing::Values(PageDamage{"records", fbdamage::Kind::Records, 2, false},
                                           PageDamage{"count", fbdamage::Kind::Count, 2, true},
                                           PageDamage{"zero_page", fbdamage::Kind::ZeroPage, 1, false},
                                           PageDamage{"docs_records", fbdamage::Kind::Records, 1, false, "DOCS", 129,
                                                      300, "texto"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovanel::testing
