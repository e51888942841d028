/*
 * Runs the built CLI as a child process: standard output and standard error go to two pipes the
 * parent reads, and standard input comes from /dev/null, from a pipe filled with given text, or
 * from a pseudo-terminal the test writes to. pump does one poll-and-read round into result_.
 * waitForOutput, waitForError and finish all loop over pump. finish then reaps the child and turns
 * its wait status into an exit code, and the destructor kills and reaps a child that was never
 * reaped.
 */
#include "CliProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <chrono>
#include <sstream>
#include <stdexcept>

#ifndef TOVANEL_CLI_BINARY
#error "TOVANEL_CLI_BINARY must name the built tovanel-cli"
#endif

// Read by childEnvironment to start the child's environment from this process's own.
extern char** environ;

namespace clitest {
namespace {

// Only a guard against a hung child, so that a broken build fails instead of blocking the run.
constexpr auto kHangGuard = std::chrono::minutes(10);

// Resetting to -1 matters: pump treats -1 as a closed stream, and the destructor may call this
// again on the same descriptor.
void closeQuietly(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Reads errno, so it must be called straight after the failing call, before anything else can
// change errno.
void failIf(bool failed, const char* what) {
    if (failed) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// Entries without '=' are dropped, and the result comes out sorted by name because it is built
// from a std::map.
std::vector<std::string> childEnvironment(const CliLaunch& launch) {
    std::map<std::string, std::string> values;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text(*entry);
        const auto eq = text.find('=');
        if (eq != std::string::npos) values[text.substr(0, eq)] = text.substr(eq + 1);
    }
    // These are erased before launch.env is applied, so a test that sets them in launch.env still
    // passes them on.
    values.erase("ISC_USER");
    values.erase("ISC_PASSWORD");
    for (const auto& [name, value] : launch.env) {
        if (value)
            values[name] = *value;
        else
            values.erase(name);
    }
    std::vector<std::string> env;
    for (const auto& [name, value] : values) env.push_back(name + "=" + value);
    return env;
}

// The pointers point into texts, so texts must outlive the result and must not grow. The trailing
// null is the terminator execvpe expects.
std::vector<char*> pointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (auto& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}

}  // namespace

std::string cliBinary() { return TOVANEL_CLI_BINARY; }

CliProcess::CliProcess(const CliLaunch& launch) {
    // The wrapper comes first, so its command becomes argv[0], which execvpe looks up on PATH.
    std::vector<std::string> argv = launch.wrapper;
    argv.push_back(cliBinary());
    argv.insert(argv.end(), launch.args.begin(), launch.args.end());
    std::vector<std::string> env = childEnvironment(launch);
    // Built before the fork, so that after it the child only needs dup2, chdir, execvpe and _exit.
    std::vector<char*> argvPointers = pointers(argv);
    std::vector<char*> envPointers = pointers(env);
    const std::string directory = launch.workingDirectory.string();

    int outPipe[2];
    int errPipe[2];
    // With O_CLOEXEC, only the descriptors dup2 places on 0, 1 and 2 survive the exec. If stray
    // write ends stayed open, the parent would never see end of file.
    failIf(::pipe2(outPipe, O_CLOEXEC) != 0, "pipe");
    failIf(::pipe2(errPipe, O_CLOEXEC) != 0, "pipe");
    int input = -1;
    int inputWriter = -1;
    if (launch.terminal) {
        termios settings{};
        ::cfmakeraw(&settings);
        settings.c_iflag = ICRNL;
        settings.c_lflag = ICANON;  // line by line, as a person types; no echo to collect
        settings.c_oflag = 0;
        settings.c_cflag = CS8 | CREAD;
        // The parent keeps the master side in terminal_ for type(); the child gets the other side
        // as its standard input. Its output still goes to the pipes.
        failIf(::openpty(&terminal_, &input, nullptr, &settings, nullptr) != 0, "openpty");
        ::fcntl(terminal_, F_SETFD, FD_CLOEXEC);
        ::fcntl(input, F_SETFD, FD_CLOEXEC);
    } else if (launch.pipedInput) {
        int inPipe[2];
        failIf(::pipe2(inPipe, O_CLOEXEC) != 0, "pipe");
        input = inPipe[0];
        inputWriter = inPipe[1];
    } else {
        input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        failIf(input < 0, "/dev/null");
    }

    pid_ = ::fork();
    failIf(pid_ < 0, "fork");
    if (pid_ == 0) {
        ::dup2(input, STDIN_FILENO);
        ::dup2(outPipe[1], STDOUT_FILENO);
        ::dup2(errPipe[1], STDERR_FILENO);
        // Exit status 126 means chdir failed, and 127 means exec failed; finish reports either as
        // exitCode. An empty directory keeps the parent's working directory.
        if (!directory.empty() && ::chdir(directory.c_str()) != 0) ::_exit(126);
        ::execvpe(argvPointers[0], argvPointers.data(), envPointers.data());
        ::_exit(127);
    }
    ::close(input);
    ::close(outPipe[1]);
    ::close(errPipe[1]);
    // The parent keeps only the read ends, so each pipe reaches end of file once every writer has
    // closed it.
    out_ = outPipe[0];
    err_ = errPipe[0];
    if (inputWriter >= 0) {
        // Small enough for the pipe's buffer; the child may never read it.
        const ssize_t written = ::write(inputWriter, launch.pipedInput->data(), launch.pipedInput->size());
        failIf(written != static_cast<ssize_t>(launch.pipedInput->size()), "write to the child's input");
        ::close(inputWriter);
    }
}

// Only a child not yet reaped by running or finish is killed, so a reaped pid is never signalled.
CliProcess::~CliProcess() {
    if (pid_ > 0 && !ended_) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
    }
    closeQuietly(out_);
    closeQuietly(err_);
    closeQuietly(terminal_);
}

void CliProcess::type(const std::string& text) {
    if (terminal_ < 0) throw std::logic_error("the child has no terminal to type on");
    const ssize_t written = ::write(terminal_, text.data(), text.size());
    failIf(written != static_cast<ssize_t>(text.size()), "typing on the child's terminal");
}

bool CliProcess::pump() {
    // poll ignores an entry whose fd is negative, so a stream already closed is simply skipped.
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    std::string* sinks[2] = {&result_.out, &result_.err};
    int* owners[2] = {&out_, &err_};
    if (out_ < 0 && err_ < 0) return false;
    // The one-second timeout lets waitFor and finish check their deadline even while the child
    // prints nothing.
    const int ready = ::poll(fds, 2, 1000);
    if (ready < 0 && errno != EINTR) failIf(true, "poll");
    for (int i = 0; i < 2; ++i) {
        if (*owners[i] < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        // Reads at most 4096 bytes per ready stream per round. End of file, or any error except
        // EINTR, closes that stream.
        const ssize_t got = ::read(*owners[i], buffer, sizeof buffer);
        if (got > 0)
            sinks[i]->append(buffer, static_cast<std::size_t>(got));
        else if (got == 0 || errno != EINTR)
            closeQuietly(*owners[i]);
    }
    return out_ >= 0 || err_ >= 0;
}

// collected refers into result_, so it sees what pump appends on each round.
bool CliProcess::waitFor(const std::string& collected, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    while (collected.find(text) == std::string::npos) {
        if (!pump() || std::chrono::steady_clock::now() > deadline) return false;
    }
    return true;
}

bool CliProcess::waitForError(const std::string& text) { return waitFor(result_.err, text); }

bool CliProcess::waitForOutput(const std::string& text) { return waitFor(result_.out, text); }

void CliProcess::sendSignal(int signal) {
    if (ended_) throw std::logic_error("the child has ended: no signal can reach it");
    failIf(::kill(pid_, signal) != 0, "kill");
}

// ended_ latches once waitpid reaps the child, and status_ keeps the wait status for finish.
bool CliProcess::running() {
    if (ended_) return false;
    const pid_t done = ::waitpid(pid_, &status_, WNOHANG);
    if (done == pid_) ended_ = true;
    return !ended_;
}

CliResult CliProcess::finish() {
    const auto deadline = std::chrono::steady_clock::now() + kHangGuard;
    // The loop ends only when both outputs are closed, which means every process holding them has
    // ended, including processes started under a wrapper.
    while (pump()) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid_, SIGKILL);
            result_.err += "\n[the test killed tovanel-cli: it did not end]";
            break;
        }
    }
    if (!ended_) {
        ::waitpid(pid_, &status_, 0);
        ended_ = true;
    }
    // For example, _exit(127) gives 127, while death by SIGKILL gives -1.
    result_.exitCode = WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
    return result_;
}

std::uint64_t fileHash(const std::filesystem::path& path) {
    // A file that cannot be opened reads as empty, so the result is the offset basis.
    std::ifstream in(path, std::ios::binary);
    std::uint64_t hash = 14695981039346656037ull;
    char buffer[1 << 16];
    // The gcount test still hashes the last, partial block, where read reports failure but has
    // read some bytes.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) {
            hash ^= static_cast<unsigned char>(buffer[i]);
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

CliResult runCli(const CliLaunch& launch) {
    CliProcess process(launch);
    // finish reaps the child here, so the destructor has nothing left to kill.
    return process.finish();
}

std::string describe(const CliLaunch& launch, const CliResult& result) {
    std::ostringstream text;
    text << "tovanel-cli";
    // Only the arguments appear in the message, each in single quotes; the wrapper and environment
    // are not shown.
    for (const auto& arg : launch.args) text << " '" << arg << "'";
    text << "\nexit status " << result.exitCode << "\n--- stdout ---\n"
         << result.out << "--- stderr ---\n"
         << result.err << "---";
    return text.str();
}

}  // namespace clitest
