/*
 * Judges single pages for states no writer leaves behind. Each check returns a PageCheck holding
 * the first fault met, with its value and limit, or PageFault::None. CheckPage screens a page by
 * its header and hands an unencrypted data page to CheckDataPage, which runs its line-index checks
 * in order and stops at the first failure. Pointer pages are judged in two steps: ReadPointerSlots
 * copies their slots during the page map's pass, and CheckPointerSlots judges them later against
 * the full list of PageEntry values. FirstStatePastNext scans a transaction inventory page's
 * two-bit states beyond the last transaction begun.
 */
#include "PageCheck.h"

#include "DataPage.h"
#include "PageHeader.h"
#include "TransactionInventory.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace ondisk {

namespace {

// Highest type byte a page may carry; CheckPage also refuses type 0, so it accepts 1 through this
// value.
constexpr std::uint8_t kLastPageType = static_cast<std::uint8_t>(PageType::ScnInventory);
// Flags a record, fragment or blob header may carry: every bit up to the long transaction's.
constexpr std::uint16_t kKnownRecordFlags = 0x07FF;
// Pointer page: sequence @16, count @24, relation @26, slots from @32.
constexpr std::size_t kPointerSequence = 16;
constexpr std::size_t kPointerCount = 24;
constexpr std::size_t kPointerRelation = 26;
constexpr std::size_t kPointerSlots = 32;

// True for an empty span as well as for a page of nothing but zero bytes.
bool AllZero(Bytes page) {
    return std::all_of(page.begin(), page.end(), [](std::uint8_t byte) { return byte == 0; });
}

// Builds a PageCheck; limit stays 0 for faults that report no limit.
PageCheck Fault(PageFault fault, std::uint64_t value, std::uint64_t limit = 0) { return {fault, value, limit}; }

// The records the line index points at, each inside the page (lines outside it are counted by
// the line reader), must not share a byte.
std::optional<std::uint32_t> FirstOverlap(Bytes page, std::uint32_t lineCount) {
    // Each readable, non-empty line inside the page becomes a half-open byte range; lineOf keeps
    // its line number at the same index.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;  // [begin, end) and the line
    std::vector<std::uint32_t> lineOf;
    spans.reserve(lineCount);
    for (std::uint32_t line = 0; line < lineCount; ++line) {
        const std::size_t at = kDataPageLinesOffset + 4 * static_cast<std::size_t>(line);
        const auto offset = U16At(page, at);
        const auto length = U16At(page, at + 2);
        // Skips line slots that cannot be read and empty slots (offset or length zero), which hold
        // no record.
        if (!offset || !length || *offset == 0 || *length == 0) continue;
        // A record running past the page is left to the line reader's count of bad lines rather
        // than judged here.
        if (static_cast<std::size_t>(*offset) + *length > page.size()) continue;
        spans.emplace_back(*offset, *offset + *length);
        lineOf.push_back(line);
    }
    // Indices are sorted rather than the spans, so each span keeps its link to lineOf; spans order
    // by begin, then by end.
    std::vector<std::size_t> order(spans.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return spans[a] < spans[b]; });
    std::optional<std::uint32_t> first;
    for (std::size_t i = 1; i < order.size(); ++i) {
        if (spans[order[i]].first < spans[order[i - 1]].second) {
            const std::uint32_t line = std::max(lineOf[order[i]], lineOf[order[i - 1]]);
            if (!first || line < *first) first = line;
        }
    }
    return first;
}

