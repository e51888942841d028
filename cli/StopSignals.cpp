#include "StopSignals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "CliRun.h"
#include "WorkingCopy.h"

namespace tovanel::cli {
namespace {

constexpr const char* kGaveUp = "\ntovanel-cli: o resgate não parou a tempo; seus arquivos foram apagados.\n";
constexpr const char* kEndedAtOnce = "\ntovanel-cli: interrompido a pedido do operador; a cópia de trabalho foi apagada.\n";

std::atomic<int> caught{0};

sigset_t StopSet() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

void Say(const char* text) noexcept {
    [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, text, std::strlen(text));
}

int WaitForOne(const sigset_t& set) {
    int signal = 0;
    while (sigwait(&set, &signal) != 0) {
    }
    caught.store(signal);
    return signal;
}

void BlockInEveryThread(const sigset_t& set) {
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) throw std::runtime_error("pthread_sigmask");
}

[[noreturn]] void EndAtOnce(sigset_t set) {
    WaitForOne(set);
    if (AnyRescueUnfinished()) Say(kEndedAtOnce);
    EndProcessRemovingRescueFiles(kExitFailure);
}

[[noreturn]] void WaitForStops(sigset_t set) {
    WaitForOne(set);
    if (!AnyRescueUnfinished()) EndProcessRemovingRescueFiles(kExitFailure);
    // Further signals change nothing: the grace runs out once.
    std::this_thread::sleep_for(kStopGrace);
    if (AnyRescueUnfinished()) Say(kGaveUp);
    EndProcessRemovingRescueFiles(kExitFailure);
}

}  // namespace

void CatchStopSignals() {
    const sigset_t set = StopSet();
    BlockInEveryThread(set);
    // Lives as long as the process.
    std::thread([set] { WaitForStops(set); }).detach();
}

void CatchStopSignalsEndingAtOnce() {
    const sigset_t set = StopSet();
    BlockInEveryThread(set);
    std::thread([set] { EndAtOnce(set); }).detach();
}

int CaughtStopSignal() noexcept {
    return caught.load();
}

}  // namespace tovanel::cli
