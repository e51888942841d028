/*
 * Finds the log file of the local server this process talks to by walking Linux's /proc, and reads
 * its tail without going through the service manager. ConnectedServerLogFile reads the TCP tables
 * and takes the loopback ports this process's established sockets reach. It finds the sockets
 * listening on those ports, then scans each process for a known server executable that holds one
 * of them. It returns that process's log path as seen through the process's own root.
 * ReadServerLogFileTail opens the file once, feeds ReadLogTail positioned reads through ReadAt,
 * and discards the result if the file shrank meanwhile.
 */
#include "PlatformServerLog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <set>
#include <sstream>
#include <system_error>
#include <vector>

#include "FileDescriptor.h"
#include "ServerLogTail.h"

using namespace fbaccess;

namespace tovanel {
namespace fs = std::filesystem;

namespace {

// Server builds whose log path is known: Debian's writes there whatever FIREBIRD says.
struct KnownServerBuild {
    const char* executable;
    const char* logFile;
};
// The executable is compared exactly with a process's exe link. The log path is relative so it can
// be joined under /proc/<pid>/root.
constexpr std::array<KnownServerBuild, 1> kKnownBuilds{{
    {"/usr/sbin/firebird", "var/log/firebird/firebird3.0.log"},
}};

constexpr const char* kListening = "0A";
constexpr const char* kEstablished = "01";

// One row of /proc/net/tcp or tcp6: addresses in hexadecimal, "ADDRESS:PORT".
struct TcpRow {
    std::string local;
    std::string remote;
    std::string state;
    std::uint64_t inode = 0;
};

std::vector<TcpRow> ReadTcpTable(const fs::path& file) {
    std::vector<TcpRow> rows;
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);  // the heading
    // An unreadable table gives an empty list. Lines that do not parse into all ten fields are
    // skipped, and only local, remote, state and inode are kept.
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
        TcpRow row;
        if (fields >> slot >> row.local >> row.remote >> row.state >> queues >> timer >> retransmits >> uid >>
            timeout >> row.inode)
            rows.push_back(std::move(row));
    }
    return rows;
}

