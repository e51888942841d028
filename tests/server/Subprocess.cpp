#include "Subprocess.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace testserver {
namespace {

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    int get() const { return fd_; }
    void reset() {
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

private:
    int fd_;
};

// Standard input comes from an anonymous file, so a large script never blocks on a full pipe
// while we are not yet reading the output.
int inputFile(const std::string& input) {
    const int fd = ::memfd_create("stdin", MFD_CLOEXEC);
    if (fd < 0) throw std::runtime_error("memfd_create failed");
    std::size_t written = 0;
    while (written < input.size()) {
        const ssize_t n = ::write(fd, input.data() + written, input.size() - written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        written += static_cast<std::size_t>(n);
    }
    ::lseek(fd, 0, SEEK_SET);
    return fd;
}

// isql reads its standard input through editline, which under a locale whose code set is not
// UTF-8 (the C locale of a cron job or an `env -i` shell) silently drops every byte above 0x7F:
// the accented literals of a test's script never reached the database. The scripts are UTF-8 (or
// bytes meant as given, through "-ch NONE"), so isql always reads them under C.UTF-8; every other
// program runs under the caller's own locale.
bool readsThroughEditline(const std::vector<std::string>& argv) {
    return std::any_of(argv.begin(), argv.end(), [](const std::string& a) { return a == "isql-fb"; });
}

std::vector<std::string> environmentFor(const std::vector<std::string>& argv) {
    const bool utf8 = readsThroughEditline(argv);
    std::vector<std::string> variables;
    for (char** v = environ; *v != nullptr; ++v)
        if (!utf8 || std::strncmp(*v, "LC_ALL=", 7) != 0) variables.emplace_back(*v);
    if (utf8) variables.emplace_back("LC_ALL=C.UTF-8");
    return variables;
}

}  // namespace

CommandResult runCommand(const std::vector<std::string>& argv, const std::string& input) {
    CommandResult result;
    if (argv.empty()) return result;
    const Fd in(inputFile(input));
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    Fd readEnd(pipeFds[0]);
    Fd writeEnd(pipeFds[1]);

    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> environment = environmentFor(argv);
    std::vector<char*> envp;
    for (std::string& v : environment) envp.push_back(v.data());
    envp.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        ::dup2(in.get(), STDIN_FILENO);
        ::dup2(writeEnd.get(), STDOUT_FILENO);
        ::dup2(writeEnd.get(), STDERR_FILENO);
        ::execvpe(args[0], args.data(), envp.data());
        ::_exit(127);
    }
    writeEnd.reset();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(readEnd.get(), buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
    return result;
}

std::string describe(const std::vector<std::string>& argv, const CommandResult& result) {
    std::string text;
    for (const std::string& a : argv) text += a + ' ';
    text += "-> exit " + std::to_string(result.exitCode) + "\n" + result.output;
    return text;
}

std::vector<IsqlRow> parseIsqlListRows(const std::string& output) {
    const auto trim = [](const std::string& text) {
        const auto first = text.find_first_not_of(" \t\r\n");
        if (first == std::string::npos) return std::string();
        return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
    };
    std::vector<IsqlRow> rows;
    IsqlRow row;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        if (trim(line).empty()) {
            if (!row.empty()) rows.push_back(std::move(row));
            row.clear();
            continue;
        }
        const auto gap = line.find(' ');
        row[line.substr(0, gap)] = gap == std::string::npos ? std::string() : trim(line.substr(gap));
    }
    if (!row.empty()) rows.push_back(std::move(row));
    return rows;
}

}  // namespace testserver
