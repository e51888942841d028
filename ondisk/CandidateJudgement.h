#pragma once
// Records the page search finds are candidates, not rows: a used file's pages hold old record
// bytes in their free space (earlier versions of updated rows, deleted and collected rows, records
// moved when a page was compacted), and the search cannot tell those from a live record whose line
// entry was lost. A candidate becomes a row only where the file shows it is the current version of
// a live row:
// - a page gives at most as many rows back as the lines it lost (its line count and the entries
//   that survive tell which);
// - an index whose leaves name a lost line's record number with the key the candidate holds
//   confirms it (every index that can build the candidate's key must agree);
// - of several candidates for one lost line, the one a line entry points at exactly, else the
//   newest committed version, else one whose bytes hold no other find, is the row; the others are
//   stale, as is a candidate whose key an index gives to a record that is not lost;
// - a back version found with a unique key shows its row was written again later: a candidate
//   with that key and no newer transaction (a byte copy of that earlier version) is stale.
// Nothing else confirms: a candidate no index vouches for is refused, and the lines the page lost
// stay lost. A lost line an index names keeps that key, so the report can say which row is gone;
// one that no complete index names held no live record (every live record has an entry in each
// index, a NULL key too) and is no loss.

#include "IndexWalk.h"
#include "Row.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

namespace ondisk {

using IndexKey = std::vector<std::uint8_t>;

// What one searched page lost and what the search found on it.
struct SearchedPage {
    std::uint32_t page = 0;
    std::uint32_t sequence = 0;
    // False where the page's line count is garbage: which lines it lost is unknown, and only an
    // index's record numbers on the page say which were live.
    bool linesKnown = true;
    std::vector<LostRecord> lostLines;  // each with its record number
    // Record numbers of the lines whose entry gave a record (a row, a deleted or uncommitted
    // version, a back version, a fragment): a line an index names that is neither these nor
    // lost had its entry garbled into an empty one, and is lost too.
    std::vector<std::uint64_t> linesSeen;
    std::vector<Row> candidates;
    // Back versions the search found (on any searched page of the table): each was replaced by a
    // newer version of its row, so a candidate holding its key and no newer is stale.
    std::vector<Row> replaced;
};

// One index of the table as evidence of which records are alive.
struct IndexEvidenceSource {
    IndexDescription index;
    // The key the index holds for a row; nothing where it cannot be built exactly.
    std::function<std::optional<IndexKey>(const Row&)> keyOf;
    // Hands every leaf entry on; the outcome says whether the walk read the whole leaf level.
    std::function<IndexWalkOutcome(const std::function<void(IndexEntry&&)>&)> walk;
};

using IndexEvidence = std::vector<IndexEvidenceSource>;

enum class CandidateFate {
    Confirmed,    // fills a lost line an index names with its key
    Stale,        // an older version of a row kept, or its key belongs to a record not lost
    Unconfirmed,  // nothing the file holds shows it is alive
};

// Why a candidate was refused, as the operator reads it.
std::string_view CandidateFateText(CandidateFate fate);
std::string_view CandidateFateCode(CandidateFate fate);

struct RefusedCandidate {
    Row row;
    CandidateFate fate = CandidateFate::Unconfirmed;
};

// A lost line an index names: the row that is gone, by its key.
struct LostKey {
    std::uint64_t recordNumber = 0;
    std::uint32_t page = 0;
    IndexDescription index;
    IndexKey key;
};

struct CandidateJudgement {
    std::vector<Row> confirmed;  // each placed at the lost line it fills
    std::vector<RefusedCandidate> refused;
    std::vector<LostRecord> lost;  // lost lines no candidate fills
    std::vector<LostKey> lostKeys;
    std::uint64_t linesWithoutLiveRecord = 0;  // lost lines no complete index names: no loss
    std::uint64_t linesNamedUnseen = 0;        // lines an index names that no entry gave: lost too
    std::vector<std::string> indexFaults;      // indexes whose walk stopped short (Portuguese)
};

// The keys the indexes hold for records lost on pages read without a search (a record unreadable
// where the page's line index is sound): per record, the first index in the order given that
// names it; a record no index names is left out. Each index is walked once.
std::vector<LostKey> KeysOfLostRecords(const std::vector<RowOrigin>& lost, const IndexEvidence& indexes);

// Judges every searched page's candidates at the table's end. Each index is walked once, and only
// its entries for record numbers on searched pages or keys a candidate holds are kept.
CandidateJudgement JudgeCandidates(std::vector<SearchedPage> pages, const IndexEvidence& indexes,
                                   std::uint32_t pageSize);

}  // namespace ondisk
