#pragma once
// A relation's data pages by sequence, found two ways: through its pointer pages (RDB$PAGES,
// relation 0, lists them; its own pointer page is named by the header) and by a scan of every
// page (a data page carries its relation and sequence). Where the two disagree the page's own
// header is the evidence: a page is taken as sequence S of relation R when it is a data page,
// its own number is its place in the file, and it says R and S. Pages only one way names are
// still read (the union): a slot naming a page whose header does not fit is kept as a page to
// search, since a page with garbage over its header keeps its records. Orphan pages (flag 1)
// hold the tails of big records: no pointer page lists them, and that is expected. Two pages with
// fitting headers that claim one sequence are both read (a row may then come twice: the
// consumer's key check settles it); a damaged page is searched only for a sequence no fitting
// page holds.

#include "Bytes.h"
#include "PageFile.h"
#include "PageMap.h"
#include "TransactionInventory.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ondisk {

inline constexpr std::uint8_t kDataPageOrphan = 0x01;
inline constexpr std::uint8_t kDataPageSecondary = 0x10;  // holds no primary versions

// Data page slots one pointer page holds: ((page size − 32) × 8 / 40) down to a multiple of 8.
std::uint32_t SlotsPerPointerPage(std::uint32_t pageSize);

struct PointerPage {
    std::uint32_t sequence = 0;
    std::uint32_t next = 0;
    std::uint16_t count = 0;  // slots in use, at most the page's room
    std::uint16_t relation = 0;
    bool countPastRoom = false;            // the page claimed more slots than it holds
    std::vector<std::uint32_t> dataPages;  // by slot; 0 for an empty slot
};

// Nothing when the page is not a pointer page (type 4) or is too short for its header.
std::optional<PointerPage> ReadPointerPage(Bytes page, const OdsLayout& layout = Ods12Layout());

// One row of RDB$PAGES: a pointer page (type 4) or a transaction inventory page (type 3).
struct PagesRow {
    std::uint32_t page = 0;
    std::uint16_t relation = 0;
    std::uint32_t sequence = 0;
    std::uint16_t type = 0;

    bool operator==(const PagesRow&) const = default;
};

inline constexpr std::uint16_t kPagesRowPointer = 4;
inline constexpr std::uint16_t kPagesRowTransactions = 3;

// RDB$PAGES' rows, read from the data pages its pointer pages list (from `firstPointer`, the
// header's, along their chain) and from the data pages of relation 0 the map found. Rows whose
// record does not unpack to RDB$PAGES' length are left out.
std::vector<PagesRow> ReadPagesRows(const PageFile& file, const PageMap& map, std::uint32_t firstPointer);

// The transaction inventory pages RDB$PAGES lists, by their sequence.
std::vector<std::uint32_t> TransactionPagesOf(const std::vector<PagesRow>& rows);

// The inventory those pages make; nothing when a page is not one or they make no chain.
std::optional<TransactionInventory> ReadTransactionInventory(const PageFile& file, std::uint32_t pageSize,
                                                             const std::vector<std::uint32_t>& pages,
                                                             const OdsLayout& layout = Ods12Layout());

enum class PageDisagreementKind {
    PointerPageUnreadable,  // a pointer page RDB$PAGES or the scan names is not this relation's
    SlotNotThisRelations,   // a slot names a page whose header is not this relation's data page
    SlotSequenceDiffers,    // a slot names this relation's data page that says another sequence
    SequenceClaimedTwice,   // two pages say they hold the same sequence (`other`: the second)
    NotInPointerPages,      // a data page of this relation (not an orphan) that no slot lists
};

struct PageDisagreement {
    PageDisagreementKind kind = PageDisagreementKind::PointerPageUnreadable;
    std::uint32_t page = 0;
    std::uint32_t sequence = 0;  // the one the slot or the page tells
    std::uint32_t other = 0;     // the page's own sequence, or the second claimant
};

const char* PageDisagreementName(PageDisagreementKind kind);

struct TableDataPage {
    std::uint32_t sequence = 0;
    std::uint32_t page = 0;
    bool listed = false;      // a pointer page's slot names it
    bool scanned = false;     // the scan found it: this relation's data page, in its place
    bool headerFits = false;  // its header says data, this relation, this sequence and its number
};

struct TablePages {
    std::uint16_t relation = 0;
    std::vector<TableDataPage> pages;         // by sequence, then page number
    std::vector<std::uint32_t> pointerPages;  // read and this relation's, by sequence
    std::vector<PageDisagreement> disagreements;
    std::uint32_t orphanPages = 0;  // this relation's tail pages of big records
    OdsLayout layout;               // of the file's version, as the map read it
};

// `rows` as ReadPagesRows gives them.
TablePages FindTablePages(const PageFile& file, const PageMap& map, const std::vector<PagesRow>& rows,
                          std::uint16_t relation);

}  // namespace ondisk
