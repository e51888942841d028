/*
 * Reads one validation line with small hand-written scanners, each returning a view of the
 * leftmost well-formed clause of its kind, or nothing. ParseValidationProblem runs them in a fixed
 * order: the online summary, then the kind by priority, the severity, the table, the index-only
 * scope, the page and the record. ToNumber turns the digit views into numbers. ParseSummaryCount
 * reads the summary's "Number of" lines on its own.
 */
#include "ValidationProblem.h"

#include <charconv>
#include <initializer_list>

// Read by hand rather than with std::regex: the text is the server's and untrusted, and the
// library's regex trips this compiler's uninitialised-use warning under the sanitizers.
namespace tovanel {
namespace {

// Only ASCII letters, digits and underscore count; any other byte, a non-ASCII letter included, is
// a word boundary.
bool IsWordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool Has(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// Counts the digits from `at`; zero when `at` is at or past the end.
std::size_t DigitsFrom(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && IsDigit(text[end])) ++end;
    return end - at;
}

std::size_t NonSpaceFrom(std::string_view text, std::size_t at) {
    std::size_t end = at;
    while (end < text.size() && !IsSpace(text[end])) ++end;
    return end - at;
}

// The digits as a number; none when they do not fit.
std::optional<std::uint64_t> ToNumber(std::optional<std::string_view> digits) {
    if (!digits) return std::nullopt;
    std::uint64_t number = 0;
    const char* const end = digits->data() + digits->size();
    // A digit run beyond 2^64-1, such as twenty nines, fails as out of range and gives nothing
    // rather than a wrapped value.
    const auto [stop, error] = std::from_chars(digits->data(), end, number);
    if (error != std::errc() || stop != end) return std::nullopt;
    return number;
}

// The digits after the leftmost of `words` that starts a word, is followed by a space and then
// by digits that end a word ("Record 12", not "Records 12" nor "Record 12a").
std::optional<std::string_view> NumberAfterWord(std::string_view text, std::initializer_list<std::string_view> words) {
    for (std::size_t at = 0; at < text.size(); ++at) {
        // A match must start a word, so in "XRecord 5" the word is skipped.
        if (at > 0 && IsWordChar(text[at - 1])) continue;
        for (const std::string_view word : words) {
            if (text.substr(at, word.size()) != word) continue;
            const std::size_t from = at + word.size() + 1;
            // The word must be followed by exactly one space; `from` past the end means the word
            // ends the text.
            if (from > text.size() || text[from - 1] != ' ') continue;
            const std::size_t digits = DigitsFrom(text, from);
            // Traced on "Record 12, page 4": two digits follow, then a comma, so "12" is returned.
            if (digits == 0 || (from + digits < text.size() && IsWordChar(text[from + digits]))) continue;
            return text.substr(from, digits);
        }
    }
    return std::nullopt;
}

// "in table NAME (id)": the leftmost such clause's name.
std::optional<std::string_view> TableClause(std::string_view text) {
    constexpr std::string_view kLead = "in table ";
    // No word boundary is needed before the lead; a clause that does not end in " (digits)" is
    // passed over for the next occurrence.
    for (std::size_t at = text.find(kLead); at != std::string_view::npos; at = text.find(kLead, at + 1)) {
        const std::size_t from = at + kLead.size();
        const std::size_t name = NonSpaceFrom(text, from);
        std::size_t next = from + name;
        if (name == 0 || text.substr(next, 2) != " (") continue;
        next += 2;
        const std::size_t id = DigitsFrom(text, next);
        if (id == 0 || text.substr(next + id, 1) != ")") continue;
        // Traced on "... in table CLIENTES (128)": an 8-character name, " (", three digits and
        // ")", so "CLIENTES" is returned. A name with a space stops short of " (" and is rejected.
        return text.substr(from, name);
    }
    return std::nullopt;
}

// The online validation's summary of a table, "Relation 128 (CLIENTES) : 45 ERRORS found": the
// table's name.
std::optional<std::string_view> OnlineSummary(std::string_view text) {
    constexpr std::string_view kLead = "Relation ";
    constexpr std::string_view kFound = " ERRORS found";
    for (std::size_t at = text.find(kLead); at != std::string_view::npos; at = text.find(kLead, at + 1)) {
        std::size_t next = at + kLead.size();
        const std::size_t id = DigitsFrom(text, next);
        next += id;
        if (id == 0 || text.substr(next, 2) != " (") continue;
        next += 2;
        // The name runs to the next space and its closing parenthesis is the last character before it.
        const std::size_t run = NonSpaceFrom(text, next);
        // On "Relation 128 (CLIENTES) : 45 ERRORS found", the run after " (" is "CLIENTES)", 9
        // characters ending in ")", so the name is its first 8. A run under 2 would leave an empty
        // name.
        if (run < 2 || text[next + run - 1] != ')') continue;
        const std::string_view name = text.substr(next, run - 1);
        next += run;
        if (text.substr(next, 3) != " : ") continue;
        next += 3;
        const std::size_t count = DigitsFrom(text, next);
        if (count == 0 || text.substr(next + count, kFound.size()) != kFound) continue;
        return name;
    }
    return std::nullopt;
}

// "Index 2 is corrupt on page 204": the page.
std::optional<std::string_view> CorruptIndexPage(std::string_view text) {
    constexpr std::string_view kIndex = "Index ";
    constexpr std::string_view kOnPage = " is corrupt on page ";
    for (std::size_t at = text.find(kIndex); at != std::string_view::npos; at = text.find(kIndex, at + 1)) {
        if (at > 0 && IsWordChar(text[at - 1])) continue;
        std::size_t next = at + kIndex.size();
        const std::size_t id = DigitsFrom(text, next);
        next += id;
        if (id == 0 || text.substr(next, kOnPage.size()) != kOnPage) continue;
        next += kOnPage.size();
        const std::size_t page = DigitsFrom(text, next);
        if (page == 0 || (next + page < text.size() && IsWordChar(text[next + page]))) continue;
        return text.substr(next, page);
    }
    return std::nullopt;
}

std::optional<std::string_view> RecordNumber(std::string_view text) {
    return NumberAfterWord(text, {"Record", "record"});
}
// Only "Data page" is matched as a capitalised phrase. "Page" and "page" match alone, so a data
// page line also yields a PageNumber.
std::optional<std::string_view> DataPageNumber(std::string_view text) { return NumberAfterWord(text, {"Data page"}); }
std::optional<std::string_view> PageNumber(std::string_view text) { return NumberAfterWord(text, {"Page", "page"}); }

ProblemKind KindOf(std::string_view text, bool onlineSummary) {
    if (onlineSummary) return ProblemKind::Table;
    // Order decides mixed lines: a line with "Record N" and "Index " is a Record. The index test
    // is a bare substring that needs no number, and "Data page 7" is a DataPage because it is
    // tried before any page.
    if (RecordNumber(text)) return ProblemKind::Record;
    if (Has(text, "Index ")) return ProblemKind::Index;
    if (NumberAfterWord(text, {"Blob"})) return ProblemKind::Blob;
    if (DataPageNumber(text)) return ProblemKind::DataPage;
    if (PageNumber(text)) return ProblemKind::Page;
    return ProblemKind::Other;
}

std::string_view TrimmedSpaces(std::string_view text) {
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
    return text;
}

}  // namespace

ValidationProblem ParseValidationProblem(std::string_view line) {
    ValidationProblem problem;
    // The summary is looked for first because it both fixes the kind as Table and supplies the
    // table name when no "in table" clause does.
    const std::optional<std::string_view> summaryTable = OnlineSummary(line);
    problem.kind = KindOf(line, summaryTable.has_value());
    // Only "Warning" at the very start makes a warning; "Error:", a lowercase "warning" or any
    // other start counts as an error.
    problem.severity = line.substr(0, 7) == "Warning" ? ProblemSeverity::Warning : ProblemSeverity::Error;
    if (const std::optional<std::string_view> table = TableClause(line))
        problem.table = std::string(*table);
    else if (summaryTable)
        problem.table = std::string(*summaryTable);
    // An index line that names no record damages no data.
    if (problem.kind != ProblemKind::Table && Has(line, "Index ") && !Has(line, "Record"))
        problem.scope = ProblemScope::IndexOnly;
    // Index lines take a page only from the "corrupt on page" form. Other lines prefer "Data page
    // N" over any "page N", and table summaries get no page.
    if (problem.kind == ProblemKind::Index) {
        problem.page = ToNumber(CorruptIndexPage(line));
    } else if (problem.kind != ProblemKind::Table) {
        problem.page = ToNumber(DataPageNumber(line));
        if (!problem.page) problem.page = ToNumber(PageNumber(line));
    }
    problem.record = ToNumber(RecordNumber(line));
    return problem;
}

std::string_view KindName(ProblemKind kind) {
    switch (kind) {
        case ProblemKind::Table: return "table";
        case ProblemKind::Record: return "record";
        case ProblemKind::Index: return "index";
        case ProblemKind::Blob: return "blob";
        case ProblemKind::DataPage: return "data page";
        case ProblemKind::Page: return "page";
        case ProblemKind::Other: return "other";
    }
    return "other";
}

std::string_view SeverityName(ProblemSeverity severity) {
    return severity == ProblemSeverity::Warning ? "warning" : "error";
}

// Traced on "  Number of data page errors : 3": the leading spaces go, the lead is cut, and the
// last colon splits "data page errors" (trailing spaces trimmed) from "3".
std::optional<SummaryCount> ParseSummaryCount(std::string_view line) {
    constexpr std::string_view kLead = "Number of ";
    std::string_view text = line;
    while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
    if (text.substr(0, kLead.size()) != kLead) return std::nullopt;
    text.remove_prefix(kLead.size());
    // The count follows the last colon: a colon after it could not be followed by digits alone.
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view what = text.substr(0, colon);
    while (!what.empty() && IsSpace(what.back())) what.remove_suffix(1);
    if (what.empty() || Has(what, "\n") || Has(what, "\r")) return std::nullopt;
    const std::string_view digits = TrimmedSpaces(text.substr(colon + 1));
    // Anything but digits after the colon, as in ": 3 pages", gives nothing.
    if (digits.empty() || DigitsFrom(digits, 0) != digits.size()) return std::nullopt;
    const std::optional<std::uint64_t> count = ToNumber(digits);
    if (!count) return std::nullopt;
    return SummaryCount{std::string(what), *count};
}

}  // namespace tovanel
