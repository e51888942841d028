// A backup's and a restore's progress from their verbose lines, as this server sends them: the
// tables whose rows are done of the tables known, shown from the first table's rows on and taken
// away when the reading ends.
#include <gtest/gtest.h>

#include <vector>

#include "BackupOutput.h"
#include "FakeUiPort.h"

namespace tovanel::testing {
namespace {

class RecordingPort : public FakeUiPort {
public:
    void ShowProgress(const ProgressValue& value) override { shown.push_back(value); }
    void EndProgress() override { ++ended; }
    std::vector<ProgressValue> shown;
    int ended = 0;
};

struct LinesCase {
    const char* name;
    std::uint64_t known;    // tables known before the lines
    std::uint64_t leftOut;  // tables whose rows are left out
    std::vector<std::string> lines;
    // What the port shows after the last line: nothing, or done of total.
    std::optional<std::pair<std::uint64_t, std::uint64_t>> shown;
};

const std::vector<std::string> kBackup = {
    "gbak:readied database /d/x.fdb for backup",
    "gbak:writing tables",
    "gbak:    writing table CLIENTES ",
    "gbak:    writing table PEDIDOS ",
    "gbak:    writing table PRODUTOS ",
    "gbak:    writing table FORNECEDORES ",
    "gbak:writing id generators ",
    "gbak:    writing data for table CLIENTES ",
    "gbak:2000 records written",
    "gbak:    writing data for table PEDIDOS ",
    "gbak:19952 records written",
    "gbak:    writing data for table PRODUTOS ",
};

const std::vector<std::string> kRestore = {
    "gbak:opened file /tmp/x.fbk",      "gbak:    restoring table CLIENTES",
    "gbak:    restoring table PEDIDOS", "gbak:    restoring data for table CLIENTES",
    "gbak:   2000 records restored",    "gbak:    restoring data for table PEDIDOS",
};

TEST(BackupProgress, CountsTheTablesDoneOfTheTablesKnown) {
    const std::vector<LinesCase> cases = {
        {"a backup during its third table's rows", 0, 0, kBackup, std::make_pair(2u, 4u)},
        {"a backup whose pumped table is left out", 0, 1, kBackup, std::make_pair(2u, 3u)},
        {"a backup still describing its tables", 0, 0, {kBackup.begin(), kBackup.begin() + 5}, std::nullopt},
        {"a restore told the backup's four tables", 4, 0, kRestore, std::make_pair(1u, 4u)},
        {"a restore counting its own tables", 0, 0, kRestore, std::make_pair(1u, 2u)},
        {"lines of another action", 0, 0, {"Validation started", "Summary of validation errors"}, std::nullopt},
    };
    for (const LinesCase& c : cases) {
        RecordingPort port;
        ProgressMeter meter;
        {
            BackupProgress progress(meter, "Backup", c.known);
            progress.LeaveOut(c.leftOut);
            for (const std::string& line : c.lines) progress.Add(line);
            meter.ReportTo(port);
            if (!c.shown) {
                EXPECT_TRUE(port.shown.empty()) << c.name;
                continue;
            }
            ASSERT_EQ(port.shown.size(), 1u) << c.name;
            EXPECT_EQ(port.shown.back().done, c.shown->first) << c.name;
            EXPECT_EQ(port.shown.back().total, c.shown->second) << c.name;
            EXPECT_EQ(port.shown.back().phase, "Backup") << c.name;
        }
        meter.ReportTo(port);
        EXPECT_EQ(port.ended, 1) << c.name << ": still shown after the reading ended";
    }
}

TEST(BackupProgress, TellsTheTablesItsBackupDescribedForTheRestore) {
    ProgressMeter meter;
    BackupProgress progress(meter, "Backup");
    for (const std::string& line : kBackup) progress.Add(line);
    EXPECT_EQ(progress.TablesDescribed(), 4u);
    EXPECT_EQ(progress.TablesDone(), 2u);
}

}  // namespace
}  // namespace tovanel::testing