// Garbage over a record keeps its line: only its header tells. A blob's header holds no
// transaction where a record's does. The header's "next" is the last transaction begun (the
// server stores the number it has just handed out), so a record of it is sound.
std::optional<std::uint32_t> FirstImpossibleRecord(Bytes page, std::uint32_t lineCount, std::uint64_t nextTransaction) {
    for (std::uint32_t line = 0; line < lineCount; ++line) {
        const std::size_t at = kDataPageLinesOffset + 4 * static_cast<std::size_t>(line);
        const std::uint16_t offset = U16At(page, at).value_or(0);
        const std::uint16_t length = U16At(page, at + 2).value_or(0);
        // Lines that are empty, shorter than a record header or past the page are passed over;
        // CheckDataPage only gets here after the line reader found no bad lines.
        if (offset == 0 || length < kRecordHeaderSize || static_cast<std::size_t>(offset) + length > page.size())
            continue;
        const Bytes record = page.subspan(offset, length);
        const std::uint16_t flags = *U16At(record, 10);
        // Any flag bit outside kKnownRecordFlags makes the header impossible, whatever its
        // transaction.
        if ((flags & ~kKnownRecordFlags) != 0) return line;
        // With nextTransaction 0 (unknown) only the flags are judged; blob headers carry no
        // transaction, so they stop here too.
        if (nextTransaction == 0 || (flags & kRecordBlob) != 0) continue;
        // The low 32 bits come from offset 0; with the long-transaction flag, the 16 bits at
        // offset 14 become bits 32 to 47. Example: low 5 and high 1 give 4294967301.
        std::uint64_t transaction = *U32At(record, 0);
        if (flags & kRecordLongTransaction)
            transaction |= static_cast<std::uint64_t>(U16At(record, 14).value_or(0)) << 32;
        // A transaction equal to nextTransaction passes, since that number was already handed out.
        if (transaction > nextTransaction) return line;
    }
    return std::nullopt;
}

// The checks run in a fixed order, each relying on the ones before: line slots are read for
// overlap and record headers only once the count is known to fit the page and no line lies outside
// it.
PageCheck CheckDataPage(Bytes page, std::uint64_t nextTransaction) {
    const auto header = ReadDataPageHeader(page);
    // When no data page header can be read, no fault is reported.
    if (!header) return {};
    const DataPageLines lines = ReadDataPageLines(page);
    // Four-byte line slots (offset and length) that fit between the line index's start and the
    // page's end; reported as the limit beside the header's count.
    const std::uint64_t room = (page.size() - kDataPageLinesOffset) / 4;
    if (lines.countTooLarge) return Fault(PageFault::LineIndexPastPage, header->lineCount, room);
    if (lines.badLines > 0) return Fault(PageFault::LinesOutsidePage, lines.badLines);
    if (const auto line = FirstOverlap(page, header->lineCount)) return Fault(PageFault::LinesOverlap, *line);
    if (const auto line = FirstImpossibleRecord(page, header->lineCount, nextTransaction))
        return Fault(PageFault::RecordHeaderImpossible, *line, nextTransaction);
    return {};
}

}  // namespace

// Returns PageFault::None for page 0, for pages the inventory has free and for pages shorter than
// a page header. Otherwise the first failure is returned, in this order: a fully zeroed page, a
// type byte of 0 or past the last type, then a page number differing from the page's place in the
// file.
PageCheck CheckPage(Bytes page, std::uint32_t number, const PageEntry& entry, std::uint64_t nextTransaction) {
    if (number == 0 || !entry.inUse || page.size() < kPageHeaderSize) return {};
    // Checked before the type, so an all-zero page reports ZeroedInUse rather than UnknownType
    // with value 0.
    if (AllZero(page)) return Fault(PageFault::ZeroedInUse, 0);
    const auto header = ReadPageHeader(page);
    if (!header) return {};
    if (header->type == 0 || header->type > kLastPageType) return Fault(PageFault::UnknownType, header->type);
    if (header->number != number) return Fault(PageFault::NumberMismatch, header->number);
    // An encrypted page's body cannot be read here.
    if (header->type == static_cast<std::uint8_t>(PageType::Data) && (header->flags & kPageEncrypted) == 0)
        return CheckDataPage(page, nextTransaction);
    return {};
}

// Each slot costs 40 bits. Example: at 4096 bytes, 4096 − 32 = 4064 bytes give 4064 × 8 / 40 =
// 812, and the mask rounds that down to a multiple of 8: 808.
std::uint32_t DataPagesPerPointerPage(std::uint32_t pageSize) {
    // A page no larger than the pointer header leaves no room for slots.
    if (pageSize <= kPointerSlots) return 0;
    // A 4-byte page number and a byte of flags per data page; extents of 8 never cross pages.
    return static_cast<std::uint32_t>((pageSize - kPointerSlots) * 8 / 40) & ~7u;
}

