// The rescue's bounds: derived from the copy's size, and the reasons that end a phase.
#include <gtest/gtest.h>

#include "RescueBudget.h"

namespace tovanel {
namespace {

using namespace std::chrono_literals;

struct SizeCase {
    std::uint64_t bytes;
    std::uint32_t pageSize;
    std::chrono::milliseconds validation;
    std::chrono::milliseconds pumpTable;
    std::uint64_t recordLimit;
};

// A minute for the smallest file; a second more per 1,000 pages for the server's phases and per
// 30 pages for a table read row by row; no record past pages x slots.
TEST(RescueBudget, GrowsWithThePagesOfTheCopy) {
    // The page count is the size divided by the page size, rounded up: 1,600,000 / 4096 gives 391.
    // The added seconds are whole quotients: 391 / 1000 adds none, and 391 / 30 adds 13 for 73 s.
    // For 2.7 GB in 4 KB pages, 659,180 pages add 659 s and 21,972 s.
    const SizeCase cases[] = {
        {4096, 4096, 60s, 60s, 239},
        {1'600'000, 4096, 60s, 73s, 391 * 239},
        {2'700'000'000, 4096, 60s + 659s, 60s + 21972s, 659180ull * 239},
        {2'700'000'000, 8192, 60s + 329s, 60s + 10986s, 329590ull * 480},
    };
    for (const SizeCase& c : cases) {
        // Slots per page are passed in, 239 for 4 KB pages and 480 for 8 KB, and the record limit
        // is pages times slots.
        const std::uint32_t slots = c.pageSize == 4096 ? 239 : 480;
        const RescueBudget budget = BudgetFor(c.bytes, c.pageSize, slots);
        EXPECT_EQ(budget.validation, c.validation) << c.bytes;
        // The backup gets the same time as validation, and the copy may grow to twice the
        // original's size.
        EXPECT_EQ(budget.backup, c.validation) << c.bytes;
        EXPECT_EQ(budget.pumpTable, c.pumpTable) << c.bytes;
        EXPECT_EQ(budget.copyLimitBytes, 2 * c.bytes);
        EXPECT_EQ(budget.recordNumberLimit, c.recordLimit) << c.bytes;
    }
}

TEST(RescueBudget, TheTotalIsWhatTheOperatorIsTold) {
    const RescueBudget budget = BudgetFor(1'600'000, 4096, 239);
    // One validation, a backup and a restore at 60 s each, and three tables at 73 s, make 399 s.
    // The line states that as 7 minutes and 73 s as 2, so minutes are rounded up.
    EXPECT_EQ(budget.Total(3, 1), 60s + 2 * 60s + 3 * 73s);
    EXPECT_EQ(BudgetLine(budget, 3),
              "Limites do resgate: validação 1 min, cópia de segurança e restauração 1 min cada, leitura registro a "
              "registro 2 min por tabela; no máximo 7 min com uma cópia de segurança.");
}

struct WatchCase {
    const char* name;
    std::chrono::milliseconds elapsed;
    std::uint64_t copyBytes;
    std::uint64_t freeBytes;
    const char* reason;  // nullptr: the phase goes on
};

TEST(RescueBudget, APhaseEndsAtItsTimeTheCopysDoubleSizeOrTheDisksNeed) {
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    // Each case is checked at start plus its elapsed time, against a 10 s limit.
    const PhaseWatch watch{start + 10s, "a leitura da tabela CLIENTES", 10s};
    const WatchCase cases[] = {
        {"within", 9s, 200 << 20, 500 << 20, nullptr},
        {"time", 10s, 200 << 20, 500 << 20, "a leitura da tabela CLIENTES passou do tempo previsto (10 s)"},
        {"copy_grown", 1s, 201 << 20, 500 << 20,
         "o servidor aumentou a cópia de trabalho para 201 MB, mais que o dobro do original, durante a leitura da "
         "tabela CLIENTES"},
        {"disk_short", 1s, 200 << 20, 99 << 20,
         "o espaço livre para o novo banco de dados caiu para 99 MB durante a leitura da tabela CLIENTES"},
    };
    for (const WatchCase& c : cases) {
        // A copy of exactly 200 MB passes and 201 MB ends the phase. 99 MB free, below the 100 MB
        // needed, also ends it. Reaching 10 s already ends it, so the time limit is inclusive.
        const auto reason = OverBudget(watch, start + c.elapsed, c.copyBytes, 200 << 20, c.freeBytes, 100 << 20);
        if (c.reason)
            EXPECT_EQ(reason.value_or("(none)"), c.reason) << c.name;
        else
            EXPECT_FALSE(reason.has_value()) << c.name << ": " << *reason;
    }
}

}  // namespace
}  // namespace tovanel
