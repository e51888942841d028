/*
 * Turns a phase's count of done units into a shown value with a smoothed time left.
 * ProgressEstimate holds the rate-based estimate for one phase. ProgressMeter takes Begin and End
 * under its mutex from any thread, and the done count as a bare atomic. Its ReportTo, on the
 * user-interface thread, compares a generation count to notice a new phase or an end, restarts the
 * estimate for a new phase, limits showing to kShowInterval and calls the port outside the lock.
 */
#include "ProgressEstimate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tovanel {

void ProgressEstimate::Begin(std::string phase, std::uint64_t total, Clock::time_point now) {
    phase_ = std::move(phase);
    // A total of 0 is held to 1, so a phase with no units still has a done count that can reach
    // it.
    total_ = std::max<std::uint64_t>(total, 1);
    start_ = now;
    left_.reset();
}

ProgressValue ProgressEstimate::At(std::uint64_t done, Clock::time_point now) {
    done = std::min(done, total_);
    ProgressValue value{phase_, done, total_, std::nullopt};
    const double elapsed = std::chrono::duration<double>(now - start_).count();
    // Both gates must pass. With a total of 1000, at least 20 units must be done, and 3 seconds
    // must have gone by.
    const bool enough = now - start_ >= kFirstEstimateAfter && done * 100 >= kFirstEstimatePercent * total_;
    if (!enough || done == 0 || elapsed <= 0) return value;
    // The rest at the rate so far. For example, 250 of 1000 units done in 10 s gives 750 × 10 /
    // 250 = 30 s left.
    const double measured = static_cast<double>(total_ - done) * elapsed / static_cast<double>(done);
    if (!left_) {
        left_ = measured;
    } else {
        // The last estimate, counted down since it was given, moves toward the measured one by
        // the share of the smoothing time that has passed.
        const double since = std::chrono::duration<double>(now - leftAt_).count();
        const double counted = std::max(0.0, *left_ - since);
        // The share grows with time. After 5 s, one smoothing time, 1 − e⁻¹ ≈ 0.63 of the gap is
        // closed; after 0.25 s, about 0.05.
        const double share = 1.0 - std::exp(-since / std::chrono::duration<double>(kSmoothing).count());
        left_ = counted + (measured - counted) * share;
    }
    leftAt_ = now;
    value.left = std::chrono::seconds(std::llround(std::max(0.0, *left_)));
    return value;
}

std::string TimeLeftText(std::chrono::seconds left) {
    const long long seconds = std::max<long long>(0, left.count());
    char text[48];
    // For example, 80 s gives "1 min 20 s", and 7500 s gives "2 h 05 min".
    if (seconds < 60)
        std::snprintf(text, sizeof text, "%lld s", seconds);
    else if (seconds < 3600)
        std::snprintf(text, sizeof text, "%lld min %lld s", seconds / 60, seconds % 60);
    else
        std::snprintf(text, sizeof text, "%lld h %02lld min", seconds / 3600, seconds % 3600 / 60);
    return text;
}

std::string ProgressText(const ProgressValue& value) {
    // A phase named with its job and step ("Resgate: lendo páginas") already has its colon.
    const char* joint = value.phase.find(':') == std::string::npos ? ": " : " ";
    std::string text = value.phase + joint + std::to_string(value.Percent()) + "%";
    if (value.left) text += " — restam " + TimeLeftText(*value.left);
    return text;
}

ProgressMeter::ProgressMeter(std::function<Clock::time_point()> clock) : clock_(std::move(clock)) {}

void ProgressMeter::Begin(std::string phase, std::uint64_t total) {
    std::lock_guard lock(mutex_);
    phase_ = std::move(phase);
    total_ = total;
    began_ = clock_();
    done_.store(0, std::memory_order_relaxed);
    // Each Begin moves the generation, so ReportTo restarts the estimate even when a new phase
    // repeats the last one's name and total.
    ++generation_;
}

void ProgressMeter::End() {
    std::lock_guard lock(mutex_);
    total_ = 0;
    ++generation_;
}

void ProgressMeter::ReportTo(UiPort& port) {
    std::unique_lock lock(mutex_);
    const Clock::time_point now = clock_();
    // A total of 0 means ended, or a phase with nothing to show. The generation is marked seen, so
    // a later Begin still counts as new.
    if (total_ == 0) {
        reportedGeneration_ = generation_;
        lock.unlock();
        if (shown_) {
            shown_ = false;
            port.EndProgress();
        }
        return;
    }
    const std::uint64_t done = Done();
    const bool newPhase = reportedGeneration_ != generation_;
    // A phase done is shown at once too: a quick phase would otherwise end on the value it began
    // with, as if nothing had been done.
    const bool justCompleted = done >= total_ && lastShownDone_ < total_;
    if (newPhase) {
        // The estimate counts from Begin's time, not from this first report, so the seconds before
        // the first report count toward the rate.
        estimate_.Begin(phase_, total_, began_);
        reportedGeneration_ = generation_;
    } else if (now - lastShown_ < kShowInterval && !justCompleted) {
        return;
    }
    const ProgressValue value = estimate_.At(done, now);
    // The port is called unlocked. The last-shown fields are touched only on this thread.
    lock.unlock();
    lastShown_ = now;
    lastShownDone_ = done;
    shown_ = true;
    port.ShowProgress(value);
}

}  // namespace tovanel
