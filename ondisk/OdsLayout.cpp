#include "OdsLayout.h"

namespace ondisk {

namespace {

constexpr std::uint32_t kPointerVector = 32;  // ppg_page in every version

// ODS 10 and 11 (Firebird 1.0 to 2.5): the header of InterBase 6 with 32-bit transactions, the
// write-ahead log's fields where later pages carry their number, 2 flag bits per pointer slot.
OdsLayout Ods10Or11(std::uint16_t major, std::uint16_t minor) {
    OdsLayout layout;
    layout.major = major;
    layout.minor = minor;
    layout.headerMinorAt = 62;
    layout.headerSnapshotAt = 76;
    layout.headerTraHighAt = 0;
    layout.headerFixedSize = 96;
    layout.headerFileClumplet = 3;  // 2 was the journal server's name
    layout.pageNumbered = false;
    layout.inventoryBitsAt = 20;
    layout.pointerBitsPerSlot = 34;
    layout.pointerSlotsInExtents = false;
    layout.longTransactions = false;
    layout.generatorValuesAt = 32;
    layout.encryption = false;
    layout.formatBlobCounted = false;
    layout.headerDialect3Flag = 0x100;
    layout.blobCharset = major > 11 || (major == 11 && minor >= 1);
    layout.btree = major == 10 ? BtreeLayout::NotRead : BtreeLayout::JumpTableByFlag;
    layout.systemFieldAlignment = major == 10 ? 4 : 8;
    return layout;
}

// ODS 13 (Firebird 4 and 5): Firebird 3's pages, a header without hdr_top_crypt (the high words
// move 4 bytes down), names of 63 characters and pages up to 32 KB; 13.1 packs long runs.
OdsLayout Ods13(std::uint16_t minor) {
    OdsLayout layout;
    layout.major = 13;
    layout.minor = minor;
    layout.headerTraHighAt = 120;
    layout.headerFixedSize = 128;
    layout.metadataNameBytes = 252;
    layout.largestPageSize = 32768;
    layout.compression = minor >= 1 ? Compression::LongRuns : Compression::ShortRuns;
    return layout;
}

}  // namespace

std::optional<OdsLayout> LayoutOf(std::uint16_t major, std::uint16_t minor, bool firebird) {
    if (!firebird) {
        // Firebird 1.x wrote ODS 10 before the flag existed; later flagless majors are InterBase's.
        if (major == 10 && minor <= 1) return Ods10Or11(major, minor);
        return std::nullopt;
    }
    if (major == 10 && minor <= 1) return Ods10Or11(major, minor);
    if (major == 11 && minor <= 2) return Ods10Or11(major, minor);
    if (major == 12) {
        OdsLayout layout = Ods12Layout();
        layout.minor = minor;
        return layout;
    }
    if (major == 13 && minor <= 1) return Ods13(minor);
    return std::nullopt;
}

const OdsLayout& Ods12Layout() {
    static const OdsLayout layout{};
    return layout;
}

bool Firebird3Opens(std::uint16_t major, std::uint16_t minor) { return major == 12 && (minor == 0 || minor == 2); }

int SqlDialectOf(const OdsLayout& layout, std::uint16_t headerFlags) {
    return (headerFlags & layout.headerDialect3Flag) != 0 ? 3 : 1;
}

std::uint32_t HeaderMinorAt(std::uint16_t major, bool firebird) { return firebird && major >= 12 ? 64 : 62; }

std::uint32_t SlotsPerPointerPage(const OdsLayout& layout, std::uint32_t pageSize) {
    if (pageSize <= kPointerVector) return 0;
    const std::uint32_t slots = (pageSize - kPointerVector) * 8 / layout.pointerBitsPerSlot;
    return layout.pointerSlotsInExtents ? slots & ~7u : slots;
}

std::uint32_t PagesPerInventory(const OdsLayout& layout, std::uint32_t pageSize) {
    return pageSize > layout.inventoryBitsAt ? (pageSize - layout.inventoryBitsAt) * 8 : 0;
}

bool IsPageSize(const OdsLayout& layout, std::uint32_t size) {
    return size >= 1024 && size <= layout.largestPageSize && (size & (size - 1)) == 0;
}

}  // namespace ondisk
