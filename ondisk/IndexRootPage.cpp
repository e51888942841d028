/*
 * Turns a relation's index root page into one description per slot, or the first fault found.
 * ReadIndexRootPage checks the page type, the owning relation and the slot count against the
 * page's room. It then decodes the slots in order through ReadSlot, and any fault ends the read.
 * ReadIndexRoot gives that fault as text, and IndexRootPageOf finds the page's number among
 * RDB$PAGES rows.
 */
#include "IndexRootPage.h"

#include "PageHeader.h"

namespace ondisk {

namespace {

// index_root_page: relation u16 @16, count u16 @18, then per slot {root u32, transaction u32,
// descriptors' offset u16, segment count u8, flags u8} from @20; each segment's descriptor {field
// u16, key type u16, selectivity float} where the slot's offset says.
constexpr std::size_t kRootRelation = 16;
constexpr std::size_t kRootCount = 18;
constexpr std::size_t kRootSlots = 20;
constexpr std::size_t kSlotSize = 12;
// Offsets inside a slot; the transaction word at slot offset 4 is never read here.
constexpr std::size_t kSlotDescriptors = 8;
constexpr std::size_t kSlotKeys = 10;
constexpr std::size_t kSlotFlags = 11;
constexpr std::size_t kSegmentSize = 8;
// The server's limit on an index's segments.
constexpr std::uint8_t kMostSegments = 16;
// The six bits kUnique through kExpression; any higher bit set makes the slot a RootFlags fault.
constexpr std::uint8_t kKnownFlags = 0x3F;

// The page number stays 0 because these faults concern the root page itself.
IndexProblem Fault(IndexFault fault, std::uint64_t value, std::uint64_t limit = 0) {
    return IndexProblem{fault, 0, value, limit};
}

// One slot; an index in use has its segments read from where its descriptors lie.
std::variant<IndexDescription, IndexProblem> ReadSlot(Bytes page, std::uint16_t id, std::size_t at) {
    IndexDescription index;
    index.id = id;
    // Dereferenced unchecked: ReadIndexRootPage keeps count within the page's room, so each slot's
    // 12 bytes lie on the page.
    const std::uint32_t root = *U32At(page, at);
    const std::uint16_t descriptors = *U16At(page, at + kSlotDescriptors);
    const std::uint8_t keys = page[at + kSlotKeys];
    index.flags = page[at + kSlotFlags];
    if ((index.flags & ~kKnownFlags) != 0) return Fault(IndexFault::RootFlags, index.flags);
    const bool inProgress = (index.flags & index_flag::kInProgress) != 0;
    // While being built, the root word holds a transaction, so rootPage and active stay 0 and
    // false.
    index.rootPage = inProgress ? 0 : root;
    index.unique = (index.flags & index_flag::kUnique) != 0;
    index.descending = (index.flags & index_flag::kDescending) != 0;
    index.active = index.rootPage != 0;
    // A slot neither in use nor being built is a dropped index's: its descriptors mean nothing.
    if (!inProgress && root == 0) return index;
    if (keys == 0 || keys > kMostSegments) return Fault(IndexFault::RootSegmentCount, keys);
    // Descriptors must follow the slot array and fit on the page. With 3 slots the array ends at
    // 20 + 36 = 56, and 2 segments there need bytes 56 to 72.
    const std::size_t slotsEnd = kRootSlots + kSlotSize * (std::size_t{*U16At(page, kRootCount)});
    if (descriptors < slotsEnd || std::size_t{descriptors} + kSegmentSize * keys > page.size())
        return Fault(IndexFault::RootDescriptorPastPage, descriptors);
    for (std::size_t segment = 0; segment < keys; ++segment) {
        const std::size_t d = descriptors + kSegmentSize * segment;
        // Only the field and key type are taken; the selectivity float at offset 4 is skipped.
        index.segments.push_back(IndexSegment{*U16At(page, d), *U16At(page, d + 2)});
    }
    return index;
}

}  // namespace

std::uint32_t IndexSlotsPerRootPage(std::uint32_t pageSize) {
    // For example, 4096 bytes give (4096 - 20) / 12 = 339 slots; pages of 20 bytes or fewer give
    // 0.
    return pageSize > kRootSlots ? static_cast<std::uint32_t>((pageSize - kRootSlots) / kSlotSize) : 0;
}

std::variant<std::vector<IndexDescription>, IndexProblem> ReadIndexRootPage(Bytes page, std::uint16_t relation) {
    // An empty page reads as type 0 and fails the type check.
    const std::uint8_t type = page.empty() ? 0 : page[0];
    if (type != static_cast<std::uint8_t>(PageType::IndexRoot) || page.size() < kRootSlots)
        return Fault(IndexFault::RootNotIndexRoot, type);
    const std::uint16_t owner = *U16At(page, kRootRelation);
    if (owner != relation) return Fault(IndexFault::RootOtherRelation, owner, relation);
    const std::uint16_t count = *U16At(page, kRootCount);
    const std::uint32_t room = IndexSlotsPerRootPage(static_cast<std::uint32_t>(page.size()));
    if (count > room) return Fault(IndexFault::RootCountPastPage, count, room);
    std::vector<IndexDescription> indexes;
    indexes.reserve(count);
    for (std::uint16_t id = 0; id < count; ++id) {
        auto slot = ReadSlot(page, id, kRootSlots + kSlotSize * id);
        if (auto* problem = std::get_if<IndexProblem>(&slot)) return *problem;
        indexes.push_back(std::move(std::get<IndexDescription>(slot)));
    }
    return indexes;
}

std::variant<std::vector<IndexDescription>, std::string> ReadIndexRoot(Bytes page, std::uint16_t relation) {
    auto read = ReadIndexRootPage(page, relation);
    if (auto* problem = std::get_if<IndexProblem>(&read)) return IndexProblemText(*problem);
    return std::move(std::get<std::vector<IndexDescription>>(read));
}

std::optional<std::uint32_t> IndexRootPageOf(const std::vector<PagesRow>& rows, std::uint16_t relation) {
    for (const PagesRow& row : rows)
        if (row.type == kPagesRowIndexRoot && row.relation == relation) return row.page;
    return std::nullopt;
}

}  // namespace ondisk
