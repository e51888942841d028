#pragma once
// Which record numbers the rescue fetches one by one once a table's natural scan has failed.
// A page's probes end after a run of empty slots (records lie at the start of a page's slot
// array, gaps come only from deleted records); the table's probes end after a run of pages where
// nothing at all was found. A failing read counts as "something there": a damaged page is never
// taken for the table's end; a few failing reads in a row on a page that gave no row end that page. Every count is bounded,
// so probing always ends.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace tovanel {

enum class ProbeResult { Found, Empty, Unreadable };

// A page whose probes ended at a run of failures: its sequence in the table, and the records
// found unreadable on it before it was left.
struct PageGivenUp {
    std::uint64_t sequence = 0;
    std::uint64_t unreadable = 0;
    bool operator==(const PageGivenUp&) const = default;
};

struct ProbeLimits {
    std::uint32_t emptySlotsEndPage = 64;   // no genuine row lost from 8 up on our damaged files (BENCHMARKS.md)
    std::uint32_t emptyPagesEndTable = 16;  // 16 x 64 empty probes cost about 0.1 s
    // Unreadable records in a row, with no row found on the page yet, that end the page's probes:
    // each failing read of a garbled record is a consistency check inside the shared server, and
    // a page whose records all fail is garbage over its records (BENCHMARKS.md). A page that gave
    // rows is probed to its end.
    std::uint32_t failuresEndPage = 3;
};

class RecordProber {
public:
    RecordProber(std::uint32_t slotsPerPage, std::uint64_t firstRecord, ProbeLimits limits = {});

    // The record number to fetch next; nothing when the probing has ended.
    std::optional<std::uint64_t> Next() const;
    // Next() and the record numbers after it on the same page, at most `most` (at least one):
    // what one round trip can fetch together. The caller records their results in order while
    // Next() still names the record; the rest of a run past the page's end were fetched for
    // nothing, but a row found among them is a row read.
    std::vector<std::uint64_t> NextRun(std::size_t most) const;
    void Record(ProbeResult result);

    // Pages whose probes ended at failuresEndPage unreadable records in a row, none found.
    std::uint64_t PagesGivenUp() const noexcept { return givenUp_.size(); }
    const std::vector<PageGivenUp>& GivenUp() const noexcept { return givenUp_; }

private:
    void NextPage();

    std::uint32_t slots_;
    ProbeLimits limits_;
    std::uint64_t current_;
    std::uint32_t emptyRun_ = 0;
    std::uint32_t failureRun_ = 0;
    bool foundOnPage_ = false;
    std::uint64_t unreadableOnPage_ = 0;
    std::vector<PageGivenUp> givenUp_;
    bool pageHadSomething_ = false;
    std::uint32_t emptyPages_ = 0;
    bool done_ = false;
};

// What the pump's reads met, by page sequence: the page where a read last failed (rows probed
// there are read twice, and its records asked one key at a time), the failed reads in a row on
// the last failing page while no row was read there, and the records counted unreadable per page.
class PageTrail {
public:
    void RowRead(std::uint64_t page) noexcept { lastRowPage_ = page; }
    bool RowReadOn(std::uint64_t page) const noexcept { return lastRowPage_ == page; }
    // A read on the page failed (a record's, or a scan's or run's consistency check there).
    void ReadFailed(std::uint64_t page) noexcept;
    // Failed reads in a row on the page, the last one counted; 0 once a row was read there.
    std::uint32_t FailuresOn(std::uint64_t page) const noexcept;
    // The page where reading failed: where the probing starts, or where a record was unreadable.
    void Damaged(std::uint64_t page) noexcept { damagedPage_ = page; }
    std::uint64_t DamagedPage() const noexcept { return damagedPage_; }
    // A record on the page counted unreadable; the page becomes the damaged one.
    void Unreadable(std::uint64_t page);
    std::uint64_t UnreadableOn(std::uint64_t page) const;

private:
    std::uint64_t damagedPage_ = 0;
    std::uint64_t lastRowPage_ = UINT64_MAX;
    std::uint64_t failedPage_ = UINT64_MAX;
    std::uint32_t failuresOnPage_ = 0;
    std::map<std::uint64_t, std::uint64_t> unreadableOnPage_;
};

}  // namespace tovanel
