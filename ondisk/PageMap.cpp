/*
 * Builds a PageMap in one sequential pass over the file. The header page is read first for the
 * oldest interesting transaction and the layout. The page inventory chain then sets each entry's
 * in-use flag before any page is described, so CountRecords and the visitor already see it. Each
 * page is described from its header, its records are tallied per relation, and its transaction
 * inventory and index root pages are collected. Only after the pass, once the transaction
 * inventory is chained, are the versions held in RecentVersions judged committed or not.
 */
#include "PageMap.h"

#include "DataPage.h"
#include "HeaderPage.h"
#include "PageHeader.h"
#include "PageInventory.h"
#include "TransactionInventory.h"

#include <algorithm>
#include <unordered_map>

namespace ondisk {

namespace {

// Pointer page: sequence @16, relation @26.
constexpr std::size_t kPointerSequence = 16;
constexpr std::size_t kPointerRelation = 26;
// Index root page: relation @16.
constexpr std::size_t kIndexRootRelation = 16;
// Pages read per call: fewer system calls on big files.
constexpr std::uint64_t kPagesPerRead = 64;

// Marks the pages each readable inventory page has free; false when the chain breaks.
bool ApplyInventory(const PageFile& file, std::uint32_t pageSize, const OdsLayout& layout,
                    std::vector<PageEntry>& pages) {
    const std::uint32_t perInventory = PagesPerInventory(layout, pageSize);
    std::vector<std::uint8_t> buffer;
    // Walks range by range until the ranges cover every page of the file or one says the chain
    // stops; an unreadable or mistyped inventory page ends the walk with false.
    for (std::uint64_t sequence = 0; sequence * perInventory < pages.size(); ++sequence) {
        const auto bytes = file.ReadPage(InventoryPageNumber(layout, pageSize, sequence), pageSize, buffer);
        if (!bytes || (*bytes)[0] != static_cast<std::uint8_t>(PageType::PageInventory)) return false;
        const auto inventory = ReadInventoryPage(*bytes, layout);
        if (!inventory) return false;
        const std::uint64_t first = sequence * perInventory;
        const std::uint64_t end = std::min<std::uint64_t>(pages.size(), first + perInventory);
        for (std::uint64_t number = first; number < end; ++number)
            pages[number].inUse = MarkedInUse(*inventory, static_cast<std::uint32_t>(number - first));
        // Ranges already walked keep the flags set above even if a later range fails; the caller
        // then resets every entry to in use.
        if (!ContinuesToNextRange(*inventory)) {
            // Pages past the last range are in no inventory: not in use.
            for (std::uint64_t number = end; number < pages.size(); ++number) pages[number].inUse = false;
            return true;
        }
    }
    return true;
}

void Describe(Bytes page, std::uint64_t number, const OdsLayout& layout, PageEntry& entry) {
    const PageHeader header = *ReadPageHeader(page);
    entry.type = header.type;
    entry.flags = header.flags;
    // A layout without page numbers cannot show a page out of place, so every page counts as in
    // its place.
    entry.numberMatches = !layout.pageNumbered || header.number == number;
    if (header.type == static_cast<std::uint8_t>(PageType::Data)) {
        const DataPageHeader data = *ReadDataPageHeader(page);
        entry.relation = data.relation;
        entry.sequence = data.sequence;
    } else if (header.type == static_cast<std::uint8_t>(PageType::Pointer)) {
        entry.relation = U16At(page, kPointerRelation).value_or(0);
        entry.sequence = U32At(page, kPointerSequence).value_or(0);
    }
}

// Versions of transactions from the oldest interesting one on, per relation, counted until the
// transaction inventory has been read.
using RecentVersions = std::map<std::uint16_t, std::unordered_map<std::uint64_t, std::uint64_t>>;

void CountRecords(Bytes page, std::uint32_t number, const PageEntry& entry, PageMap& map, RecentVersions& recent) {
    // Pages out of place or free may hold stale bytes and are not counted.
    if (entry.type != static_cast<std::uint8_t>(PageType::Data) || !entry.numberMatches || !entry.inUse) return;
    RelationPages& relation = map.relations[entry.relation];
    relation.dataPages.push_back(number);
    // Encrypted pages are listed and counted, but their line indexes are not read.
    if (entry.flags & kPageEncrypted) {
        ++relation.encryptedPages;
        return;
    }
    const DataPageLines lines = ReadDataPageLines(page, map.layout);
    relation.primaryRecords += lines.primaryRecords;
    relation.primaryRecordsBySequence[entry.sequence] += lines.primaryRecords;
    relation.badLines += lines.badLines;
    // Versions below the oldest interesting transaction count as committed. The rest are held by
    // relation and transaction until the inventory is known, since its pages may come after the
    // data pages in the file.
    for (const std::uint64_t transaction : lines.primaryTransactions)
        if (transaction >= map.oldestInteresting) ++recent[entry.relation][transaction];
}

void JudgeRecent(const TransactionInventory& transactions, bool chained, const RecentVersions& recent, PageMap& map) {
    for (const auto& [relation, versions] : recent) {
        for (const auto& [transaction, count] : versions) {
            // Without a chained inventory there is no state; no state, like any state other than
            // Committed, adds the count to uncertainRecords.
            const auto state = chained ? transactions.StateOf(transaction) : std::nullopt;
            if (state != TransactionState::Committed) map.relations[relation].uncertainRecords += count;
        }
    }
}

}  // namespace

std::optional<PageMap> ReadPageMap(const PageFile& file, std::uint32_t pageSize) {
    return ReadPageMap(file, pageSize, PageVisitor{});
}

std::optional<PageMap> ReadPageMap(const PageFile& file, std::uint32_t pageSize, const PageVisitor& visit) {
    PageMap map;
    std::vector<std::uint8_t> buffer;
    // Without a readable header every version counts as of a transaction not known committed, and
    // the pages are read as Firebird 3 lays them out.
    if (file.ReadAt(0, kHeaderPageFixedSize, buffer))
        if (const auto header = ReadHeaderPage(buffer);
            header && header->type == static_cast<std::uint8_t>(PageType::Header)) {
            map.oldestInteresting = header->oldestInteresting;
            if (header->layout) map.layout = *header->layout;
        }
    // The size is judged only after the header is read, since the layout it names decides which
    // sizes are allowed.
    if (!IsPageSize(map.layout, pageSize)) return std::nullopt;
    map.pageSize = pageSize;
    const std::uint64_t count = file.PageCount(pageSize);
    // Page numbers are handled as 32-bit values below, so larger files are refused.
    if (count > UINT32_MAX) return std::nullopt;
    map.pages.resize(count);
    map.inventoryRead = ApplyInventory(file, pageSize, map.layout, map.pages);
    // With the chain broken no page can be shown free, so every page is judged and counted.
    if (!map.inventoryRead)
        for (PageEntry& entry : map.pages) entry.inUse = true;

    TransactionInventory transactions;
    RecentVersions recent;
    for (std::uint64_t first = 0; first < count; first += kPagesPerRead) {
        // Reads up to 64 pages per call, the last call taking the remainder; a short read ends the
        // map with nothing.
        const std::uint64_t n = std::min(kPagesPerRead, count - first);
        if (!file.ReadAt(first * pageSize, n * pageSize, buffer) || buffer.size() != n * pageSize) return std::nullopt;
        for (std::uint64_t i = 0; i < n; ++i) {
            const Bytes page(buffer.data() + i * pageSize, pageSize);
            const auto number = static_cast<std::uint32_t>(first + i);
            Describe(page, number, map.layout, map.pages[number]);
            CountRecords(page, number, map.pages[number], map, recent);
            const PageEntry& entry = map.pages[number];
            if (entry.type == static_cast<std::uint8_t>(PageType::TransactionInventory) && entry.numberMatches &&
                entry.inUse)
                transactions.AddPage(number, page);
            if (entry.type == static_cast<std::uint8_t>(PageType::IndexRoot) && entry.numberMatches && entry.inUse)
                map.indexRoots.emplace(U16At(page, kIndexRootRelation).value_or(0), number);
            // A visitor answering false discards the whole map, even though much of it is already
            // built.
            if (visit && !visit(number, page, entry)) return std::nullopt;
        }
    }
    // Chaining after the pass lets inventory pages found anywhere in the file be joined.
    map.transactionsRead = transactions.Chain();
    JudgeRecent(transactions, map.transactionsRead, recent, map);
    return map;
}

}  // namespace ondisk
