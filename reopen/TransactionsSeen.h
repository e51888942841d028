#pragma once
// The transactions a file's pages show: the highest any record version's header names and the
// highest any transaction inventory slot gives a state, with the inventory's room. A header
// rebuilt from the pages takes its next transaction above both.

#include "FileReading.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reopen {

struct InventoryPlace {
    std::uint32_t sequence = 0;
    std::uint32_t page = 0;
};

// RDB$PAGES' transaction inventory rows by sequence; nothing (with why, in Portuguese) where a
// sequence has no row or two rows name different pages for it.
struct InventoryPlaces {
    std::vector<InventoryPlace> places;  // by sequence, from 0, no gap
    std::string refused;                 // empty: the places make one run
};
InventoryPlaces InventoryPlacesOf(const std::vector<ondisk::PagesRow>& rows);

struct TransactionsSeen {
    std::uint64_t highestInRecords = 0;
    std::uint32_t recordsPage = 0;  // the data page that shows it
    std::uint64_t highestInInventory = 0;
    std::uint64_t room = 0;  // transactions the inventory pages hold
};

// Reads every data page in its place and every inventory page of `places` that is one.
TransactionsSeen FindTransactionsSeen(const ondisk::FileReading& reading, const std::vector<InventoryPlace>& places);

}  // namespace reopen
