/*
 * Parses the server's log text into entries and finds one database's validation run in it.
 * ForEachEntry cuts the text into lines, starts an entry at each header line that LogHeaderTime
 * accepts, and gathers the TAB-indented lines beneath it into the entry's database and message.
 * ReadValidationRun keeps only the asked database's entries after its latest start at or after
 * NotBefore, then counts and hands on the problems up to the first finish or abort line, whose
 * totals ParseFinishLine reads. TLogTime's fields run from year down to second, so its defaulted
 * comparison orders times chronologically.
 */
#include "ValidationLog.h"

#include <array>
#include <charconv>
#include <vector>

namespace fbaccess {

namespace {

constexpr std::string_view kDatabasePrefix = "Database: ";
constexpr std::string_view kStarted = "Validation started";
constexpr std::string_view kFinished = "Validation finished: ";
constexpr std::string_view kAborted = "Validation aborted";
constexpr std::string_view kError = "Error: ";
constexpr std::string_view kWarning = "Warning: ";

// A month's number is its index plus one, as ParseLogTime uses it.
constexpr std::array<std::string_view, 12> kMonths{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One entry of the log: the time of its header line, the database it names (none for entries
// such as I/O errors), and its message with any continuation lines joined.
struct TLogEntry {
    TLogTime Time;
    // A view into the log text, so an entry must not outlive the Log it was read from.
    std::optional<std::string_view> Database;
    std::string Message;
};

// Blanks are skipped before the digits, which lets a blank-padded day such as "Dec  3" parse.
bool ReadNumber(std::string_view& text, int& value) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data()) return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()));
    return true;
}

bool ReadChar(std::string_view& text, char c) {
    if (text.empty() || text.front() != c) return false;
    text.remove_prefix(1);
    return true;
}

}  // namespace

// A header line: the host, a TAB, the local time.
std::optional<TLogTime> LogHeaderTime(std::string_view Line) {
    // A line starting with a TAB or a blank is a body line, so it is never taken for a header even
    // if it holds a TAB and a time.
    if (Line.empty() || Line.front() == '\t' || Line.front() == ' ') return std::nullopt;
    // The last TAB is used, so a TAB inside the host part still leaves only the time after it.
    const auto tab = Line.rfind('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    return ParseLogTime(Line.substr(tab + 1));
}

namespace {

// Message lines of a block are indented by one TAB.
std::optional<std::string_view> BodyLine(std::string_view line) {
    if (line.empty() || line.front() != '\t') return std::nullopt;
    return line.substr(1);
}

// Hands each entry of the log to the sink, in order.
template <class Sink>
void ForEachEntry(std::string_view log, Sink&& sink) {
    std::optional<TLogEntry> entry;
    auto flush = [&] {
        if (entry) sink(*entry);
        entry.reset();
    };
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string_view::npos) end = log.size();
        std::string_view line = log.substr(start, end - start);
        // Lines ending in CR LF lose the CR, or it would reach the time parse and the messages.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        start = end + 1;

        if (const auto time = LogHeaderTime(line)) {
            flush();
            entry = TLogEntry{*time, std::nullopt, {}};
            continue;
        }
        const auto body = BodyLine(line);
        // Lines before the first header, and lines that are neither headers nor indented, are
        // dropped.
        if (!entry || !body) continue;
        // Only a "Database: " line that comes before any message text names the database; a later
        // one is appended to the message.
        if (!entry->Database && entry->Message.empty() && body->starts_with(kDatabasePrefix))
            entry->Database = body->substr(kDatabasePrefix.size());
        else
            entry->Message += *body;  // a continuation line starts with its own blank
    }
    flush();
}

bool IsRunOf(const TLogEntry& entry, std::string_view database) {
    return entry.Database && *entry.Database == database;
}

}  // namespace

std::optional<TLogTime> ParseLogTime(std::string_view Text) {
    // "Www Mmm dd hh:mm:ss yyyy"
    if (Text.size() < 8 || Text[3] != ' ') return std::nullopt;
    std::string_view rest = Text.substr(4);
    TLogTime time;
    std::size_t month = 0;
    while (month < kMonths.size() && !rest.starts_with(kMonths[month])) ++month;
    if (month == kMonths.size()) return std::nullopt;
    time.Month = static_cast<int>(month) + 1;
    // For "Thu Dec 10 11:24:13 2026", Month is 12 here and rest is " 10 11:24:13 2026", giving Day
    // 10, 11:24:13, Year 2026.
    rest.remove_prefix(3);
    // The final !rest.empty() check rejects any text after the year.
    if (!ReadNumber(rest, time.Day) || !ReadChar(rest, ' ') || !ReadNumber(rest, time.Hour) || !ReadChar(rest, ':') ||
        !ReadNumber(rest, time.Minute) || !ReadChar(rest, ':') || !ReadNumber(rest, time.Second) ||
        !ReadChar(rest, ' ') || !ReadNumber(rest, time.Year) || !rest.empty())
        return std::nullopt;
    return time;
}

TLogTime LocalLogTime(std::time_t Moment) {
    std::tm local{};
    localtime_r(&Moment, &local);
    // std::tm counts years from 1900 and months from 0, hence the offsets.
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec};
}

std::optional<TValidationTotals> ParseFinishLine(std::string_view Message) {
    if (!Message.starts_with(kFinished)) return std::nullopt;
    std::string_view rest = Message.substr(kFinished.size());
    TValidationTotals totals;
    auto count = [&](int& value, std::string_view word) {
        if (!ReadNumber(rest, value) || !rest.starts_with(word)) return false;
        rest.remove_prefix(word.size());
        return true;
    };
    // "3 errors, 0 warnings, 0 fixed" gives 3, 0 and 0; text after "fixed" is not checked.
    if (!count(totals.Errors, " errors, ") || !count(totals.Warnings, " warnings, ") || !count(totals.Fixed, " fixed"))
        return std::nullopt;
    return totals;
}

TValidationRun ReadValidationRun(std::string_view Log, std::string_view Database, const TLogTime& NotBefore,
                                 const TProblemSink& OnProblem) {
    // The latest start wins: an earlier run of the same file in the same second is not this one.
    std::vector<TLogEntry> run;
    bool started = false;
    ForEachEntry(Log, [&](const TLogEntry& entry) {
        if (!IsRunOf(entry, Database)) return;
        // A start stamped before NotBefore never opens a run, and every qualifying start clears
        // the entries gathered so far.
        if (entry.Message == kStarted && entry.Time >= NotBefore) {
            run.clear();
            started = true;
        } else if (started) {
            run.push_back(entry);
        }
    });

    TValidationRun result;
    // With no qualifying start, End stays NotFound and all counts stay zero.
    if (!started) return result;
    result.End = TValidationRunEnd::Unended;
    for (const TLogEntry& entry : run) {
        const std::string& message = entry.Message;
        if (message.starts_with(kError) || message.starts_with(kWarning)) {
            ++(message.starts_with(kError) ? result.ListedErrors : result.ListedWarnings);
            OnProblem(message);
        } else if (message.starts_with(kFinished) || message == kAborted) {
            result.End = message == kAborted ? TValidationRunEnd::Aborted : TValidationRunEnd::Finished;
            result.FinishLine = message;
            result.Totals = ParseFinishLine(message);
            break;
        }
    }
    return result;
}

}  // namespace fbaccess
