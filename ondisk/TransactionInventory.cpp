/*
 * Keeps inventory pages by number, orders them along their next-page links, and reads each
 * transaction's two-bit state from the page at its position in that order. Pages may be added in
 * any order, but StateOf answers only after Chain() has succeeded.
 */
#include "TransactionInventory.h"

#include <set>

namespace ondisk {

std::uint32_t TransactionsPerInventoryPage(std::uint32_t pageSize) {
    // Each byte after the 20-byte header holds four two-bit states, so a 4096-byte page holds
    // (4096 − 20) × 4 = 16304 transactions. A page size of 20 or less gives 0, and StateOf then
    // has no answer.
    return pageSize > kTransactionBitsOffset ? (pageSize - kTransactionBitsOffset) * 4 : 0;
}

void TransactionInventory::AddPage(std::uint32_t number, Bytes page) {
    if (page.size() <= kTransactionBitsOffset) return;
    // The first usable page sets the page size. Later pages of another size are dropped, and a
    // page number given twice keeps the last bytes.
    if (pageSize_ == 0) pageSize_ = static_cast<std::uint32_t>(page.size());
    if (page.size() != pageSize_) return;
    pages_[number] = Page{*U32At(page, 16), std::vector<std::uint8_t>(page.begin(), page.end())};
}

bool TransactionInventory::Chain() {
    chain_.clear();
    std::set<std::uint32_t> pointedAt;
    for (const auto& [number, page] : pages_)
        if (page.next != 0) pointedAt.insert(page.next);
    std::optional<std::uint32_t> head;
    for (const auto& [number, page] : pages_) {
        if (pointedAt.count(number)) continue;
        if (head) return false;  // two chains
        head = number;
    }
    // With pages but no head, every page is pointed at, so they form a loop; only an empty
    // inventory counts as a chain.
    if (!head) return pages_.empty();
    for (std::uint32_t at = *head;;) {
        const auto page = pages_.find(at);
        // The size check stops a loop reached from the head, since a walk can never take more
        // links than there are pages.
        if (page == pages_.end() || chain_.size() == pages_.size()) {
            chain_.clear();
            return false;
        }
        chain_.push_back(&page->second);
        if (page->second.next == 0) break;
        at = page->second.next;
    }
    if (chain_.size() != pages_.size()) {
        chain_.clear();
        return false;
    }
    return true;
}

std::optional<TransactionState> TransactionInventory::StateOf(std::uint64_t transaction) const {
    const std::uint32_t perPage = TransactionsPerInventoryPage(pageSize_);
    if (perPage == 0) return std::nullopt;
    const std::uint64_t sequence = transaction / perPage;
    if (sequence >= chain_.size()) return std::nullopt;
    const std::uint64_t within = transaction % perPage;
    const std::uint8_t byte = chain_[sequence]->bytes[kTransactionBitsOffset + within / 4];
    // For transaction 16305 on 4096-byte pages: sequence 1, within 1, so the state is in byte 20
    // of the second page, bits 2–3.
    return static_cast<TransactionState>((byte >> ((within & 3) * 2)) & 3);
}

}  // namespace ondisk
