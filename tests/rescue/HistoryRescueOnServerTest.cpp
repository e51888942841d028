// Rescues of a database with a history (tests/support/HistoryDatabase.h): its data pages hold old
// record bytes in their free space, and a damaged page's search finds them. Each table of the new
// database is compared, as a multiset of whole rows, with what the server returns from the
// undamaged original: no row the original does not hold (a deleted row, an older version), and
// every row of the original saved or counted lost, with the rescue then ending with losses.

#include <nlohmann/json.hpp>

#include "CliProcess.h"
#include "HistoryDatabase.h"
#include "RescueFixture.h"

namespace tovanel::testing {
namespace {

using historytest::HistoryDatabase;
using historytest::HistoryTable;
using historytest::MultisetDifference;
using historytest::PageHarm;
using historytest::RowMultiset;

// The damaged copy, what the rescue said of it, and the new database it made.
struct HistoryRun {
    fs::path damaged;
    fs::path target;
    std::map<std::uint16_t, std::vector<std::uint32_t>> harmedPages;  // by relation
    RescueReport report;
    std::string log;
};

// Pages to harm in each table: those whose free space holds the most stale records (the issue's
// three with garbage over the line index, two otherwise), and for the rows wider than a page one
// page holding their fragments.
std::map<std::uint16_t, std::vector<std::uint32_t>> PagesToHarm(const HistoryDatabase& history, PageHarm harm) {
    std::map<std::uint16_t, std::vector<std::uint32_t>> chosen;
    const std::size_t perTable = harm == PageHarm::LineIndexGarbage ? 3 : 2;
    for (const auto& [name, relation] : history.relations) {
        const auto stale = history.stalePages.find(relation);
        if (stale == history.stalePages.end()) continue;
        std::vector<std::pair<std::uint64_t, std::uint32_t>> byCount;
        for (const auto& [page, records] : stale->second) byCount.emplace_back(records, page);
        std::sort(byCount.rbegin(), byCount.rend());
        for (std::size_t i = 0; i < byCount.size() && i < perTable; ++i) chosen[relation].push_back(byCount[i].second);
        // Where the search finds too few (the heads of wide rows are found only with their
        // fragments), the pages holding the most lines.
        std::vector<std::pair<std::uint16_t, std::uint32_t>> byLines;
        for (const auto& [page, lines] : history.dataPages.at(relation)) byLines.emplace_back(lines, page);
        std::sort(byLines.rbegin(), byLines.rend());
        for (std::size_t i = 0; i < byLines.size() && chosen[relation].size() < perTable; ++i)
            if (std::find(chosen[relation].begin(), chosen[relation].end(), byLines[i].second) ==
                chosen[relation].end())
                chosen[relation].push_back(byLines[i].second);
        const auto fragments = history.fragmentPages.find(relation);
        if (fragments != history.fragmentPages.end() && !fragments->second.empty()) {
            const std::uint32_t page = fragments->second[fragments->second.size() / 2];
            if (std::find(chosen[relation].begin(), chosen[relation].end(), page) == chosen[relation].end())
                chosen[relation].push_back(page);
        }
    }
    return chosen;
}

const TableRescue* RescuedTable(const RescueReport& report, const std::string& name) {
    const auto found = std::find_if(report.tables.begin(), report.tables.end(),
                                    [&](const TableRescue& table) { return table.name == name; });
    return found == report.tables.end() ? nullptr : &*found;
}

// The rows a rescue may keep that differ from the original's: its blobs lost (NULL where the
// original had bytes), the rest equal. Takes them out of `difference`; returns how many.
std::uint64_t TakeRowsWithBlobsLost(MultisetDifference& difference, const HistoryTable& table) {
    std::uint64_t taken = 0;
    if (table.name != "DOCUMENTOS") return taken;
    for (auto extra = difference.extra.begin(); extra != difference.extra.end();) {
        const std::string id = historytest::ColumnOf(extra->first, "ID");
        auto original = std::find_if(difference.missing.begin(), difference.missing.end(), [&](const auto& missing) {
            return historytest::ColumnOf(missing.first, "ID") == id;
        });
        bool blobsLost = original != difference.missing.end();
        for (const char* column : {"VERSAO", "TEXTO", "DADOS"}) {
            if (!blobsLost) break;
            const std::string kept = historytest::ColumnOf(extra->first, column);
            blobsLost = kept == historytest::ColumnOf(original->first, column) || kept == "<null>";
        }
        if (!blobsLost || extra->second != 1) {
            ++extra;
            continue;
        }
        ++taken;
        if (--original->second == 0) difference.missing.erase(original);
        extra = difference.extra.erase(extra);
    }
    return taken;
}

class HistoryRescue : public RescueInDirectory {
protected:
    static void TearDownTestSuite() {
        runs_.clear();
        history_.reset();
    }

