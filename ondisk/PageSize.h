#pragma once
// The page size of a file whose header page cannot be trusted, found from the pages themselves:
// each page carries its own number, so at the right size the numbers agree with the positions.

#include "PageFile.h"

#include <cstdint>
#include <optional>

namespace ondisk {

struct PageSizeGuess {
    std::uint32_t pageSize = 0;
    std::uint32_t agreeing = 0;  // pages sampled whose own number is their position
    std::uint32_t sampled = 0;   // pages sampled that were not all zeros
};

// Tries 1, 2, 4, 8 and 16 KB on up to `samples` pages spread over the file (page 0 left out:
// it is number 0 at every size) and picks the size where most sampled pages agree; nothing
// when no size has a majority of agreeing pages.
std::optional<PageSizeGuess> FindPageSize(const PageFile& file, std::uint32_t samples = 256);

}  // namespace ondisk
