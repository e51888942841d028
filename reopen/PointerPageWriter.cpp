/*
 * Builds pointer page images for mends. SlotFlagsOf turns a data page's header flags and line
 * count into its slot byte. WritePointerPage lays out a whole page from PointerPageContent: it
 * trims trailing gaps, finds the lowest slot with room, and returns an empty vector for an invalid
 * page size or more slots than fit.
 */
#include "PointerPageWriter.h"

#include "PageHeader.h"
#include "PageImage.h"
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

    PageImage page(pageSize, static_cast<std::uint8_t>(ondisk::PageType::Pointer), content.number);
    page.U8(1, content.next == 0 ? kPointerPageLast : 0);
    page.U32(4, content.generation);
    page.U32(8, content.scn);
    page.U32(16, content.sequence);
    page.U32(20, content.next);
    page.U16(24, static_cast<std::uint16_t>(count));
    page.U16(26, content.relation);
    // The server looks for room from the lowest slot not marked full; a gap has room.
    std::size_t minSpace = 0;
    // Stops at the first gap or non-full slot: full, full, gap gives 2.
    while (minSpace < count && content.slots[minSpace].page != 0 && (content.slots[minSpace].flags & slot_flag::kFull))
        ++minSpace;
    page.U16(28, static_cast<std::uint16_t>(minSpace));
    // Flag bytes begin after all `room` slots, not after `count`, so their place depends only on
    // the page size.
    const std::size_t bits = kSlots + 4 * std::size_t{room};
    for (std::size_t slot = 0; slot < count; ++slot) {
        page.U32(kSlots + 4 * slot, content.slots[slot].page);
        // A gap always gets flag byte 0, whatever flags its entry holds.
        page.U8(bits + slot, content.slots[slot].page == 0 ? 0 : content.slots[slot].flags);
    }
    return page.Take();
}

}  // namespace reopen
