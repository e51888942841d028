#pragma once
// The page inventory rewritten when its check finds what no healthy file shows: every page up to
// the last one that is not all zeros in use, the rest free (a page taken for free is what the
// server's validation would walk past the file's end).

#include "FileReading.h"
#include "Mend.h"

#include <optional>

namespace reopen {

// Nothing when the inventory is sound, or the page size is not known from a sound header or the
// pages.
std::optional<MendResult> MendPageInventory(const ondisk::FileReading& reading);

// The inventory page of range `sequence` with every page up to `lastInUse` in use.
std::vector<std::uint8_t> PageInventoryImage(std::uint32_t pageSize, std::uint64_t sequence, std::uint64_t lastInUse);

}  // namespace reopen
