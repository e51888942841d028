// The results window's tables built from a rescue's report and a verification's findings made
// here: every cell from the report's own figures, the rows with losses first, the totals, the
// JSON and where it is proposed, and the table as text.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ResultsTables.h"

namespace tovanel::testing {
namespace {

// Only the name, the route and the rows saved are set; every other field keeps its default.
TableRescue Table(std::string name, CarriedBy way, std::uint64_t saved) {
    TableRescue table;
    table.name = std::move(name);
    table.carriedBy = way;
    table.rowsSaved = saved;
    return table;
}

// Four tables, one per way, two of them with losses, in an order that puts a sound one first.
RescueReport MixedReport() {
    RescueReport report;
    report.original = "/dados/LOJA.FDB";
    report.newDatabase = "/dados/novo/LOJA_RESGATE.FDB";
    report.outcome = RescueOutcome::NewDatabaseMade;
    report.seconds = 42.5;
    report.pagesCompared = true;

    // CLIENTES loses nothing: 300 records on the pages and 300 saved.
    TableRescue clientes = Table("CLIENTES", CarriedBy::Backup, 300);
    clientes.recordsOnPages = 300;
    // PEDIDOS has 1200 records on the pages and 1180 saved, with 6 quarantined, 14 unreadable and
    // 3 blobs lost.
    TableRescue pedidos = Table("PEDIDOS", CarriedBy::Pump, 1180);
    pedidos.recordsOnPages = 1200;
    pedidos.quarantined[Doubt::TooLong] = 6;
    pedidos.quarantineTable = "PEDIDOS_QUARENTENA";
    pedidos.unreadableRecords = 14;
    pedidos.blobsLost = 3;
    pedidos.seconds = 7.25;
    // PRODUTOS saves 90 of 100 records, with 4 unreadable.
    TableRescue produtos = Table("PRODUTOS", CarriedBy::Pages, 90);
    produtos.recordsOnPages = 100;
    produtos.unreadableRecords = 4;
    produtos.seconds = 0.5;
    // NOTAS has no page count, so its cell shows "—" and adds nothing to the totals.
    TableRescue notas = Table("NOTAS", CarriedBy::Pump, 50);  // pages not compared for it
    notas.seconds = 1.0;
    report.tables = {clientes, pedidos, produtos, notas};
    // This relation has no name and is not carried. Its row is labelled "relação 140" and shows 25
    // lost.
    report.relationsNotCarried.push_back({140, "", 25});
    return report;
}

// The row is found by the text of its first cell. nullptr means there is no such row, and the
// callers' ASSERT_NE turns that into a failure.
const ResultsRow* RowNamed(const ResultsTable& results, const std::string& name) {
    for (const ResultsRow& row : results.rows)
        if (row.cells.at(0).text == name) return &row;
    return nullptr;
}

// An unknown header records a failure but returns column 0, so the test goes on reading the name
// column instead of crashing.
std::size_t Column(const ResultsTable& results, const std::string& header) {
    for (std::size_t i = 0; i < results.columns.size(); ++i)
        if (results.columns[i].header == header) return i;
    ADD_FAILURE() << "no column " << header;
    return 0;
}

std::string Cell(const ResultsTable& results, const ResultsRow& row, const std::string& header) {
    return row.cells.at(Column(results, header)).text;
}

TEST(RescueResults, EveryRowCarriesItsTablesOwnFigures) {
    const RescueReport report = MixedReport();
    const ResultsTable results = RescueResults(report);
    // There is one row per table plus one for the relation that was not carried.
    ASSERT_EQ(results.rows.size(), report.tables.size() + 1);
    for (const TableRescue& table : report.tables) {
        SCOPED_TRACE(table.name);
        const ResultsRow* row = RowNamed(results, table.name);
        ASSERT_NE(row, nullptr);
        ASSERT_EQ(row->cells.size(), results.columns.size());
        EXPECT_EQ(Cell(results, *row, "Nas páginas"),
                  table.recordsOnPages ? std::to_string(*table.recordsOnPages) : "—");
        EXPECT_EQ(Cell(results, *row, "Recuperados"), std::to_string(table.rowsSaved));
        EXPECT_EQ(Cell(results, *row, "Em quarentena"), std::to_string(table.QuarantinedRows()));
        EXPECT_EQ(Cell(results, *row, "Ilegíveis"), std::to_string(table.unreadableRecords));
        EXPECT_EQ(Cell(results, *row, "Perdidos"), std::to_string(table.RecordsLost()));
        EXPECT_EQ(Cell(results, *row, "Blobs perdidos"), std::to_string(table.blobsLost));
        // A row is marked when any loss figure is above zero. PEDIDOS with 14 unreadable is
        // marked; CLIENTES is not.
        EXPECT_EQ(row->withLosses, table.RecordsLost() > 0 || table.unreadableRecords > 0 || table.blobsLost > 0);
        // Every numeric cell sorts by the value it shows (the time by its unrounded value).
        for (std::size_t i = 0; i < results.columns.size(); ++i)
            if (results.columns[i].numeric && row->cells[i].sortKey) {
                // The 0.05 tolerance allows for the one-decimal display. For example, 7.25 shown
                // as "7.2" still matches.
                EXPECT_NEAR(*row->cells[i].sortKey, std::stod(row->cells[i].text), 0.05) << results.columns[i].header;
            }
    }
}

TEST(RescueResults, TheWayAndTheTimeFollowTheRoute) {
    const ResultsTable results = RescueResults(MixedReport());
    const struct {
        const char* table;
        const char* way;
        const char* time;
    } cases[] = {
        {"CLIENTES", "cópia de segurança", "—"},  // the backup times no table of its own
        {"PEDIDOS", "leitura registro a registro", "7.2"},
        {"PRODUTOS", "leitura das páginas", "0.5"},
        {"relação 140", "não transportada", "—"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const ResultsRow* row = RowNamed(results, c.table);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(Cell(results, *row, "Caminho"), c.way);
        EXPECT_EQ(Cell(results, *row, "Tempo (s)"), c.time);
    }
    // The first row (PEDIDOS) has no sort key in its route cell, because the route is text only.
    EXPECT_FALSE(results.rows.front().cells.at(Column(results, "Caminho")).sortKey);
}

TEST(RescueResults, RowsWithLossesComeFirstInTheReportsOrder) {
    const ResultsTable results = RescueResults(MixedReport());
    std::vector<std::string> order;
    for (const ResultsRow& row : results.rows) order.push_back(row.cells.at(0).text);
    // Rows with losses come first in report order, with the relation after the tables. Sound rows
    // follow, also in report order.
    EXPECT_EQ(order, (std::vector<std::string>{"PEDIDOS", "PRODUTOS", "relação 140", "CLIENTES", "NOTAS"}));
    const ResultsRow* notCarried = RowNamed(results, "relação 140");
    ASSERT_NE(notCarried, nullptr);
    EXPECT_TRUE(notCarried->withLosses);
    EXPECT_EQ(Cell(results, *notCarried, "Perdidos"), "25");
}

TEST(RescueResults, TotalsSumTheRowsAndTakeTheWholeRescuesTime) {
    const RescueReport report = MixedReport();
    const ResultsTable results = RescueResults(report);
    EXPECT_EQ(results.totals.cells.at(0).text, "Total");
    for (const char* header :
         {"Nas páginas", "Recuperados", "Em quarentena", "Ilegíveis", "Perdidos", "Blobs perdidos"}) {
        const std::size_t column = Column(results, header);
        std::uint64_t sum = 0;
        // A missing sort key adds 0, which is how NOTAS's absent page count is summed.
        for (const ResultsRow& row : results.rows) sum += row.cells[column].sortKey.value_or(0);
        EXPECT_EQ(results.totals.cells.at(column).text, std::to_string(sum)) << header;
    }
    // The total is 300 + 1200 + 100 from the tables plus the relation row's 25, which gives 1625.
    EXPECT_EQ(results.totals.cells.at(Column(results, "Nas páginas")).text, "1625");  // NOTAS has no count
    // The total time is the whole rescue's 42.5 seconds, not the 8.75 that the tables' own times
    // add up to.
    EXPECT_EQ(results.totals.cells.at(Column(results, "Tempo (s)")).text, "42.5");
    EXPECT_TRUE(results.totals.withLosses);
}

TEST(RescueResults, TheJsonIsTheReportsAndIsProposedBesideTheNewDatabase) {
    const RescueReport report = MixedReport();
    const ResultsTable results = RescueResults(report);
    EXPECT_EQ(results.json, ReportJson(report));
    EXPECT_EQ(nlohmann::json::parse(results.json).at("tables").size(), report.tables.size());
    // The JSON is proposed beside the new database under its stem. With no new database, it falls
    // back to the original's directory and stem.
    EXPECT_EQ(results.jsonPath, "/dados/novo/LOJA_RESGATE.json");
    RescueReport failed = report;
    failed.newDatabase.clear();
    EXPECT_EQ(RescueResults(failed).jsonPath, "/dados/LOJA.json");
}

// Severity defaults to Error, so only the CLIENTES warning passes it explicitly.
VerificationProblem Problem(FindingKind kind, std::string table, ProblemSeverity severity = ProblemSeverity::Error) {
    VerificationProblem problem;
    problem.kind = kind;
    problem.table = std::move(table);
    problem.severity = severity;
    return problem;
}

TEST(VerificationResults, ProblemsPerTableByTheKindsMet) {
    VerificationFindings findings;
    findings.database = "/dados/LOJA.FDB";
    // PEDIDOS gets two record problems and one data page problem. CLIENTES gets an index warning,
    // and a page problem has no table.
    findings.problems = {Problem(ProblemKind::Record, "PEDIDOS"), Problem(ProblemKind::Record, "PEDIDOS"),
                         Problem(ProblemKind::DataPage, "PEDIDOS"),
                         Problem(ProblemKind::Index, "CLIENTES", ProblemSeverity::Warning),
                         Problem(ProblemKind::Page, "")};
    ReadCheckResult check;
    check.Unreadable.push_back({"ITENS", "record not found"});
    // The read check adds ITENS to the "Ilegível" column.
    findings.AddReadCheck(check);

    const ResultsTable results = VerificationResults(findings);
    std::vector<std::string> headers;
    for (const ResultsColumn& column : results.columns) headers.push_back(column.header);
    EXPECT_EQ(headers, (std::vector<std::string>{"Tabela", "Registros", "Índices", "Páginas de dados", "Outras páginas",
                                                 "Ilegível", "Total"}));
    const struct {
        const char* table;
        std::vector<std::string> counts;  // after the name, in column order
        bool marked;
    } cases[] = {
        {"PEDIDOS", {"2", "0", "1", "0", "0", "3"}, true},
        {"ITENS", {"0", "0", "0", "0", "1", "1"}, true},
        {"(nenhuma tabela nomeada)", {"0", "0", "0", "1", "0", "1"}, true},
        {"CLIENTES", {"0", "1", "0", "0", "0", "1"}, false},  // a warning only
    };
    ASSERT_EQ(results.rows.size(), std::size(cases));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.table);
        const ResultsRow* row = RowNamed(results, c.table);
        ASSERT_NE(row, nullptr);
        std::vector<std::string> counts;
        for (std::size_t i = 1; i < row->cells.size(); ++i) counts.push_back(row->cells[i].text);
        EXPECT_EQ(counts, c.counts);
        EXPECT_EQ(row->withLosses, c.marked);
    }
    EXPECT_EQ(results.rows.back().cells.at(0).text, "CLIENTES") << "the unmarked row last";
    std::vector<std::string> totals;
    for (const ResultsCell& cell : results.totals.cells) totals.push_back(cell.text);
    // The totals are 2 + 1 + 1 + 1 + 1, which gives 6 in the last column.
    EXPECT_EQ(totals, (std::vector<std::string>{"Total", "2", "1", "1", "1", "1", "6"}));
    EXPECT_EQ(results.json, FindingsJson(findings));
    // The verification's JSON goes beside the database with the "_VERIFICACAO" suffix.
    EXPECT_EQ(results.jsonPath, "/dados/LOJA_VERIFICACAO.json");
}

// Splits the text into lines, then each line into tab-separated cells. A trailing empty cell is
// kept, and a line with no tab yields one cell.
std::vector<std::vector<std::string>> SplitTabs(const std::string& text) {
    std::vector<std::vector<std::string>> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::size_t from = 0;
        for (std::size_t tab; (tab = line.find('\t', from)) != std::string::npos; from = tab + 1)
            cells.push_back(line.substr(from, tab - from));
        cells.push_back(line.substr(from));
        lines.push_back(cells);
    }
    return lines;
}

TEST(ResultsText, HeaderRowsAndTotalsOneLineEachWithTheCellsShape) {
    RescueReport report = MixedReport();
    report.tables[0].name = "NOME\tCOM\nQUEBRA";  // as a damaged catalogue may give it
    const ResultsTable results = RescueResults(report);
    const auto lines = SplitTabs(ResultsText(results));
    // The header, the rows and the totals take one line each, so a newline inside a name must not
    // start a new line.
    ASSERT_EQ(lines.size(), results.rows.size() + 2);
    // Every line has as many cells as there are columns, so a tab inside a name must not add a
    // cell.
    for (const auto& line : lines) EXPECT_EQ(line.size(), results.columns.size());
    EXPECT_EQ(lines.front().at(0), "Tabela");
    EXPECT_EQ(lines.front().at(1), "Nas páginas");
    for (std::size_t i = 0; i < results.rows.size(); ++i)
        for (std::size_t c = 1; c < results.columns.size(); ++c)
            EXPECT_EQ(lines[i + 1][c], results.rows[i].cells[c].text);
    EXPECT_EQ(lines.back().at(0), "Total");
    EXPECT_EQ(lines.at(4).at(0), "NOME COM QUEBRA");
}

}  // namespace
}  // namespace tovanel::testing
