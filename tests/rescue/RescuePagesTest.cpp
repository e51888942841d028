// The rescue's result against what the file's pages hold: losses per table, relations with rows
// that no table carried, and the rows the pages may hold or not left out of the judgement.
#include <gtest/gtest.h>

#include "RescuePages.h"

namespace tovanel {
namespace {

// Builds the page-side counts for one relation. With the defaults of no uncertain records and no
// encrypted pages, every primary record counts as certain.
ondisk::RelationPages Relation(std::uint64_t primary, std::uint64_t uncertain = 0, std::uint32_t encrypted = 0) {
    ondisk::RelationPages relation;
    relation.primaryRecords = primary;
    relation.uncertainRecords = uncertain;
    relation.encryptedPages = encrypted;
    return relation;
}

// Builds one table of the report. It is carried by the pump unless told otherwise, and it records
// rows saved and records that could not be read.
TableRescue Table(const std::string& name, std::uint64_t saved, std::uint64_t unreadable = 0,
                  CarriedBy way = CarriedBy::Pump) {
    TableRescue table;
    table.name = name;
    table.rowsSaved = saved;
    table.unreadableRecords = unreadable;
    table.carriedBy = way;
    return table;
}

TEST(RescuePages, CertainRowsLeaveOutVersionsOfTransactionsNotKnownCommittedAndEncryptedRelations) {
    // CertainRecords takes primary minus uncertain and stops at zero, so 5 − 9 gives 0. Any
    // encrypted page makes the whole relation count 0.
    EXPECT_EQ(CertainRecords(Relation(100)), 100u);
    EXPECT_EQ(CertainRecords(Relation(100, 7)), 93u);
    EXPECT_EQ(CertainRecords(Relation(5, 9)), 0u);
    EXPECT_EQ(CertainRecords(Relation(100, 0, 1)), 0u);
}

TEST(RescuePages, EveryRecordMetIsAccountedAndWhatTheNewDatabaseLacksIsALoss) {
    RescueReport report;
    // CLIENTES holds 2955 saved plus 45 unreadable, which is all 3000 on its pages, so nothing is
    // missing. The QUARENTENA$ table is mapped to no relation.
    report.tables = {Table("CLIENTES", 2955, 45), Table("PEDIDOS", 2000), Table("QUARENTENA$CLIENTES", 3)};
    // The one quarantined PEDIDOS row counts as found, beside the 2000 saved.
    report.tables[1].quarantined[Doubt{}] = 1;
    PagesHeld pages;
    pages.read = true;
    // Relation 129 has 2010 primary records less 4 uncertain, which gives the 2006 expected below.
    pages.relations = {{128, Relation(3000)}, {129, Relation(2010, 4)}};
    CompareWithPages(report, {{"CLIENTES", 128}, {"PEDIDOS", 129}}, pages);

    EXPECT_TRUE(report.pagesCompared);
    EXPECT_EQ(report.tables[0].recordsOnPages, 3000u);
    EXPECT_EQ(report.tables[0].recordsMissing, 0u);
    EXPECT_EQ(report.tables[1].recordsOnPages, 2006u);
    EXPECT_EQ(report.tables[1].recordsMissing, 5u);  // 2006 − 2000 saved − 1 quarantined
    EXPECT_EQ(report.tables[0].RecordsLost(), 45u) << "unreadable records are not in the new database";
    EXPECT_EQ(report.tables[1].RecordsLost(), 5u);
    EXPECT_FALSE(report.tables[2].recordsOnPages) << "a table the rescue made has no pages in the file";
    EXPECT_TRUE(report.WithLosses());
    EXPECT_TRUE(report.relationsNotCarried.empty());
    const auto lines = ReportLines(report);
    // 2001 is the 2000 rows saved plus the 1 quarantined.
    EXPECT_NE(std::find(lines.begin(), lines.end(),
                        "    FALTAM 5 registros: as páginas do arquivo guardam 2006, e o resgate encontrou só 2001."),
              lines.end());
}

// A page the pump left after failures in a row: what its lines hold beyond the failures counted is
// reported as not read there, not as missing.
TEST(RescuePages, RecordsOnAPageThePumpLeftAreNotReadThereNotMissing) {
    RescueReport report;
    report.tables = {Table("CLIENTES", 2955, 2)};
    // Each given-up page is paired with the failures counted there. Page 12 matches the sequence
    // 12 below, which holds 45 records on the file's pages.
    report.tables[0].pagesGivenUp = 1;
    report.tables[0].givenUpPages = {{12, 2}, {70, 3}};  // page 70: none on the file's pages
    PagesHeld pages;
    pages.read = true;
    ondisk::RelationPages clientes = Relation(3000);
    // Page 12 holds 45 records, less the 2 failures already counted, which leaves the 43 reported
    // as not read.
    clientes.primaryRecordsBySequence = {{0, 2955}, {12, 45}};
    pages.relations = {{128, clientes}};
    CompareWithPages(report, {{"CLIENTES", 128}}, pages);

    EXPECT_EQ(report.tables[0].recordsLeftOnPagesGivenUp, 43u);
    EXPECT_EQ(report.tables[0].recordsMissing, 0u);
    // Lost is 3000 − 2955. The 2 unreadable and the 43 not read both count, because neither
    // reached the new database.
    EXPECT_EQ(report.tables[0].RecordsLost(), 45u);
    EXPECT_TRUE(report.WithLosses()) << "accounted for, but still not in the new database";
    const auto lines = ReportLines(report);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "    registros não lidos nas páginas abandonadas: 43"),
              lines.end());
    EXPECT_NE(
        std::find(lines.begin(), lines.end(),
                  "    PERDIDOS 45 registros: as páginas do arquivo guardam 3000, e o novo banco de dados recebeu "
                  "2955 (quarentena incluída)."),
        lines.end());

