#include "PageImage.h"

namespace reopen {

namespace {

constexpr std::size_t kGenerationOffset = 4;
constexpr std::size_t kNumberOffset = 12;

}  // namespace

PageImage::PageImage(std::uint32_t pageSize, std::uint8_t type, std::uint32_t number) : bytes_(pageSize, 0) {
    U8(0, type);
    // Generation 1: a page written once, as the server leaves a page it has just formatted.
    U32(kGenerationOffset, 1);
    U32(kNumberOffset, number);
}

void PageImage::U8(std::size_t offset, std::uint8_t value) {
    if (offset < bytes_.size()) bytes_[offset] = value;
}

void PageImage::U16(std::size_t offset, std::uint16_t value) {
    U8(offset, static_cast<std::uint8_t>(value));
    U8(offset + 1, static_cast<std::uint8_t>(value >> 8));
}

void PageImage::U32(std::size_t offset, std::uint32_t value) {
    U16(offset, static_cast<std::uint16_t>(value));
    U16(offset + 2, static_cast<std::uint16_t>(value >> 16));
}

}  // namespace reopen
