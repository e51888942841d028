/*
 * Locates page inventory pages and reads their free-page bits, where a set bit marks a page free.
 * ReadInventoryPage returns bits as a view into the page's bytes, so the page must outlive it. The
 * query functions read only that view.
 */
#include "PageInventory.h"

#include "PageHeader.h"

namespace ondisk {

std::uint32_t PagesPerInventory(std::uint32_t pageSize) {
    return pageSize > kInventoryBitsOffset ? (pageSize - kInventoryBitsOffset) * 8 : 0;
}

std::uint64_t InventoryPageNumber(std::uint32_t pageSize, std::uint64_t sequence) {
    // Example: at 4 KB, range 1's inventory page is 32544 − 1 = 32543, the last page of range 0.
    return sequence == 0 ? 1 : sequence * PagesPerInventory(pageSize) - 1;
}

std::uint64_t InventoryPageNumber(const OdsLayout& layout, std::uint32_t pageSize, std::uint64_t sequence) {
    return sequence == 0 ? 1 : sequence * PagesPerInventory(layout, pageSize) - 1;
}

std::optional<InventoryPage> ReadInventoryPage(Bytes page, const OdsLayout& layout) {
    const std::uint32_t bitsAt = layout.inventoryBitsAt;
    if (page.size() <= bitsAt) return std::nullopt;
    const std::size_t bitBytes = PagesPerInventory(layout, static_cast<std::uint32_t>(page.size())) / 8;
    InventoryPage inventory;
    inventory.type = page[0];
    inventory.pageNumber = *U32At(page, 12);
    inventory.lowestFree = *U32At(page, 16);
    // Only layouts whose bits start at 28 or later carry the free-extent and initialised fields;
    // for others they stay 0.
    if (bitsAt >= 28) {
        inventory.lowestFreeExtent = *U32At(page, 20);
        inventory.initialised = *U32At(page, 24);
    }
    inventory.bits = page.subspan(bitsAt, bitBytes);
    return inventory;
}

bool MarkedInUse(const InventoryPage& inventory, std::uint32_t relative) {
    const std::size_t byte = relative / 8;
    // A page beyond the bits reads as not in use.
    if (byte >= inventory.bits.size()) return false;
    return (inventory.bits[byte] & (1u << (relative % 8))) == 0;
}

std::optional<std::uint32_t> HighestInUse(const InventoryPage& inventory) {
    // Scans from the last byte down, skipping bytes in which every page is free. Example: byte 3
    // holding 0x7F has bit 7 clear, giving 31.
    for (std::size_t byte = inventory.bits.size(); byte-- > 0;) {
        const std::uint8_t value = inventory.bits[byte];
        if (value == 0xFF) continue;
        for (int bit = 7; bit >= 0; --bit) {
            if ((value & (1u << bit)) == 0) return static_cast<std::uint32_t>(byte * 8 + static_cast<std::size_t>(bit));
        }
    }
    return std::nullopt;
}

bool ContinuesToNextRange(const InventoryPage& inventory) {
    // Bit 7 of the last byte stands for the range's last page.
    return !inventory.bits.empty() && (inventory.bits.back() & 0x80) == 0;
}

}  // namespace ondisk
