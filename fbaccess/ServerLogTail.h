// The part of the server's log a run can lie in, read from the log file's end: the server only
// appends, so the entries of a run that started at a known time all lie after the last entry
// older than that. A log of a gigabyte then costs what its last few blocks cost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "ValidationLog.h"

namespace fbaccess {

// Reads Length bytes at Offset into Out; false when fewer bytes came (the file shrank under
// the reader) or the read failed.
using TLogReadAt = std::function<bool(std::uint64_t Offset, std::size_t Length, std::string& Out)>;

// The server takes an entry's time before it waits for the log file's lock: an entry stamped a
// little before the run's start may still be written after the run's first entries. The tail
// therefore reaches back to an entry older than the start by this much.
constexpr int kLogTailMarginSeconds = 60;

// The text of the log's first Size bytes from the header line of the last entry stamped before
// NotBefore less the margin (or from the file's start when there is none) to its end; nothing
// when a read failed. Blocks of BlockSize bytes are read from the end backwards.
std::optional<std::string> ReadLogTail(std::uint64_t Size, const TLogReadAt& ReadAt, const TLogTime& NotBefore,
                                       std::size_t BlockSize = 64 * 1024);

// Seconds between two log times, as calendar arithmetic on the written fields (the log writes
// local time without its zone).
std::int64_t LogSecondsBetween(const TLogTime& Earlier, const TLogTime& Later);

}  // namespace fbaccess
