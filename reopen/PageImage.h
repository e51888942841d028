#pragma once
// A page image being written by a mend: little-endian fields at fixed offsets of a zeroed page,
// and the 16-byte header every page starts with.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace reopen {

class PageImage {
public:
    PageImage(std::uint32_t pageSize, std::uint8_t type, std::uint32_t number);

    void U8(std::size_t offset, std::uint8_t value);
    void U16(std::size_t offset, std::uint16_t value);
    void U32(std::size_t offset, std::uint32_t value);
    std::vector<std::uint8_t>& Bytes() { return bytes_; }
    std::vector<std::uint8_t> Take() { return std::move(bytes_); }

private:
    std::vector<std::uint8_t> bytes_;
};

}  // namespace reopen
