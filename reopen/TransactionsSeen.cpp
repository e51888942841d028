/*
 * Finds the highest transaction number that a database file's pages show, from record headers and
 * from the transaction inventory. InventoryPlacesOf turns RDB$PAGES rows into inventory pages
 * ordered by sequence, and refuses when a sequence is missing or has two different pages.
 * FindTransactionsSeen takes those places as its input. It scans each data page whose map entry
 * has a matching number, then reads each place's page and checks its type and number before
 * reading its state bits. One buffer serves every page read.
 */
#include "TransactionsSeen.h"

#include "DataPage.h"
#include "PageHeader.h"
#include "Record.h"
#include "TransactionInventory.h"

#include <algorithm>
#include <map>

namespace reopen {

namespace {

// These are the page-type bytes as the page map entries and the page headers store them. They are
// compared with entry.type and header->type below.
constexpr auto kDataType = static_cast<std::uint8_t>(ondisk::PageType::Data);
constexpr auto kInventoryType = static_cast<std::uint8_t>(ondisk::PageType::TransactionInventory);

// The highest transaction a data page's record versions name (deleted stubs and back versions
// too: a delete is the last thing some transaction did); blobs and fragments name none.
std::uint64_t HighestOnDataPage(ondisk::Bytes page) {
    // A page whose header cannot be read gives 0, which never raises the caller's maximum.
    const auto header = ondisk::ReadDataPageHeader(page);
    if (!header) return 0;
    std::uint64_t highest = 0;
    for (std::uint32_t line = 0; line < header->lineCount; ++line) {
        const std::size_t at = ondisk::kDataPageLinesOffset + static_cast<std::size_t>(line) * 4;
        const auto offset = ondisk::U16At(page, at);
        const auto length = ondisk::U16At(page, at + 2);
        // An entry that cannot be read ends the scan, because later entries lie even further
        // along.
        if (!offset || !length) break;
        // This check comes after offset <= size, so the subtraction cannot wrap. For example, on a
        // 4096-byte page, offset 4000 with length 200 leaves 96 < 200, so the entry is skipped. A
        // length of 0 is skipped because it is below the header size.
        if (*length < ondisk::kRecordHeaderSize || *offset > page.size() || page.size() - *offset < *length) continue;
        const auto record = ondisk::ReadRecordHeader(page.subspan(*offset, *length));
        if (!record || record->Has(ondisk::record_flag::kBlob) || record->Has(ondisk::record_flag::kFragment)) continue;
        highest = std::max(highest, record->transaction);
    }
    return highest;
}

// The highest transaction a transaction inventory page holding the states from `first` on gives
// any state but active (a transaction never begun is active: all zero bits).
std::uint64_t HighestOnInventoryPage(ondisk::Bytes page, std::uint64_t first) {
    // The bytes are walked from the page end back to the bits, so the first nonzero state found is
    // the highest-numbered one. Each byte holds four 2-bit states, with slot 0 in the low bits.
    for (std::size_t at = page.size(); at > ondisk::kTransactionBitsOffset; --at) {
        const std::uint8_t byte = page[at - 1];
        if (byte == 0) continue;
        for (int slot = 3; slot >= 0; --slot) {
            // For example, byte index kTransactionBitsOffset + 5 holding 0x04 has slot 1 nonzero
            // (bits 2–3 = 01), which gives first + 5*4 + 1 = first + 21.
            if (((byte >> (slot * 2)) & 3) != 0)
                return first + (at - 1 - ondisk::kTransactionBitsOffset) * 4 + static_cast<std::uint64_t>(slot);
        }
    }
    // A page with every state bit zero gives 0, which the caller's max ignores.
    return 0;
}

}  // namespace

InventoryPlaces InventoryPlacesOf(const std::vector<ondisk::PagesRow>& rows) {
    // The ordered map sorts the sequences and reveals duplicates as rows are added.
    std::map<std::uint32_t, std::uint32_t> bySequence;
    InventoryPlaces result;
    for (const ondisk::PagesRow& row : rows) {
        // Only transaction-inventory rows with relation 0 count.
        if (row.type != ondisk::kPagesRowTransactions || row.relation != 0) continue;
        const auto [at, added] = bySequence.emplace(row.sequence, row.page);
        // A repeated row naming the same page is accepted. Only a different page for the same
        // sequence is refused.
        if (!added && at->second != row.page) {
            result.refused = "RDB$PAGES indica duas páginas (" + std::to_string(at->second) + " e " +
                             std::to_string(row.page) + ") para o inventário de transações de sequência " +
                             std::to_string(row.sequence);
            return result;
        }
    }
    if (bySequence.empty()) {
        result.refused = "RDB$PAGES não indica nenhuma página do inventário de transações";
        return result;
    }
    // Sorted sequences must run 0, 1, 2, … with no gap. For example, {0, 1, 3} is refused with
    // expected = 2 named in the message.
    std::uint32_t expected = 0;
    for (const auto& [sequence, page] : bySequence) {
        if (sequence != expected) {
            result.refused =
                "RDB$PAGES não indica a página do inventário de transações de sequência " + std::to_string(expected);
            // Clearing the list means a refusal never comes with partial places.
            result.places.clear();
            return result;
        }
        result.places.push_back({sequence, page});
        ++expected;
    }
    return result;
}

TransactionsSeen FindTransactionsSeen(const ondisk::FileReading& reading, const std::vector<InventoryPlace>& places) {
    TransactionsSeen seen;
    const std::uint32_t pageSize = reading.pageSize;
    // A single buffer is handed to every ReadPage call below.
    std::vector<std::uint8_t> buffer;
    for (std::size_t number = 0; number < reading.map.pages.size(); ++number) {
        const ondisk::PageEntry& entry = reading.map.pages[number];
        // Only entries typed as data whose number matches their position are read.
        if (entry.type != kDataType || !entry.numberMatches) continue;
        const auto page = reading.file.ReadPage(number, pageSize, buffer);
        if (!page) continue;
        // The strict > keeps the lowest page number among ties. If no record names a transaction,
        // recordsPage stays 0.
        if (const std::uint64_t highest = HighestOnDataPage(*page); highest > seen.highestInRecords) {
            seen.highestInRecords = highest;
            seen.recordsPage = static_cast<std::uint32_t>(number);
        }
    }
    const std::uint64_t perPage = ondisk::TransactionsPerInventoryPage(pageSize);
    // For example, with a hypothetical 1000 per page and 3 places, room is 3000.
    seen.room = perPage * places.size();
    for (const InventoryPlace& place : places) {
        const auto page = reading.file.ReadPage(place.page, pageSize, buffer);
        const auto header = page ? ondisk::ReadPageHeader(*page) : std::nullopt;
        // Unreadable pages, pages of another type, and pages whose header number is not the
        // place's page are skipped and add nothing.
        if (!header || header->type != kInventoryType || header->number != place.page) continue;
        // A page's first transaction is perPage × its sequence. For example, sequence 2 starts at
        // 2·perPage.
        seen.highestInInventory =
            std::max(seen.highestInInventory, HighestOnInventoryPage(*page, perPage * place.sequence));
    }
    return seen;
}

}  // namespace reopen
