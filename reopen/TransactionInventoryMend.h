#pragma once
// Transaction inventory pages rewritten with every transaction up to the header's next one
// committed (the server's own mend does the same for a lost inventory page). A page is damaged
// when it is not an inventory page in its place or gives a state to a transaction past the next
// one (never begun, so active: zero bits). Their places come from RDB$PAGES' rows; refused when
// the header cannot be trusted or RDB$PAGES gives no page, or two, for a sequence.

#include "FileReading.h"
#include "Mend.h"

#include <optional>

namespace reopen {

// Nothing when every inventory page RDB$PAGES lists is sound.
std::optional<MendResult> MendTransactionInventory(const ondisk::FileReading& reading);

// Why each inventory page RDB$PAGES lists is damaged (Portuguese), judged against the header's
// next transaction; empty when none is, or the header cannot be trusted.
std::vector<std::string> InventoryPageFaults(const ondisk::FileReading& reading);

// The inventory page of `sequence` at `page`, chained to `nextPage` (0: the last), with every
// transaction up to `next` committed and the rest never begun.
std::vector<std::uint8_t> InventoryImage(std::uint32_t pageSize, std::uint32_t page, std::uint32_t sequence,
                                         std::uint32_t nextPage, std::uint64_t next);

}  // namespace reopen
