#include "PointerPageWriter.h"

#include "PageHeader.h"
#include "TablePages.h"

#include <algorithm>

namespace reopen {

namespace {

// Data page flags (the page header's flag byte).
constexpr std::uint8_t kDataFull = 0x02;
constexpr std::uint8_t kDataLarge = 0x04;
constexpr std::uint8_t kDataSwept = 0x08;
constexpr std::uint8_t kDataSecondary = 0x10;

constexpr std::size_t kSlots = 32;

void Put16(std::vector<std::uint8_t>& page, std::size_t at, std::uint16_t value) {
    page[at] = static_cast<std::uint8_t>(value);
    page[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(std::vector<std::uint8_t>& page, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) page[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::uint8_t SlotFlagsOf(std::uint8_t dataPageFlags, std::uint16_t lineCount) {
    std::uint8_t flags = 0;
    if (dataPageFlags & kDataFull) flags |= slot_flag::kFull;
    if (dataPageFlags & kDataLarge) flags |= slot_flag::kLarge;
    if (dataPageFlags & kDataSwept) flags |= slot_flag::kSwept;
    if (dataPageFlags & kDataSecondary) flags |= slot_flag::kSecondary;
    // A page without lines is empty and never full, as the server marks it.
    if (lineCount == 0) flags = static_cast<std::uint8_t>((flags & ~slot_flag::kFull) | slot_flag::kEmpty);
    return flags;
}

std::vector<std::uint8_t> WritePointerPage(std::uint32_t pageSize, const PointerPageContent& content) {
    const std::uint32_t room = ondisk::SlotsPerPointerPage(pageSize);
    std::size_t count = content.slots.size();
    while (count > 0 && content.slots[count - 1].page == 0) --count;
    if (!ondisk::IsPageSize(pageSize) || count > room) return {};

    std::vector<std::uint8_t> page(pageSize, 0);
    page[0] = static_cast<std::uint8_t>(ondisk::PageType::Pointer);
    page[1] = content.next == 0 ? kPointerPageLast : 0;
    Put32(page, 4, content.generation);
    Put32(page, 8, content.scn);
    Put32(page, 12, content.number);
    Put32(page, 16, content.sequence);
    Put32(page, 20, content.next);
    Put16(page, 24, static_cast<std::uint16_t>(count));
    Put16(page, 26, content.relation);
    // The server looks for room from the lowest slot not marked full; a gap has room.
    std::size_t minSpace = 0;
    while (minSpace < count && content.slots[minSpace].page != 0 && (content.slots[minSpace].flags & slot_flag::kFull))
        ++minSpace;
    Put16(page, 28, static_cast<std::uint16_t>(minSpace));
    const std::size_t bits = kSlots + 4 * std::size_t{room};
    for (std::size_t slot = 0; slot < count; ++slot) {
        Put32(page, kSlots + 4 * slot, content.slots[slot].page);
        page[bits + slot] = content.slots[slot].page == 0 ? 0 : content.slots[slot].flags;
    }
    return page;
}

}  // namespace reopen
