#pragma once
// The one interface a job makes its blocking server calls through (attaches, service starts and
// output queries, copies, statements), and through which the operator's stop reaches it. The
// window runs each call on its waiter's worker while it keeps handling its events; a console or a
// test runs it in place; a test's fake may stop the job at a chosen call.

#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

#include "JobErrors.h"
#include "ProgressEstimate.h"
#include "UiPort.h"

namespace tovanel {

// Runs one client call to its end and raises what it raised: a front end's way of waiting for the
// server, for code that must not know which (the service output's readers).
using ServerCallRunner = std::function<void(const std::function<void()>& call)>;

// Runs `call` through `run` (which takes a std::function<void()>), handing back the call's result.
template <class Runner, class Call>
std::invoke_result_t<Call&> RunForResult(Runner&& run, Call& call) {
    using Result = std::invoke_result_t<Call&>;
    if constexpr (std::is_void_v<Result>) {
        run(std::function<void()>([&call] { call(); }));
    } else {
        std::optional<Result> result;
        run(std::function<void()>([&call, &result] { result.emplace(call()); }));
        return std::move(*result);
    }
}

// The text a stop heard before a server call carries; a job that reports its stop in words of its
// own (the rescue's) says those instead.
inline constexpr const char* kStoppedByOperator = "O trabalho foi interrompido a pedido do operador.";

class ServerCalls {
public:
    virtual ~ServerCalls() = default;

    // Whether the operator wants the job stopped (for the front ends, UiPort::StopRequested).
    // May be asked from any thread.
    virtual bool StopRequested() const { return false; }

    // Raises JobStopped when the operator asked for a stop.
    void StopIfAsked() const {
        if (StopRequested()) throw JobStopped(kStoppedByOperator);
    }

    // Asks for the stop (raising JobStopped, the call not made), then runs `call` to its end and
    // raises what it raised.
    void Run(ServerPhase phase, const std::function<void()>& call) {
        StopIfAsked();
        RunCall(phase, call);
    }

    // As Run, handing back the call's result.
    template <class Call>
    std::invoke_result_t<Call&> Wait(ServerPhase phase, Call&& call) {
        return RunForResult([this, phase](const std::function<void()>& run) { Run(phase, run); }, call);
    }

    // A call of the job's end (a detach, a clean-up, a look at whether the server answers): made
    // whatever the operator asked.
    void RunRegardless(ServerPhase phase, const std::function<void()>& call) { RunCall(phase, call); }

    // Run for one phase, as a runner.
    ServerCallRunner Runner(ServerPhase phase) {
        return [this, phase](const std::function<void()>& call) { Run(phase, call); };
    }

    // Where a phase whose size is known tells how far it got (any thread); a front end that
    // shows it reads it. Without one, nobody reads it.
    virtual ProgressMeter& Progress() { return unread_; }

protected:
    // Runs `call` to its end on whatever thread the front end uses; raises what it raised.
    virtual void RunCall(ServerPhase phase, const std::function<void()>& call) = 0;

private:
    ProgressMeter unread_;
};

// Every call in place, on the caller's thread; the stop as the port says, or never without one.
class CallsInPlace final : public ServerCalls {
public:
    CallsInPlace() = default;
    explicit CallsInPlace(const UiPort& port) : port_(&port) {}
    bool StopRequested() const override { return port_ != nullptr && port_->StopRequested(); }

protected:
    void RunCall(ServerPhase, const std::function<void()>& call) override { call(); }

private:
    const UiPort* port_ = nullptr;
};

}  // namespace tovanel
