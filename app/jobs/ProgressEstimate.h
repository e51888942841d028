#pragma once
// A phase's progress and its time left, estimated from the rate so far. No estimate is given
// until the phase has run a few seconds and done a few percent (the first moments of a backup or
// a page read say little of its rate), and the estimate is smoothed so that it counts down
// steadily instead of jumping with every change of pace.
//
// ProgressMeter is the thread-safe side: the loop doing the work (on a worker thread or not)
// stores how far it got, an atomic store and nothing more; the user-interface thread asks the
// meter, a few times a second at most, what to show.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "Progress.h"
#include "UiPort.h"

namespace tovanel {

class ProgressEstimate {
public:
    using Clock = std::chrono::steady_clock;

    // No time left before both of these.
    static constexpr std::chrono::seconds kFirstEstimateAfter{3};
    static constexpr std::uint64_t kFirstEstimatePercent = 2;
    // How quickly the shown estimate follows the rate's: about this long to take most of a change.
    static constexpr std::chrono::seconds kSmoothing{5};

    // `total` above zero.
    void Begin(std::string phase, std::uint64_t total, Clock::time_point now);
    // The value when `done` units are done at `now`; `done` is held to the total.
    ProgressValue At(std::uint64_t done, Clock::time_point now);

private:
    std::string phase_;
    std::uint64_t total_ = 1;
    Clock::time_point start_{};
    std::optional<double> left_;  // seconds, as last given
    Clock::time_point leftAt_{};
};

// "Backup: 41% — restam 1 min 20 s"; without an estimate, "Backup: 41%"; a phase named with its
// job, "Resgate: lendo páginas 41% — restam 1 min 20 s".
std::string ProgressText(const ProgressValue& value);
// "45 s", "1 min 20 s", "2 h 05 min".
std::string TimeLeftText(std::chrono::seconds left);

class ProgressMeter {
public:
    using Clock = ProgressEstimate::Clock;
    // How often a front end hears of a phase's progress at most.
    static constexpr std::chrono::milliseconds kShowInterval{250};

    explicit ProgressMeter(std::function<Clock::time_point()> clock = [] { return Clock::now(); });

    // A phase of `total` units begins (any thread); a total of 0 shows nothing for the phase.
    void Begin(std::string phase, std::uint64_t total);
    // How far the phase has got: cheap enough for every page or record.
    void Set(std::uint64_t done) noexcept { done_.store(done, std::memory_order_relaxed); }
    void Advance(std::uint64_t units = 1) noexcept { done_.fetch_add(units, std::memory_order_relaxed); }
    std::uint64_t Done() const noexcept { return done_.load(std::memory_order_relaxed); }
    // The phase has ended; nothing is shown until the next Begin.
    void End();

    // On the user-interface thread: shows the port what is due (a new phase and a phase done at
    // once, else at most every kShowInterval) or ends what it showed.
    void ReportTo(UiPort& port);

private:
    std::function<Clock::time_point()> clock_;
    std::atomic<std::uint64_t> done_{0};
    std::mutex mutex_;
    std::string phase_;
    std::uint64_t total_ = 0;
    Clock::time_point began_{};
    std::uint64_t generation_ = 0;  // counts Begin and End
    // What the port was last told, read on the user-interface thread only.
    std::uint64_t reportedGeneration_ = 0;
    bool shown_ = false;
    Clock::time_point lastShown_{};
    std::uint64_t lastShownDone_ = 0;
    ProgressEstimate estimate_;
};

}  // namespace tovanel
