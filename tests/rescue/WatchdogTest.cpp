// The watchdog that cuts a server call past its phase's bound: it cuts at the deadline, never after
// a disarm, and a disarm waits for a cut that has begun.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "RescueWatchdog.h"

namespace tovanel {
namespace {

using namespace std::chrono_literals;
using Clock = CallWatchdog::Clock;

TEST(CallWatchdog, CutsACallThatBlocksPastTheDeadline) {
    CallWatchdog watchdog;
    std::atomic<bool> cut{false};
    const auto start = Clock::now();
    watchdog.Arm(start + 50ms, {}, [&] { cut = true; });
    // The "call": blocks until cut, at most 5 s.
    while (!cut && Clock::now() - start < 5s) std::this_thread::sleep_for(1ms);
    watchdog.Disarm();
    EXPECT_TRUE(cut);
    EXPECT_GE(Clock::now() - start, 50ms);
    EXPECT_EQ(watchdog.Cuts(), 1u);
}

TEST(CallWatchdog, ACallThatEndsInTimeIsNeverCut) {
    CallWatchdog watchdog;
    std::atomic<int> cuts{0};
    for (int call = 0; call < 100; ++call) {
        watchdog.Arm(
            Clock::now() + 30ms, [] { return false; }, [&] { ++cuts; });
        watchdog.Disarm();
    }
    std::this_thread::sleep_for(60ms);
    EXPECT_EQ(cuts, 0);
    EXPECT_EQ(watchdog.Cuts(), 0u);
}

// The copy grown past its limit or the disk short of room: found by a look, long before the deadline.
TEST(CallWatchdog, CutsAtTheFirstLookThatFindsThePhaseMustEnd) {
    CallWatchdog watchdog;
    std::atomic<bool> grown{false}, cut{false};
    const auto start = Clock::now();
    watchdog.Arm(
        start + 1h, [&] { return grown.load(); }, [&] { cut = true; });
    std::this_thread::sleep_for(100ms);
    EXPECT_FALSE(cut);
    grown = true;
    while (!cut && Clock::now() - start < 5s) std::this_thread::sleep_for(1ms);
    watchdog.Disarm();
    EXPECT_TRUE(cut);
    EXPECT_LT(Clock::now() - start, 100ms + 2 * CallWatchdog::kLookEvery);
}

TEST(CallWatchdog, ADisarmWaitsForACutThatHasBegun) {
    CallWatchdog watchdog;
    std::atomic<bool> begun{false}, ended{false};
    watchdog.Arm(Clock::now(), {}, [&] {
        begun = true;
        std::this_thread::sleep_for(100ms);
        ended = true;
    });
    while (!begun) std::this_thread::sleep_for(1ms);
    watchdog.Disarm();
    EXPECT_TRUE(ended) << "no cut runs on after the disarm returned";
}

}  // namespace
}  // namespace tovanel
