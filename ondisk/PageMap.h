#pragma once
// What the file's pages hold, read in one pass: per page its type, relation and sequence, and
// per relation its data pages and the rows their line indexes point at.

#include "OdsLayout.h"
#include "PageFile.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace ondisk {

inline constexpr std::uint8_t kPageEncrypted = 0x80;
inline constexpr std::uint16_t kFirstUserRelation = 128;

struct PageEntry {
    std::uint8_t type = 0;  // raw type byte
    std::uint8_t flags = 0;
    std::uint16_t relation = 0;  // data and pointer pages
    std::uint32_t sequence = 0;  // data and pointer pages: their place in the relation
    bool numberMatches = false;  // the page's own number is its position (always, before ODS 12: no number)
    bool inUse = true;           // per the page inventory; true where the inventory is unreadable
};

struct RelationPages {
    std::vector<std::uint32_t> dataPages;
    std::uint64_t primaryRecords = 0;  // rows' newest versions on those pages
    // The same per data page, by the page's sequence in the relation.
    std::map<std::uint32_t, std::uint64_t> primaryRecordsBySequence;
    // Of those, versions of transactions not known committed (active, dead, in limbo, or past
    // what the transaction inventory tells): an insert rolled back leaves one until it is
    // cleaned away, so these may be rows or not.
    std::uint64_t uncertainRecords = 0;
    std::uint64_t badLines = 0;        // lines pointing outside their page
    std::uint32_t encryptedPages = 0;  // data pages whose lines cannot be read here
};

struct PageMap {
    std::uint32_t pageSize = 0;
    std::vector<PageEntry> pages;
    bool inventoryRead = false;           // every inventory page of the chain was readable
    bool transactionsRead = false;        // the transaction inventory made one chain
    std::uint64_t oldestInteresting = 0;  // from the header; 0 when it is unreadable
    OdsLayout layout;  // the header's version's, where it names one this reader reads; else Firebird 3's
    std::map<std::uint16_t, RelationPages> relations;  // by relation id
    // Index root pages found by the scan, by the relation they name: in their place and in use.
    // Where two claim one relation, the first. RDB$PAGES' rows say it otherwise (IndexRootOf).
    std::map<std::uint16_t, std::uint32_t> indexRoots;
};

// Reads every whole page of `pageSize` bytes. Data pages count only where their own number
// matches their position and the inventory has them in use (a released page keeps its old
// bytes). A version below the header's oldest interesting transaction is committed; above it the
// transaction inventory says. Nothing when the size is not a page size or a read fails.
std::optional<PageMap> ReadPageMap(const PageFile& file, std::uint32_t pageSize);

// Shown every page in file order during the same pass, with its entry as described (its use per
// the inventory already known); answering false ends the read, and ReadPageMap then answers
// nothing. Lets a caller judge pages or stop on a large file without reading it twice.
using PageVisitor = std::function<bool(std::uint32_t number, Bytes page, const PageEntry& entry)>;
std::optional<PageMap> ReadPageMap(const PageFile& file, std::uint32_t pageSize, const PageVisitor& visit);

}  // namespace ondisk
