#pragma once
// The signals that ask a program to end: a termination (a desktop session ending, a service
// manager, `kill`), an interrupt (Ctrl-C on the terminal that started it) and a hang-up (that
// terminal gone). The window must end on them as on a close request, and only its event loop can
// do that: the handler here writes the signal's number as one byte into a pipe that the event loop
// watches, nothing else (a handler may interrupt any thread anywhere). This build uses POSIX
// signals; a Windows port answers console and session-end events here instead.
//
// The Firebird client library takes SIGINT and SIGTERM for itself on its first call and, on either,
// shuts every attachment of the process (the server's "connection shutdown" in the middle of a
// job); a handler installed before it is only chained behind its own. So the library is made to
// install its handlers first, and these then replace them.

#include <csignal>
#include <string>

namespace tovanel {

class EndSignals {
public:
    // The client library's handlers settled (when it is loaded), then SIGTERM, SIGINT and SIGHUP
    // taken, SIGHUP last. Raises std::system_error when the pipe or a handler cannot be made. One
    // object at a time in a process.
    EndSignals();
    // Puts back the handlers found at construction.
    ~EndSignals();
    EndSignals(const EndSignals&) = delete;
    EndSignals& operator=(const EndSignals&) = delete;

    // Readable once a signal has come; for the event loop's notifier.
    int Descriptor() const noexcept { return readEnd_; }
    // The next signal caught and not taken yet, or 0; never blocks.
    int Take() noexcept;

    // "SIGTERM", "SIGINT", "SIGHUP".
    static std::string Name(int signal);

private:
    int readEnd_ = -1;
    int writeEnd_ = -1;
    struct sigaction previous_[3] = {};
};

}  // namespace tovanel
