#pragma once
// Page inventory pages: one bit per page of their range, set = free. The first is page 1; the
// one of range n >= 1 is page n × PagesPerInventory − 1, the last page of the range before.

#include "Bytes.h"
#include "OdsLayout.h"

#include <cstdint>
#include <optional>

namespace ondisk {

inline constexpr std::uint32_t kInventoryBitsOffset = 28;

// Pages one inventory page covers: 32,544 at 4 KB, 65,312 at 8 KB.
std::uint32_t PagesPerInventory(std::uint32_t pageSize);
// Page number of the inventory page of range `sequence`.
std::uint64_t InventoryPageNumber(std::uint32_t pageSize, std::uint64_t sequence);

struct InventoryPage {
    std::uint8_t type = 0;
    std::uint32_t pageNumber = 0;  // the page's own number
    std::uint32_t lowestFree = 0;  // lowest page of the range that may be free
    std::uint32_t lowestFreeExtent = 0;
    std::uint32_t initialised = 0;  // pages of the range the file has been given
    Bytes bits;                     // PagesPerInventory / 8 bytes
};

// Nothing when the page is shorter than its bits need.
std::optional<InventoryPage> ReadInventoryPage(Bytes page, const OdsLayout& layout = Ods12Layout());
// The same for a version's layout: before ODS 12 the bits follow pip_min @20.
std::uint64_t InventoryPageNumber(const OdsLayout& layout, std::uint32_t pageSize, std::uint64_t sequence);

// Whether the page at `relative` of the range is marked in use (its bit clear).
bool MarkedInUse(const InventoryPage& inventory, std::uint32_t relative);

// The highest page of the range marked in use, relative to the range's start; none when every
// bit is set.
std::optional<std::uint32_t> HighestInUse(const InventoryPage& inventory);

// The server walks to the next range's inventory page unless the last page of this range is free.
bool ContinuesToNextRange(const InventoryPage& inventory);

}  // namespace ondisk
