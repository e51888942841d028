#pragma once
// One page judged on its own, as the page map's pass meets it: what no page the server wrote can
// look like. A page the inventory has free is not judged: a released page keeps whatever it held.

#include "Bytes.h"
#include "PageMap.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ondisk {

enum class PageFault {
    None,
    ZeroedInUse,        // in use per the inventory, yet every byte is zero
    UnknownType,        // a type byte no page has (value: it; 0 on a page that is not all zeros)
    NumberMismatch,     // the page carries another page's number (value: that number)
    LineIndexPastPage,  // a data page whose line count runs past the page (value: count, limit: room)
    LinesOutsidePage,   // a data page with lines outside it or shorter than a record header (value: how many)
    LinesOverlap,       // a data page whose records overlap (value: the first line that does)
    // A data page's record whose header no writer makes: flags no version has, or (known the
    // header's next transaction, the last one begun) a transaction past it (value: the line,
    // limit: that next).
    RecordHeaderImpossible,
    PointerCountPastPage,  // a pointer page with more slots than it holds (value: count, limit: room)
    // A pointer page's slot naming a page that is not its relation's data page of that place
    // (value: the slot, limit: the page it names).
    PointerSlotWrong,
    // A transaction inventory page giving a state to a transaction past the header's next (the
    // last one begun): a transaction never begun stays active, all zero bits (value: the first
    // such transaction, limit: that next).
    TransactionStatePastNext,
    // The page RDB$PAGES lists as a generator page is not one: of another type (value: its type),
    // carrying another sequence (value: the page's, limit: RDB$PAGES'), or past the file's end
    // (value: the page, limit: the file's page count). Its values cannot be trusted.
    GeneratorPageWrongType,
    GeneratorSequenceWrong,
    GeneratorPagePastEnd,
};

struct PageCheck {
    PageFault fault = PageFault::None;
    std::uint64_t value = 0;
    std::uint64_t limit = 0;
};

// `entry` is the page map's entry for the page at `number`. Page 0 is the header's, judged by
// the structure check, and is passed over here. `nextTransaction` is the header's, the last
// transaction begun (0: unknown).
PageCheck CheckPage(Bytes page, std::uint32_t number, const PageEntry& entry, std::uint64_t nextTransaction = 0);

// Data pages one pointer page addresses: 808 at 4 KB.
std::uint32_t DataPagesPerPointerPage(std::uint32_t pageSize);

// A pointer page's slots, kept from the map's pass to be checked once every page is known.
struct PointerSlots {
    std::uint32_t page = 0;
    std::uint16_t relation = 0;
    std::uint32_t sequence = 0;
    std::uint32_t count = 0;                // as the page says
    std::vector<std::uint32_t> pagesNamed;  // slot by slot, up to the page's room
};

// Nothing when the page is not a pointer page or is shorter than its header.
std::optional<PointerSlots> ReadPointerSlots(Bytes page, std::uint32_t number);

// Every used slot must name a data page of the same relation whose sequence is the slot's place
// (the pointer page's sequence × DataPagesPerPointerPage + slot). The page inventory is not asked:
// a damaged one would make every slot look wrong.
PageCheck CheckPointerSlots(const PointerSlots& pointer, const std::vector<PageEntry>& pages, std::uint32_t pageSize);

// The first transaction past `next` to which `tip`, a transaction inventory page holding the
// states of the transactions from `first` on, gives a state other than active; nothing when there
// is none.
std::optional<std::uint64_t> FirstStatePastNext(Bytes tip, std::uint64_t first, std::uint64_t next);

// The fault's name in the code ("LinesOverlap"), for reports and tests.
const char* PageFaultName(PageFault fault);

}  // namespace ondisk
