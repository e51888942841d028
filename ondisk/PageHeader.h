#pragma once
// The 16 bytes every page starts with: type @0, flags @1, generation @4, scn @8, the page's own
// number @12 (the server writes it on every write, so a page out of place shows).

#include "Bytes.h"

#include <cstdint>
#include <optional>

namespace ondisk {

enum class PageType : std::uint8_t {
    Undefined = 0,
    Header = 1,
    PageInventory = 2,
    TransactionInventory = 3,
    Pointer = 4,
    Data = 5,
    IndexRoot = 6,
    BTree = 7,
    Blob = 8,
    Generators = 9,
    ScnInventory = 10,
};

inline constexpr std::uint32_t kPageHeaderSize = 16;
inline constexpr std::uint32_t kSmallestPageSize = 1024;
inline constexpr std::uint32_t kLargestPageSize = 16384;

// 1, 2, 4, 8 or 16 KB.
bool IsPageSize(std::uint32_t size);

struct PageHeader {
    std::uint8_t type = 0;  // raw: a damaged page can hold any byte here
    std::uint8_t flags = 0;
    std::uint32_t generation = 0;
    std::uint32_t scn = 0;
    std::uint32_t number = 0;
};

std::optional<PageHeader> ReadPageHeader(Bytes page);

}  // namespace ondisk
