#include "RescueBackupPlan.h"

namespace tovanel {

BackupVerdict AfterBackupRun(const std::optional<std::string>& failing, const std::set<std::string>& pumped,
                             std::size_t tables, std::size_t attempt) {
    if (!failing) return {AfterBackup::Carried, {}};
    if (pumped.size() == tables) return {AfterBackup::RebuildSchema, {}};
    if (attempt > tables) return {AfterBackup::GiveUp, {}};
    // The server named no table (its lines stop before the table's), or one already pumped.
    if (failing->empty() || pumped.count(*failing) > 0) return {AfterBackup::PumpEvery, {}};
    return {AfterBackup::PumpTable, *failing};
}

}  // namespace tovanel
