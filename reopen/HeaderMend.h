#pragma once
// Page 0 rebuilt from the file's other pages when it is not a header page of this structure: the
// page size from the pages' own numbers, ODS 12.0, RDB$PAGES' first pointer page found by a scan
// for relation 0's pointer page of sequence 0, the next transaction above the highest any record
// version or transaction inventory slot shows and the oldest counters equal to it, dialect 3.
// Refused where no such pointer page or two are found, or the transactions the pages show pass
// the room of the inventory RDB$PAGES lists.

#include "FileReading.h"
#include "Mend.h"

#include <optional>

namespace reopen {

// Nothing when page 0 is a sound header.
std::optional<MendResult> MendHeader(const ondisk::FileReading& reading);

// The header page for a file of `pageSize`, RDB$PAGES' pointer page at `pagesPointer`, the last
// transaction begun `next`: every counter Firebird 3 reads at an attach, nothing else.
std::vector<std::uint8_t> HeaderImage(std::uint32_t pageSize, std::uint32_t pagesPointer, std::uint64_t next);

}  // namespace reopen
