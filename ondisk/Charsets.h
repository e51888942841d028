#pragma once
// Text as records store it, in the character set its field declares, turned into UTF-8 for
// reports and comparisons. Bytes a character set does not define become U+FFFD, never dropped.

#include <cstdint>
#include <string>
#include <string_view>

#include "Bytes.h"

namespace ondisk {

namespace charset {
inline constexpr std::uint8_t kNone = 0;
inline constexpr std::uint8_t kOctets = 1;
inline constexpr std::uint8_t kAscii = 2;
inline constexpr std::uint8_t kUnicodeFss = 3;
inline constexpr std::uint8_t kUtf8 = 4;
inline constexpr std::uint8_t kIso8859_1 = 21;
inline constexpr std::uint8_t kWin1252 = 53;
}  // namespace charset

// The character set's name as the server names it; empty for an id it has none for.
std::string_view CharsetName(std::uint8_t charset);

// NONE and OCTETS: the bytes as they are (NONE holds whatever the client sent). ASCII, UTF8,
// UNICODE_FSS, ISO8859_1 and WIN1252 by this module's own tables; the other single- and multi-byte
// sets through the C library's converter.
std::string TextToUtf8(Bytes text, std::uint8_t charset);

}  // namespace ondisk
