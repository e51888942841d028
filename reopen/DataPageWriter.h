#pragma once
// A data page written whole: page header (type 5, its flags and own number), sequence @16,
// relation @20, line count @22, the line index {offset, length} from @24, and each line's record
// placed from the page's end downward on 4-byte boundaries, as the server places them.

#include <cstdint>
#include <vector>

namespace reopen {

struct DataPageContent {
    std::uint32_t number = 0;
    std::uint8_t flags = 0;
    std::uint32_t generation = 0;
    std::uint32_t scn = 0;
    std::uint32_t sequence = 0;
    std::uint16_t relation = 0;
    std::vector<std::vector<std::uint8_t>> lines;  // by line; an empty one is an empty line
};

// Bytes a page of `pageSize` has left for more records once these lines and one more line
// entry are placed; 0 when they do not fit.
std::uint32_t RoomLeft(std::uint32_t pageSize, const std::vector<std::vector<std::uint8_t>>& lines);

// The page image; empty when the lines do not fit a page of `pageSize` bytes.
std::vector<std::uint8_t> WriteDataPage(std::uint32_t pageSize, const DataPageContent& content);

}  // namespace reopen