std::optional<PointerSlots> ReadPointerSlots(Bytes page, std::uint32_t number) {
    // The type byte at 0 must say pointer page; the length check keeps the header fields at 16 to
    // 27 inside the page.
    if (page.size() < kPointerSlots || page[0] != static_cast<std::uint8_t>(PageType::Pointer)) return std::nullopt;
    PointerSlots pointer;
    pointer.page = number;
    pointer.sequence = *U32At(page, kPointerSequence);
    pointer.count = *U16At(page, kPointerCount);
    pointer.relation = *U16At(page, kPointerRelation);
    const std::uint32_t room = DataPagesPerPointerPage(static_cast<std::uint32_t>(page.size()));
    // Slots are copied only up to the page's room, so a damaged count never reads past the page;
    // count keeps the page's own value so CheckPointerSlots can report it.
    const std::uint32_t kept = std::min(pointer.count, room);
    pointer.pagesNamed.reserve(kept);
    for (std::uint32_t slot = 0; slot < kept; ++slot)
        pointer.pagesNamed.push_back(U32At(page, kPointerSlots + 4 * static_cast<std::size_t>(slot)).value_or(0));
    return pointer;
}

PageCheck CheckPointerSlots(const PointerSlots& pointer, const std::vector<PageEntry>& pages, std::uint32_t pageSize) {
    const std::uint32_t room = DataPagesPerPointerPage(pageSize);
    if (pointer.count > room) return Fault(PageFault::PointerCountPastPage, pointer.count, room);
    // Sequence within the relation of the data page slot 0 should name. Example: at 4 KB, pointer
    // sequence 2 gives 2 × 808 = 1616, so slot 5 must name the data page with sequence 1621.
    const std::uint64_t first = static_cast<std::uint64_t>(pointer.sequence) * room;
    for (std::uint32_t slot = 0; slot < pointer.pagesNamed.size(); ++slot) {
        const std::uint32_t named = pointer.pagesNamed[slot];
        if (named == 0) continue;  // a data page released from the relation
        // The bounds test comes first, so pages[named] is never read past the map; the named page
        // must be a data page in its own place, of this relation, at the slot's sequence.
        const bool fits = named < pages.size() && pages[named].type == static_cast<std::uint8_t>(PageType::Data) &&
                          pages[named].numberMatches && pages[named].relation == pointer.relation &&
                          pages[named].sequence == first + slot;
        // Only the first wrong slot is reported.
        if (!fits) return Fault(PageFault::PointerSlotWrong, slot, named);
    }
    return {};
}

std::optional<std::uint64_t> FirstStatePastNext(Bytes tip, std::uint64_t first, std::uint64_t next) {
    const std::uint32_t perPage = TransactionsPerInventoryPage(static_cast<std::uint32_t>(tip.size()));
    // At UINT64_MAX, next + 1 would wrap to 0, so that value yields nothing.
    if (perPage == 0 || next == UINT64_MAX) return std::nullopt;
    // Starts at the later of first and next + 1 and stops at the last transaction the page holds.
    for (std::uint64_t transaction = std::max(first, next + 1); transaction - first < perPage; ++transaction) {
        const std::uint64_t within = transaction - first;
        // Two bits per transaction, four per byte, lowest bits first. Example: first 0, next 10:
        // transaction 11 is in byte 2 of the bits, shifted by 6, and a nonzero pair there is a
        // state other than active.
        const std::uint8_t byte = tip[kTransactionBitsOffset + within / 4];
        if (((byte >> ((within & 3) * 2)) & 3) != 0) return transaction;
    }
    return std::nullopt;
}

const char* PageFaultName(PageFault fault) {
    switch (fault) {
        case PageFault::None: return "None";
        case PageFault::ZeroedInUse: return "ZeroedInUse";
        case PageFault::UnknownType: return "UnknownType";
        case PageFault::NumberMismatch: return "NumberMismatch";
        case PageFault::LineIndexPastPage: return "LineIndexPastPage";
        case PageFault::LinesOutsidePage: return "LinesOutsidePage";
        case PageFault::LinesOverlap: return "LinesOverlap";
        case PageFault::RecordHeaderImpossible: return "RecordHeaderImpossible";
        case PageFault::PointerCountPastPage: return "PointerCountPastPage";
        case PageFault::PointerSlotWrong: return "PointerSlotWrong";
        case PageFault::TransactionStatePastNext: return "TransactionStatePastNext";
        case PageFault::GeneratorPageWrongType: return "GeneratorPageWrongType";
        case PageFault::GeneratorSequenceWrong: return "GeneratorSequenceWrong";
        case PageFault::GeneratorPagePastEnd: return "GeneratorPagePastEnd";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

}  // namespace ondisk
