#pragma once
// Every row of a relation read from its data pages, one at a time: the line index, each line's
// header, its stream (and for a big record the fragments on orphan pages, chained by page and
// line, each its own stream: orphan pages, or for the first one a page shared with other records), the version the transaction inventory says is the newest committed
// one (back versions followed, deltas applied against the newer version's data), and the checks
// every row passes: its format known, unpacked to exactly that format's length, the NULL bits past
// the format's last field all set (as the server's insert leaves them) or all clear. What fails is handed on as a lost record with its reason.
// Pages that look wrong are searched for records whose line entry is lost (PageSearch.h). What
// the search finds is a candidate (CandidateJudgement.h): held with the lines its page lost until
// every page was read, then judged against the table's indexes; only a confirmed candidate is
// handed on as a row, after every row read by its line; each fragment chain taken by one head only.
// Streamed: the data page being read, plus the pages a big record or a back version lies on,
// plus the candidates and lost lines of the searched pages, held until every page was read.

#include "CandidateJudgement.h"
#include "PageFile.h"
#include "Row.h"
#include "TablePages.h"
#include "TransactionInventory.h"

#include <cstdint>
#include <functional>
#include <string>

namespace ondisk {

enum class TransactionPolicy {
    Inventory,     // the transaction inventory says what is committed
    AllCommitted,  // transaction states unknown (no readable inventory): every version taken as committed
};

struct Visibility {
    TransactionPolicy policy = TransactionPolicy::Inventory;
    const TransactionInventory* inventory = nullptr;  // with Inventory; none: nothing past the oldest interesting is
    std::uint64_t oldestInteresting = 0;              // everything below it counts as committed
    std::uint64_t nextTransaction = 0;                // no version is newer; 0: unknown

    bool Committed(std::uint64_t transaction) const;
};

struct TableReadSummary {
    TransactionPolicy policy = TransactionPolicy::Inventory;
    std::uint64_t rows = 0;
    std::uint64_t rowsFoundBySearch = 0;  // candidates confirmed, each filling a lost line
    std::uint64_t lost = 0;
    std::uint64_t candidatesRefused = 0;  // found by the search, stale or unconfirmed
    std::uint32_t pagesRead = 0;
    std::uint32_t pagesSearched = 0;  // looked wrong: their bodies were searched
};

struct TableReadOptions {
    bool searchWrongPages = true;
    // Longest fragment or back version chain followed; each link costs a page read.
    std::uint32_t maxChain = 4096;
    // The table's indexes, to confirm candidates by; none: no candidate is confirmed.
    const IndexEvidence* indexes = nullptr;
    // Candidates refused, lost lines an index names, indexes that could not be read whole.
    std::function<void(RefusedCandidate&&)> onRefused;
    std::function<void(LostKey&&)> onLostKey;
    std::function<void(const std::string&)> onIndexFault;
};

using RowSink = std::function<void(Row&&)>;
using LossSink = std::function<void(LostRecord&&)>;

// Reads the pages `pages` lists (see TablePages.h) as rows of their relation in `formats`.
TableReadSummary ReadTable(const PageFile& file, std::uint32_t pageSize, const TablePages& pages,
                           const RelationFormats& formats, const Visibility& visibility, const RowSink& onRow,
                           const LossSink& onLost, const TableReadOptions& options = {});

}  // namespace ondisk
