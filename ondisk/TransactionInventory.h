#pragma once
// Transaction inventory pages: two bits per transaction (0 active, 1 limbo, 2 dead, 3 committed)
// from byte 20, the pages chained by the next page's number @16. Their order is the chain's: the
// first page is the one no other page points at.

#include "Bytes.h"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace ondisk {

enum class TransactionState : std::uint8_t { Active = 0, Limbo = 1, Dead = 2, Committed = 3 };

inline constexpr std::uint32_t kTransactionBitsOffset = 20;

// Transactions one page holds: (page size − 20) × 4.
std::uint32_t TransactionsPerInventoryPage(std::uint32_t pageSize);

class TransactionInventory {
public:
    // Keeps a copy of the page's bytes; pages are given in any order.
    void AddPage(std::uint32_t number, Bytes page);
    // Orders the pages along their chain; false (and no state known) when the pages do not make
    // one chain: two heads, a loop, a page pointing at one that is not there.
    bool Chain();
    // A transaction's state; nothing past the chain or before Chain() succeeded.
    std::optional<TransactionState> StateOf(std::uint64_t transaction) const;

private:
    struct Page {
        std::uint32_t next = 0;
        std::vector<std::uint8_t> bytes;
    };
    std::map<std::uint32_t, Page> pages_;
    std::vector<const Page*> chain_;
    std::uint32_t pageSize_ = 0;
};

}  // namespace ondisk
