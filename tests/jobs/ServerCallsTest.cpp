// The one interface for a job's blocking server calls, in both its front-end forms: the window's
// (each call on the waiter's worker) and the in-place one. The operator's stop is asked before
// each call and ends the job with JobStopped, the call not made; the calls of a job's end are made
// whatever was asked.

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "FakeUiPort.h"
#include "IBErrors.h"
#include "ServerCallWaiter.h"

using namespace fbaccess;

namespace tovanel::testing {
namespace {

// A port whose answer to the stop question the test sets between calls.
class StoppablePort final : public FakeUiPort {
public:
    bool StopRequested() const override { return stop; }
    bool stop = false;
};

struct Front {
    const char* name;
    bool offThisThread;
    // make builds one ServerCalls front from the shared waiter and port; offThisThread says
    // whether that front runs each call on another thread.
    std::function<std::unique_ptr<ServerCalls>(ServerCallWaiter&, const UiPort&)> make;
};

// The two fronts. WaiterCalls hands each call to the waiter's worker, and CallsInPlace runs the
// call on the calling thread without using the waiter.
const Front kFronts[] = {
    {"the window's waiter", true,
     [](ServerCallWaiter& waiter, const UiPort& port) { return std::make_unique<WaiterCalls>(waiter, port); }},
    {"in place", false, [](ServerCallWaiter&, const UiPort& port) { return std::make_unique<CallsInPlace>(port); }},
};

TEST(ServerCalls, TheStopIsAskedBeforeEachCallAndTheCallIsNotMade) {
    for (const Front& front : kFronts) {
        SCOPED_TRACE(front.name);
        StoppablePort port;
        ServerCallWaiter waiter(port);
        const auto calls = front.make(waiter, port);

        std::thread::id ranOn;
        EXPECT_EQ(calls->Wait(ServerPhase::Backup,
                              [&] {
                                  ranOn = std::this_thread::get_id();
                                  return 42;
                              }),
                  42);
        // Wait returns the call's own value, 42, and the call must have run on another thread
        // exactly when the front says it does.
        EXPECT_EQ(ranOn != std::this_thread::get_id(), front.offThisThread);

        port.stop = true;
        // With the stop asked, Run, Wait and the function Runner returns all throw JobStopped
        // before making their call, so made stays at 0.
        int made = 0;
        EXPECT_THROW(calls->Run(ServerPhase::Backup, [&] { ++made; }), JobStopped);
        EXPECT_THROW(calls->Wait(ServerPhase::Pump, [&] { return ++made; }), JobStopped);
        EXPECT_THROW(calls->Runner(ServerPhase::Pump)([&] { ++made; }), JobStopped);
        EXPECT_EQ(made, 0);
        // RunRegardless does not ask the stop, so its call is made once even now.
        calls->RunRegardless(ServerPhase::Connection, [&] { ++made; });
        EXPECT_EQ(made, 1) << "a call of the job's end is made after the stop";
    }
}

TEST(ServerCalls, TheStopIsNoServerFailureAndTheCallsFailureArrivesUnchanged) {
    for (const Front& front : kFronts) {
        SCOPED_TRACE(front.name);
        StoppablePort port;
        ServerCallWaiter waiter(port);
        const auto calls = front.make(waiter, port);
        try {
            // A server failure raised inside the call must reach the caller with its code and text
            // unchanged.
            calls->Run(ServerPhase::Validation, [] { throw EIBError(0, 335544344, "I/O error during read"); });
            ADD_FAILURE() << "the call's failure was not raised";
        } catch (const EIBError& failure) {
            EXPECT_EQ(failure.IBErrorCode(), 335544344);
            EXPECT_STREQ(failure.what(), "I/O error during read");
        }
        port.stop = true;
        bool caughtAsServerFailure = false;
        // The inner catch takes only server failures, so JobStopped must pass through it to the
        // outer catch with the operator's text.
        try {
            try {
                calls->Run(ServerPhase::Validation, [] {});
            } catch (const EIBError&) {
                caughtAsServerFailure = true;
            }
        } catch (const JobStopped& stopped) {
            EXPECT_STREQ(stopped.what(), kStoppedByOperator);
        }
        EXPECT_FALSE(caughtAsServerFailure) << "a catch of server failures never swallows the stop";
    }
}

}  // namespace
}  // namespace tovanel::testing