    void SetUp() override {
        RescueInDirectory::SetUp();
        if (HasFatalFailure()) return;
        if (!history_ && madeFailure_.empty()) {
            try {
                history_ = historytest::MakeHistoryDatabase(server());
            } catch (const std::exception& e) {
                madeFailure_ = e.what();
            }
        }
        ASSERT_TRUE(madeFailure_.empty()) << madeFailure_;
    }

    const HistoryDatabase& History() const { return *history_; }

    // A copy of the history database harmed on its chosen pages, rescued once for every test.
    const HistoryRun& RescueAfter(PageHarm harm) {
        auto& run = runs_[harm];
        if (run) return *run;
        run = std::make_unique<HistoryRun>();
        const std::string name = historytest::PageHarmName(harm);
        const fs::path place = History().directory / name;
        fs::create_directory(place);
        server().handToServer(place);
        fs::permissions(place, fs::perms::owner_all | fs::perms::group_all);
        run->damaged = place / "historia.fdb";
        server().copyDatabase(History().path, run->damaged);
        run->harmedPages = PagesToHarm(History(), harm);
        for (const auto& [relation, pages] : run->harmedPages)
            for (const std::uint32_t page : pages) historytest::HarmPage(run->damaged, page, harm, relation);
        run->target = place / "historia_RESGATE.FDB";
        auto [report, log] = RescueLogged(RequestFor(run->damaged, run->target, server()));
        run->report = std::move(report);
        run->log = std::move(log);
        return *run;
    }

    // The new database's table against the original's, as the issue demands it: no row the original
    // does not hold, every original row saved or counted lost, the ledger adding up.
    void ExpectTableAsTheOriginal(const HistoryRun& run, const HistoryTable& table) {
        SCOPED_TRACE(table.name + " (" + table.history + ")");
        const TableRescue* rescued = RescuedTable(run.report, table.name);
        ASSERT_NE(rescued, nullptr) << run.log;
        const auto saved = historytest::ServerRows(server(), run.target, table);
        // A row named lost by its key is not also in the new table.
        std::set<std::string> savedIds;
        for (const auto& [row, count] : saved) savedIds.insert(historytest::ColumnOf(row, "ID"));
        for (const std::string& key : rescued->lostKeys)
            if (key.starts_with("ID = ")) {
                EXPECT_EQ(savedIds.count(key.substr(5)), 0u) << key << " is named lost and saved\n" << run.log;
            }
        auto difference = historytest::Compare(History().rows.at(table.name), saved);
        const std::uint64_t blobsLost = TakeRowsWithBlobsLost(difference, table);
        EXPECT_EQ(difference.ExtraCount(), 0u)
            << "every row of the new table is one the server returns from the undamaged original\n"
            << difference.Describe() << run.log;
        EXPECT_LE(blobsLost, rescued->blobsLost) << run.log;
        EXPECT_LE(difference.MissingCount(), rescued->RecordsLost())
            << "every row of the original is saved or counted lost\n"
            << difference.Describe() << run.log;
        if (difference.MissingCount() > 0) {
            EXPECT_TRUE(run.report.WithLosses()) << run.log;
        }
        ASSERT_TRUE(rescued->recordsOnPages) << run.log;
        EXPECT_EQ(rescued->RecordsKept() + rescued->RecordsLost(), *rescued->recordsOnPages)
            << "records on pages = saved + quarantined + lost\n"
            << run.log;
    }

