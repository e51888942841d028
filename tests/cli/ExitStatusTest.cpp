// The exit status for what a run showed and answered, and the runs that end before the window's
// logic is created (help, version, usage errors, an unreadable password file).
#include <gtest/gtest.h>

#include <sstream>

#include "CliRun.h"
#include "TempDir.h"

namespace tovanel::cli {
namespace {

Outcome Shown(bool unanswered = false) {
    Outcome outcome;
    outcome.stoppedWithoutTerminal = unanswered;
    return outcome;
}

// The job's own outcome decides (for the status command, whether its check ended normally),
// except that a question nobody could answer always means failure. No count of error boxes
// enters: every failure the jobs show in a box is a failed outcome of their own.
TEST(ExitStatus, TheJobsOutcomeAndAQuestionNobodyCouldAnswer) {
    using enum JobOutcome;
    const struct {
        const char* what;
        JobOutcome job;
        Outcome shown;
        int status;
    } cases[] = {
        {"test connected", Succeeded, Shown(), 0},
        {"test attached, then lost", Failed, Shown(), 2},
        {"status", Succeeded, Shown(), 0},
        {"status whose tick failed", Failed, Shown(), 2},
        {"verify clean", Succeeded, Shown(), 0},
        {"verify declined", Cancelled, Shown(), 2},
        {"verify without terminal", Cancelled, Shown(true), 2},
        {"verify guard failed", Failed, Shown(), 2},
        {"verify errors, no repair", FoundProblems, Shown(), 1},
        {"verify errors, offer unanswerable", FoundProblems, Shown(true), 2},
        {"verify errors, repaired", Succeeded, Shown(), 0},
        {"verify stopped by a signal", Stopped, Shown(), 2},
        {"repair done", Succeeded, Shown(), 0},
        {"repair declined", Cancelled, Shown(), 2},
        {"repair without terminal", Cancelled, Shown(true), 2},
        {"repair failed", Failed, Shown(), 2},
        {"repair stopped by a signal", Stopped, Shown(), 2},
    };
    for (const auto& c : cases) EXPECT_EQ(ExitStatus(c.job, c.shown), c.status) << c.what;
}

// A rescue: 0 when every record the file's pages hold was saved, quarantined or counted as
// unreadable; 1 when the new database was made with fewer; 2 when it was not made.
TEST(ExitStatus, TheRescuesFollowsItsReportAgainstTheFilesPages) {
    std::ostringstream out, err;
    std::istringstream in;
    const TerminalIo io{out, err, in, false};
    RescueReport made;
    made.outcome = RescueOutcome::NewDatabaseMade;
    TableRescue table;
    table.name = "CLIENTES";
    table.rowsSaved = 2900;
    table.quarantined[Doubt{}] = 100;
    table.recordsOnPages = 3000;
    made.tables.push_back(table);
    EXPECT_EQ(RescueExitStatus(made, std::nullopt, io), 0) << "every row the pages hold is in the new database";
    made.tables[0].quarantined.clear();
    made.tables[0].unreadableRecords = 100;
    EXPECT_EQ(RescueExitStatus(made, std::nullopt, io), 1) << "unreadable rows are lost";
    made.tables[0].unreadableRecords = 0;
    made.tables[0].recordsMissing = 45;
    EXPECT_EQ(RescueExitStatus(made, std::nullopt, io), 1);
    RescueReport failed = made;
    failed.outcome = RescueOutcome::Failed;
    failed.relationsNotCarried.push_back({128, "", 3000});
    EXPECT_EQ(RescueExitStatus(failed, std::nullopt, io), 2);
    EXPECT_EQ(RescueExitStatus(std::nullopt, std::nullopt, io), 2);
}

// The diagnosis: 0 nothing wrong, 1 problems found, 2 not readable as a Firebird 3 database or
// stopped; a report that cannot be written is a failure whatever was found.
TEST(ExitStatus, TheDiagnosisFollowsItsVerdictAndItsReport) {
    std::ostringstream out, err;
    std::istringstream in;
    const TerminalIo io{out, err, in, false};
    const struct {
        InspectionVerdict verdict;
        int status;
    } cases[] = {{InspectionVerdict::Sound, 0},
                 {InspectionVerdict::ProblemsFound, 1},
                 {InspectionVerdict::Unreadable, 2},
                 {InspectionVerdict::Stopped, 2}};
    for (const auto& c : cases) {
        Inspection inspection;
        inspection.verdict = c.verdict;
        EXPECT_EQ(InspectionExitStatus(inspection, std::nullopt, io), c.status) << static_cast<int>(c.verdict);
    }
    const tovanel::testing::TempDir dir;
    Inspection sound;
    EXPECT_EQ(InspectionExitStatus(sound, (dir.Path() / "r.json").string(), io), 0);
    EXPECT_TRUE(std::filesystem::file_size(dir.Path() / "r.json") > 0);
    EXPECT_EQ(InspectionExitStatus(sound, dir.Path().string(), io), 2) << "a directory is no report file";
    EXPECT_NE(err.str().find("não foi possível gravar o relatório"), std::string::npos) << err.str();
}

class EarlyRun : public ::testing::Test {
protected:
    int Run(std::vector<std::string> args) {
        const EnvLookup noEnv = [](const std::string&) { return std::optional<std::string>(); };
        return RunCli(args, noEnv, TerminalIo{out, err, in, false}, "/");
    }
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
};

TEST_F(EarlyRun, HelpPrintsTheUsageOnStandardOutput) {
    EXPECT_EQ(Run({"--help"}), 0);
    EXPECT_EQ(out.str(), UsageText());
    EXPECT_EQ(err.str(), "");
}

TEST_F(EarlyRun, VersionPrintsTheProgramsVersion) {
    EXPECT_EQ(Run({"--version"}), 0);
    EXPECT_EQ(out.str(), std::string("tovanel-cli ") + TOVANEL_VERSION + "\n");
}

// The diagnosis runs without the window's logic: its log on standard output, its error box on
// standard error, a relative path taken from the working directory ("/" here).
TEST_F(EarlyRun, InspectRunsWithoutTheWindowAndSaysWhyAFileCannotBeRead) {
    EXPECT_EQ(Run({"inspect"}), 2);
    EXPECT_NE(err.str().find("o comando inspect precisa do caminho do banco"), std::string::npos) << err.str();
    err.str("");
    EXPECT_EQ(Run({"inspect", "nonexistent-dir/b.fdb"}), 2);
    EXPECT_NE(out.str().find("Não foi possível ler o arquivo /nonexistent-dir/b.fdb: No such file or directory"),
              std::string::npos)
        << out.str();
    EXPECT_NE(err.str().find("Erro: Não foi possível ler o arquivo /nonexistent-dir/b.fdb:\nNo such file or directory"),
              std::string::npos)
        << err.str();
}

TEST_F(EarlyRun, BadUsageSaysWhyOnStandardErrorAndExitsTwo) {
    EXPECT_EQ(Run({"fix", "/d/b.fdb"}), 2);
    EXPECT_EQ(out.str(), "");
    EXPECT_EQ(err.str(), "tovanel-cli: comando desconhecido: fix\nUse tovanel-cli --help para ver o uso.\n");
}

TEST_F(EarlyRun, UnreadablePasswordFileStopsBeforeAnythingRuns) {
    testing::TempDir dir;
    EXPECT_EQ(Run({"repair", "--yes", "--password-file", (dir.Path() / "none").string(), "/d/b.fdb"}), 2);
    EXPECT_EQ(out.str(), "");
    EXPECT_NE(err.str().find("arquivo de senha"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace tovanel::cli
