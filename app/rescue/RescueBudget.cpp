/*
 * Derives the rescue's bounds from the copy's page count, turns them into the log line given at
 * the start, and checks a running phase against its deadline, the copy's growth and the free space
 * still needed; BudgetFor must run first, since OverBudget and BudgetLine only read what it
 * produced.
 */
#include "RescueBudget.h"

#include <algorithm>

namespace tovanel {
namespace {

constexpr std::chrono::seconds kLeast{60};
// Pages a second that each bound allows at least: a tenth of what was measured.
constexpr std::uint64_t kServerPagesPerSecond = 1000;
constexpr std::uint64_t kPumpPagesPerSecond = 30;

// A minute plus the pages at the given rate, with integer division dropping any part second:
// 50,000 pages at 1,000 a second give 60 + 50 = 110 s.
std::chrono::seconds For(std::uint64_t pages, std::uint64_t pagesPerSecond) {
    return kLeast + std::chrono::seconds(pages / pagesPerSecond);
}

// Rounds up to whole minutes: 61,000 ms gives (61,000 + 59,999) / 60,000 = 2 min, while zero gives
// 0 min.
std::string Minutes(std::chrono::milliseconds time) {
    return std::to_string((time.count() + 59'999) / 60'000) + " min";
}

}  // namespace

std::chrono::milliseconds RescueBudget::Total(std::size_t tables, std::size_t backupRuns) const {
    // Each backup run counts twice because the backup bound covers the backup and the restore
    // separately.
    return validation + 2 * backup * static_cast<long>(backupRuns) + pumpTable * static_cast<long>(tables);
}

RescueBudget BudgetFor(std::uint64_t copyBytes, std::uint32_t pageSize, std::uint32_t slotsPerPage) {
    // The page count is rounded up; a zero page size gives zero pages instead of a division by
    // zero, so every bound falls to the one-minute floor.
    const std::uint64_t pages = pageSize == 0 ? 0 : (copyBytes + pageSize - 1) / pageSize;
    RescueBudget budget;
    budget.validation = For(pages, kServerPagesPerSecond);
    budget.backup = For(pages, kServerPagesPerSecond);
    budget.pumpTable = For(pages, kPumpPagesPerSecond);
    budget.copyLimitBytes = 2 * copyBytes;
    // At least one page, so the limit stays above zero for an empty copy.
    budget.recordNumberLimit = std::max<std::uint64_t>(pages, 1) * slotsPerPage;
    return budget;
}

std::optional<std::string> OverBudget(const PhaseWatch& watch, std::chrono::steady_clock::time_point now,
                                      std::uint64_t copyBytes, std::uint64_t copyLimitBytes, std::uint64_t freeBytes,
                                      std::uint64_t freeBytesNeeded) {
    // Time is checked first, so a phase past both its deadline and a size limit is reported as
    // late; its budget is shown rounded up to whole seconds.
    if (now >= watch.deadline)
        return watch.phase + " passou do tempo previsto (" + std::to_string((watch.budget.count() + 999) / 1000) +
               " s)";
    // A zero limit turns the growth check off.
    if (copyLimitBytes > 0 && copyBytes > copyLimitBytes)
        return "o servidor aumentou a cópia de trabalho para " + std::to_string(copyBytes >> 20) +
               " MB, mais que o dobro do original, durante " + watch.phase;
    if (freeBytes < freeBytesNeeded)
        return "o espaço livre para o novo banco de dados caiu para " + std::to_string(freeBytes >> 20) +
               " MB durante " + watch.phase;
    return std::nullopt;
}

std::string BudgetLine(const RescueBudget& budget, std::size_t tables) {
    return "Limites do resgate: validação " + Minutes(budget.validation) + ", cópia de segurança e restauração " +
           Minutes(budget.backup) + " cada, leitura registro a registro " + Minutes(budget.pumpTable) +
           " por tabela; no máximo " + Minutes(budget.Total(tables, 1)) + " com uma cópia de segurança.";
}

}  // namespace tovanel
