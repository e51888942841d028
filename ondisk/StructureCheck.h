#pragma once
// The check of a file's header page and page inventory made before the server is asked to
// validate it: the server's own validation walks the inventory as it finds it, and on a garbled
// one it reads and writes pages far past the file's end (measured: over an hour, a 2 TB sparse
// file). Only what no healthy file can show is a fault here.

#include "PageFile.h"

#include <cstdint>
#include <filesystem>
#include <string>

namespace ondisk {

enum class StructureOutcome {
    Sound,       // nothing wrong in the pages checked
    NotJudged,   // a database this check cannot judge from this file alone (several files,
                 // encrypted): the caller goes on as without the check
    Unreadable,  // the file could not be opened or read by this account: no verdict
    Damaged,     // the server's validation must not run on this file
};

enum class StructureFault {
    None,
    FileTooShort,              // fewer bytes than a header page
    HeaderType,                // page 0 is not a header page (value: its type)
    HeaderPageSize,            // a page size other than 1, 2, 4, 8, 16 KB (value: the size)
    HeaderOds,                 // an on-disk structure other than 12 (value: major, limit: minor)
    FileShorterThanInventory,  // fewer whole pages than the header and the first inventory page
    InventoryType,             // an inventory page of another type (page, value: its type)
    InventoryNumber,           // an inventory page carrying another page's number (value: that number)
    InventoryCounter,          // a counter past the inventory's range (value: it, limit: the range)
    InventoryPastEnd,          // pages given or in use past the file's end (value: page, limit: page count)
    InventoryFreesItself,      // the header page or an inventory page marked free (value: that page)
    UncoveredPages,            // pages past every inventory's range that hold data (value: first such page)
};

struct StructureVerdict {
    StructureOutcome outcome = StructureOutcome::Sound;
    StructureFault fault = StructureFault::None;
    std::uint64_t page = 0;       // the page the fault is on
    std::uint64_t value = 0;      // what was found (see StructureFault)
    std::uint64_t limit = 0;      // what it may be at most
    std::uint32_t pageSize = 0;   // from the header, or found from the pages when it is damaged
    std::uint64_t pageCount = 0;  // whole pages of the file at that size
    FileError error;              // Unreadable: why
};

// A header of any version but Firebird 3's is HeaderOds: what the server's own checks expect.
StructureVerdict CheckStructure(const PageFile& file);
StructureVerdict CheckStructure(const std::filesystem::path& path);
// The same, with the inventory of every version this reader reads checked as that version lays it
// out; HeaderOds only for a version it does not read.
StructureVerdict CheckStructureOfAnyVersion(const PageFile& file);
// The page inventory alone, at a page size known otherwise (a damaged header's, found from the
// pages).
StructureVerdict CheckInventoryAt(const PageFile& file, std::uint32_t pageSize);

// The fault's name in the code ("InventoryType"), for logs and tests.
const char* FaultName(StructureFault fault);

}  // namespace ondisk
