// The diagnosis on files the private server made: tovanel-cli inspect as the operator runs it
// (exit status, log, JSON) on a healthy file, on each kind of damage fbdamage makes to the
// structure, on a zeroed header, a file of another version and a file that is no database.
// The JSON's counts are held against another reader of the same file (fbdamage's) and against
// the rows the server counts.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <set>

#include "CliProcess.h"
#include "InspectRun.h"
#include "FbDamage.h"
#include "Inspection.h"
#include "PrivateServer.h"

namespace {

using nlohmann::json;

class InspectOnServer : public inspecttest::InspectCliTest {
protected:
    // Pages per type code as fbdamage's own reader of the file sees them.
    static std::map<std::string, std::uint64_t> PagesByTypeOf(const std::filesystem::path& path) {
        static const char* const kCodes[] = {"undefined", "header",     "page_inventory", "transaction_inventory",
                                             "pointer",   "data",       "index_root",     "btree",
                                             "blob",      "generators", "scn_inventory"};
        std::map<std::string, std::uint64_t> counts;
        for (const fbdamage::PageInfo& page : fbdamage::DatabaseFile(path).pages()) {
            const auto type = static_cast<std::size_t>(page.type);
            ++counts[type < std::size(kCodes) ? kCodes[type] : "type_" + std::to_string(type)];
        }
        return counts;
    }

    static std::multiset<long long> UserRecords(const json& report) {
        std::multiset<long long> records;
        for (const json& table : report["tables"])
            if (!table["system"].get<bool>()) records.insert(table["records_found"].get<long long>());
        return records;
    }

    std::multiset<long long> ServerRows(const std::filesystem::path& path) {
        std::multiset<long long> rows;
        for (const auto& [table, count] : server().countRows(path)) rows.insert(count);
        return rows;
    }

    static const json& TablesOf(const json& report) { return report["tables"]; }

