// Finding the log file of the server this process is connected to, over fake /proc trees: the
// socket tables as the kernel prints them, descriptor links "socket:[inode]", exe links.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

#include "PlatformServerLog.h"
#include "ServerLogTail.h"

using namespace fbaccess;

namespace tovanel {
namespace {
namespace fs = std::filesystem;

// The heading the kernel prints above the socket rows; each fake table starts with it, so the
// parser has to pass over it.
constexpr const char* kHeading =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// One row of /proc/net/tcp[6].
std::string Row(const char* local, const char* remote, const char* state, unsigned inode) {
    // Only local address:port, remote address:port, state and inode change between rows, and every
    // other column is fixed. The inode is the number that a descriptor link "socket:[inode]"
    // names.
    return std::string("   0: ") + local + " " + remote + " " + state +
           " 00000000:00000000 00:00000000 00000000   102        0 " + std::to_string(inode) +
           " 1 0000000000000000 100 0 0 10 0\n";
}

// Port 3164 is 0C5C; 127.0.0.1 is printed 0100007F.
const std::string kListen = Row("0100007F:0C5C", "00000000:0000", "0A", 5555);
// The same loopback address listening on a second port, with inode 6666, for the cases that need a
// second local program.
const std::string kListenOther = Row("0100007F:0C5D", "00000000:0000", "0A", 6666);
// Our end of the connection, from loopback to port 0C5C, with inode 4444, which kSelf holds as a
// descriptor.
const std::string kOurs = Row("0100007F:A2B0", "0100007F:0C5C", "01", 4444);
const std::string kOursToOther = Row("0100007F:A2B2", "0100007F:0C5D", "01", 4446);
const std::string kOursRemote = Row("0A00020F:A2B1", "0B00020F:0C5C", "01", 4445);
// The server's accepted end of our connection on port 0C5C, with inode 7777, which kServer also
// holds.
const std::string kServerSide = Row("0100007F:0C5C", "0100007F:A2B0", "01", 7777);
const std::string kListen6 =
    Row("00000000000000000000000000000000:0C5C", "00000000000000000000000000000000:0000", "0A", 5556);
const std::string kOurs6 =
    Row("00000000000000000000000001000000:A2B0", "00000000000000000000000001000000:0C5C", "01", 4447);

// One fake /proc entry: its directory name, where its exe link points (left out when empty) and
// its descriptor link targets in order.
struct Proc {
    std::string entry;  // "self" or a pid
    std::optional<std::string> exe;
    std::vector<std::string> fds;  // link targets
};

// Writes a /proc look-alike into a new directory under /tmp: net/tcp and net/tcp6 with the heading
// prepended, and for each process an fd directory with an optional exe link. The destructor
// deletes the whole tree.
class FakeProc {
public:
    FakeProc(const std::string& tcp, const std::string& tcp6, const std::vector<Proc>& processes) {
        char pattern[] = "/tmp/tovanel-netproc-XXXXXX";
        // mkdtemp replaces the XXXXXX in place, which is why pattern is a writable array and not a
        // string literal.
        root_ = ::mkdtemp(pattern);
        fs::create_directories(root_ / "net");
        std::ofstream(root_ / "net" / "tcp") << kHeading << tcp;
        std::ofstream(root_ / "net" / "tcp6") << kHeading << tcp6;
        for (const Proc& p : processes) {
            fs::create_directories(root_ / p.entry / "fd");
            if (p.exe) fs::create_symlink(*p.exe, root_ / p.entry / "exe");
            // Descriptors are numbered from 3 upward. create_symlink does not need its target to
            // exist, so a text such as "socket:[4444]" can serve as a link target.
            for (std::size_t i = 0; i < p.fds.size(); ++i)
                fs::create_symlink(p.fds[i], root_ / p.entry / "fd" / std::to_string(i + 3));
        }
    }
    ~FakeProc() { fs::remove_all(root_); }
    const fs::path& root() const { return root_; }

private:
    fs::path root_;
};

// The test process holds /dev/null, a pipe and socket 4444, the local end of kOurs.
const Proc kSelf{"self", "/usr/bin/tovanel", {"/dev/null", "socket:[4444]", "pipe:[12]"}};
// Process 900 holds the listening socket 5555 and the accepted socket 7777.
const Proc kServer{"900", "/usr/sbin/firebird", {"/dev/null", "socket:[5555]", "socket:[7777]"}};

// One scenario: both socket tables, the processes, and the expected log path relative to the fake
// root, or no value when no log should be found.
struct Case {
    const char* why;
    std::string tcp, tcp6;
    std::vector<Proc> processes;
    std::optional<std::string> expected;  // under the fake root
};

TEST(PlatformServerLog, TheLogIsTheOneOfTheServerHoldingTheListeningSocketOfOurPort) {
    // The expected log lies under 900/root, the server's root directory as the fake /proc shows
    // it, followed by the log path given for /usr/sbin/firebird.
    const std::string logOf900 = "900/root/var/log/firebird/firebird3.0.log";
    // In the first case /sbin/init also holds inode 5555, yet 900's log is still expected, so a
    // holder whose exe is not a server does not count. A second connection to another server with
    // its own log gives no answer, while a second connection to sshd does not get in the way.
    const Case cases[] = {
        {"our connection, its server",
         kListen + kListenOther + kOurs + kServerSide,
         "",
         {kSelf, kServer, {"901", "/usr/sbin/firebird", {"socket:[6666]"}}, {"1", "/sbin/init", {"socket:[5555]"}}},
         logOf900},
        {"over IPv6 loopback",
         kListen + kServerSide,
         kListen6 + kOurs6,
         {{"self", std::nullopt, {"socket:[4447]"}}, {"900", "/usr/sbin/firebird", {"socket:[5556]"}}},
         logOf900},
        {"no connection of ours", kListen + kServerSide, "", {{"self", std::nullopt, {}}, kServer}, std::nullopt},
        {"a connection to another machine only",
         kListen + kOursRemote,
         "",
         {{"self", std::nullopt, {"socket:[4445]"}}, kServer},
         std::nullopt},
        {"connections to two local servers that show different files",
         kListen + kListenOther + kOurs + kOursToOther,
         "",
         {{"self", std::nullopt, {"socket:[4444]", "socket:[4446]"}},
          kServer,
          {"901", "/usr/sbin/firebird", {"socket:[6666]"}}},
         std::nullopt},
        {"another loopback connection, to a program that is no server",
         kListen + kListenOther + kOurs + kOursToOther,
         "",
         {{"self", std::nullopt, {"socket:[4444]", "socket:[4446]"}},
          kServer,
          {"901", "/usr/sbin/sshd", {"socket:[6666]"}}},
         logOf900},
        {"the listening socket held by no process we can see",
         kListen + kOurs,
         "",
         {kSelf, {"900", "/usr/sbin/firebird", {}}},
         std::nullopt},
        {"a server build whose log path is not known",
         kListen + kOurs,
         "",
         {kSelf, {"900", "/opt/firebird/bin/firebird", {"socket:[5555]"}}},
         std::nullopt},
        {"a server whose executable cannot be read",
         kListen + kOurs,
         "",
         {kSelf, {"900", std::nullopt, {"socket:[5555]"}}},
         std::nullopt},
        {"nothing listens on the port", kOurs, "", {kSelf, kServer}, std::nullopt},
    };
    // Each case gets its own fake tree, which FakeProc's destructor removes at the end of the
    // iteration.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const FakeProc proc(c.tcp, c.tcp6, c.processes);
        const auto found = ConnectedServerLogFile(proc.root());
        if (!c.expected) {
            // The streamed *found is evaluated only when the expectation fails, that is, only when
            // found holds a value.
            EXPECT_FALSE(found.has_value()) << *found;
            continue;
        }
        ASSERT_TRUE(found.has_value());
        // The result is compared as a path joined under the fake root, so the lookup has to build
        // its paths from the root it is given.
        EXPECT_EQ(*found, proc.root() / *c.expected);
    }
}

// Here both 900 and 901 hold the listening socket 5555, and an answer comes only when both
// processes' root links lead to one and the same log file.
TEST(PlatformServerLog, TwoProcessesHoldingTheSocketMustShowTheSameFile) {
    const Proc child{"901", "/usr/sbin/firebird", {"socket:[5555]"}};
    {
        const FakeProc proc(kListen + kOurs, "", {kSelf, kServer, child});
        // Neither process's root exists in the fake tree: the two files cannot be told the same.
        EXPECT_FALSE(ConnectedServerLogFile(proc.root()).has_value());
    }
    // A fresh tree for the second half; the first one was removed when its block closed.
    const FakeProc proc(kListen + kOurs, "", {kSelf, kServer, child});
    const fs::path shared = proc.root() / "shared";
    fs::create_directories(shared / "var/log/firebird");
    std::ofstream(shared / "var/log/firebird/firebird3.0.log") << "x";
    // Both root entries are links to one directory, so the log path under each reaches a single
    // file, which fs::equivalent confirms.
    fs::create_directory_symlink(shared, proc.root() / "900" / "root");
    fs::create_directory_symlink(shared, proc.root() / "901" / "root");
    const auto found = ConnectedServerLogFile(proc.root());
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(fs::equivalent(*found, shared / "var/log/firebird/firebird3.0.log"));
}

// The returned tail begins at the last entry before the given time, without the blank lines that
// lead into it, and runs to the end of the file.
TEST(PlatformServerLog, TheFilesTailIsReadAndAFileThatIsNotThereGivesNothing) {
    char pattern[] = "/tmp/tovanel-logtail-XXXXXX";
    const fs::path dir = ::mkdtemp(pattern);
    const fs::path log = dir / "firebird3.0.log";
    std::string older;
    // Five thousand identical earlier entries make the file far longer than the tail that is
    // expected back.
    for (int i = 0; i < 5000; ++i) older += "\n\nvm\tThu Dec 10 10:00:00 2026\n\tINET/inet_error: read errno = 104\n";
    const std::string run = "\n\nvm\tThu Dec 10 11:26:03 2026\n\tDatabase: /a.fdb\n\tValidation started\n";
    std::ofstream(log, std::ios::binary) << older << run;
    const auto tail = ReadServerLogFileTail(log, TLogTime{2026, 12, 10, 11, 26, 3});
    ASSERT_TRUE(tail.has_value());
    EXPECT_EQ(*tail, "vm\tThu Dec 10 10:00:00 2026\n\tINET/inet_error: read errno = 104\n" + run);
    // A missing path and a directory both give no value, not an error.
    EXPECT_FALSE(ReadServerLogFileTail(dir / "absent.log", TLogTime{2026, 12, 10, 11, 26, 3}).has_value());
    EXPECT_FALSE(ReadServerLogFileTail(dir, TLogTime{2026, 12, 10, 11, 26, 3}).has_value()) << "a directory";
    fs::remove_all(dir);
}

}  // namespace
}  // namespace tovanel
