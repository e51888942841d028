#pragma once
// Cuts a server call that runs past its phase's bound. Between calls the rescue looks at its bounds
// itself; a single call can block for as long as the server works (a validation answers only at its
// end, an output query or a fetch waits on the server). While armed, this watchdog's own thread runs
// the given cut once the deadline passes, or once a look it takes twice a second finds the phase
// must end (the copy grown too large, the disk short of room); the rescue's cut ends the server's
// attachments to the phase's file, and the blocked call returns with the server's failure.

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

    // Runs `cut` on the watchdog's thread at `deadline`, or at the first look where `mustEnd`
    // answers true (it may be empty), unless disarmed first. Neither may throw.
    void Arm(Clock::time_point deadline, std::function<bool()> mustEnd, std::function<void()> cut);
    static constexpr std::chrono::milliseconds kLookEvery{500};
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
    std::function<bool()> mustEnd_;
    std::function<void()> cut_;
    std::thread thread_;
};

}  // namespace tovanel
