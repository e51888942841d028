/*
 * Checks a database file's header page and its chain of page inventory pages, and returns a
 * verdict of Sound, NotJudged, Unreadable or Damaged with the first fault found. CheckStructureOf
 * reads the fixed part of page 0 and rejects a wrong type, page size or version. It sets aside
 * databases in several files or being encrypted, then hands the page size and layout to
 * CheckInventory. CheckInventory walks the inventory pages by sequence, tests each with
 * CheckInventoryPage, and at the last range requires the pages past it to hold only zeros. Every
 * Damaged verdict goes through Sized, so the report carries the page size and the file's
 * whole-page count.
 */
#include "StructureCheck.h"

#include "HeaderPage.h"
#include "PageHeader.h"
#include "PageInventory.h"
#include "PageSize.h"

#include <variant>
#include <vector>

namespace ondisk {

namespace {

// pageSize and pageCount stay zero here; callers add them through Sized.
StructureVerdict Damaged(StructureFault fault, std::uint64_t page, std::uint64_t value, std::uint64_t limit = 0) {
    StructureVerdict verdict;
    verdict.outcome = StructureOutcome::Damaged;
    verdict.fault = fault;
    verdict.page = page;
    verdict.value = value;
    verdict.limit = limit;
    return verdict;
}

StructureVerdict Sized(StructureVerdict verdict, std::uint32_t pageSize, const PageFile& file) {
    verdict.pageSize = pageSize;
    verdict.pageCount = file.PageCount(pageSize);
    return verdict;
}

// A header page that cannot be trusted: the size its neighbours agree on, if any, for the report.
StructureVerdict HeaderFault(const PageFile& file, StructureFault fault, std::uint64_t value, std::uint64_t limit = 0) {
    const auto guess = FindPageSize(file);
    return Sized(Damaged(fault, 0, value, limit), guess ? guess->pageSize : 0, file);
}

// Returns nothing when the page passes. Checks run in order: type, own number (only where the
// layout numbers pages), counters, then range. Example: perInventory 8000, sequence 1 gives first
// 8000; with initialised 500 and pageCount 8400, 8500 > 8400 reports InventoryPastEnd with value
// 8499 and limit 8400.
std::optional<StructureVerdict> CheckInventoryPage(const InventoryPage& inventory, std::uint64_t number,
                                                   std::uint64_t sequence, std::uint32_t perInventory,
                                                   std::uint64_t pageCount, const OdsLayout& layout) {
    if (inventory.type != static_cast<std::uint8_t>(PageType::PageInventory))
        return Damaged(StructureFault::InventoryType, number, inventory.type);
    if (layout.pageNumbered && inventory.pageNumber != number)
        return Damaged(StructureFault::InventoryNumber, number, inventory.pageNumber);
    // A counter may equal perInventory, a full range, but not exceed it.
    for (const std::uint32_t counter : {inventory.initialised, inventory.lowestFree, inventory.lowestFreeExtent})
        if (counter > perInventory) return Damaged(StructureFault::InventoryCounter, number, counter, perInventory);
    const std::uint64_t first = sequence * perInventory;
    // The server makes room in the file before it counts a page as given.
    if (first + inventory.initialised > pageCount)
        return Damaged(StructureFault::InventoryPastEnd, number, first + inventory.initialised - 1, pageCount);
    // The highest page marked in use must lie inside the file. With first 0 and highest 9, a
    // pageCount of 10 passes and a pageCount of 9 fails.
    if (const auto highest = HighestInUse(inventory); highest && first + *highest >= pageCount)
        return Damaged(StructureFault::InventoryPastEnd, number, first + *highest, pageCount);
    // The first inventory page holds the header's bit and its own; a later one lies in the range
    // before its own (the last page of it), so its bit is that range's inventory's to keep.
    if (sequence == 0) {
        // The verdict's value names the page found marked free.
        if (!MarkedInUse(inventory, 1)) return Damaged(StructureFault::InventoryFreesItself, number, number);
        if (!MarkedInUse(inventory, 0)) return Damaged(StructureFault::InventoryFreesItself, number, 0);
    }
    return std::nullopt;
}

// Pages past the last inventory's range must be as the file's growth left them: zeros.
std::optional<StructureVerdict> CheckUncovered(const PageFile& file, std::uint32_t pageSize, std::uint64_t from,
                                               std::uint64_t lastInventory) {
    // Only the page-header bytes of each page are read. A failed or short read ends the scan with
    // no verdict rather than a fault.
    std::vector<std::uint8_t> buffer;
    for (std::uint64_t number = from; number < file.PageCount(pageSize); ++number) {
        if (!file.ReadAt(number * pageSize, kPageHeaderSize, buffer) || buffer.size() != kPageHeaderSize) break;
        for (const std::uint8_t byte : buffer)
            if (byte != 0) return Damaged(StructureFault::UncoveredPages, lastInventory, number);
    }
    return std::nullopt;
}

// One pass per inventory page, at InventoryPageNumber(sequence). The loop ends at the first
// inventory that does not continue to the next range, or at the first fault.
StructureVerdict CheckInventory(const PageFile& file, std::uint32_t pageSize, const OdsLayout& layout) {
    const std::uint64_t pageCount = file.PageCount(pageSize);
    const std::uint32_t perInventory = PagesPerInventory(layout, pageSize);
    std::vector<std::uint8_t> buffer;
    for (std::uint64_t sequence = 0;; ++sequence) {
        const std::uint64_t number = InventoryPageNumber(layout, pageSize, sequence);
        // The server goes on to the next range's inventory page when the last page of the range
        // before is in use: that page must be in the file.
        const auto bytes = file.ReadPage(number, pageSize, buffer);
        if (!bytes) {
            // A missing page at sequence 0 means the file lacks even the first inventory; the
            // limit 2 counts the header page and that inventory. At a later sequence, the
            // inventory before it claimed a continuation, so the fault is put on that earlier
            // page, with the missing page's number as value.
            if (sequence == 0)
                return Sized(Damaged(StructureFault::FileShorterThanInventory, number, pageCount, 2), pageSize, file);
            return Sized(Damaged(StructureFault::InventoryPastEnd, InventoryPageNumber(layout, pageSize, sequence - 1),
                                 number, pageCount),
                         pageSize, file);
        }
        const auto inventory = ReadInventoryPage(*bytes, layout);
        // A page ReadInventoryPage cannot parse is reported as InventoryType, with its first byte
        // as the type.
        if (!inventory) return Sized(Damaged(StructureFault::InventoryType, number, (*bytes)[0]), pageSize, file);
        if (auto fault = CheckInventoryPage(*inventory, number, sequence, perInventory, pageCount, layout))
            return Sized(*fault, pageSize, file);
        if (!ContinuesToNextRange(*inventory)) {
            // The scan starts at the first page past this inventory's range. Example: perInventory
            // 8000 with the last inventory at sequence 0 starts the scan at page 8000.
            if (auto fault = CheckUncovered(file, pageSize, (sequence + 1) * perInventory, number))
                return Sized(*fault, pageSize, file);
            break;
        }
    }
    // A default verdict: Sound, no fault.
    return Sized(StructureVerdict{}, pageSize, file);
}

}  // namespace

StructureVerdict CheckInventoryAt(const PageFile& file, std::uint32_t pageSize) {
    // The layout is always ODS 12's, whatever the header says. The size is tested by IsPageSize
    // without a layout.
    if (!IsPageSize(pageSize)) return HeaderFault(file, StructureFault::HeaderPageSize, pageSize);
    return CheckInventory(file, pageSize, Ods12Layout());
}

namespace {

StructureVerdict CheckStructureOf(const PageFile& file, bool anyVersion) {
    std::vector<std::uint8_t> buffer;
    // Only a failed read is Unreadable. A header that ReadHeaderPage cannot parse becomes
    // FileTooShort, with the file's size as value and the fixed header size as limit.
    if (!file.ReadAt(0, kHeaderPageFixedSize, buffer)) {
        StructureVerdict verdict;
        verdict.outcome = StructureOutcome::Unreadable;
        verdict.error = FileError{5, "read error"};
        return verdict;
    }
    const auto header = ReadHeaderPage(buffer);
    if (!header) return Damaged(StructureFault::FileTooShort, 0, file.Size(), kHeaderPageFixedSize);
    if (header->type != static_cast<std::uint8_t>(PageType::Header))
        return HeaderFault(file, StructureFault::HeaderType, header->type);
    // The ODS 12 fallback serves only to test the page size of a version this reader lacks; such a
    // header is then rejected as HeaderOds just below.
    const OdsLayout& layout = header->layout ? *header->layout : Ods12Layout();
    if (!IsPageSize(layout, header->pageSize))
        return HeaderFault(file, StructureFault::HeaderPageSize, header->pageSize);
    // A version this reader reads is checked as that version lays its inventory out, where asked.
    if (!header->layout || (!anyVersion && header->layout->major != 12))
        return Sized(Damaged(StructureFault::HeaderOds, 0, header->odsMajor, header->odsMinor), header->pageSize, file);
    // A database in several files, or one whose pages are being encrypted, is not whole here.
    if (header->continuationFile || header->nextHeaderPage != 0 ||
        (header->flags & (kHeaderEncrypted | kHeaderCryptProcess)) != 0) {
        StructureVerdict verdict;
        verdict.outcome = StructureOutcome::NotJudged;
        return Sized(verdict, header->pageSize, file);
    }
    return CheckInventory(file, header->pageSize, layout);
}

}  // namespace

StructureVerdict CheckStructure(const PageFile& file) { return CheckStructureOf(file, false); }

StructureVerdict CheckStructureOfAnyVersion(const PageFile& file) { return CheckStructureOf(file, true); }

// An open failure is Unreadable with the open's own error. Otherwise the file is checked as
// CheckStructure(PageFile), so only version 12 passes.
StructureVerdict CheckStructure(const std::filesystem::path& path) {
    auto opened = PageFile::Open(path);
    if (auto* error = std::get_if<FileError>(&opened)) {
        StructureVerdict verdict;
        verdict.outcome = StructureOutcome::Unreadable;
        verdict.error = *error;
        return verdict;
    }
    return CheckStructure(std::get<PageFile>(opened));
}

// "?" for a value outside the enumeration.
const char* FaultName(StructureFault fault) {
    switch (fault) {
        case StructureFault::None: return "None";
        case StructureFault::FileTooShort: return "FileTooShort";
        case StructureFault::HeaderType: return "HeaderType";
        case StructureFault::HeaderPageSize: return "HeaderPageSize";
        case StructureFault::HeaderOds: return "HeaderOds";
        case StructureFault::FileShorterThanInventory: return "FileShorterThanInventory";
        case StructureFault::InventoryType: return "InventoryType";
        case StructureFault::InventoryNumber: return "InventoryNumber";
        case StructureFault::InventoryCounter: return "InventoryCounter";
        case StructureFault::InventoryPastEnd: return "InventoryPastEnd";
        case StructureFault::InventoryFreesItself: return "InventoryFreesItself";
        case StructureFault::UncoveredPages: return "UncoveredPages";
    }
    return "?";
}

}  // namespace ondisk
