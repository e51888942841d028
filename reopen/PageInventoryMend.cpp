/*
 * Rewrites the page inventory when the structure check reports an inventory fault.
 * MendPageInventory takes a verdict from CheckInventoryAt, refuses a damaged verdict of any other
 * fault and a file holding only zero pages, then scans backwards for the last page with a nonzero
 * byte. It writes one inventory page per range that starts at or below that page, each built by
 * PageInventoryImage. In each image, pages up to the last non-empty one are in use and all later
 * ones free, and the lowest-free fields point just past the used pages.
 */
#include "PageInventoryMend.h"

#include "PageHeader.h"
#include "PageImage.h"
#include "PageInventory.h"
#include "StructureCheck.h"

#include <algorithm>

namespace reopen {

namespace {

constexpr std::size_t kLowestFreeOffset = 16;
constexpr std::size_t kLowestFreeExtentOffset = 20;
constexpr std::size_t kUsedOffset = 24;
// Used to round the lowest-free extent up to a whole extent.
constexpr std::uint32_t kPagesPerExtent = 8;

bool InventoryFault(ondisk::StructureFault fault) {
    switch (fault) {
        case ondisk::StructureFault::InventoryType:
        case ondisk::StructureFault::InventoryNumber:
        case ondisk::StructureFault::InventoryCounter:
        case ondisk::StructureFault::InventoryPastEnd:
        case ondisk::StructureFault::InventoryFreesItself:
        case ondisk::StructureFault::UncoveredPages: return true;
        default: return false;
    }
}

bool AllZero(ondisk::Bytes page) {
    return std::all_of(page.begin(), page.end(), [](std::uint8_t byte) { return byte == 0; });
}

// The last page holding any byte but zero; nothing when only zeros follow page 0.
std::optional<std::uint64_t> LastNonEmptyPage(const ondisk::PageFile& file, std::uint32_t pageSize) {
    std::vector<std::uint8_t> buffer;
    // Counts down from PageCount − 1 to 0; a page that cannot be read is passed over as if empty.
    for (std::uint64_t number = file.PageCount(pageSize); number-- > 0;) {
        const auto page = file.ReadPage(number, pageSize, buffer);
        if (page && !AllZero(*page)) return number;
    }
    return std::nullopt;
}

}  // namespace

std::vector<std::uint8_t> PageInventoryImage(std::uint32_t pageSize, std::uint64_t sequence, std::uint64_t lastInUse) {
    const std::uint64_t number = ondisk::InventoryPageNumber(pageSize, sequence);
    PageImage image(pageSize, static_cast<std::uint8_t>(ondisk::PageType::PageInventory),
                    static_cast<std::uint32_t>(number));
    const std::uint32_t perInventory = ondisk::PagesPerInventory(pageSize);
    const std::uint64_t rangeStart = sequence * perInventory;
    // Pages of the range taken so far: those up to the last in use.
    const std::uint64_t used =
        lastInUse < rangeStart ? 0 : std::min<std::uint64_t>(lastInUse - rangeStart + 1, perInventory);
    for (std::uint64_t relative = used; relative < perInventory; ++relative) {
        // A set bit marks a free page: relative page r is bit r % 8 of byte r / 8 after the bits
        // offset, so every page from `used` to the range's end gets its bit.
        std::uint8_t& byte = image.Bytes()[ondisk::kInventoryBitsOffset + relative / 8];
        byte = static_cast<std::uint8_t>(byte | (1u << (relative % 8)));
    }
    const auto lowestFree = static_cast<std::uint32_t>(used);
    image.U32(kLowestFreeOffset, lowestFree);
    // Rounds up to a multiple of 8 and caps it at the range: used 10 gives 16, used 16 gives 16,
    // used 0 gives 0.
    image.U32(kLowestFreeExtentOffset,
              std::min(perInventory, (lowestFree + kPagesPerExtent - 1) / kPagesPerExtent * kPagesPerExtent));
    image.U32(kUsedOffset, lowestFree);
    return image.Take();
}

std::optional<MendResult> MendPageInventory(const ondisk::FileReading& reading) {
    const std::uint32_t pageSize = reading.pageSize;
    // A page size of 0 means none was known, so there is nothing to lay out.
    if (pageSize == 0) return std::nullopt;
    const ondisk::StructureVerdict verdict = ondisk::CheckInventoryAt(reading.file, pageSize);
    if (verdict.outcome != ondisk::StructureOutcome::Damaged) return std::nullopt;
    // A damaged verdict whose fault is not an inventory fault means the file is too short to hold
    // an inventory, and nothing is written.
    if (!InventoryFault(verdict.fault))
        return MendRefused{MendKind::PageInventory,
                           std::string("o arquivo não tem páginas bastantes para um inventário de páginas (") +
                               ondisk::FaultName(verdict.fault) + ")",
                           0};
    const auto last = LastNonEmptyPage(reading.file, pageSize);
    if (!last) return MendRefused{MendKind::PageInventory, "o arquivo só tem páginas vazias", 0};
    const std::uint32_t perInventory = ondisk::PagesPerInventory(pageSize);
    Mend mend;
    mend.kind = MendKind::PageInventory;
    // Each range whose first page is at or below the last non-empty page gets a page: with last =
    // 2P + 3, sequences 0, 1 and 2 are written and later ranges are not.
    for (std::uint64_t sequence = 0; sequence * perInventory <= *last; ++sequence) {
        const std::uint64_t number = ondisk::InventoryPageNumber(pageSize, sequence);
        mend.writes.push_back({static_cast<std::uint32_t>(number), PageInventoryImage(pageSize, sequence, *last)});
    }
    std::string pages;
    for (const PageWrite& write : mend.writes) pages += (pages.empty() ? "" : ", ") + std::to_string(write.page);
    mend.what = "Inventário de páginas regravado: páginas 0 a " + std::to_string(*last) +
                " em uso, as demais livres (página " + pages + ")";
    mend.evidence = std::string("a verificação do inventário achou ") + ondisk::FaultName(verdict.fault) +
                    " na página " + std::to_string(verdict.page) + "; a última página não vazia do arquivo é a " +
                    std::to_string(*last) + " de " + std::to_string(reading.file.PageCount(pageSize));
    return mend;
}

}  // namespace reopen
