#include "ServerLogTail.h"

#include <vector>

namespace fbaccess {

namespace {

// Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yearOfEra = year - era * 400;
    const std::int64_t dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

// A header's fields are whatever numbers the line holds: the sum is taken in 64 bits.
std::int64_t SecondsOf(const TLogTime& time) {
    return DaysFromCivil(time.Year, time.Month, time.Day) * 86400 + std::int64_t{time.Hour} * 3600 +
           std::int64_t{time.Minute} * 60 + time.Second;
}

// The start, in Region, of the last line starting in its first BlockEnd bytes whose header is
// stamped before Limit. A line starts after a line feed, or at 0 when Region begins the file.
std::optional<std::size_t> LastOlderHeader(std::string_view region, std::size_t blockEnd, bool atFileStart,
                                           std::int64_t limit) {
    for (std::size_t i = blockEnd + 1; i-- > 0;) {
        if (i == 0 ? !atFileStart : region[i - 1] != '\n') continue;
        std::size_t end = region.find('\n', i);
        if (end == std::string_view::npos) end = region.size();
        std::string_view line = region.substr(i, end - i);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        const auto time = LogHeaderTime(line);
        if (time && SecondsOf(*time) < limit) return i;
    }
    return std::nullopt;
}

}  // namespace

std::int64_t LogSecondsBetween(const TLogTime& Earlier, const TLogTime& Later) {
    return SecondsOf(Later) - SecondsOf(Earlier);
}

std::optional<std::string> ReadLogTail(std::uint64_t Size, const TLogReadAt& ReadAt, const TLogTime& NotBefore,
                                       std::size_t BlockSize) {
    const std::int64_t limit = SecondsOf(NotBefore) - kLogTailMarginSeconds;
    if (BlockSize == 0) BlockSize = 1;
    std::vector<std::string> blocks;  // the file's end first
    std::string carry;                // the read part's first line up to its line feed
    std::uint64_t pos = Size;
    std::optional<std::size_t> from;  // where the tail starts, in the last block read
    while (pos > 0 && !from) {
        const std::size_t length = pos > BlockSize ? BlockSize : static_cast<std::size_t>(pos);
        pos -= length;
        std::string block;
        if (!ReadAt(pos, length, block) || block.size() != length) return std::nullopt;
        const std::string region = block + carry;
        from = LastOlderHeader(region, length, pos == 0, limit);
        const std::size_t feed = region.find('\n');
        carry = feed == std::string::npos ? region : region.substr(0, feed);
        blocks.push_back(std::move(block));
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(Size - pos));
    for (auto block = blocks.rbegin(); block != blocks.rend(); ++block) text += *block;
    return from ? text.substr(*from) : text;
}

}  // namespace fbaccess