    // The comparison runs again on the same report, so its result replaces the earlier one.
    report.tables[0].givenUpPages.clear();
    CompareWithPages(report, {{"CLIENTES", 128}}, pages);
    EXPECT_EQ(report.tables[0].recordsMissing, 43u) << "without the page named, the shortfall shows";
}

TEST(RescuePages, RelationsWithRowsThatNoTableCarriedAreNamedWhereANameIsKnown) {
    RescueReport report;
    report.tables = {Table("CLIENTES", 3000), Table("ESTRANHA", 0, 0, CarriedBy::NotCarried)};
    PagesHeld pages;
    pages.read = true;
    // Relation 130 has no table mapped, so it gets no name. Relation 131 has 3 primary and 3
    // uncertain records, which leaves 0 certain, so it is not listed.
    pages.relations = {{128, Relation(3000)}, {129, Relation(40)}, {130, Relation(12)}, {131, Relation(3, 3)}};
    CompareWithPages(report, {{"CLIENTES", 128}, {"ESTRANHA", 129}}, pages);

    ASSERT_EQ(report.relationsNotCarried.size(), 2u) << "relation 131 holds no row known committed";
    EXPECT_EQ(report.relationsNotCarried[0].relationId, 129);
    EXPECT_EQ(report.relationsNotCarried[0].name, "ESTRANHA");
    EXPECT_EQ(report.relationsNotCarried[1].relationId, 130);
    EXPECT_EQ(report.relationsNotCarried[1].name, "");
    EXPECT_FALSE(report.WithLosses()) << "a table not carried is a failure, not a loss";
    EXPECT_EQ(RelationsNotCarriedText(report.relationsNotCarried),
              "Não foi possível ler 2 tabelas cujas páginas guardam registros: ESTRANHA (relação 129) com 40 "
              "registros, relação 130 com 12 registros.");
}

// No row at all in the new database while the pages hold rows, of any transaction: no rescue.
TEST(RescuePages, ANewDatabaseWithNoRowAtAllIsAFailureWhereThePagesHoldRows) {
    // Each case sets the table's saved and quarantined rows, the relation's pages, and whether
    // they were read. failure says whether NothingKeptText must return a text.
    struct Case {
        const char* name;
        std::uint64_t saved;
        std::uint64_t quarantined;
        ondisk::RelationPages pages;
        bool read;
        bool failure;
    } cases[] = {
        {"nothing kept, rows on the pages", 0, 0, Relation(3000), true, true},
        {"nothing kept, rows of transactions not known committed", 0, 0, Relation(3000, 3000), true, true},
        {"only quarantined rows kept", 0, 2, Relation(3000), true, false},
        {"rows saved", 1, 0, Relation(3000), true, false},
        {"an empty database", 0, 0, Relation(0), true, false},
        {"pages not read", 0, 0, Relation(3000), false, false},
    };
    // The second case shows that uncertain rows still make an empty result a failure. The text
    // always cites primaryRecords, here 3000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RescueReport report;
        report.tables = {Table("CLIENTES", c.saved)};
        if (c.quarantined > 0) report.tables[0].quarantined[Doubt{}] = c.quarantined;
        PagesHeld pages;
        pages.read = c.read;
        pages.relations = {{128, c.pages}};
        const auto text = NothingKeptText(report, pages);
        EXPECT_EQ(text.has_value(), c.failure);
        if (text) {
            EXPECT_EQ(*text, "O resgate não salvou nenhum registro, embora as páginas do arquivo guardem " +
                                 std::to_string(c.pages.primaryRecords) + " registros de tabelas de usuário.");
        }
    }
}

// read is left unset, so the pages count as not read. The comparison must then leave the report as
// it found it.
TEST(RescuePages, PagesThatCouldNotBeReadJudgeNothing) {
    RescueReport report;
    report.tables = {Table("CLIENTES", 1)};
    PagesHeld pages;
    pages.note = "x";
    CompareWithPages(report, {{"CLIENTES", 128}}, pages);
    EXPECT_FALSE(report.pagesCompared);
    EXPECT_FALSE(report.tables[0].recordsOnPages);
    EXPECT_TRUE(report.relationsNotCarried.empty());
}

}  // namespace
}  // namespace tovanel
