/*
 * Runs each blocking call on one worker thread, started by the first call, while the calling
 * thread keeps processing the port's events until that call ends. RunOnWorker posts the call under
 * the mutex and wakes WorkerLoop. WorkerLoop runs the call unlocked, keeps what it raised and
 * signals finished_. WaitProcessingEvents waits for that signal with deadlines, processing events
 * after the grace and then every interval, and tells the port of silence each second. A raised
 * failure is raised again on the calling thread. The destructor sets the stop flag and joins the
 * worker.
 */
#include "ServerCallWaiter.h"

#include <stdexcept>

namespace tovanel {

namespace {

// Clears the waiting mark however the wait ends.
class WaitingMark {
public:
    explicit WaitingMark(bool& mark) : mark_(mark) { mark_ = true; }
    ~WaitingMark() { mark_ = false; }
    WaitingMark(const WaitingMark&) = delete;
    WaitingMark& operator=(const WaitingMark&) = delete;

private:
    bool& mark_;
};

}  // namespace

ServerCallWaiter::ServerCallWaiter(UiPort& port) : port_(port) {}

ServerCallWaiter::~ServerCallWaiter() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    wake_.notify_one();
    if (worker_.joinable()) worker_.join();
}

void ServerCallWaiter::BeginPhase(ServerPhase phase, Input input) {
    phase_ = phase;
    input_ = input;
    phaseStart_ = Clock::now();
    lastPass_ = phaseStart_;
}

void ServerCallWaiter::RunOnWorker(std::function<void()> call) {
    // A handler reached through ProcessEvents during a wait lands here with waiting_ still true.
    if (waiting_) throw std::logic_error("a server call was asked for while another one is running");
    WaitingMark mark(waiting_);
    std::unique_lock lock(mutex_);
    if (!worker_.joinable()) worker_ = std::thread([this] { WorkerLoop(); });
    task_ = std::move(call);
    done_ = false;
    failure_ = nullptr;
    wake_.notify_one();
    WaitProcessingEvents(lock);
    // The exchange clears the stored failure, so the next call does not raise it again.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    lock.unlock();
    // Quick calls in a row (a backup's lines) pass no events, but their progress still shows.
    progress_.ReportTo(port_);
    PassIfLongWithout();
}

void ServerCallWaiter::ProcessEvents() {
    if (input_ == Input::Held)
        port_.ProcessPendingEventsHoldingInput();
    else
        port_.ProcessPendingEvents();
    progress_.ReportTo(port_);
    lastPass_ = Clock::now();
}

void ServerCallWaiter::EndProgress() {
    progress_.End();
    progress_.ReportTo(port_);
}

void ServerCallWaiter::PassIfLongWithout() {
    if (Clock::now() - lastPass_ >= kLongestWithoutPass) ProcessEvents();
}

void ServerCallWaiter::WorkerLoop() {
    std::unique_lock lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return stop_ || task_; });
        // The stop is checked first: a task posted along with the stop is not run.
        if (stop_) return;
        std::function<void()> task = std::move(task_);
        task_ = nullptr;
        // The lock is released while the call runs, so the waiting thread can wake from wait_until
        // for its event passes.
        lock.unlock();
        std::exception_ptr failure;
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
        lock.lock();
        failure_ = failure;
        done_ = true;
        finished_.notify_one();
    }
}

// The call's objects live on this thread's stack, so this returns only when the call has ended,
// also when handling the events fails; that failure is raised afterwards unless the call's own
// failure takes precedence.
void ServerCallWaiter::WaitProcessingEvents(std::unique_lock<std::mutex>& lock) {
    const Clock::time_point start = Clock::now();
    Clock::time_point nextPass = start + kGrace;
    Clock::time_point nextSilence = start + kSilenceShown;
    bool silenceShown = false;
    std::exception_ptr eventFailure;
    while (!finished_.wait_until(lock, nextPass, [this] { return done_; })) {
        // Once handling events has failed, no more passes are made. The loop only goes on waiting
        // for the call to end.
        if (eventFailure) {
            nextPass = Clock::now() + kEventInterval;
            continue;
        }
        lock.unlock();
        try {
            ProcessEvents();
            const Clock::time_point now = Clock::now();
            if (now >= nextSilence) {
                using std::chrono::milliseconds;
                // The elapsed time counts from BeginPhase, so a phase of many calls reports its
                // whole length, not this call's.
                port_.ShowServerSilence(phase_, std::chrono::duration_cast<milliseconds>(now - phaseStart_));
                silenceShown = true;
                // Moving from the last deadline gives reports at about 1 s, 2 s, 3 s and so on
                // after the call began.
                nextSilence += kSilenceShown;
            }
        } catch (...) {
            eventFailure = std::current_exception();
        }
        lock.lock();
        nextPass = Clock::now() + kEventInterval;
    }
    if (silenceShown) {
        lock.unlock();
        try {
            port_.EndServerSilence();
        } catch (...) {
            if (!eventFailure) eventFailure = std::current_exception();
        }
        lock.lock();
    }
    // The call's own failure wins over one from handling events.
    if (eventFailure && !failure_) failure_ = eventFailure;
}

void WaiterCalls::RunCall(ServerPhase phase, const std::function<void()>& call) {
    // A phase is begun again only when it changes, so calls in a row of one phase share its
    // elapsed time. Each begun phase uses Input::Delivered.
    if (phase != phase_) {
        waiter_.BeginPhase(phase);
        phase_ = phase;
    }
    waiter_.Run(call);
}

}  // namespace tovanel
