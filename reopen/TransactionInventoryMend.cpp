/*
 * Checks and rewrites the transaction inventory pages whose places RDB$PAGES gives. Judge
 * classifies one page against the header's next transaction. InventoryPageFaults reports those
 * verdicts to the structural check, and MendTransactionInventory rebuilds each damaged page with
 * InventoryImage, chaining it to the next place. Judge's readable flag and NotCommittedBefore feed
 * a report of which old states the rewrite overrides or could not recover.
 */
#include "TransactionInventoryMend.h"

#include "PageCheck.h"
#include "PageHeader.h"
#include "PageImage.h"
#include "TransactionInventory.h"
#include "TransactionsSeen.h"

namespace reopen {

namespace {

constexpr auto kInventoryType = static_cast<std::uint8_t>(ondisk::PageType::TransactionInventory);
constexpr std::size_t kNextPageOffset = 16;
constexpr std::uint8_t kCommitted = static_cast<std::uint8_t>(ondisk::TransactionState::Committed);
constexpr std::size_t kListed = 5;  // transactions named one by one in the report

MendRefused Refused(std::string why) { return MendRefused{MendKind::TransactionInventory, std::move(why), 0}; }

struct Judged {
    bool damaged = false;
    bool readable = false;  // an inventory page in its place: its old states mean something
    std::string why;
};

// The checks run in order (page present, right type and number, no state past `next`) and the
// first one that fails decides the verdict. Only the last failure leaves `readable` true, because
// the page is a real inventory page whose earlier states still mean something.
Judged Judge(std::optional<ondisk::Bytes> page, std::uint32_t number, std::uint64_t first, std::uint64_t next) {
    const auto header = page ? ondisk::ReadPageHeader(*page) : std::nullopt;
    if (!header) return {true, false, "a página " + std::to_string(number) + " falta no arquivo"};
    if (header->type != kInventoryType || header->number != number)
        return {true, false, "a página " + std::to_string(number) + " não é uma página de inventário de transações"};
    if (const auto past = ondisk::FirstStatePastNext(*page, first, next))
        return {true, true,
                "a página " + std::to_string(number) + " dá estado à transação " + std::to_string(*past) +
                    ", posterior à próxima (" + std::to_string(next) + ")"};
    return {};
}

// Transactions up to `next` the old page did not have committed; "unknown" where it was no
// inventory page at all.
struct OldStates {
    std::uint64_t notCommitted = 0;
    std::vector<std::uint64_t> first;
};

// Reads two bits per transaction from the page's bit area. For example, transaction first+5 has
// bit 10, so it is in byte kTransactionBitsOffset+1 at shift 2. Counting stops early if the page
// ends before `next`, and only the first kListed non-committed transactions are listed while the
// count goes on.
OldStates NotCommittedBefore(ondisk::Bytes page, std::uint64_t first, std::uint64_t next) {
    OldStates states;
    for (std::uint64_t transaction = first; transaction <= next; ++transaction) {
        const std::uint64_t bit = (transaction - first) * 2;
        const std::size_t at = ondisk::kTransactionBitsOffset + bit / 8;
        if (at >= page.size()) break;
        if (((page[at] >> (bit % 8)) & 3) == kCommitted) continue;
        ++states.notCommitted;
        if (states.first.size() < kListed) states.first.push_back(transaction);
    }
    return states;
}

}  // namespace

std::vector<std::string> InventoryPageFaults(const ondisk::FileReading& reading) {
    std::vector<std::string> faults;
    // Without a trusted header there is no next transaction to judge against, so nothing is
    // reported.
    if (!reading.headerSound || !reading.header) return faults;
    const std::uint64_t perPage = ondisk::TransactionsPerInventoryPage(reading.pageSize);
    std::vector<std::uint8_t> buffer;
    for (const InventoryPlace& place : InventoryPlacesOf(reading.pagesRows).places) {
        const auto page = reading.file.ReadPage(place.page, reading.pageSize, buffer);
        // The page of sequence s holds the transactions from perPage*s onward.
        const Judged judged = Judge(page, place.page, perPage * place.sequence, reading.header->nextTransaction);
        if (judged.damaged) faults.push_back(judged.why);
    }
    return faults;
}

std::vector<std::uint8_t> InventoryImage(std::uint32_t pageSize, std::uint32_t page, std::uint32_t sequence,
                                         std::uint32_t nextPage, std::uint64_t next) {
    PageImage image(pageSize, kInventoryType, page);
    image.U32(kNextPageOffset, nextPage);
    const std::uint64_t perPage = ondisk::TransactionsPerInventoryPage(pageSize);
    const std::uint64_t first = perPage * sequence;
    // Uses the same layout as NotCommittedBefore: slot 6 sets byte kTransactionBitsOffset+1 at
    // shift 4. The loop stops at the page's capacity or once past `next`, so a page whose first
    // transaction lies beyond `next` gets no committed bits.
    for (std::uint64_t slot = 0; slot < perPage && first + slot <= next; ++slot) {
        std::uint8_t& byte = image.Bytes()[ondisk::kTransactionBitsOffset + slot / 4];
        byte = static_cast<std::uint8_t>(byte | (kCommitted << ((slot % 4) * 2)));
    }
    return image.Take();
}

std::optional<MendResult> MendTransactionInventory(const ondisk::FileReading& reading) {
    const InventoryPlaces places = InventoryPlacesOf(reading.pagesRows);
    // With no trusted header the next transaction is unknown. If the inventory still reads as a
    // chain nothing is done; otherwise the mend is refused.
    if (!reading.headerSound || !reading.header) {
        if (reading.inventory) return std::nullopt;
        return Refused("o cabeçalho danificado não diz a próxima transação");
    }
    const std::uint64_t next = reading.header->nextTransaction;
    const std::uint32_t pageSize = reading.pageSize;
    const std::uint64_t perPage = ondisk::TransactionsPerInventoryPage(pageSize);
    // The same rule applies when the places from RDB$PAGES are themselves refused.
    if (!places.refused.empty()) {
        if (reading.inventory) return std::nullopt;
        return Refused(places.refused);
    }
    // A place RDB$PAGES gives must be a page of the file that is neither the header nor the page
    // inventory: a garbled row would otherwise send the write far past the file's end.
    const std::uint64_t pageCount = reading.file.PageCount(pageSize);
    for (const InventoryPlace& place : places.places) {
        if (place.page < 2 || place.page >= pageCount)
            return Refused("RDB$PAGES indica a página " + std::to_string(place.page) +
                           " para o inventário de transações de sequência " + std::to_string(place.sequence) +
                           ", fora das páginas que ele pode ocupar");
    }
    // The page covering `next` must have a place. For example, with 100 transactions per page and
    // next at 250, sequence 2 is needed, so at least three places are required.
    if (next / perPage >= places.places.size())
        return Refused("RDB$PAGES não indica a página do inventário de transações de sequência " +
                       std::to_string(places.places.size()));

    Mend mend;
    mend.kind = MendKind::TransactionInventory;
    std::vector<std::uint8_t> buffer;
    std::vector<std::string> reasons;
    std::vector<std::string> broughtBack;
    for (std::size_t index = 0; index < places.places.size(); ++index) {
        const InventoryPlace& place = places.places[index];
        const std::uint64_t first = perPage * place.sequence;
        const auto page = reading.file.ReadPage(place.page, pageSize, buffer);
        const Judged judged = Judge(page, place.page, first, next);
        // Sound pages are left as they are; only damaged ones are rewritten.
        if (!judged.damaged) continue;
        reasons.push_back(judged.why);
        // A page whose range starts past `next` is still rewritten, but it adds nothing to what is
        // brought back.
        if (first <= next) {
            // For an unreadable page, its whole range up to `next` is reported as unknown. For a
            // readable page, the report counts the transactions that were not committed before and
            // are now marked committed.
            if (!judged.readable) {
                broughtBack.push_back("transações " + std::to_string(first) + " a " +
                                      std::to_string(std::min(next, first + perPage - 1)) +
                                      ": estado anterior desconhecido");
            } else if (const OldStates old = NotCommittedBefore(*page, first, next); old.notCommitted > 0) {
                std::string listed;
                for (const std::uint64_t transaction : old.first)
                    listed += (listed.empty() ? "" : ", ") + std::to_string(transaction);
                broughtBack.push_back(std::to_string(old.notCommitted) +
                                      " transações não confirmadas no inventário antigo (" + listed +
                                      (old.notCommitted > old.first.size() ? ", ..." : "") + ")");
            }
        }
        // The chain follows the order of the places and the last page gets 0. A rewritten page
        // links to the next place whether or not that page is rewritten too.
        const std::uint32_t nextPage = index + 1 < places.places.size() ? places.places[index + 1].page : 0;
        mend.writes.push_back({place.page, InventoryImage(pageSize, place.page, place.sequence, nextPage, next)});
    }
    // No page was damaged, so there is nothing to mend.
    if (mend.writes.empty()) return std::nullopt;
    std::string pages;
    for (const PageWrite& write : mend.writes) pages += (pages.empty() ? "" : ", ") + std::to_string(write.page);
    mend.what = "Inventário de transações regravado: todas as transações até " + std::to_string(next) +
                " tidas como confirmadas (página " + pages + ")";
    // The evidence joins each page's reason with semicolons and ends by naming where the places
    // and the next transaction came from.
    for (const std::string& reason : reasons) mend.evidence += (mend.evidence.empty() ? "" : "; ") + reason;
    mend.evidence += "; lugares das páginas segundo RDB$PAGES, próxima transação segundo o cabeçalho";
    for (const std::string& item : broughtBack) mend.broughtBack += (mend.broughtBack.empty() ? "" : "; ") + item;
    return mend;
}

}  // namespace reopen
