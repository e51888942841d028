/*
 * Runs a program under test as a child process with pipes on its standard output and error, and
 * starts a virtual X server whose display number comes back over a pipe. Pump is the one reader of
 * both pipes; WaitForOutput, WaitUntilCatching and Finish loop over it against a deadline. Reaped
 * is the only caller of waitpid for the child, and ended_ and status_ keep its result, so Send,
 * Finish and the destructor agree on whether the program has ended. Catches reads the installed
 * handlers from /proc.
 */
#include "WindowProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace tovanel::testing {

namespace {

using Clock = std::chrono::steady_clock;

// An inherited entry is dropped when its name, the text before its first '=', is a key of changes;
// then every change is appended. For example, DISPLAY=:0 inherited with changes {DISPLAY: ":5"}
// leaves the single entry DISPLAY=:5.
std::vector<std::string> EnvironmentWith(const std::map<std::string, std::string>& changes) {
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (!changes.contains(entry.substr(0, entry.find('=')))) entries.push_back(entry);
    }
    for (const auto& [name, value] : changes) entries.push_back(name + "=" + value);
    return entries;
}

// The pointers point into strings, so the vector must outlive them and must not grow afterwards;
// the trailing nullptr ends the list as execve requires.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    return pointers;
}

}  // namespace

WindowProcess::WindowProcess(const std::string& program, const std::map<std::string, std::string>& env) {
    int out[2];
    int err[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> args{program};
    // Everything is built before fork, so that between fork and exec the child makes only system
    // calls and allocates nothing.
    std::vector<std::string> envStore = EnvironmentWith(env);
    std::vector<char*> argv = Pointers(args);
    std::vector<char*> envp = Pointers(envStore);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        // The write ends keep running across the exec because dup2 gives the new descriptors no
        // close-on-exec flag. If execve fails, the child leaves with 127, which Finish then
        // reports as its exit code.
        const int null = ::open("/dev/null", O_RDONLY);
        ::dup2(null, 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        // A new session: no terminal of the test's reaches it, only the signals the test sends.
        ::setsid();
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    // The parent closed its own write ends, so each read end reaches end of file once the child
    // closes its copies.
    out_ = out[0];
    err_ = err[0];
}

WindowProcess::~WindowProcess() {
    // A program still running is killed and then waited for, so no zombie is left behind.
    if (pid_ > 0 && !Reaped(false)) {
        ::kill(pid_, SIGKILL);
        Reaped(true);
    }
    if (out_ >= 0) ::close(out_);
    if (err_ >= 0) ::close(err_);
}

// Returns false only when both pipes are already closed. A timeout or a poll error still returns
// true. A closed descriptor, kept as -1, is ignored by poll. A read of 0 or less closes that pipe,
// and POLLHUP is included so a hung-up pipe is read once and closed.
bool WindowProcess::Pump(int timeoutMs) {
    if (out_ < 0 && err_ < 0) return false;
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (::poll(fds, 2, timeoutMs) <= 0) return true;
    char buffer[4096];
    int* fd[2] = {&out_, &err_};
    std::string* into[2] = {&end_.out, &end_.err};
    for (int i = 0; i < 2; ++i) {
        if (*fd[i] < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
        const ssize_t n = ::read(*fd[i], buffer, sizeof buffer);
        if (n > 0) {
            into[i]->append(buffer, static_cast<std::size_t>(n));
        } else {
            ::close(*fd[i]);
            *fd[i] = -1;
        }
    }
    return true;
}

// The text is checked before the first Pump, so output already collected succeeds at once.
// Pump(100) lets the deadline be checked about every 100 ms.
bool WindowProcess::WaitForOutput(const std::string& text, std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    while (end_.out.find(text) == std::string::npos) {
        if (Clock::now() >= until || !Pump(100)) return false;
    }
    return true;
}

// SigCgt is a hex mask with bit signal-1 set for each caught signal. For SIGTERM (15) that is bit
// 14, 0x4000. A missing status file gives false.
bool WindowProcess::Catches(int signal) const {
    std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (!line.starts_with("SigCgt:")) continue;
        const unsigned long long mask = std::stoull(line.substr(7), nullptr, 16);
        return (mask >> (signal - 1)) & 1U;
    }
    return false;
}

bool WindowProcess::WaitUntilCatching(int signal, std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    while (!Catches(signal)) {
        if (Clock::now() >= until) return false;
        if (Reaped(false)) return false;
        Pump(50);
    }
    return true;
}

void WindowProcess::Send(int signal) {
    if (ended_) throw std::logic_error("the program has ended: no signal can reach it");
    if (::kill(pid_, signal) != 0) throw std::runtime_error("kill");
}

// With WNOHANG, waitpid returns 0 while the child runs, so false means not ended yet.
bool WindowProcess::Reaped(bool wait) {
    if (ended_) return true;
    if (::waitpid(pid_, &status_, wait ? 0 : WNOHANG) != pid_) return false;
    ended_ = true;
    return true;
}

// When the deadline passes, the child is killed; endSignal then reads SIGKILL and exitCode stays
// -1. The short sleep keeps the loop from spinning once both pipes have closed.
WindowEnd WindowProcess::Finish(std::chrono::seconds limit) {
    const auto until = Clock::now() + limit;
    while (!Reaped(false)) {
        if (Clock::now() >= until) {
            end_.timedOut = true;
            ::kill(pid_, SIGKILL);
            Reaped(true);
            break;
        }
        if (!Pump(50)) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Drains what is left until both pipes reach end of file.
    while (Pump(200)) {}
    if (!end_.timedOut && WIFEXITED(status_)) end_.exitCode = WEXITSTATUS(status_);
    if (WIFSIGNALED(status_)) end_.endSignal = WTERMSIG(status_);
    return end_;
}

VirtualScreen::VirtualScreen() {
    int ready[2];
    if (::pipe2(ready, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> args{"/usr/bin/Xvfb", "-displayfd", "3",  "-screen", "0",
                                  "1024x768x24",   "-nolisten",  "tcp"};
    std::vector<char*> argv = Pointers(args);
    pid_ = ::fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 0);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::dup2(ready[1], 3);
        ::fcntl(3, F_SETFD, 0);  // kept open across the exec
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(ready[1]);
    // Xvfb writes its display's number once it accepts clients.
    std::string number;
    // One byte is read at a time until the newline, and each byte waits up to 30 s. "1\n" gives
    // the display ":1".
    char c = 0;
    pollfd fd{ready[0], POLLIN, 0};
    while (::poll(&fd, 1, 30000) > 0 && ::read(ready[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(ready[0]);
    // Empty when the wait ran out or the pipe closed, for example because Xvfb exited or could not
    // be executed.
    if (number.empty()) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        throw std::runtime_error("the virtual X server (/usr/bin/Xvfb) did not start");
    }
    display_ = ":" + number;
}

VirtualScreen::~VirtualScreen() {
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
}

}  // namespace tovanel::testing
