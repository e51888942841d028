/*
 * Walks record numbers page by page for the pump's probing and keeps the pump's per-page trail of
 * failed reads and unreadable records. Pages are fixed blocks of slots, so page = record / slots
 * and page ends fall on multiples of slots.
 */
#include "RescueProbing.h"

#include <stdexcept>

namespace tovanel {

RecordProber::RecordProber(std::uint32_t slotsPerPage, std::uint64_t firstRecord, ProbeLimits limits)
    : slots_(slotsPerPage), limits_(limits), current_(firstRecord) {
    if (slots_ == 0 || limits_.emptySlotsEndPage == 0 || limits_.emptyPagesEndTable == 0 ||
        limits_.failuresEndPage == 0)
        throw std::invalid_argument("probe limits must be positive");
    // A probe that starts in the middle of a page knows the page holds records before it.
    pageHadSomething_ = firstRecord % slots_ != 0;
    foundOnPage_ = pageHadSomething_;
}

std::optional<std::uint64_t> RecordProber::Next() const {
    if (done_) return std::nullopt;
    return current_;
}

std::vector<std::uint64_t> RecordProber::NextRun(std::size_t most) const {
    std::vector<std::uint64_t> run;
    if (done_) return run;
    // With current 130 and 64 slots the page ends at 192. The empty-run clause yields one record
    // even when most is 0.
    const std::uint64_t pageEnd = (current_ / slots_ + 1) * slots_;
    for (std::uint64_t record = current_; record < pageEnd && (run.empty() || run.size() < most); ++record)
        run.push_back(record);
    return run;
}

void RecordProber::Record(ProbeResult result) {
    if (done_) return;
    if (result == ProbeResult::Empty) {
        ++emptyRun_;
    } else {
        emptyRun_ = 0;
        pageHadSomething_ = true;
    }
    failureRun_ = result == ProbeResult::Unreadable ? failureRun_ + 1 : 0;
    if (result == ProbeResult::Unreadable) ++unreadableOnPage_;
    if (result == ProbeResult::Found) foundOnPage_ = true;
    ++current_;
    // A failure run that hits the page's last slot is not recorded as given up; the page simply
    // ends. Otherwise current_ / slots_ is still the page just probed.
    const bool givenUp = !foundOnPage_ && failureRun_ >= limits_.failuresEndPage && current_ % slots_ != 0;
    if (givenUp) givenUp_.push_back({current_ / slots_, unreadableOnPage_});
    if (givenUp || emptyRun_ >= limits_.emptySlotsEndPage || current_ % slots_ == 0) NextPage();
}

void RecordProber::NextPage() {
    // Only consecutive pages with nothing at all end the table; a page with any row or failure
    // resets the count.
    emptyPages_ = pageHadSomething_ ? 0 : emptyPages_ + 1;
    if (emptyPages_ >= limits_.emptyPagesEndTable) {
        done_ = true;
        return;
    }
    // Rounds up to the next page boundary: 70 with 64 slots becomes 128, and 128 stays 128.
    current_ = (current_ + slots_ - 1) / slots_ * slots_;
    emptyRun_ = 0;
    failureRun_ = 0;
    unreadableOnPage_ = 0;
    foundOnPage_ = false;
    pageHadSomething_ = false;
}

void PageTrail::ReadFailed(std::uint64_t page) noexcept {
    failuresOnPage_ = FailuresOn(page) + 1;
    failedPage_ = page;
}

std::uint32_t PageTrail::FailuresOn(std::uint64_t page) const noexcept {
    // The count belongs only to the last failing page and reads 0 once a row was read there.
    return page == failedPage_ && lastRowPage_ != page ? failuresOnPage_ : 0;
}

void PageTrail::Unreadable(std::uint64_t page) {
    ++unreadableOnPage_[page];
    damagedPage_ = page;
}

std::uint64_t PageTrail::UnreadableOn(std::uint64_t page) const {
    const auto found = unreadableOnPage_.find(page);
    return found != unreadableOnPage_.end() ? found->second : 0;
}

}  // namespace tovanel
