// What follows a run of the server's backup and restore: a table it failed on joins the pump and
// the backup runs again, no table named sends every table, a backup that fails with every table
// pumped leaves the definitions to the system tables, and the runs are bounded.

#include <gtest/gtest.h>

#include "RescueBackupPlan.h"

namespace tovanel {
namespace {

TEST(BackupPlan, AFailedRunSendsItsTableToThePumpAndRunsAgain) {
    struct Case {
        const char* name;
        std::optional<std::string> failing;
        std::set<std::string> pumped;
        std::size_t tables;
        std::size_t attempt;
        AfterBackup next;
        std::string table;
    } const cases[] = {
        {"ran through", std::nullopt, {}, 3, 0, AfterBackup::Carried, ""},
        {"ran through with some pumped", std::nullopt, {"B"}, 3, 1, AfterBackup::Carried, ""},
        {"failed on a table", std::string("B"), {}, 3, 0, AfterBackup::PumpTable, "B"},
        {"failed on another table the next run", std::string("C"), {"B"}, 3, 1, AfterBackup::PumpTable, "C"},
        {"failed before naming a table", std::string(), {"B"}, 3, 1, AfterBackup::PumpEvery, ""},
        {"failed again on a pumped table", std::string("B"), {"B"}, 3, 1, AfterBackup::PumpEvery, ""},
        {"failed with every table pumped", std::string(), {"A", "B", "C"}, 3, 2, AfterBackup::RebuildSchema, ""},
        {"failed with every table pumped on the first run",
         std::string("A"),
         {"A", "B"},
         2,
         0,
         AfterBackup::RebuildSchema,
         ""},
        {"failed more often than there are tables", std::string("C"), {"A"}, 3, 4, AfterBackup::GiveUp, ""},
        {"as often as there are tables is still tried", std::string("C"), {"A"}, 3, 3, AfterBackup::PumpTable, "C"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const BackupVerdict verdict = AfterBackupRun(c.failing, c.pumped, c.tables, c.attempt);
        EXPECT_EQ(verdict.next, c.next);
        EXPECT_EQ(verdict.table, c.table);
    }
}

}  // namespace
}  // namespace tovanel
