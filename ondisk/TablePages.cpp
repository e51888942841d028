/*
 * Finds which pages hold a relation's rows, and reads the RDB$PAGES catalogue that names pointer
 * and inventory pages. ReadPagesRows gathers RDB$PAGES rows from two sources: the data pages its
 * pointer chain lists, and those the page map's scan assigned to relation 0. TransactionPagesOf
 * puts those rows' inventory pages in order, and ReadTransactionInventory loads them.
 * FindTablePages takes the same rows and the map, reads every candidate pointer page, and checks
 * each slot against the map's entry for the page it names. It records each mismatch as a
 * disagreement while keeping pages either way names. Each call reuses one buffer for its page
 * reads, so a page's bytes are used up before the next read.
 */
#include "TablePages.h"

#include "DataPage.h"
#include "PageHeader.h"
#include "Record.h"

#include <algorithm>
#include <map>
#include <set>

namespace ondisk {

namespace {

// Pointer page header fields: sequence u32, next pointer page u32, slots in use u16, relation u16.
// The slot array of u32 data page numbers starts at kPointerSlots.
constexpr std::size_t kPointerSequence = 16;
constexpr std::size_t kPointerNext = 20;
constexpr std::size_t kPointerCount = 24;
constexpr std::size_t kPointerRelation = 26;
constexpr std::size_t kPointerSlots = 32;

// RDB$PAGES' format 0: one byte of NULL bits, then page number u32 @4, relation u16 @8, sequence
// u32 @12, type u16 @16; 18 bytes in all.
constexpr std::size_t kPagesRecordLength = 18;
// RDB$PAGES is relation 0, and both its pointer chain and its data pages are filtered by this id.
constexpr std::uint16_t kPagesRelation = 0;

// A page's type is its first byte, and an empty page has no type.
bool IsType(Bytes page, PageType type) { return !page.empty() && page[0] == static_cast<std::uint8_t>(type); }

// Before ODS 12 a page carries no number of its own: nothing to check.
bool NumberIs(Bytes page, std::uint32_t number, const OdsLayout& layout) {
    return !layout.pageNumbered || U32At(page, 12) == number;
}

// The pointer pages of a chain from `first`, each read and this relation's; the chain's loop
// and length are guarded by the pages already seen.
std::vector<PointerPage> PointerChain(const PageFile& file, std::uint32_t pageSize, const OdsLayout& layout,
                                      std::uint32_t first, std::uint16_t relation) {
    std::vector<PointerPage> chain;
    std::set<std::uint32_t> seen;
    std::vector<std::uint8_t> buffer;
    // The loop stops on a next of 0 or on a page already seen, when insert fails, so a looping
    // chain reads each page once.
    for (std::uint32_t at = first; at != 0 && seen.insert(at).second;) {
        const auto bytes = file.ReadPage(at, pageSize, buffer);
        // An unreadable page, or one not at its own number, ends the chain; the pages before it
        // are kept.
        if (!bytes || !NumberIs(*bytes, at, layout)) break;
        auto pointer = ReadPointerPage(*bytes, layout);
        // A pointer page of another relation ends the chain as well, and its next is not followed.
        if (!pointer || pointer->relation != relation) break;
        at = pointer->next;
        chain.push_back(std::move(*pointer));
    }
    return chain;
}

bool IsRelationsDataPage(const PageMap& map, std::uint32_t page, std::uint16_t relation) {
    // A page number past the map is no relation's data page, and this check keeps the index below
    // in range.
    if (page >= map.pages.size()) return false;
    const PageEntry& entry = map.pages[page];
    return entry.type == static_cast<std::uint8_t>(PageType::Data) && entry.numberMatches && entry.relation == relation;
}

// The RDB$PAGES rows of one of its data pages: primary versions, not deleted, of its length.
void PagesRowsOn(Bytes page, const OdsLayout& layout, std::vector<PagesRow>& rows) {
    const auto header = ReadDataPageHeader(page);
    if (!header) return;
    // Line entries are 4 bytes each (offset u16, length u16) after the header. room caps a line
    // count that claims more entries than the page can hold.
    const std::size_t room = (page.size() - kDataPageLinesOffset) / 4;
    const std::size_t count = std::min<std::size_t>(header->lineCount, room);
    std::vector<std::uint8_t> data;
    for (std::size_t line = 0; line < count; ++line) {
        const std::size_t at = kDataPageLinesOffset + 4 * line;
        const std::uint16_t offset = *U16At(page, at);
        const std::uint16_t length = *U16At(page, at + 2);
        // An entry is skipped when it is empty, points into the line index itself, or runs past
        // the page's end.
        if (offset == 0 || offset < kDataPageLinesOffset + 4 * count || std::size_t{offset} + length > page.size())
            continue;
        const Bytes bytes = page.subspan(offset, length);
        const auto record = ReadRecordHeader(bytes, layout);
        // Only a whole primary version is read as a row; back versions, deleted rows and heads
        // whose tail lies on other pages are passed over.
        if (!record || !record->IsPrimary() || record->Has(record_flag::kDeleted) ||
            record->Has(record_flag::kIncomplete))
            continue;
        data.clear();
        // The body is unpacked with RDB$PAGES' length as its limit. An unpack fault, any other
        // length, or any of the four field NULL bits set drops the row, since every field must
        // hold a value.
        if (UnpackData(bytes.subspan(record->size), record->flags, layout, kPagesRecordLength, data) !=
                UnpackFault::None ||
            data.size() != kPagesRecordLength || (data[0] & 0x0F) != 0)
            continue;
        const Bytes values(data);
        rows.push_back(PagesRow{*U32At(values, 4), *U16At(values, 8), *U32At(values, 12), *U16At(values, 16)});
    }
}

}  // namespace

std::uint32_t SlotsPerPointerPage(std::uint32_t pageSize) {
    // A page no bigger than the header holds no slots. E.g. 4096 gives (4096 − 32) × 8 / 40 = 812,
    // rounded down to 808.
    if (pageSize <= kPointerSlots) return 0;
    const std::uint32_t slots = (pageSize - static_cast<std::uint32_t>(kPointerSlots)) * 8 / 40;
    return slots - slots % 8;
}

std::optional<PointerPage> ReadPointerPage(Bytes page, const OdsLayout& layout) {
    // A page shorter than the start of the slot array has no full header to read.
    if (!IsType(page, PageType::Pointer) || page.size() < kPointerSlots) return std::nullopt;
    PointerPage pointer;
    pointer.sequence = *U32At(page, kPointerSequence);
    pointer.next = *U32At(page, kPointerNext);
    pointer.count = *U16At(page, kPointerCount);
    pointer.relation = *U16At(page, kPointerRelation);
    const std::uint32_t room = SlotsPerPointerPage(layout, static_cast<std::uint32_t>(page.size()));
    // A count past what the page can hold is clipped to that room and flagged, so the slot loop
    // never reads past it.
    if (pointer.count > room) {
        pointer.countPastRoom = true;
        pointer.count = static_cast<std::uint16_t>(room);
    }
    pointer.dataPages.reserve(pointer.count);
    for (std::size_t slot = 0; slot < pointer.count; ++slot)
        pointer.dataPages.push_back(*U32At(page, kPointerSlots + 4 * slot));
    return pointer;
}

std::vector<PagesRow> ReadPagesRows(const PageFile& file, const PageMap& map, std::uint32_t firstPointer) {
    const std::uint32_t pageSize = map.pageSize;
    std::set<std::uint32_t> dataPages;
    // A slot is kept only when the map confirms the page it names as a relation-0 data page at its
    // own number.
    for (const PointerPage& pointer : PointerChain(file, pageSize, map.layout, firstPointer, kPagesRelation))
        for (const std::uint32_t page : pointer.dataPages)
            if (IsRelationsDataPage(map, page, kPagesRelation)) dataPages.insert(page);
    // The scan's pages are added even when no pointer page lists them.
    if (const auto scanned = map.relations.find(kPagesRelation); scanned != map.relations.end())
        dataPages.insert(scanned->second.dataPages.begin(), scanned->second.dataPages.end());

    std::vector<PagesRow> rows;
    std::vector<std::uint8_t> buffer;
    for (const std::uint32_t number : dataPages) {
        const auto page = file.ReadPage(number, pageSize, buffer);
        // Orphan pages hold big-record tails, not whole RDB$PAGES rows.
        if (!page || (map.pages[number].flags & kDataPageOrphan)) continue;
        PagesRowsOn(*page, map.layout, rows);
    }
    // The same row on a page read both ways is one row.
    std::sort(rows.begin(), rows.end(), [](const PagesRow& a, const PagesRow& b) {
        return std::tie(a.type, a.relation, a.sequence, a.page) < std::tie(b.type, b.relation, b.sequence, b.page);
    });
    // unique only merges adjacent rows. The sort key covers all four fields that the defaulted ==
    // compares, so equal rows end up side by side.
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return rows;
}

std::vector<std::uint32_t> TransactionPagesOf(const std::vector<PagesRow>& rows) {
    // Pairs sort by sequence, then by page, so two rows with one sequence both stay, in page
    // order.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bySequence;
    for (const PagesRow& row : rows)
        if (row.type == kPagesRowTransactions) bySequence.emplace_back(row.sequence, row.page);
    std::sort(bySequence.begin(), bySequence.end());
    std::vector<std::uint32_t> pages;
    for (const auto& [sequence, page] : bySequence) pages.push_back(page);
    return pages;
}

std::optional<TransactionInventory> ReadTransactionInventory(const PageFile& file, std::uint32_t pageSize,
                                                             const std::vector<std::uint32_t>& pages,
                                                             const OdsLayout& layout) {
    TransactionInventory inventory;
    std::vector<std::uint8_t> buffer;
    for (const std::uint32_t number : pages) {
        const auto page = file.ReadPage(number, pageSize, buffer);
        // A single page that cannot be read, is not an inventory page, or is out of place fails
        // the whole inventory.
        if (!page || !IsType(*page, PageType::TransactionInventory) || !NumberIs(*page, number, layout))
            return std::nullopt;
        inventory.AddPage(number, *page);
    }
    // An empty list also gives nothing, as does any set of pages that Chain rejects.
    if (pages.empty() || !inventory.Chain()) return std::nullopt;
    return inventory;
}

const char* PageDisagreementName(PageDisagreementKind kind) {
    switch (kind) {
        case PageDisagreementKind::PointerPageUnreadable: return "pointer page unreadable";
        case PageDisagreementKind::SlotNotThisRelations: return "slot names a page not of this relation";
        case PageDisagreementKind::SlotSequenceDiffers: return "slot and page disagree on the sequence";
        case PageDisagreementKind::SequenceClaimedTwice: return "sequence claimed by two pages";
        case PageDisagreementKind::NotInPointerPages: return "data page in no pointer page";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

TablePages FindTablePages(const PageFile& file, const PageMap& map, const std::vector<PagesRow>& rows,
                          std::uint16_t relation) {
    const std::uint32_t pageSize = map.pageSize;
    // slots turns a pointer page's sequence and a slot index into a data page sequence below.
    const std::uint32_t slots = SlotsPerPointerPage(map.layout, pageSize);
    TablePages table;
    table.relation = relation;
    table.layout = map.layout;

    // Pointer pages RDB$PAGES lists, and those the scan found.
    std::map<std::uint32_t, std::uint32_t> pointerCandidates;  // page -> the sequence claimed for it
    // emplace keeps the first claim for a page, so an RDB$PAGES row wins over the scan when both
    // name the same pointer page.
    for (const PagesRow& row : rows)
        if (row.type == kPagesRowPointer && row.relation == relation) pointerCandidates.emplace(row.page, row.sequence);
    for (std::uint32_t page = 0; page < map.pages.size(); ++page) {
        const PageEntry& entry = map.pages[page];
        if (entry.type == static_cast<std::uint8_t>(PageType::Pointer) && entry.numberMatches && entry.inUse &&
            entry.relation == relation)
            pointerCandidates.emplace(page, entry.sequence);
    }

    std::map<std::uint32_t, TableDataPage> byPage;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pointers;  // sequence, page
    std::vector<std::uint8_t> buffer;
    for (const auto& [number, claimed] : pointerCandidates) {
        const auto bytes = file.ReadPage(number, pageSize, buffer);
        const auto pointer =
            bytes && NumberIs(*bytes, number, map.layout) ? ReadPointerPage(*bytes, map.layout) : std::nullopt;
        if (!pointer || pointer->relation != relation) {
            table.disagreements.push_back({PageDisagreementKind::PointerPageUnreadable, number, claimed, 0});
            continue;
        }
        pointers.emplace_back(pointer->sequence, number);
        for (std::uint32_t slot = 0; slot < pointer->dataPages.size(); ++slot) {
            const std::uint32_t page = pointer->dataPages[slot];
            if (page == 0) continue;
            // E.g. with 808 slots, slot 5 of pointer page sequence 2 is data sequence 2 × 808 + 5
            // = 1621.
            const std::uint32_t sequence = pointer->sequence * slots + slot;
            if (IsRelationsDataPage(map, page, relation) && !(map.pages[page].flags & kDataPageOrphan)) {
                TableDataPage& found = byPage[page];
                // The page's own sequence wins over the slot's. scanned keeps whatever the map
                // pass may already have set, while listed and headerFits become true.
                found = {map.pages[page].sequence, page, true, found.scanned, true};
                if (found.sequence != sequence)
                    table.disagreements.push_back(
                        {PageDisagreementKind::SlotSequenceDiffers, page, sequence, found.sequence});
                continue;
            }
            table.disagreements.push_back({PageDisagreementKind::SlotNotThisRelations, page, sequence, 0});
            // A page whose own header is intact is what it says it is; one whose header is
            // damaged may still hold this relation's records.
            if (page < map.pages.size() && !map.pages[page].numberMatches && !byPage.count(page))
                byPage[page] = {sequence, page, true, false, false};
        }
    }
    // Sorting by sequence, then page, orders the pointer pages by the sequence each one states.
    std::sort(pointers.begin(), pointers.end());
    for (const auto& [sequence, page] : pointers) table.pointerPages.push_back(page);

    // The map lists each relation's data pages in use with their own number in place.
    static const std::vector<std::uint32_t> none;
    const auto scanned = map.relations.find(relation);
    const std::vector<std::uint32_t>& scannedPages = scanned == map.relations.end() ? none : scanned->second.dataPages;
    for (const std::uint32_t page : scannedPages) {
        const PageEntry& entry = map.pages[page];
        // Orphans are only counted here, since no slot is expected to list a big record's tail.
        if (entry.flags & kDataPageOrphan) {
            ++table.orphanPages;
            continue;
        }
        TableDataPage& found = byPage[page];
        // An entry no slot made is default-built with listed false, so every scanned page missing
        // from the pointer pages is reported.
        if (!found.listed)
            table.disagreements.push_back({PageDisagreementKind::NotInPointerPages, page, entry.sequence, 0});
        // The scan's entry replaces a damaged-header entry made from a slot, taking the page's own
        // sequence and keeping whether a slot listed it.
        found = {entry.sequence, page, found.listed, true, true};
    }

    // A sequence a page with a fitting header holds is not searched for on a damaged one.
    std::map<std::uint32_t, std::uint32_t> holder;  // sequence -> first fitting page
    // byPage runs in page order, so the lowest-numbered fitting page holds a sequence, and each
    // later fitting page is recorded as its second claimant.
    for (const auto& [page, found] : byPage) {
        if (!found.headerFits) continue;
        const auto [at, first] = holder.emplace(found.sequence, page);
        if (!first)
            table.disagreements.push_back(
                {PageDisagreementKind::SequenceClaimedTwice, at->second, found.sequence, page});
    }
    for (const auto& [page, found] : byPage)
        if (found.headerFits || !holder.count(found.sequence)) table.pages.push_back(found);
    std::sort(table.pages.begin(), table.pages.end(), [](const TableDataPage& a, const TableDataPage& b) {
        return std::tie(a.sequence, a.page) < std::tie(b.sequence, b.page);
    });
    return table;
}

}  // namespace ondisk
