#pragma once
// One page judged on its own, as the page map's pass meets it: what no page the server wrote can
// look like. A page the inventory has free is not judged: a released page keeps whatever it held.

#include "Bytes.h"
#include "PageMap.h"

#include <cstdint>

namespace ondisk {

enum class PageFault {
    None,
    ZeroedInUse,        // in use per the inventory, yet every byte is zero
    UnknownType,        // a type byte no page has (value: it; 0 on a page that is not all zeros)
    NumberMismatch,     // the page carries another page's number (value: that number)
    LineIndexPastPage,  // a data page whose line count runs past the page (value: count, limit: room)
    LinesOutsidePage,   // a data page with lines outside it or shorter than a record header (value: how many)
    LinesOverlap,       // a data page whose records overlap (value: the first line that does)
};

struct PageCheck {
    PageFault fault = PageFault::None;
    std::uint64_t value = 0;
    std::uint64_t limit = 0;
};

// `entry` is the page map's entry for the page at `number`. Page 0 is the header's, judged by
// the structure check, and is passed over here.
PageCheck CheckPage(Bytes page, std::uint32_t number, const PageEntry& entry);

// The fault's name in the code ("LinesOverlap"), for reports and tests.
const char* PageFaultName(PageFault fault);

}  // namespace ondisk
