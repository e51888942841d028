// A window program run as a child process for tests that signal it from outside: standard output
// read as it comes, standard error collected, standard input /dev/null; and a virtual X server
// (Xvfb) for the runs on a real display.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace tovanel::testing {

struct WindowEnd {
    int exitCode = -1;      // -1 when it ended by a signal or did not end in time
    int endSignal = 0;      // the signal that ended it, if one did
    bool timedOut = false;  // then killed
    std::string out;
    std::string err;
};

class WindowProcess {
public:
    // `env`: variables set for the child on top of this process's environment.
    WindowProcess(const std::string& program, const std::map<std::string, std::string>& env);
    ~WindowProcess();
    WindowProcess(const WindowProcess&) = delete;
    WindowProcess& operator=(const WindowProcess&) = delete;

    // Reads standard output until it holds `text`; false when the program ended first or the
    // limit ran out.
    bool WaitForOutput(const std::string& text, std::chrono::seconds limit);
    // Whether the program catches `signal` now (its handler is installed), from /proc.
    bool Catches(int signal) const;
    // Polls Catches until true; false when the program ended first or the limit ran out.
    bool WaitUntilCatching(int signal, std::chrono::seconds limit);
    void Send(int signal);
    // Everything until the program ends; killed (and timedOut set) after `limit`.
    WindowEnd Finish(std::chrono::seconds limit);
    const WindowEnd& Collected() const { return end_; }

private:
    bool Pump(int timeoutMs);
    // Whether the program has ended (and its status is kept); `wait` waits for it.
    bool Reaped(bool wait);

    pid_t pid_ = -1;
    int out_ = -1;
    int err_ = -1;
    bool ended_ = false;
    int status_ = 0;
    WindowEnd end_;
};

// An X server of its own on a free display, for as long as the object lives; raises
// std::runtime_error when none starts.
class VirtualScreen {
public:
    VirtualScreen();
    ~VirtualScreen();
    VirtualScreen(const VirtualScreen&) = delete;
    VirtualScreen& operator=(const VirtualScreen&) = delete;
    // ":N", for DISPLAY.
    const std::string& Display() const { return display_; }

private:
    pid_t pid_ = -1;
    std::string display_;
};

}  // namespace tovanel::testing
