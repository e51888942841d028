// The judgement of the page search's candidates: a page gives back at most the lines it lost, only
// what an index names at a lost line with the candidate's key becomes a row, the newest version
// wins, and every lost line nothing fills stays lost, named by its key where an index holds one.
#include "CandidateJudgement.h"
#include "RecordNumber.h"
#include "RowPages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <utility>

namespace {

using namespace ondisk;
using namespace ondisktest;
using ondisktest::Bytes;

constexpr std::uint32_t kPageSize = 4096;
// The page every candidate and lost record claims; the lost-key loop checks that each key reports
// this page back.
constexpr std::uint32_t kPage = 2;
// The page's sequence, passed with a line and the page size to RecordNumberOf, so every record
// number the test builds or checks comes through NumberOf.
constexpr std::uint32_t kSequence = 3;

// The record number of `line` on the searched page. Lost keys are turned back into lines by
// subtracting NumberOf(0), so the test relies on consecutive lines having consecutive record
// numbers.
std::uint64_t NumberOf(std::uint16_t line) { return RecordNumberOf(kSequence, line, kPageSize); }

// A page-search find whose line is not yet known; the judgement must give it one. `transaction`
// orders versions of one key, and `text` tells the versions apart in the checks.
Row Candidate(std::int32_t id, std::uint64_t transaction, const std::string& text = "x") {
    Row row;
    row.origin.page = kPage;
    row.origin.source = RowSource::PageSearch;
    row.origin.lineKnown = false;
    row.transaction = transaction;
    row.format = 1;
    row.data = RowData(id, text);
    return row;
}

// A line the page lost, with its record number built by NumberOf so the judgement can match it
// against index entries. Its loss kind is the same in every case.
LostRecord Lost(std::uint16_t line) {
    LostRecord lost;
    lost.origin.page = kPage;
    lost.origin.line = line;
    lost.origin.recordNumber = NumberOf(line);
    lost.loss = RecordLoss::LineOutsidePage;
    return lost;
}

// An index entry saying the record at `line` holds the key of `id`.
IndexEntry Names(std::uint16_t line, std::int32_t id) { return {NumberOf(line), IdKey(id)}; }

// The text a candidate of `Candidate` holds: which version of the row it is.
std::string TextOf(const Row& row) { return std::string(row.data.begin() + 10, row.data.begin() + 10 + row.data[8]); }

// Stale and unconfirmed are multisets because one id can be refused more than once; three versions
// of id 7 give one confirmed row and {7, 7} stale. Lost and lostWithKey hold line numbers.
struct Expected {
    std::set<std::pair<std::int32_t, std::uint16_t>> confirmed;  // id, line it fills
    std::multiset<std::int32_t> stale;
    std::multiset<std::int32_t> unconfirmed;
    std::set<std::uint16_t> lost;
    std::set<std::uint16_t> lostWithKey;
};

// With `linesKnown` false the page's line count is garbled: no seen lines are filled in, and the
// bound on confirmed rows becomes a whole page's worth of lines.
struct Case {
    const char* name;
    std::vector<std::uint16_t> lostLines;
    std::vector<Row> candidates;
    IndexEvidence indexes;
    Expected expected;
    bool linesKnown = true;
};

TEST(CandidateJudgement, OnlyWhatAnIndexNamesAtALostLineWithItsKeyBecomesARow) {
    // `complete` false marks an index read only in part, whose silence about a line must not count
    // against a candidate.
    const auto byId = [](std::vector<IndexEntry> entries, bool complete = true) {
        return TestIndex(IdKeyOf, std::move(entries), complete);
    };
    const std::vector<Case> cases{
        {"no index: nothing confirms, the lines stay lost",
         {1, 4},
         {Candidate(7, 20), Candidate(8, 20), Candidate(9, 20)},
         {},
         {{}, {}, {7, 8, 9}, {1, 4}, {}}},
        {"a deleted row's old bytes: the index holds no such key",
         {1},
         {Candidate(7, 20), Candidate(33, 15)},
         {byId({Names(0, 5), Names(1, 7)})},
         {{{7, 1}}, {}, {33}, {}, {}}},
        {"never more rows than the lines lost: a live key elsewhere is stale",
         {1},
         {Candidate(7, 20), Candidate(5, 20)},
         {byId({Names(0, 5), Names(1, 7)})},
         {{{7, 1}}, {5}, {}, {}, {}}},
        {"of two versions for one line the newest is the row",
         {1},
         {Candidate(7, 12, "old"), Candidate(7, 30, "new"), Candidate(7, 25, "mid")},
         {byId({Names(1, 7)})},
         {{{7, 1}}, {7, 7}, {}, {}, {}}},
        {"a lost line the index names with no candidate is lost by its key",
         {1, 2},
         {Candidate(7, 20)},
         {byId({Names(1, 7), Names(2, 404)})},
         {{{7, 1}}, {}, {}, {2}, {2}}},
        {"every index must agree on the line",
         {1, 2},
         {Candidate(7, 20)},
         {byId({Names(1, 7)}), TestIndex([](const Bytes& data) { return Bytes{data[8]}; }, {{NumberOf(2), {1}}})},
         {{}, {}, {7}, {1, 2}, {1, 2}}},
        {"an index read only in part is no evidence against",
         {1, 2},
         {Candidate(7, 20), Candidate(8, 20)},
         {byId({Names(1, 7)}), byId({Names(1, 7), Names(2, 8)}, false)},
         {{{7, 1}}, {}, {8}, {}, {}}},
        {"a lost line no complete index names held no live record",
         {1, 4},
         {},
         {byId({Names(1, 7), Names(6, 9)})},
         {{}, {}, {}, {1}, {1}}},
        {"a line the index names whose entry was garbled into an empty one is lost",
         {},
         {Candidate(7, 20)},
         {byId({Names(1, 5), Names(25, 7)})},
         {{{7, 25}}, {}, {}, {}, {}}},
        {"a garbled line count: the lines the index names on the page were lost",
         {},
         {Candidate(7, 20), Candidate(9, 20)},
         {byId({Names(0, 7), Names(3, 8), {NumberOf(0) + LinesPerDataPage(kPageSize), IdKey(9)}})},
         {{{7, 0}}, {9}, {}, {3}, {3}},
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SearchedPage page;
        page.page = kPage;
        page.sequence = kSequence;
        page.linesKnown = c.linesKnown;
        for (const std::uint16_t line : c.lostLines) page.lostLines.push_back(Lost(line));
        // Every other line of the page gave a record by its entry.
        if (c.linesKnown)
            for (std::uint16_t line = 0; line < 20; ++line)
                if (std::find(c.lostLines.begin(), c.lostLines.end(), line) == c.lostLines.end())
                    page.linesSeen.push_back(NumberOf(line));
        page.candidates = c.candidates;
        // One page per call; with an empty index list, nothing can confirm a candidate.
        const CandidateJudgement judged = JudgeCandidates({page}, c.indexes, kPageSize);
        Expected got;
        // A confirmed row must have gained a line, a record number matching that line and
        // lineKnown, and must still be tagged as a page-search find.
        for (const Row& row : judged.confirmed) {
            got.confirmed.emplace(IdOf(row.data), row.origin.line);
            EXPECT_EQ(row.origin.recordNumber, NumberOf(row.origin.line));
            EXPECT_TRUE(row.origin.lineKnown);
            EXPECT_EQ(row.origin.source, RowSource::PageSearch);
            // Only the three-version case has three candidates with the first at transaction 12.
            // Its newest, transaction 30, must be the row, so the text is "new".
            if (IdOf(row.data) == 7 && c.candidates.size() == 3 && c.candidates[0].transaction == 12) {
                EXPECT_EQ(TextOf(row), "new");
            }
        }
        // Any refusal other than Stale is counted as unconfirmed.
        for (const RefusedCandidate& refused : judged.refused)
            (refused.fate == CandidateFate::Stale ? got.stale : got.unconfirmed).insert(IdOf(refused.row.data));
        for (const LostRecord& lost : judged.lost) got.lost.insert(lost.origin.line);
        for (const LostKey& key : judged.lostKeys) {
            got.lostWithKey.insert(static_cast<std::uint16_t>(key.recordNumber - NumberOf(0)));
            EXPECT_EQ(key.page, kPage);
        }
        EXPECT_EQ(got.confirmed, c.expected.confirmed);
        EXPECT_EQ(got.stale, c.expected.stale);
        EXPECT_EQ(got.unconfirmed, c.expected.unconfirmed);
        EXPECT_EQ(got.lost, c.expected.lost);
        EXPECT_EQ(got.lostWithKey, c.expected.lostWithKey);
        // The page's ledger: each line it lost is filled by one candidate or stays lost.
        EXPECT_LE(judged.confirmed.size(),
                  c.linesKnown ? c.lostLines.size() + judged.linesNamedUnseen : LinesPerDataPage(kPageSize));
        if (c.linesKnown) {
            EXPECT_EQ(judged.confirmed.size() + judged.lost.size() + judged.linesWithoutLiveRecord,
                      c.lostLines.size() + judged.linesNamedUnseen);
        }
        // Every candidate ends either confirmed or refused; none is dropped.
        EXPECT_EQ(judged.confirmed.size() + judged.refused.size(), c.candidates.size());
    }
}

// A candidate found where a line entry points at exactly its bytes.
Row AtLine(Row row, std::uint16_t line) {
    // The line, its record number and lineKnown are set together, as for a find a line entry
    // points at.
    row.origin.line = line;
    row.origin.recordNumber = NumberOf(line);
    row.origin.lineKnown = true;
    return row;
}

// A candidate found at `offset`, `length` bytes long.
Row Spanning(Row row, std::uint32_t offset, std::uint32_t length) {
    // The byte span lets the judgement see that one find's bytes hold another's: 100+80 covers
    // 160+40.
    row.origin.foundAt = offset;
    row.origin.foundLength = length;
    return row;
}

// Unlike Case, every history case states `linesKnown` and adds `seenLines` even when the line
// count is garbled.
struct HistoryCase {
    const char* name;
    std::vector<Row> candidates;
    std::vector<Row> replaced;  // back versions the search found
    bool linesKnown;
    std::vector<std::uint16_t> lostLines;
    std::vector<std::uint16_t> seenLines;  // lines whose entry gave a record (a deleted stub too)
    Expected expected;
    std::string text;  // the confirmed row's text
};

// What else the search finds on the pages decides between candidates: the back versions of a key,
// the line entry pointing at a find, and finds written over in part.
TEST(CandidateJudgement, TheRowsHistoryOnThePagesDecidesBetweenCandidates) {
    const IndexEvidence byId{TestIndex(IdKeyOf, {Names(1, 7), Names(2, 8)})};
    const std::vector<HistoryCase> cases{
        {"a back version of the key newer than the candidate: a copy of an older version",
         {Candidate(7, 20, "v1")},
         {Candidate(7, 30, "v2")},
         true,
         {1},
         {},
         {{}, {7}, {}, {1}, {1}},
         ""},
        {"a back version as new with the same bytes: the candidate is its copy",
         {Candidate(7, 20, "v1")},
         {Candidate(7, 20, "v1")},
         true,
         {1},
         {},
         {{}, {7}, {}, {1}, {1}},
         ""},
        {"a back version as new with other bytes: the candidate may be the row",
         {Candidate(7, 20, "v2")},
         {Candidate(7, 20, "v1")},
         true,
         {1},
         {},
         {{{7, 1}}, {}, {}, {}, {}},
         "v2"},
        {"a back version older than the candidate leaves it the row",
         {Candidate(7, 30, "v2")},
         {Candidate(7, 20, "v1")},
         true,
         {1},
         {},
         {{{7, 1}}, {}, {}, {}, {}},
         "v2"},
        {"a back version of another key says nothing of the candidate",
         {Candidate(7, 20, "v1")},
         {Candidate(8, 30, "v2")},
         true,
         {1},
         {},
         {{{7, 1}}, {}, {}, {}, {}},
         "v1"},
        {"the find a line entry points at beats a newer one matched by its key",
         {Candidate(7, 30, "copia"), AtLine(Candidate(7, 25, "linha"), 1)},
         {},
         true,
         {1},
         {},
         {{{7, 1}}, {7}, {}, {}, {}},
         "linha"},
        {"a line entry points at a find under a garbled line count",
         {Candidate(7, 30, "copia"), AtLine(Candidate(7, 25, "linha"), 1)},
         {},
         false,
         {},
         {},
         {{{7, 1}}, {7}, {}, {2}, {2}},
         "linha"},
        {"of equal transactions the find whose bytes hold another find loses",
         {Spanning(Candidate(7, 20, "sobrescrita"), 100, 80), Spanning(Candidate(9, 5), 160, 40),
          Spanning(Candidate(7, 20, "inteira"), 400, 40)},
         {},
         true,
         {1},
         {},
         {{{7, 1}}, {7}, {9}, {}, {}},
         "inteira"},
        {"a line whose entry points at a deleted stub held no live row: the copy is stale, nothing lost",
         {Candidate(7, 12, "apagada")},
         {},
         false,
         {},
         {1},
         {{}, {7}, {}, {2}, {2}},
         ""},
    };
    for (const HistoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        SearchedPage page;
        page.page = kPage;
        page.sequence = kSequence;
        page.linesKnown = c.linesKnown;
        for (const std::uint16_t line : c.lostLines) page.lostLines.push_back(Lost(line));
        for (const std::uint16_t line : c.seenLines) page.linesSeen.push_back(NumberOf(line));
        if (c.linesKnown)
            for (std::uint16_t line = 0; line < 20; ++line)
                if (std::find(c.lostLines.begin(), c.lostLines.end(), line) == c.lostLines.end())
                    page.linesSeen.push_back(NumberOf(line));
        page.candidates = c.candidates;
        // Back versions are evidence only; they are never counted among the candidates.
        page.replaced = c.replaced;
        const CandidateJudgement judged = JudgeCandidates({page}, byId, kPageSize);
        Expected got;
        for (const Row& row : judged.confirmed) {
            got.confirmed.emplace(IdOf(row.data), row.origin.line);
            // Cases where nothing is confirmed give an empty text, which is never compared.
            EXPECT_EQ(TextOf(row), c.text);
        }
        for (const RefusedCandidate& refused : judged.refused)
            (refused.fate == CandidateFate::Stale ? got.stale : got.unconfirmed).insert(IdOf(refused.row.data));
        for (const LostRecord& lost : judged.lost) got.lost.insert(lost.origin.line);
        for (const LostKey& key : judged.lostKeys)
            got.lostWithKey.insert(static_cast<std::uint16_t>(key.recordNumber - NumberOf(0)));
        EXPECT_EQ(got.confirmed, c.expected.confirmed);
        EXPECT_EQ(got.stale, c.expected.stale);
        EXPECT_EQ(got.unconfirmed, c.expected.unconfirmed);
        EXPECT_EQ(got.lost, c.expected.lost);
        EXPECT_EQ(got.lostWithKey, c.expected.lostWithKey);
        // Each candidate is confirmed or refused, whatever history decided.
        EXPECT_EQ(judged.confirmed.size() + judged.refused.size(), c.candidates.size());
    }
}

// The lost key's own value comes from the index's walk, not from the candidate.
TEST(CandidateJudgement, ALostLinesKeyIsTheOneTheIndexHolds) {
    SearchedPage page;
    page.page = kPage;
    page.sequence = kSequence;
    page.lostLines = {Lost(6)};
    page.linesSeen = {NumberOf(7)};
    const CandidateJudgement judged =
        JudgeCandidates({page}, {TestIndex(IdKeyOf, {Names(6, 404), Names(7, 405)})}, kPageSize);
    ASSERT_EQ(judged.lostKeys.size(), 1u);
    EXPECT_EQ(judged.lostKeys[0].key, IdKey(404));
    EXPECT_EQ(judged.lostKeys[0].recordNumber, NumberOf(6));
    // An index whose entries match the page's lines must not be reported as faulty.
    EXPECT_TRUE(judged.indexFaults.empty());
}

}  // namespace

// Records lost on pages read without a search: each named by the first index that holds it, none
// for a record no index holds, each index walked whatever the others named.
TEST(KeysOfLostRecords, EachLostRecordByTheFirstIndexThatNamesIt) {
    const std::vector<RowOrigin> lost = {Lost(6).origin, Lost(8).origin, Lost(9).origin};
    const IndexEvidence indexes = {TestIndex(IdKeyOf, {Names(6, 404), Names(7, 405)}),
                                   TestIndex(IdKeyOf, {Names(6, 906), Names(8, 908)})};
    const std::vector<LostKey> keys = KeysOfLostRecords(lost, indexes);
    ASSERT_EQ(keys.size(), 2u) << "line 9: no index names it";
    EXPECT_EQ(keys[0].recordNumber, NumberOf(6));
    EXPECT_EQ(keys[0].key, IdKey(404)) << "the first index's key";
    EXPECT_EQ(keys[0].page, kPage);
    EXPECT_EQ(keys[1].recordNumber, NumberOf(8));
    EXPECT_EQ(keys[1].key, IdKey(908));
    // With no indexes, no lost record can be named.
    EXPECT_TRUE(KeysOfLostRecords(lost, {}).empty());
}
