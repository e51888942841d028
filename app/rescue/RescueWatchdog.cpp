/*
 * Runs one thread per watchdog for the object's whole life. Loop sleeps on the condition variable
 * until the watchdog is armed, then wakes at the deadline or every kLookEvery to ask mustEnd. Arm
 * and Disarm change the shared state under the mutex and notify. A cut runs with the mutex
 * released and cutting_ set, which lets Disarm wait for it. Each arming runs at most one cut.
 */
#include "RescueWatchdog.h"

#include <algorithm>

namespace tovanel {

// thread_ is declared last, so every member Loop reads is built before the thread starts.
CallWatchdog::CallWatchdog() : thread_([this] { Loop(); }) {}

CallWatchdog::~CallWatchdog() {
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
        armed_ = false;
    }
    wake_.notify_all();
    thread_.join();
}

void CallWatchdog::Arm(Clock::time_point deadline, std::function<bool()> mustEnd, std::function<void()> cut) {
    {
        std::lock_guard lock(mutex_);
        deadline_ = deadline;
        mustEnd_ = std::move(mustEnd);
        cut_ = std::move(cut);
        armed_ = true;
    }
    wake_.notify_all();
}

void CallWatchdog::Disarm() {
    std::unique_lock lock(mutex_);
    armed_ = false;
    wake_.notify_all();
    // Waits out a cut already under way; after this returns, no cut runs until the next Arm.
    wake_.wait(lock, [this] { return !cutting_; });
}

unsigned CallWatchdog::Cuts() const {
    std::lock_guard lock(mutex_);
    return cuts_;
}

void CallWatchdog::Loop() {
    std::unique_lock lock(mutex_);
    while (!quit_) {
        if (!armed_) {
            wake_.wait(lock);
            continue;
        }
        const Clock::time_point now = Clock::now();
        if (now < deadline_ && !(mustEnd_ && mustEnd_())) {
            wake_.wait_until(lock, std::min(deadline_, now + kLookEvery));
            continue;
        }
        armed_ = false;
        cutting_ = true;
        // Moving cut_ out leaves the arming spent, and the lock is released so Cuts can answer
        // while the cut blocks.
        const std::function<void()> cut = std::move(cut_);
        lock.unlock();
        cut();
        lock.lock();
        cutting_ = false;
        ++cuts_;
        // Wakes any Disarm waiting for cutting_ to clear.
        wake_.notify_all();
    }
}

}  // namespace tovanel
