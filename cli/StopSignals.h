#pragma once
// The operator's stop on a terminal: an interrupt (Ctrl-C), a termination or a hang-up. A rescue,
// a verification or a repair must not end where it stands, leaving its files behind (the working
// copy, the temporary backup, a half-made new database), so these signals stop it: a thread of its
// own waits for them (every other thread has them blocked, so no client call is cut half way) and
// records the first; the job asks between its calls and ends as stopped, its files removed. A job
// that has not ended by the grace below (a call the server does not answer) has its files removed
// by that thread, which then ends the process; so does a signal that comes before the job has
// named any file, at once, with nothing to remove.

#include <chrono>

#include "CliOptions.h"

namespace tovanel::cli {

inline constexpr std::chrono::seconds kStopGrace{5};

// Blocks SIGINT, SIGTERM and SIGHUP in this thread and in every thread made after it, and starts
// the thread that waits for them; `command` chooses the words said when the grace runs out. Call
// it before any other thread is made; once per process.
void CatchStopSignals(Command command);

// The first stop signal caught, or 0.
int CaughtStopSignal() noexcept;

}  // namespace tovanel::cli
