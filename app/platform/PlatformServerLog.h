#pragma once
// The server's log file, read where it lies: the server runs on this machine, and reading the
// file's last blocks costs the same whatever the log's size, where the service manager streams
// the whole log from its first byte. This is the platform-specific part (Linux: /proc); anything
// uncertain answers nothing, and the caller goes through the service instead.

#include <filesystem>
#include <optional>
#include <string>

#include "ValidationLog.h"

namespace tovanel {

using fbaccess::TLogTime;

// The log file of the local server that this process's connections reach, as seen from that
// server's own view of the file system (its mount namespace may put another directory over the
// system's log directory): /proc/<pid>/root/<the log's path>. The server is a process of a build
// whose log path is known that holds the listening socket of a loopback port this process is
// connected to. Nothing when there is none (no loopback connection, the server's process hidden
// as another account's, an unknown build), or when servers that show different files serve this
// process's connections.
std::optional<std::filesystem::path> ConnectedServerLogFile(const std::filesystem::path& procRoot = "/proc");

// The part of the log file at `path` in which a run that started at `notBefore` can lie (see
// ReadLogTail). Nothing when the file cannot be opened or read, is not a regular file, or shrank
// while it was read (rotated by truncation, or emptied).
std::optional<std::string> ReadServerLogFileTail(const std::filesystem::path& path, const TLogTime& notBefore);

}  // namespace tovanel
