#pragma once
// One mend of a working copy's structural page: the whole page images to write, what they hold
// and from what evidence in the file's own pages. A mend the evidence does not justify (two pages
// claim one sequence, no inventory page found) is refused with why, and nothing is written.

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace reopen {

enum class MendKind {
    Header,                // page 0 rebuilt from the pages
    TransactionInventory,  // every transaction up to the next one marked committed
    PageInventory,         // pages up to the last non-empty one in use, the rest free
    PointerPage,           // a relation's pointer page rebuilt from its data pages
    RelationRows,          // RDB$RELATIONS rows for relations that own pages but have no row
    FormatRows,            // RDB$FORMATS rows from descriptor blobs no row references
    IndexOff,              // a damaged index switched off on its index root page
};

// A whole page, pageSize bytes, written at its number (past the file's end: the file grows).
struct PageWrite {
    std::uint32_t page = 0;
    std::vector<std::uint8_t> image;
};

struct Mend {
    MendKind kind = MendKind::Header;
    std::vector<PageWrite> writes;
    std::string what;            // what was written, for the report (Portuguese)
    std::string evidence;        // from what in the file's pages (Portuguese)
    std::uint16_t relation = 0;  // the relation concerned, where one is
    // Work the mend's assumption may have taken for committed though it was not (Portuguese);
    // empty where it assumes nothing of the kind.
    std::string broughtBack;
};

struct MendRefused {
    MendKind kind = MendKind::Header;
    std::string why;  // for the report (Portuguese)
    std::uint16_t relation = 0;
};

using MendResult = std::variant<Mend, MendRefused>;

// The kind's name in the code ("PointerPage"), for logs, tests and the JSON.
const char* MendKindName(MendKind kind);

}  // namespace reopen
