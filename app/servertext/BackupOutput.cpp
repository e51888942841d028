/*
 * Reads a backup or restore tool's output one line at a time. BackupOutputReader remembers the
 * table whose rows are being written, the table definitions in order, the tables finished, and
 * whether an error appeared, so that FailingTable can name the table that stopped the backup.
 * BackupProgress drives a ProgressMeter from the same lines. SkipDataPattern builds a pattern of
 * table names, and TablesSkippedBy lists every name that pattern catches.
 */
#include "BackupOutput.h"

#include <algorithm>

namespace tovanel {
namespace {

std::string_view Trimmed(std::string_view line) {
    // The "gbak:" prefix is cut before leading blanks are, so it is recognised only at the very
    // start of the line.
    if (line.substr(0, 5) == "gbak:") line.remove_prefix(5);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    return line;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

bool IsPlainNameCharacter(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '$' || c == '_';
}

// Any character other than a letter, digit, $ or _ becomes _, the one-character wildcard. "MY
// TABLE" thus gives MY_TABLE, which also matches MY-TABLE or MYXTABLE.
std::string PatternName(const std::string& table) {
    std::string name;
    for (const char c : table) name += IsPlainNameCharacter(c) ? c : '_';
    return name;
}

// "_" matches any one character, everything else itself, the whole name.
bool MatchesPatternName(std::string_view pattern, std::string_view name) {
    if (pattern.size() != name.size()) return false;
    for (std::size_t i = 0; i < pattern.size(); ++i)
        if (pattern[i] != '_' && pattern[i] != name[i]) return false;
    return true;
}

}  // namespace

void BackupOutputReader::Add(std::string_view raw) {
    const std::string_view line = Trimmed(raw);
    if (StartsWith(line, "writing data for table ")) {
        // 23 is the length of "writing data for table ", so what remains is the table's name; 25
        // and 14 below are the lengths of their prefixes in the same way.
        current_ = std::string(line.substr(23));
        writingRows_ = true;
    } else if (StartsWith(line, "restoring data for table ")) {
        current_ = std::string(line.substr(25));
        writingRows_ = true;
    } else if (StartsWith(line, "writing table ")) {
        definitions_.emplace_back(line.substr(14));
    } else if (StartsWith(line, "writing id generators")) {
        // The rows come after the generators.
        writingRows_ = true;
    } else if (line.find("records written") != std::string_view::npos ||
               line.find("records restored") != std::string_view::npos) {
        // A count line ends the current table; a count with no table named before it changes
        // nothing.
        if (current_) written_.insert(*current_);
        current_.reset();
    } else if (StartsWith(line, "ERROR:") ||
               line.find("Exiting before completion due to errors") != std::string_view::npos) {
        failed_ = true;
    }
}

std::optional<std::string> BackupOutputReader::FailingTable(const std::set<std::string>& skipped) const {
    // An error raised before any rows were written, while definitions were still being written,
    // names no table.
    if (!failed_ || !writingRows_) return std::nullopt;
    if (current_) return current_;
    // The failure came before the table's first line: the next table in the backup's order.
    for (const std::string& table : definitions_)
        if (written_.count(table) == 0 && skipped.count(table) == 0) return table;
    return std::nullopt;
}

BackupProgress::BackupProgress(ProgressMeter& meter, std::string phase, std::uint64_t tablesKnown)
    : meter_(meter), phase_(std::move(phase)), known_(tablesKnown) {}

BackupProgress::~BackupProgress() {
    // End is called only when Begin was.
    if (!shown_) return;
    try {
        meter_.End();
    } catch (...) {
        // A lock that cannot be taken: the job's end takes the progress away instead.
    }
}

void BackupProgress::Add(std::string_view raw) {
    const std::string_view line = Trimmed(raw);
    if (StartsWith(line, "writing table ") || StartsWith(line, "restoring table ")) {
        ++described_;
    } else if (StartsWith(line, "writing data for table ") || StartsWith(line, "restoring data for table ")) {
        // The tables left out are taken off the tables described, with the result held at zero
        // rather than wrapping.
        const std::uint64_t described = described_ > leftOut_ ? described_ - leftOut_ : 0;
        // A restore restores every table's definition, but rows only where its backup wrote them.
        const std::uint64_t total = known_ > 0 ? known_ : described;
        // Begin runs once, at the first table's data, and only with a total of at least one.
        if (!shown_ && total > 0) {
            meter_.Begin(phase_, total);
            shown_ = true;
        }
    } else if (line.find("records written") != std::string_view::npos ||
               line.find("records restored") != std::string_view::npos) {
        ++done_;
        if (shown_) meter_.Set(done_);
    }
}

std::string SkipDataPattern(const std::set<std::string>& tables) {
    std::string pattern;
    // Names in the set's sorted order form "(A|B)", and an empty set gives an empty pattern.
    for (const std::string& table : tables) pattern += (pattern.empty() ? "(" : "|") + PatternName(table);
    return pattern.empty() ? pattern : pattern + ")";
}

// Tests each name in `all` against every table's pattern, so the result also holds other tables
// that the same wildcards catch.
std::set<std::string> TablesSkippedBy(const std::set<std::string>& tables, const std::vector<std::string>& all) {
    std::set<std::string> skipped;
    for (const std::string& name : all)
        for (const std::string& table : tables)
            if (MatchesPatternName(PatternName(table), name)) skipped.insert(name);
    return skipped;
}

}  // namespace tovanel
