#pragma once
// A small file whose structural pages are all there, for the mends' tests: header, page
// inventory, RDB$PAGES' pointer and data page, one transaction inventory page, and one table
// (relation 128) with its pointer page and a data page.

#include "TestImage.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace reopentest {

inline constexpr std::uint32_t kPageSize = 4096;
inline constexpr std::uint64_t kNext = 42;  // the header's next transaction
inline constexpr std::uint32_t kPagesPointer = 2, kPagesData = 3, kTip = 4, kTablePointer = 5, kTableData = 6;
inline constexpr std::uint16_t kTable = 128;

struct PagesRowSpec {
    std::uint32_t page;
    std::uint16_t relation;
    std::uint32_t sequence;
    std::uint16_t type;
};

// RDB$PAGES' rows of the sound file.
std::vector<PagesRowSpec> SoundPagesRows();

// The file; `rows` replaces RDB$PAGES' rows, `tableTransactions` the table's record versions.
ondisktest::Image ReopenImage(const std::vector<PagesRowSpec>& rows = SoundPagesRows(),
                              const std::vector<std::uint32_t>& tableTransactions = {7, 30});

// A transaction inventory page with every transaction up to `committedTo` committed, the rest
// never begun.
ondisktest::Page InventoryUpTo(std::uint32_t number, std::uint64_t committedTo);

// The page inventory of an image: every page it has in use, the rest free.
void GiveEveryPage(ondisktest::Image& image);

std::filesystem::path WriteImage(const ondisktest::Image& image, const std::string& name);

}  // namespace reopentest
