#pragma once
// The bounds of one rescue, derived from the working copy before the server is asked anything:
// each phase (the validation of the copy, the backup, the restore, the reading of each table) has a
// time it may take, and the copy a size it may reach. Past a bound the phase ends, what was saved is
// kept, and the report says which phase or table was cut short and why; so every rescue ends within
// a time the operator is told at its start, whatever the server answers.

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

namespace tovanel {

// A phase past its bound, raised between calls: the rescue's own end of a phase, never the
// server's failure.
class PhaseOverrun : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct RescueBudget {
    std::chrono::milliseconds validation{0};
    std::chrono::milliseconds backup{0};     // each run of the backup, and each of the restore
    std::chrono::milliseconds pumpTable{0};  // the reading of one table row by row
    std::uint64_t copyLimitBytes = 0;        // the server may grow the copy to twice the original's size
    std::uint64_t recordNumberLimit = 0;     // no record lies past the copy's pages

    // The whole rescue's bound: validation, each backup and restore run, each table.
    std::chrono::milliseconds Total(std::size_t tables, std::size_t backupRuns) const;
};

// From the copy's size, its page size and the record slots per data page. Measured (BENCHMARKS.md):
// the validation and the backup of a sane file go at well over 10,000 pages a second here, the pump
// at about 300 pages a second on a damaged table; each bound leaves at least ten times that, and a
// minute for the smallest file.
RescueBudget BudgetFor(std::uint64_t copyBytes, std::uint32_t pageSize, std::uint32_t slotsPerPage);

// What a phase's watch found: nothing, or why the phase must end now.
struct PhaseWatch {
    std::chrono::steady_clock::time_point deadline;
    std::string phase;  // "a validação da cópia", "a leitura da tabela X", ... for the reason's text
    std::chrono::milliseconds budget{0};
};

// The reason to end a phase, or nothing: its time spent, the copy grown past its limit, the new
// database's file system short of what it still needs.
std::optional<std::string> OverBudget(const PhaseWatch& watch, std::chrono::steady_clock::time_point now,
                                      std::uint64_t copyBytes, std::uint64_t copyLimitBytes, std::uint64_t freeBytes,
                                      std::uint64_t freeBytesNeeded);

// "O resgate termina em no máximo ..." for the log at the start.
std::string BudgetLine(const RescueBudget& budget, std::size_t tables);

}  // namespace tovanel
