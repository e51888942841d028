/*
 * Reads the server's refusal of an unsupported on-disk structure and names the releases behind an
 * ODS version. ParseOdsRefusal upper-cases the message so the pattern matches in any ASCII case.
 * It then cuts the refusal's own line after its last "; FOUND " and reads the file's version. The
 * server's version is read only when ", SUPPORT " follows directly. OdsWriters maps a version to
 * release names, and OdsWritersOfHeader refines that with the header's Firebird flag before
 * falling back to OdsWriters.
 */
#include "OnDiskStructure.h"

#include <charconv>

#include "AsciiCase.h"

using namespace fbaccess;

namespace tovanel {
namespace {

constexpr std::string_view kRefusalPattern = "UNSUPPORTED ON-DISK STRUCTURE";
constexpr std::string_view kFound = "; FOUND ";
constexpr std::string_view kSupport = ", SUPPORT ";

// Reads "<digits>.<digits>" at the start of `text` and moves past it; a number too large for
// its type is as malformed as a missing one.
std::optional<OdsVersion> ReadVersion(std::string_view& text) {
    OdsVersion version;
    const char* end = text.data() + text.size();
    auto [afterMajor, majorError] = std::from_chars(text.data(), end, version.major);
    // Digits must be followed by a dot. A sign, a missing number or an overflow of unsigned also
    // fails, and `text` is then left as it was.
    if (majorError != std::errc() || afterMajor == end || *afterMajor != '.') return std::nullopt;
    auto [afterMinor, minorError] = std::from_chars(afterMajor + 1, end, version.minor);
    if (minorError != std::errc()) return std::nullopt;
    // Only on success does `text` move: "11.2, SUPPORT 13.0" becomes ", SUPPORT 13.0".
    text.remove_prefix(static_cast<std::size_t>(afterMinor - text.data()));
    return version;
}

// The versions follow the file name, which may itself hold "; found ": the last one counts.
// Only the refusal's own line is read.
std::string_view RefusalTail(std::string_view folded, std::size_t patternAt) {
    std::string_view line = folded.substr(patternAt);
    line = line.substr(0, line.find_first_of("\r\n"));
    const std::size_t found = line.rfind(kFound);
    // "...; FOUND 10.1, SUPPORT 13.0" yields "10.1, SUPPORT 13.0". A line without "; FOUND "
    // yields an empty view, so no version is read.
    return found == std::string_view::npos ? std::string_view() : line.substr(found + kFound.size());
}

}  // namespace

std::optional<OdsRefusal> ParseOdsRefusal(std::string_view message) {
    const std::string folded = AsciiUpper(message);
    const std::size_t at = folded.find(kRefusalPattern);
    if (at == std::string::npos) return std::nullopt;

    OdsRefusal refusal;
    std::string_view tail = RefusalTail(folded, at);
    // The tail is a view into `folded`, which lives until this function returns; the refusal keeps
    // only the numbers.
    refusal.found = ReadVersion(tail);
    if (refusal.found && tail.starts_with(kSupport)) {
        tail.remove_prefix(kSupport.size());
        refusal.supported = ReadVersion(tail);
    }
    // A refusal is answered whenever the pattern is found, even when neither version could be
    // read.
    return refusal;
}

std::optional<std::string> OdsWriters(OdsVersion version) {
    // The tests run in order, so each later branch sees only higher majors: 13.1 gives "Firebird
    // 5", while 13.2 or 14.0 reaches the last line.
    if (version.major == 0) return std::nullopt;
    if (version.major < 8) return "InterBase anterior ao 5";
    if (version.major <= 10) return "InterBase 5 a 6 ou Firebird 1.x";
    if (version.major == 11) return "Firebird 2.0 a 2.5";
    if (version.major == 12) return "Firebird 3";
    if (version.major == 13 && version.minor == 0) return "Firebird 4";
    if (version.major == 13 && version.minor == 1) return "Firebird 5";
    return "Firebird posterior ao 5";
}

std::optional<std::string> OdsWritersOfHeader(OdsVersion version, bool firebird) {
    if (!firebird) {
        if (version.major == 10 && version.minor == 0) return "Firebird 1.0 ou InterBase 6";
        if (version.major == 10 && version.minor == 1) return "Firebird 1.5 ou InterBase 6.5";
        // Without the flag, every major from 11 up counts as InterBase's own structure, whatever
        // the minor.
        if (version.major >= 11) return "InterBase 7 ou posterior, estrutura própria do InterBase";
        if (version.major != 0) return "InterBase anterior ao 6";
        return std::nullopt;
    }
    if (version.major == 11 && version.minor == 0) return "Firebird 2.0";
    if (version.major == 11 && version.minor == 1) return "Firebird 2.1";
    if (version.major == 11 && version.minor == 2) return "Firebird 2.5";
    // Other flagged versions, such as 11.3 or 12.0, fall back to the general table.
    return OdsWriters(version);
}

std::string OdsText(OdsVersion version) { return std::to_string(version.major) + "." + std::to_string(version.minor); }

}  // namespace tovanel
