#include "CandidateJudgement.h"

#include "RecordNumber.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <variant>

namespace ondisk {

namespace {

// What one index says of the searched pages and of the candidates' keys.
struct IndexNames {
    const IndexEvidenceSource* source = nullptr;
    bool complete = false;
    std::multimap<std::uint64_t, IndexKey> byRecord;  // record numbers on searched pages
    std::multimap<IndexKey, std::uint64_t> byKey;     // keys a candidate holds
    // The key of each candidate, page by page, as this index builds it.
    std::vector<std::vector<std::optional<IndexKey>>> candidateKeys;
    // A unique index's keys of the back versions found, with the newest transaction of each.
    std::map<IndexKey, const Row*> replaced;
};

// Keeps, per key, the replaced version with the newest transaction.
void NoteReplaced(IndexNames& names, const std::vector<SearchedPage>& pages) {
    if (!names.source->index.unique || !names.source->keyOf) return;
    for (const SearchedPage& page : pages)
        for (const Row& row : page.replaced) {
            auto key = names.source->keyOf(row);
            if (!key) continue;
            const Row*& kept = names.replaced[std::move(*key)];
            if (!kept || kept->transaction < row.transaction) kept = &row;
        }
}

// A candidate is a copy of a version written over later: a back version holding its key is newer,
// or as new and its very bytes (the version the candidate copies became that back version).
bool Replaced(const Row& candidate, std::size_t pageIndex, std::size_t c, const std::vector<IndexNames>& indexes) {
    for (const IndexNames& index : indexes) {
        const auto& key = index.candidateKeys[pageIndex][c];
        if (!key) continue;
        const auto at = index.replaced.find(*key);
        if (at == index.replaced.end()) continue;
        const Row& back = *at->second;
        if (back.transaction > candidate.transaction ||
            (back.transaction == candidate.transaction && back.data == candidate.data))
            return true;
    }
    return false;
}

// Whether another find of the page starts inside this one's bytes: the server never writes
// records over each other, so this one's tail was written over and its stream read through.
bool HoldsAnotherFind(const Row& candidate, const std::vector<Row>& all) {
    const std::uint32_t begin = candidate.origin.foundAt;
    const std::uint32_t end = begin + candidate.origin.foundLength;
    return std::any_of(all.begin(), all.end(),
                       [&](const Row& other) { return other.origin.foundAt > begin && other.origin.foundAt < end; });
}

IndexNames Walk(const IndexEvidenceSource& source, const std::vector<SearchedPage>& pages,
                const std::set<std::uint32_t>& sequences, std::uint32_t lines, std::vector<std::string>& faults) {
    IndexNames names;
    names.source = &source;
    std::set<IndexKey> wanted;
    for (const SearchedPage& page : pages) {
        auto& keys = names.candidateKeys.emplace_back();
        for (const Row& row : page.candidates) {
            keys.push_back(source.keyOf ? source.keyOf(row) : std::nullopt);
            if (keys.back()) wanted.insert(*keys.back());
        }
    }
    if (!source.walk) {
        NoteReplaced(names, pages);
        return names;
    }
    const IndexWalkOutcome outcome = source.walk([&](IndexEntry&& entry) {
        if (wanted.count(entry.key) > 0) names.byKey.emplace(entry.key, entry.recordNumber);
        if (lines > 0 && sequences.count(static_cast<std::uint32_t>(entry.recordNumber / lines)) > 0)
            names.byRecord.emplace(entry.recordNumber, std::move(entry.key));
    });
    names.complete = outcome.complete;
    NoteReplaced(names, pages);
    if (!outcome.complete)
        faults.push_back("índice " + std::to_string(source.index.id) + ", página " + std::to_string(outcome.faultPage) +
                         ": " + outcome.fault);
    return names;
}

// The record numbers an index names on a page that no line of it gave are lines it lost: all of
// them where its line count is garbage.
std::uint64_t LinesNamedByIndexes(SearchedPage& page, const std::vector<IndexNames>& indexes, std::uint32_t lines,
                                  std::uint32_t pageSize) {
    const std::uint64_t first = std::uint64_t{page.sequence} * lines;
    std::set<std::uint64_t> named;
    for (const IndexNames& index : indexes)
        for (auto at = index.byRecord.lower_bound(first); at != index.byRecord.end() && at->first < first + lines; ++at)
            named.insert(at->first);
    for (const std::uint64_t number : page.linesSeen) named.erase(number);
    for (const LostRecord& lost : page.lostLines) named.erase(lost.origin.recordNumber);
    for (const std::uint64_t number : named) {
        LostRecord lost;
        lost.origin.page = page.page;
        lost.origin.line = static_cast<std::uint16_t>(number - first);
        lost.origin.recordNumber = RecordNumberOf(page.sequence, lost.origin.line, pageSize);
        lost.loss = page.linesKnown ? RecordLoss::LineGarbled : RecordLoss::LineOutsidePage;
        lost.detail = "page " + std::to_string(page.page) + ": line " + std::to_string(lost.origin.line) +
                      " named by an index, no line entry gives it";
        page.lostLines.push_back(std::move(lost));
    }
    return named.size();
}

struct Proposal {
    std::size_t candidate = 0;
    std::uint64_t recordNumber = 0;
    bool exact = false;         // a line entry points at exactly its bytes
    bool holdsAnother = false;  // its bytes were partly written over
};

// The lost line a candidate's keys point at, or why it fills none.
std::variant<std::uint64_t, CandidateFate> LineFor(std::size_t pageIndex, std::size_t candidate,
                                                   const std::vector<IndexNames>& indexes,
                                                   const std::set<std::uint64_t>& lost) {
    std::optional<std::set<std::uint64_t>> common;
    bool keyElsewhere = false;
    for (const IndexNames& index : indexes) {
        const auto& key = index.candidateKeys[pageIndex][candidate];
        if (!key) continue;
        std::set<std::uint64_t> named;
        for (auto [at, end] = index.byKey.equal_range(*key); at != end; ++at) named.insert(at->second);
        // A complete index without the key: no live record holds it (a deleted, collected row).
        if (named.empty() && index.complete) return CandidateFate::Unconfirmed;
        if (named.empty()) continue;
        keyElsewhere = keyElsewhere || std::any_of(named.begin(), named.end(),
                                                   [&](std::uint64_t number) { return lost.count(number) == 0; });
        if (!common) {
            common = std::move(named);
            continue;
        }
        std::set<std::uint64_t> both;
        std::set_intersection(common->begin(), common->end(), named.begin(), named.end(),
                              std::inserter(both, both.end()));
        *common = std::move(both);
    }
    if (common)
        for (const std::uint64_t number : *common)
            if (lost.count(number) > 0) return number;
    return keyElsewhere ? CandidateFate::Stale : CandidateFate::Unconfirmed;
}

bool NoLiveRecordThere(std::uint64_t recordNumber, const std::vector<IndexNames>& indexes) {
    bool anyComplete = false;
    for (const IndexNames& index : indexes) {
        if (!index.complete) continue;
        anyComplete = true;
        if (index.byRecord.count(recordNumber) > 0) return false;
    }
    return anyComplete;
}

// Per index, in the order given (the primary and unique ones first), the key it names a lost line with.
std::optional<LostKey> KeyOfLost(const LostRecord& lost, const std::vector<IndexNames>& indexes) {
    for (const IndexNames& index : indexes) {
        const auto at = index.byRecord.find(lost.origin.recordNumber);
        if (at == index.byRecord.end()) continue;
        return LostKey{lost.origin.recordNumber, lost.origin.page, index.source->index, at->second};
    }
    return std::nullopt;
}

void JudgePage(SearchedPage& page, std::size_t pageIndex, const std::vector<IndexNames>& indexes,
               std::uint32_t pageSize, CandidateJudgement& judgement) {
    std::set<std::uint64_t> lost;
    for (const LostRecord& record : page.lostLines) lost.insert(record.origin.recordNumber);
    std::vector<Proposal> proposals;
    std::vector<std::optional<CandidateFate>> fates(page.candidates.size());
    for (std::size_t c = 0; c < page.candidates.size(); ++c) {
        const Row& candidate = page.candidates[c];
        if (Replaced(candidate, pageIndex, c, indexes)) {
            fates[c] = CandidateFate::Stale;
            continue;
        }
        const bool holdsAnother = HoldsAnotherFind(candidate, page.candidates);
        // A line entry pointing at exactly these bytes links them to that line more surely than
        // any key: it is what a line read would have taken, had the line count been readable.
        if (candidate.origin.lineKnown && lost.count(candidate.origin.recordNumber) > 0) {
            proposals.push_back({c, candidate.origin.recordNumber, true, holdsAnother});
            continue;
        }
        const auto line = LineFor(pageIndex, c, indexes, lost);
        if (const auto* number = std::get_if<std::uint64_t>(&line))
            proposals.push_back({c, *number, false, holdsAnother});
        else
            fates[c] = std::get<CandidateFate>(line);
    }
    // Of several candidates for one line, the one its entry points at, else the newest version,
    // else one whose bytes were not written over; a stale copy never beats it.
    std::stable_sort(proposals.begin(), proposals.end(), [&](const Proposal& a, const Proposal& b) {
        if (a.recordNumber != b.recordNumber) return a.recordNumber < b.recordNumber;
        if (a.exact != b.exact) return a.exact;
        const std::uint64_t ta = page.candidates[a.candidate].transaction;
        const std::uint64_t tb = page.candidates[b.candidate].transaction;
        if (ta != tb) return ta > tb;
        return !a.holdsAnother && b.holdsAnother;
    });
    std::set<std::uint64_t> filled;
    const std::uint32_t lines = LinesPerDataPage(pageSize);
    for (const Proposal& proposal : proposals) {
        if (!filled.insert(proposal.recordNumber).second) {
            fates[proposal.candidate] = CandidateFate::Stale;
            continue;
        }
        Row row = std::move(page.candidates[proposal.candidate]);
        row.origin.recordNumber = proposal.recordNumber;
        row.origin.line = static_cast<std::uint16_t>(proposal.recordNumber % lines);
        row.origin.lineKnown = true;
        judgement.confirmed.push_back(std::move(row));
    }
    for (std::size_t c = 0; c < page.candidates.size(); ++c)
        if (fates[c]) judgement.refused.push_back({std::move(page.candidates[c]), *fates[c]});
    for (LostRecord& record : page.lostLines) {
        if (filled.count(record.origin.recordNumber) > 0) continue;
        // A complete index names every live record (NULL keys too): a lost line none names held
        // no live record (an emptied slot, a back version, a blob) and is no loss.
        if (NoLiveRecordThere(record.origin.recordNumber, indexes)) {
            ++judgement.linesWithoutLiveRecord;
            continue;
        }
        if (auto key = KeyOfLost(record, indexes)) judgement.lostKeys.push_back(std::move(*key));
        judgement.lost.push_back(std::move(record));
    }
}

}  // namespace

std::vector<LostKey> KeysOfLostRecords(const std::vector<RowOrigin>& lost, const IndexEvidence& indexes) {
    std::map<std::uint64_t, std::uint32_t> pages;  // record number: its page
    for (const RowOrigin& origin : lost) pages.emplace(origin.recordNumber, origin.page);
    std::map<std::uint64_t, LostKey> named;
    for (const IndexEvidenceSource& source : indexes) {
        if (!source.walk || named.size() == pages.size()) continue;
        source.walk([&](IndexEntry&& entry) {
            const auto page = pages.find(entry.recordNumber);
            if (page == pages.end() || named.count(entry.recordNumber) > 0) return;
            named.emplace(entry.recordNumber,
                          LostKey{entry.recordNumber, page->second, source.index, std::move(entry.key)});
        });
    }
    std::vector<LostKey> keys;
    for (auto& [number, key] : named) keys.push_back(std::move(key));
    return keys;
}

std::string_view CandidateFateText(CandidateFate fate) {
    switch (fate) {
        case CandidateFate::Confirmed: return "confirmado pelo índice";
        case CandidateFate::Stale: return "encontrado no espaço livre da página; versão antiga de um registro";
        case CandidateFate::Unconfirmed: return "encontrado no espaço livre da página; nada confirma que está vivo";
    }
    return {};
}

std::string_view CandidateFateCode(CandidateFate fate) {
    switch (fate) {
        case CandidateFate::Confirmed: return "confirmed";
        case CandidateFate::Stale: return "stale";
        case CandidateFate::Unconfirmed: return "unconfirmed";
    }
    return {};
}

CandidateJudgement JudgeCandidates(std::vector<SearchedPage> pages, const IndexEvidence& indexes,
                                   std::uint32_t pageSize) {
    CandidateJudgement judgement;
    const std::uint32_t lines = LinesPerDataPage(pageSize);
    std::set<std::uint32_t> sequences;
    for (const SearchedPage& page : pages) sequences.insert(page.sequence);
    std::vector<IndexNames> names;
    // The primary and unique indexes first: their key names one row, so they name a lost one best.
    std::vector<const IndexEvidenceSource*> order;
    for (const IndexEvidenceSource& source : indexes) order.push_back(&source);
    std::stable_partition(order.begin(), order.end(),
                          [](const IndexEvidenceSource* source) { return source->index.unique; });
    for (const IndexEvidenceSource* source : order)
        names.push_back(Walk(*source, pages, sequences, lines, judgement.indexFaults));
    for (std::size_t p = 0; p < pages.size(); ++p) {
        judgement.linesNamedUnseen += LinesNamedByIndexes(pages[p], names, lines, pageSize);
        JudgePage(pages[p], p, names, pageSize, judgement);
    }
    return judgement;
}

}  // namespace ondisk