std::optional<unsigned> PortOf(const std::string& address) {
    const auto colon = address.rfind(':');
    // The port must be exactly four hexadecimal digits after the last colon: "0100007F:0BEA" gives
    // 0x0BEA, which is 3050.
    if (colon == std::string::npos || address.size() - colon != 5) return std::nullopt;
    try {
        return static_cast<unsigned>(std::stoul(address.substr(colon + 1), nullptr, 16));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// 127.x.x.x (the kernel prints each 32-bit word in the machine's order: the first byte last),
// ::1, and 127.x.x.x mapped into IPv6.
bool IsLoopback(const std::string& address) {
    const std::string host = address.substr(0, address.rfind(':'));
    // Eight hex digits are an IPv4 host and 32 an IPv6 one; "0100007F" ends in "7F" and counts as
    // loopback.
    if (host.size() == 8) return host.ends_with("7F");
    if (host.size() == 32)
        return host == "00000000000000000000000001000000" ||
               (host.starts_with("0000000000000000FFFF0000") && host.ends_with("7F"));
    return false;
}

// The inode of a descriptor's link "socket:[N]"; nothing for another link.
std::optional<std::uint64_t> SocketInode(const fs::path& link) {
    std::error_code ec;
    const std::string target = fs::read_symlink(link, ec).string();
    if (ec || !target.starts_with("socket:[") || !target.ends_with("]")) return std::nullopt;
    try {
        // For "socket:[12345]", only the digits between the eight-character prefix and the closing
        // bracket are kept, giving 12345.
        return std::stoull(target.substr(8, target.size() - 9));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::set<std::uint64_t> SocketsOf(const fs::path& processDir) {
    std::set<std::uint64_t> sockets;
    std::error_code ec;
    // A process whose fd directory cannot be listed, such as another account's, yields no sockets.
    // Descriptors that are not sockets are skipped.
    fs::directory_iterator it(processDir / "fd", ec);
    if (ec) return sockets;
    for (const fs::directory_iterator end; it != end; it.increment(ec))
        if (const auto inode = SocketInode(it->path())) sockets.insert(*inode);
    return sockets;
}

std::vector<TcpRow> ReadTcpTables(const fs::path& procRoot) {
    std::vector<TcpRow> rows = ReadTcpTable(procRoot / "net" / "tcp");
    std::vector<TcpRow> rows6 = ReadTcpTable(procRoot / "net" / "tcp6");
    rows.insert(rows.end(), rows6.begin(), rows6.end());
    return rows;
}

// The loopback ports this process is connected to.
std::set<unsigned> ConnectedLoopbackPorts(const std::vector<TcpRow>& rows, const std::set<std::uint64_t>& own) {
    std::set<unsigned> ports;
    for (const TcpRow& row : rows) {
        // Only established sockets of this process whose remote end is loopback count. Their
        // remote port is the port a server listens on.
        if (row.state != kEstablished || !own.contains(row.inode) || !IsLoopback(row.remote)) continue;
        if (const auto port = PortOf(row.remote)) ports.insert(*port);
    }
    return ports;
}

std::set<std::uint64_t> ListeningSockets(const std::vector<TcpRow>& rows, const std::set<unsigned>& ports) {
    std::set<std::uint64_t> inodes;
    for (const TcpRow& row : rows) {
        const auto port = PortOf(row.local);
        // Rows with inode 0 are left out, so they never match a process's socket.
        if (row.state == kListening && port && ports.contains(*port) && row.inode != 0) inodes.insert(row.inode);
    }
    return inodes;
}

bool IsProcessDirectoryName(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

const KnownServerBuild* BuildOf(const fs::path& processDir) {
    std::error_code ec;
    const std::string exe = fs::read_symlink(processDir / "exe", ec).string();
    // An exe link that cannot be read, as for another account's process, means no known build.
    if (ec) return nullptr;
    for (const KnownServerBuild& build : kKnownBuilds)
        if (exe == build.executable) return &build;
    return nullptr;
}

bool ReadAt(int fd, std::uint64_t offset, std::size_t length, std::string& out) {
    out.resize(length);
    std::size_t done = 0;
    while (done < length) {
        const ssize_t got = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        // A read of zero bytes (end of file) or a failure other than EINTR ends with false. `out`
        // has already been resized to `length` even then.
        if (got <= 0) return false;
        done += static_cast<std::size_t>(got);
    }
    return true;
}

}  // namespace

std::optional<fs::path> ConnectedServerLogFile(const fs::path& procRoot) {
    const std::vector<TcpRow> rows = ReadTcpTables(procRoot);
    // Other loopback connections (a forwarded display) lead to no server build and count for
    // nothing; servers on two ports must write one and the same file.
    const std::set<std::uint64_t> listening =
        ListeningSockets(rows, ConnectedLoopbackPorts(rows, SocketsOf(procRoot / "self")));
    // With no matching listener, no known server can be tied to this process's connections.
    if (listening.empty()) return std::nullopt;

    // Every server process holding one of those listening sockets must show the same file.
    std::optional<fs::path> found;
    std::error_code ec;
    fs::directory_iterator it(procRoot, ec);
    if (ec) return std::nullopt;
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        if (!IsProcessDirectoryName(entry)) continue;
        const KnownServerBuild* build = BuildOf(it->path());
        if (!build) continue;
        const std::set<std::uint64_t> held = SocketsOf(it->path());
        const auto holds = [&](std::uint64_t inode) { return held.contains(inode); };
        if (std::none_of(listening.begin(), listening.end(), holds)) continue;
        const fs::path file = it->path() / "root" / build->logFile;
        // If a second server process's file cannot be shown to be the same file (fs::equivalent
        // false or failing), the answer is nothing.
        if (found && !fs::equivalent(*found, file, ec)) return std::nullopt;
        if (!found) found = file;
    }
    // An error while walking /proc leaves `ec` set, and then nothing is answered rather than a
    // partial result.
    if (ec) return std::nullopt;
    return found;
}

std::optional<std::string> ReadServerLogFileTail(const fs::path& path, const TLogTime& notBefore) {
    // FileDescriptor closes the file on every return below.
    const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (file.get() < 0) return std::nullopt;
    struct stat before {};
    if (::fstat(file.get(), &before) != 0 || !S_ISREG(before.st_mode)) return std::nullopt;
    const auto size = static_cast<std::uint64_t>(before.st_size);
    // ReadLogTail gets the size taken above and this reader; each call reads one range through the
    // same descriptor.
    const auto read = [&](std::uint64_t offset, std::size_t length, std::string& out) {
        return ReadAt(file.get(), offset, length, out);
    };
    auto tail = ReadLogTail(size, read, notBefore);
    // Shrunk since its size was taken (emptied by a rotation): what was read may mix two files.
    struct stat after {};
    // Comparing with the size taken before the read detects a truncation that happened meanwhile.
    // Growth of the file is accepted.
    if (::fstat(file.get(), &after) != 0 || static_cast<std::uint64_t>(after.st_size) < size) return std::nullopt;
    return tail;
}

}  // namespace tovanel
