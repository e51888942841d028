#pragma once
// What follows one run of the server's backup and restore of the working copy: the tables it
// carried are done; a table its rows failed on joins the pump and the backup runs again; when no
// table is named, every table goes through the pump; when even the definitions do not pass, the
// schema is rebuilt from the system tables.

#include <cstddef>
#include <optional>
#include <set>
#include <string>

namespace tovanel {

enum class AfterBackup {
    Carried,        // the backup and the restore ran through
    PumpTable,      // the named table joins the pump; the backup runs again
    PumpEvery,      // no table named: every table joins the pump; the backup carries the definitions
    RebuildSchema,  // every table was pumped already and it still failed: the definitions come
                    // from the system tables
    GiveUp,         // it failed more often than there are tables
};

struct BackupVerdict {
    AfterBackup next = AfterBackup::Carried;
    std::string table;  // PumpTable: which
};

// `failing`: nothing when the run went through, else the table whose rows stopped it (empty when
// none was named). `pumped`: the tables whose rows the run left out; `tables`: how many tables the
// copy has; `attempt`: the runs before this one.
BackupVerdict AfterBackupRun(const std::optional<std::string>& failing, const std::set<std::string>& pumped,
                             std::size_t tables, std::size_t attempt);

}  // namespace tovanel