    static bool Names(const json& report, std::uint32_t page, const std::set<std::string>& problems) {
        for (const json& entry : report["problem_pages"])
            if (entry["page"] == page && problems.count(entry["problem"].get<std::string>())) return true;
        return false;
    }
};

TEST_F(InspectOnServer, AHealthyFileExitsZeroAndItsCountsAreTheFilesAndTheServers) {
    const auto path = server().freshPath("inspect-healthy");
    server().createHealthyDatabase(path);
    const Run run = Inspect(path);
    EXPECT_EQ(run.result.exitCode, 0) << run.result.out << run.result.err;
    EXPECT_NE(run.result.out.find("Nenhum problema foi encontrado nas páginas do arquivo."), std::string::npos)
        << run.result.out;
    EXPECT_TRUE(run.result.err.empty()) << run.result.err;
    EXPECT_EQ(run.report["outcome"], "sound");
    EXPECT_EQ(run.report["page_size"], 4096);
    EXPECT_EQ(run.report["ods"], "12.0");
    EXPECT_TRUE(run.report["problem_pages"].empty()) << run.report["problem_pages"].dump();
    const auto byType = run.report["pages_by_type"].get<std::map<std::string, std::uint64_t>>();
    EXPECT_EQ(byType, PagesByTypeOf(path));
    EXPECT_EQ(UserRecords(run.report), ServerRows(path));
    // Each table under the name the file's own catalogue gives it, with the rows the server counts.
    const auto counts = server().countRows(path);
    std::map<std::string, long long> named;
    for (const json& table : run.report["tables"])
        if (!table["system"].get<bool>())
            named[table["name"].get<std::string>()] = table["records_found"].get<long long>();
    EXPECT_EQ(named, (std::map<std::string, long long>(counts.begin(), counts.end())));
    EXPECT_NE(run.result.out.find("    Tabela CLIENTES (128): "), std::string::npos) << run.result.out;
}

// The diagnosis never loads the client library: with the library hidden (a mount namespace of
// its own binds an empty file over it) inspect still reads the file, where test cannot start.
TEST_F(InspectOnServer, ItRunsWhereTheClientLibraryCannotBeLoaded) {
    if (std::system("unshare -m true >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "this machine does not allow a private mount namespace (unshare -m)";
    const auto path = server().freshPath("inspect-no-client");
    server().createHealthyDatabase(path);
    const auto hidden = [&](const std::string& command) {
        clitest::CliLaunch launch;
        launch.wrapper = {"unshare",
                          "-m",
                          "sh",
                          "-c",
                          "mount --bind /dev/null /usr/lib/x86_64-linux-gnu/libfbclient.so.2 && exec \"$@\"",
                          "sh"};
        launch.args = {command, path.string()};
        return clitest::CliProcess(launch).finish();
    };
    const clitest::CliResult inspect = hidden("inspect");
    EXPECT_EQ(inspect.exitCode, 0) << inspect.out << inspect.err;
    EXPECT_NE(inspect.out.find("Nenhum problema foi encontrado"), std::string::npos) << inspect.out;
    // (2 in the plain build, 1 under the sanitizers' loader: a failure either way.)
    EXPECT_NE(hidden("test").exitCode, 0) << "the server's jobs do need the library";
}

// The damage fbdamage makes to a table's or the file's structure: exit 1, and the damaged page
// named with a reason that fits it (or the structure's fault, where the inventory is hit).
TEST_F(InspectOnServer, EachStructuralDamageIsFoundOnItsPage) {
    // A donor of other contents: a pointer page from a file made the same way would be the same page.
    const auto donor = server().freshPath("inspect-donor");
    fbdamage::SampleLayout other;
    other.portugueseText = true;
    server().createHealthyDatabase(donor, other);
    // One healthy file, copied for each kind of damage.
    const auto healthy = server().freshPath("inspect-undamaged");
    server().createHealthyDatabase(healthy);
    struct Case {
        fbdamage::Kind kind;
        std::set<std::string> pageProblems;  // one of them on each damaged page
        const char* structureFault;          // or the structure check's fault
    };
    using enum fbdamage::Kind;
    const Case cases[] = {
        {ZeroPage, {"ZeroedInUse"}, nullptr},
        {Count, {"LineIndexPastPage", "LinesOutsidePage", "LinesOverlap", "RecordHeaderImpossible"}, nullptr},
        {PointerGarbage, {"PointerSlotWrong", "PointerCountPastPage"}, nullptr},
        {PointerZero, {"ZeroedInUse"}, nullptr},
        {ForeignPointer, {"PointerSlotWrong"}, nullptr},
        {HeaderGarbage,
         {"UnknownType", "NumberMismatch", "LineIndexPastPage", "LinesOutsidePage", "LinesOverlap",
          "RecordHeaderImpossible"},
         nullptr},
        {LineIndex, {"LineIndexPastPage", "LinesOutsidePage", "LinesOverlap", "RecordHeaderImpossible"}, nullptr},
        {RelationsGarbage,
         {"LineIndexPastPage", "LinesOutsidePage", "LinesOverlap", "RecordHeaderImpossible"},
         nullptr},
        {TransactionInventory, {"TransactionStatePastNext"}, nullptr},
        {TransactionInventoryZero, {"ZeroedInUse"}, nullptr},
        {HeaderPageGarbage, {}, "HeaderType"},
        {PageInventory, {}, "InventoryCounter"},
        {Truncate, {}, "InventoryPastEnd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(fbdamage::kindName(c.kind)));
        const auto path = server().freshPath("inspect-damaged");
        server().copyDatabase(healthy, path);
        const auto pages = fbdamage::damage(path, {c.kind, 2, std::nullopt, 5}, donor);
        const Run run = Inspect(path);
        EXPECT_EQ(run.result.exitCode, 1) << run.result.out << run.result.err;
        EXPECT_EQ(run.report["outcome"], "problems_found");
        EXPECT_NE(run.result.out.find("Foram encontrados problemas"), std::string::npos) << run.result.out;
        if (c.structureFault) {
            EXPECT_EQ(run.report["structure_fault"]["fault"], c.structureFault) << run.report["structure_fault"];
            continue;
        }
        for (const std::uint32_t page : pages) {
            EXPECT_TRUE(Names(run.report, page, c.pageProblems)) << page << run.report["problem_pages"].dump();
            EXPECT_NE(run.result.out.find("    Página " + std::to_string(page) + ": "), std::string::npos);
        }
    }
}

// What inspect says a rescue would carry is what the rescue of the same damaged file carries:
// per table the rows read (saved, quarantined, or dropped as stale copies) and the records lost
// with their reasons, on damage over records, over a line index and over a page's header.
TEST_F(InspectOnServer, WhatARescueWouldCarryIsWhatTheRescueOfTheSameFileCarries) {
    const auto healthy = server().freshPath("inspect-carry-healthy");
    server().createHealthyDatabase(healthy);
    const auto healthyRun = Inspect(healthy);
    for (const auto& [table, rows] : server().countRows(healthy)) {
        const auto found = std::find_if(TablesOf(healthyRun.report).begin(), TablesOf(healthyRun.report).end(),
                                        [&](const json& entry) { return entry["name"] == table; });
        ASSERT_NE(found, TablesOf(healthyRun.report).end()) << table;
        EXPECT_EQ((*found)["rows_readable"], rows) << table;
        EXPECT_EQ((*found)["records_lost"], 0) << table;
    }
    using enum fbdamage::Kind;
    for (const fbdamage::Kind kind : {Records, LineIndex, HeaderGarbage}) {
        SCOPED_TRACE(std::string(fbdamage::kindName(kind)));
        const auto path = server().freshPath("inspect-carry");
        server().copyDatabase(healthy, path);
        ASSERT_FALSE(fbdamage::damage(path, {kind, 2, std::nullopt, 5}).empty());
        const Run inspected = Inspect(path);
        ASSERT_EQ(inspected.result.exitCode, 1) << inspected.result.out << inspected.result.err;

        const auto report = server().freshPath("inspect-carry-rescue", ".json");
        clitest::CliLaunch launch;
        launch.args = {"rescue",   "--yes",         "-o",         server().freshPath("inspect-carry-new").string(),
                       "--report", report.string(), path.string()};
        launch.env = {{"ISC_USER", server().user()}, {"ISC_PASSWORD", server().password()}};
        const auto rescue = clitest::CliProcess(launch).finish();
        std::ifstream in(report);
        ASSERT_TRUE(in.good()) << rescue.out << rescue.err;
        const json rescued = json::parse(in);

        std::uint64_t lostSomewhere = 0;
        for (const json& table : rescued["tables"]) {
            const std::string name = table["name"];
            const auto found = std::find_if(TablesOf(inspected.report).begin(), TablesOf(inspected.report).end(),
                                            [&](const json& entry) { return entry["name"] == name; });
            ASSERT_NE(found, TablesOf(inspected.report).end()) << name;
            const json& said = *found;
            EXPECT_EQ(said["rows_readable"].get<std::uint64_t>(),
                      table["rows_saved"].get<std::uint64_t>() + table["rows_quarantined"].get<std::uint64_t>() +
                          table["duplicate_copies_dropped"].get<std::uint64_t>())
                << name << "\n"
                << rescue.out;
            EXPECT_EQ(said["records_lost"], table["unreadable_records"]) << name << "\n" << rescue.out;
            EXPECT_EQ(said["records_lost_reasons"], table["unreadable_reasons"]) << name;
            lostSomewhere += said["records_lost"].get<std::uint64_t>();
            if (said["records_lost"] != 0) {
                EXPECT_NE(inspected.result.out.find(
                              "um resgate levaria " + std::to_string(said["rows_readable"].get<std::uint64_t>()) +
                              " linha(s); " + std::to_string(said["records_lost"].get<std::uint64_t>()) +
                              " registro(s) ilegível(is):"),
                          std::string::npos)
                    << inspected.result.out;
            }
        }
        if (kind == Records) {
            EXPECT_GT(lostSomewhere, 0u) << "garbage over records loses some";
        }
    }
}

// The operator's stop is heard between two tables' rows too: asked once before each user table
// after the pass over the pages, a stop at any of those asks ends the diagnosis as stopped.
TEST_F(InspectOnServer, TheOperatorsStopIsHeardBetweenTwoTablesRows) {
    const auto path = server().freshPath("inspect-stop-tables");
    server().createHealthyDatabase(path);
    int asks = 0;
    const tovanel::Inspection whole = tovanel::InspectFile(path.string(), [&] {
        ++asks;
        return false;
    });
    ASSERT_EQ(whole.verdict, tovanel::InspectionVerdict::Sound);
    const auto userTables = std::count_if(whole.tables.begin(), whole.tables.end(),
                                          [](const tovanel::TableInspection& table) { return !table.System(); });
    ASSERT_GE(userTables, 2);
    for (const auto& table : whole.tables) {
        if (!table.System()) {
            EXPECT_TRUE(table.carried) << table.name;
        }
    }
    const int pass = asks - static_cast<int>(userTables);
    for (int stopAt = pass + 1; stopAt <= asks; ++stopAt) {
        int asked = 0;
        const tovanel::Inspection stopped = tovanel::InspectFile(path.string(), [&] { return ++asked == stopAt; });
        EXPECT_EQ(stopped.verdict, tovanel::InspectionVerdict::Stopped) << stopAt;
        EXPECT_EQ(asked, stopAt) << "nothing read after the stop";
    }
}

TEST_F(InspectOnServer, AZeroedHeaderStillGivesThePageSizeAndEveryRow) {
    const auto path = server().freshPath("inspect-zeroed-header");
    server().createHealthyDatabase(path, fbdamage::SampleLayout{"UTF8", 8192, false});
    const auto rows = ServerRows(path);
    {
        std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
        const std::string zeros(8192, '\0');
        file.write(zeros.data(), static_cast<std::streamsize>(zeros.size()));
        ASSERT_TRUE(file.good());
    }
    const Run run = Inspect(path);
    EXPECT_EQ(run.result.exitCode, 1) << run.result.out << run.result.err;
    EXPECT_EQ(run.report["page_size"], 8192);
    EXPECT_EQ(run.report["page_size_from"], "pages");
    EXPECT_TRUE(run.report["ods"].is_null());
    EXPECT_EQ(run.report["structure_fault"]["fault"], "HeaderType");
    EXPECT_EQ(UserRecords(run.report), rows) << "the rows are still on their pages";
}

// A header InterBase 2009 and later write: ODS 13 without the Firebird flag, the minor @62 where
// ODS 10 kept it.
void MakeInterBase132(const std::filesystem::path& path) {
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    const char version[2] = {0x0d, 0x00};
    const char minor[2] = {0x02, 0x00};
    file.seekp(18);
    file.write(version, 2);
    file.seekp(62);
    file.write(minor, 2);
    ASSERT_TRUE(file.flush());
}

TEST_F(InspectOnServer, AFileOfNoVersionItReadsExitsTwoWithWhy) {
    const auto other = server().freshPath("inspect-ib132");
    server().createHealthyDatabase(other);
    MakeInterBase132(other);
    const auto text = server().freshPath("inspect-text", ".txt");
    std::ofstream(text) << std::string(20000, 'x');
    struct Case {
        std::filesystem::path path;
        const char* unreadable;
        const char* words;
    };
    const Case cases[] = {
        {other, "other_ods",
         "BD com estrutura em disco ODS 13.2 (InterBase 7 ou posterior, estrutura própria do InterBase)!"},
        {text, "not_a_database", "não é um banco de dados Firebird"},
        {server().freshPath("inspect-absent"), "file_error", "No such file or directory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        const Run run = Inspect(c.path);
        EXPECT_EQ(run.result.exitCode, 2) << run.result.out << run.result.err;
        EXPECT_EQ(run.report["unreadable"], c.unreadable);
        EXPECT_NE(run.result.err.find(c.words), std::string::npos) << run.result.err;
        EXPECT_NE(run.result.out.find(c.words), std::string::npos) << run.result.out;
        EXPECT_EQ(run.report["failure"].get<std::string>().find('\r'), std::string::npos);
        if (c.path != other) continue;
        // Its header gives the page size, though the file is not read.
        EXPECT_EQ(run.report["page_size"], 4096);
        EXPECT_EQ(run.report["page_size_from"], "header");
    }
}

}  // namespace
