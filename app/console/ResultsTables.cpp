/*
 * Turns a rescue report or verification findings into a ResultsTable of text cells, where each
 * numeric cell carries a sort key that Totals sums. Rows are built one per table, reordered so
 * rows with losses or errors come first while keeping their order, and closed by a totals row;
 * each table also gets its report's JSON and a path for it beside the database. ResultsText
 * flattens any such table into tab-separated lines.
 */
#include "ResultsTables.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

namespace tovanel {

namespace {

// Shown where a count is unknown; it has no sort key, so Totals skips it.
constexpr const char* kNoValue = "—";

// Numbers carry their value as a double sort key; Text cells carry none.
ResultsCell Count(std::uint64_t value) { return {std::to_string(value), static_cast<double>(value)}; }

ResultsCell MaybeCount(const std::optional<std::uint64_t>& value) {
    return value ? Count(*value) : ResultsCell{kNoValue, std::nullopt};
}

ResultsCell Seconds(double seconds) {
    char text[32];
    // One decimal: 12.345 seconds shows as "12.3", while the sort key keeps the full value.
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return {text, seconds};
}

ResultsCell Text(std::string text) { return {std::move(text), std::nullopt}; }

// The way a table travelled, in the log's words, short enough for a column.
std::string WayText(CarriedBy way) {
    switch (way) {
        case CarriedBy::Backup: return "cópia de segurança";
        case CarriedBy::Pump: return "leitura registro a registro";
        case CarriedBy::Pages: return "leitura das páginas";
        case CarriedBy::NotCarried: break;
    }
    return "não transportada";
}

// Indexes into a rescue row's cells; the order must match RescueColumns and the cells TableRow
// builds, and kTime is used to replace the totals' time.
enum RescueColumn : std::size_t {
    kName,
    kOnPages,
    kSaved,
    kQuarantined,
    kUnreadable,
    kLost,
    kCandidates,
    kBlobs,
    kWay,
    kTime
};

std::vector<ResultsColumn> RescueColumns() {
    return {{"Tabela", false},
            {"Nas páginas", true},
            {"Recuperados", true},
            {"Em quarentena", true},
            {"Ilegíveis", true},
            {"Perdidos", true},
            // Found by the page search and not confirmed: in the quarantine, no record of the pages.
            {"Candidatos recusados", true},
            {"Blobs perdidos", true},
            {"Caminho", false},
            {"Tempo (s)", true}};
}

// A table left out lost whatever its pages hold; one carried, what the new database lacks of it.
std::uint64_t LostRecords(const TableRescue& table) {
    // Example: 100 records on the pages and 30 kept gives 70 lost; 120 kept gives 0 rather than an
    // unsigned wrap.
    if (table.carriedBy == CarriedBy::NotCarried && table.recordsOnPages)
        return *table.recordsOnPages > table.RecordsKept() ? *table.recordsOnPages - table.RecordsKept() : 0;
    return table.RecordsLost();
}

ResultsRow TableRow(const TableRescue& table) {
    ResultsRow row;
    row.cells = {Text(table.name), MaybeCount(table.recordsOnPages), Count(table.rowsSaved),
                 Count(table.QuarantinedRows()), Count(table.unreadableRecords), Count(LostRecords(table)),
                 Count(table.CandidatesQuarantined()), Count(table.blobsLost), Text(WayText(table.carriedBy)),
                 // Only the pump and the page reader time each table; the backup carries all at once.
                 table.carriedBy == CarriedBy::Pump || table.carriedBy == CarriedBy::Pages ? Seconds(table.seconds)
                                                                                           : Text(kNoValue)};
    // Any lost, missing or unreadable record, a lost blob, a non-empty cutShort, or a table not
    // carried at all moves the row among the first.
    row.withLosses = table.RecordsLost() > 0 || table.recordsMissing > 0 || table.unreadableRecords > 0 ||
                     table.blobsLost > 0 || !table.cutShort.empty() || table.carriedBy == CarriedBy::NotCarried;
    return row;
}

ResultsRow NotCarriedRow(const RelationNotCarried& relation) {
    ResultsRow row;
    // A relation without a name is shown by its id; every record on its pages counts as lost, and
    // the other counts are zero.
    row.cells = {Text(relation.name.empty() ? "relação " + std::to_string(relation.relationId) : relation.name),
                 Count(relation.recordsOnPages),
                 Count(0),
                 Count(0),
                 Count(0),
                 Count(relation.recordsOnPages),
                 Count(0),
                 Count(0),
                 Text(WayText(CarriedBy::NotCarried)),
                 Text(kNoValue)};
    // An empty relation left behind lost nothing, so it stays among the rows without losses.
    row.withLosses = relation.recordsOnPages > 0;
    return row;
}

// The sum of each numeric column over the rows that have a value there; a dash where none has.
ResultsRow Totals(const std::vector<ResultsColumn>& columns, const std::vector<ResultsRow>& rows) {
    ResultsRow totals;
    totals.cells.push_back(Text("Total"));
    // Column 0 holds the "Total" label; text columns get an empty cell.
    for (std::size_t column = 1; column < columns.size(); ++column) {
        if (!columns[column].numeric) {
            totals.cells.push_back(Text(""));
            continue;
        }
        std::optional<std::uint64_t> sum;
        for (const ResultsRow& row : rows)
            if (const auto& key = row.cells[column].sortKey) sum = sum.value_or(0) + static_cast<std::uint64_t>(*key);
        totals.cells.push_back(MaybeCount(sum));
    }
    totals.withLosses = std::any_of(rows.begin(), rows.end(), [](const ResultsRow& row) { return row.withLosses; });
    return totals;
}

void LossesFirst(std::vector<ResultsRow>& rows) {
    // Stable, so rows keep their order within each group: the report's order for a rescue, the
    // table names' order for a verification.
    std::stable_partition(rows.begin(), rows.end(), [](const ResultsRow& row) { return row.withLosses; });
}

std::string Flattened(std::string text) {
    std::replace_if(
        text.begin(), text.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
    return text;
}

// The verification's kinds in the order of their columns, with their headers.
struct KindColumn {
    FindingKind kind;
    const char* header;
};
// A verification problem's column is its position here, and kindsMet keeps positions in a sorted
// set, so columns appear in this order.
constexpr KindColumn kKindColumns[] = {
    {ProblemKind::Table, "Resumo da tabela"},
    {ProblemKind::Record, "Registros"},
    {ProblemKind::Index, "Índices"},
    {ProblemKind::Blob, "Blobs"},
    {ProblemKind::DataPage, "Páginas de dados"},
    {ProblemKind::Page, "Outras páginas"},
    {ProblemKind::Other, "Outros"},
    {ReadCheckKind::TableCannotBeRead, "Ilegível"},
    {ReadCheckKind::ServerFault, "Falha do servidor"},
    {FileCheckKind::PageReader, "Leitor de páginas"},
    {FileCheckKind::ServerFailedOnCopy, "Falha do servidor na cópia"},
};
// Must be the position of ProblemKind::Other; the assert below stops the build if the array is
// reordered.
constexpr std::size_t kOtherColumn = 6;
static_assert(kKindColumns[kOtherColumn].kind == FindingKind(ProblemKind::Other));

}  // namespace

ResultsTable RescueResults(const RescueReport& report) {
    ResultsTable results;
    results.title = "Resultado do resgate";
    results.columns = RescueColumns();
    // Carried tables first, then the relations not carried, before the losses-first reorder.
    for (const TableRescue& table : report.tables) results.rows.push_back(TableRow(table));
    for (const RelationNotCarried& relation : report.relationsNotCarried)
        results.rows.push_back(NotCarriedRow(relation));
    LossesFirst(results.rows);
    results.totals = Totals(results.columns, results.rows);
    // The totals' time is the whole rescue's: the backup, the checks and the copy included.
    results.totals.cells[kTime] = Seconds(report.seconds);
    results.json = ReportJson(report);
    const std::string beside = report.newDatabase.empty() ? report.original : report.newDatabase;
    // The JSON goes beside the new database, or beside the original if none was made: "/d/x.fdb"
    // gives "/d/x.json".
    results.jsonPath = std::filesystem::path(beside).replace_extension(".json").string();
    return results;
}

ResultsTable VerificationResults(const VerificationFindings& findings) {
    ResultsTable results;
    results.title = "Resultado da verificação";
    // Per table (an empty name: problems no table is named in), per kind.
    std::map<std::string, std::map<std::size_t, std::uint64_t>> counts;
    std::map<std::string, bool> errors;
    std::set<std::size_t> kindsMet;
    for (const VerificationProblem& problem : findings.problems) {
        const auto* found = std::find_if(std::begin(kKindColumns), std::end(kKindColumns),
                                         [&](const KindColumn& column) { return column.kind == problem.kind; });
        // Every kind has its column; one added later without it is counted among the others.
        const auto index =
            found == std::end(kKindColumns) ? kOtherColumn : static_cast<std::size_t>(found - std::begin(kKindColumns));
        // Example: two Record problems and one Index problem in table A, plus one Blob problem
        // with no table, make kindsMet {1, 2, 3}, giving the columns Tabela, Registros, Índices,
        // Blobs and Total; row A reads 2, 1, 0, 3 and the unnamed row reads 0, 0, 1, 1.
        ++counts[problem.table][index];
        kindsMet.insert(index);
        // A single Error-severity problem marks the table's row, whatever its other problems.
        errors[problem.table] = errors[problem.table] || problem.severity == ProblemSeverity::Error;
    }
    results.columns.push_back({"Tabela", false});
    for (std::size_t index : kindsMet) results.columns.push_back({kKindColumns[index].header, true});
    results.columns.push_back({"Total", true});
    // std::map visits the tables in name order, the empty name first.
    for (const auto& [table, kinds] : counts) {
        ResultsRow row;
        row.cells.push_back(Text(table.empty() ? "(nenhuma tabela nomeada)" : table));
        std::uint64_t sum = 0;
        for (std::size_t index : kindsMet) {
            const auto it = kinds.find(index);
            const std::uint64_t count = it == kinds.end() ? 0 : it->second;
            row.cells.push_back(Count(count));
            sum += count;
        }
        row.cells.push_back(Count(sum));
        row.withLosses = errors[table];
        results.rows.push_back(std::move(row));
    }
    LossesFirst(results.rows);
    results.totals = Totals(results.columns, results.rows);
    results.json = FindingsJson(findings);
    const std::filesystem::path database(findings.database);
    // "/d/x.fdb" gives "/d/x_VERIFICACAO.json".
    results.jsonPath = (database.parent_path() / (database.stem().string() + "_VERIFICACAO.json")).string();
    return results;
}

std::string ResultsText(const ResultsTable& table) {
    std::string text;
    // Joins the flattened cells with tabs and ends the line with a newline.
    const auto line = [&text](const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) text += (i == 0 ? "" : "\t") + Flattened(cells[i]);
        text += '\n';
    };
    std::vector<std::string> headers;
    for (const ResultsColumn& column : table.columns) headers.push_back(column.header);
    line(headers);
    const auto cells = [](const ResultsRow& row) {
        std::vector<std::string> texts;
        for (const ResultsCell& cell : row.cells) texts.push_back(cell.text);
        return texts;
    };
    for (const ResultsRow& row : table.rows) line(cells(row));
    // The totals row is always the last line.
    line(cells(table.totals));
    return text;
}

}  // namespace tovanel
