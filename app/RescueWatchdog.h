#pragma once
// Cuts a server call that runs past its phase's bound. Between calls the rescue looks at its bounds
// itself; a single call can block for as long as the server works (a validation answers only at its
// end, an output query or a fetch waits on the server). While armed, this watchdog's own thread runs
// the given cut once the deadline passes (the rescue ends the server's attachments to the phase's
// file, and the blocked call returns with the server's failure).

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace tovanel {

class CallWatchdog {
public:
    using Clock = std::chrono::steady_clock;

    CallWatchdog();
    ~CallWatchdog();
    CallWatchdog(const CallWatchdog&) = delete;
    CallWatchdog& operator=(const CallWatchdog&) = delete;

    // Runs `cut` on the watchdog's thread at `deadline`, unless disarmed first. `cut` must not throw.
    void Arm(Clock::time_point deadline, std::function<void()> cut);
    // Returns once no cut can run any more (one that has begun is waited for).
    void Disarm();
    // How many cuts have run.
    unsigned Cuts() const;

private:
    void Loop();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool armed_ = false;
    bool cutting_ = false;
    bool quit_ = false;
    unsigned cuts_ = 0;
    Clock::time_point deadline_;
    std::function<void()> cut_;
    std::thread thread_;
};

}  // namespace tovanel