    static std::unique_ptr<HistoryDatabase> history_;
    static std::string madeFailure_;
    static std::map<PageHarm, std::unique_ptr<HistoryRun>> runs_;
};

std::unique_ptr<HistoryDatabase> HistoryRescue::history_;
std::string HistoryRescue::madeFailure_;
std::map<PageHarm, std::unique_ptr<HistoryRun>> HistoryRescue::runs_;

// The fixture makes what it claims: each table's pages hold records outside every line entry that
// the page search finds on a healthy page, and the server returns the rows the history left.
TEST_F(HistoryRescue, TheHistoryLeavesRecordsInTheFreeSpaceOfEveryTablesPages) {
    for (const auto& table : historytest::HistoryTables()) {
        if (table.name == "LARGAS") continue;  // no copy of its rows found there (wide heads need their fragments)
        const std::uint16_t relation = History().relations.at(table.name);
        EXPECT_FALSE(History().stalePages.at(relation).empty()) << table.name << ": " << table.history;
    }
    const struct {
        const char* table;
        std::uint64_t rows;
    } counts[] = {{"ATUALIZADAS", 300}, {"APAGADAS", 465}, {"LARGAS", 50},
                  {"RECARGA", 408},     {"NOVA", 225},     {"DOCUMENTOS", 60}};
    for (const auto& expected : counts) {
        std::uint64_t rows = 0;
        for (const auto& [row, times] : History().rows.at(expected.table)) rows += times;
        EXPECT_EQ(rows, expected.rows) << expected.table;
    }
    EXPECT_FALSE(History().fragmentPages.at(History().relations.at("LARGAS")).empty());
    // Work nobody read since the last sweep is still on the pages: deleted rows' stubs, back
    // versions of updated rows, some of them kept as differences.
    const auto versionsOf = [&](const char* table) {
        const auto found = History().versions.find(History().relations.at(table));
        return found == History().versions.end() ? HistoryDatabase::Versions{} : found->second;
    };
    EXPECT_GT(versionsOf("APAGADAS").deletedStubs, 0u);
    EXPECT_GT(versionsOf("ATUALIZADAS").backVersions, 0u);
    EXPECT_GT(versionsOf("ATUALIZADAS").deltas, 0u);
    EXPECT_GT(versionsOf("LARGAS").backVersions, 0u);
    EXPECT_GT(versionsOf("NOVA").backVersions, 0u);
}

constexpr PageHarm kHarms[] = {PageHarm::LineIndexGarbage, PageHarm::HeaderGarbage, PageHarm::Zeroed,
                               PageHarm::SecondHalfZeroed};

// The first symptom: rows deleted (collected, or not yet) and rows of a load the table was
// emptied of, whose old records lie in a damaged page's free space, come back as rows.
TEST_F(HistoryRescue, DeletedRowsFoundInAPagesFreeSpaceNeverComeBack) {
    for (const PageHarm harm : kHarms) {
        SCOPED_TRACE(historytest::PageHarmName(harm));
        const HistoryRun& run = RescueAfter(harm);
        ASSERT_EQ(run.report.outcome, RescueOutcome::NewDatabaseMade) << run.report.FailureText() << "\n" << run.log;
        std::string deleted;
        for (const auto& [row, times] :
             historytest::ServerRows(server(), run.target, historytest::HistoryTableNamed("APAGADAS"))) {
            const long id = std::stol(historytest::ColumnOf(row, "ID"));
            if ((id < 1000 && id % 3 == 0) || id % 7 == 1 || id % 11 == 2) deleted += std::to_string(id) + " ";
        }
        EXPECT_EQ(deleted, "") << "APAGADAS: rows deleted before the damage\n" << run.log;
        std::string emptied;
        for (const auto& [row, times] :
             historytest::ServerRows(server(), run.target, historytest::HistoryTableNamed("RECARGA"))) {
            const long id = std::stol(historytest::ColumnOf(row, "ID"));
            if (historytest::ColumnOf(row, "VALOR") == std::to_string(id)) emptied += std::to_string(id) + " ";
        }
        EXPECT_EQ(emptied, "") << "RECARGA: rows of the load the table was emptied of\n" << run.log;
    }
}

// The second: a stale copy of an updated row saved in the current version's place (that version
// sent to the quarantine as a duplicate key). Every row saved holds its key's current values.
TEST_F(HistoryRescue, NoSavedRowHoldsAnotherVersionsValues) {
    for (const PageHarm harm : kHarms) {
        SCOPED_TRACE(historytest::PageHarmName(harm));
        const HistoryRun& run = RescueAfter(harm);
        ASSERT_EQ(run.report.outcome, RescueOutcome::NewDatabaseMade) << run.report.FailureText() << "\n" << run.log;
        for (const auto& table : historytest::HistoryTables()) {
            std::map<std::string, std::string> current;
            for (const auto& [row, times] : History().rows.at(table.name))
                current[historytest::ColumnOf(row, "ID")] = row;
            std::uint64_t otherValues = 0;
            std::string first;
            for (const auto& [row, times] : historytest::ServerRows(server(), run.target, table)) {
                const auto original = current.find(historytest::ColumnOf(row, "ID"));
                if (original == current.end() || original->second == row) continue;
                if (table.name == "DOCUMENTOS" &&
                    historytest::ColumnOf(row, "VERSAO") == historytest::ColumnOf(original->second, "VERSAO") &&
                    (historytest::ColumnOf(row, "TEXTO") == "<null>" ||
                     historytest::ColumnOf(row, "DADOS") == "<null>"))
                    continue;  // a blob lost, counted as such
                otherValues += times;
                if (first.empty()) first = historytest::Compare({{original->second, 1}}, {{row, 1}}).Describe();
            }
            EXPECT_EQ(otherValues, 0u) << table.name << ": rows saved with values their key does not hold\n"
                                       << first << run.log;
        }
    }
}

// The third: rows wider than a page whose fragment chain passed through a damaged page were counted
// unreadable, while rows the search found offset them in the ledger ("records_lost" 0). A row of
// the original missing from its table is counted lost, in LARGAS and in every other table, and
// what was kept never exceeds what the pages hold.
TEST_F(HistoryRescue, RowsLostAreCountedAndNeverOffsetByRowsTheSearchFound) {
    for (const PageHarm harm : kHarms) {
        SCOPED_TRACE(historytest::PageHarmName(harm));
        const HistoryRun& run = RescueAfter(harm);
        ASSERT_EQ(run.report.outcome, RescueOutcome::NewDatabaseMade) << run.report.FailureText() << "\n" << run.log;
        for (const auto& table : historytest::HistoryTables()) {
            const TableRescue* rescued = RescuedTable(run.report, table.name);
            ASSERT_NE(rescued, nullptr) << run.log;
            auto difference = historytest::Compare(History().rows.at(table.name),
                                                   historytest::ServerRows(server(), run.target, table));
            TakeRowsWithBlobsLost(difference, table);
            EXPECT_LE(difference.MissingCount(), rescued->RecordsLost())
                << table.name << ": rows of the original neither in the new table nor counted lost\n"
                << difference.Describe() << run.log;
            ASSERT_TRUE(rescued->recordsOnPages) << run.log;
            EXPECT_LE(rescued->RecordsKept(), *rescued->recordsOnPages)
                << table.name << ": more rows kept than the pages hold, offsetting rows lost\n"
                << run.log;
        }
    }
}

// Every table of every harmed copy, by content.
class HistoryRescueByHarm : public HistoryRescue, public ::testing::WithParamInterface<PageHarm> {};

TEST_P(HistoryRescueByHarm, EveryTableHoldsOnlyTheOriginalsRowsAndCountsTheRestLost) {
    const HistoryRun& run = RescueAfter(GetParam());
    ASSERT_EQ(run.report.outcome, RescueOutcome::NewDatabaseMade) << run.report.FailureText() << "\n" << run.log;
    for (const auto& table : historytest::HistoryTables()) ExpectTableAsTheOriginal(run, table);
}

INSTANTIATE_TEST_SUITE_P(Harms, HistoryRescueByHarm,
                         ::testing::Values(PageHarm::LineIndexGarbage, PageHarm::HeaderGarbage, PageHarm::Zeroed,
                                           PageHarm::SecondHalfZeroed),
                         [](const auto& info) { return std::string(historytest::PageHarmName(info.param)); });

// The terminal's rescue of a harmed copy: the operator learns of every row not carried from the
// exit status and the last line, and the JSON report says so.
TEST_F(HistoryRescue, TheCliEndsWithLossesWheneverAnOriginalRowIsNotInTheNewTable) {
    const fs::path damaged = directory / "historia.fdb";
    server().copyDatabase(History().path, damaged);
    for (const auto& [relation, pages] : PagesToHarm(History(), PageHarm::LineIndexGarbage))
        for (const std::uint32_t page : pages)
            historytest::HarmPage(damaged, page, PageHarm::LineIndexGarbage, relation);
    const fs::path target = directory / "historia_RESGATE.FDB";
    const fs::path json = directory / "relatorio.json";
    clitest::CliLaunch launch;
    launch.args = {"rescue", "--yes", "-o", target.string(), "--report", json.string(), damaged.string()};
    launch.env = {{"ISC_USER", server().user()}, {"ISC_PASSWORD", server().password()}};
    clitest::CliProcess cli(launch);
    const clitest::CliResult result = cli.finish();
    ASSERT_TRUE(fs::exists(target)) << result.out << result.err;

    std::uint64_t missing = 0;
    std::uint64_t extra = 0;
    for (const auto& table : historytest::HistoryTables()) {
        auto difference =
            historytest::Compare(History().rows.at(table.name), historytest::ServerRows(server(), target, table));
        TakeRowsWithBlobsLost(difference, table);
        missing += difference.MissingCount();
        extra += difference.ExtraCount();
        EXPECT_EQ(difference.ExtraCount(), 0u) << table.name << "\n" << difference.Describe() << result.out;
    }
    const auto report = nlohmann::json::parse(FileBytes(json));
    if (missing > 0) {
        EXPECT_EQ(result.exitCode, 1) << missing << " rows missing\n" << result.out << result.err;
        EXPECT_NE(result.out.find("Resgate concluído com perdas"), std::string::npos) << result.out;
        EXPECT_TRUE(report.at("with_losses").get<bool>());
    } else {
        EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
        EXPECT_FALSE(report.at("with_losses").get<bool>());
    }
}

}  // namespace
}  // namespace tovanel::testing
