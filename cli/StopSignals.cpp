/*
 * Blocks SIGINT, SIGTERM and SIGHUP in the calling thread, so threads made after it inherit the
 * block, and starts a detached thread that takes them with sigwait. That thread stores the first
 * signal in an atomic, which CaughtStopSignal reads for the job's checks between calls. With no
 * rescue unfinished it ends the process at once; otherwise it sleeps for kStopGrace, prints the
 * command's words if one is still unfinished, and ends the process with kExitFailure.
 */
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

// Said when a job has not stopped by the grace's end and its files are removed for it.
const char* GaveUpText(Command command) {
    switch (command) {
        case Command::Verify:
            return "\ntovanel-cli: a verificação não parou a tempo; a cópia de trabalho foi apagada.\n";
        case Command::Repair:
            return "\ntovanel-cli: a reparação não parou a tempo; seus arquivos temporários foram apagados.\n";
        default: break;
    }
    // Any command but verify and repair falls through to the rescue's words.
    return "\ntovanel-cli: o resgate não parou a tempo; seus arquivos foram apagados.\n";
}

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
    // A failed sigwait is retried, so the thread returns only with a signal taken.
    while (sigwait(&set, &signal) != 0) {}
    caught.store(signal);
    return signal;
}

void BlockInEveryThread(const sigset_t& set) {
    // The mask covers only this thread and threads it later creates, which is why this must run
    // first.
    if (pthread_sigmask(SIG_BLOCK, &set, nullptr) != 0) throw std::runtime_error("pthread_sigmask");
}

[[noreturn]] void WaitForStops(sigset_t set, const char* gaveUp) {
    WaitForOne(set);
    // Nothing left unfinished means no grace is waited.
    if (!AnyRescueUnfinished()) EndProcessRemovingRescueFiles(kExitFailure);
    // Further signals change nothing: the grace runs out once.
    std::this_thread::sleep_for(kStopGrace);
    if (AnyRescueUnfinished()) Say(gaveUp);
    EndProcessRemovingRescueFiles(kExitFailure);
}

}  // namespace

void CatchStopSignals(Command command) {
    const sigset_t set = StopSet();
    BlockInEveryThread(set);
    // Lives as long as the process.
    std::thread([set, gaveUp = GaveUpText(command)] { WaitForStops(set, gaveUp); }).detach();
}

// Zero means none yet, since no signal number is zero.
int CaughtStopSignal() noexcept { return caught.load(); }

}  // namespace tovanel::cli
