// A validation problem line of any bytes, as a damaged catalogue's names may make the server's
// log: reading it never reads past the text nor fails, and what it names is in the text (the
// table, each number's digits, the clue a kind or scope rests on). The damage map takes every
// such value without failing, and the summary's count line names only text it holds.
#include "DamageMap.h"
#include "ValidationProblem.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

void Require(bool condition, const char* rule) {
    if (!condition) {
        std::fprintf(stderr, "rule broken: %s\n", rule);
        std::abort();
    }
}

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string line(reinterpret_cast<const char*>(data), size);
    using namespace tovanel;
    const ValidationProblem problem = ParseValidationProblem(line);
    Require(!KindName(problem.kind).empty(), "every kind has a name");
    Require(problem.table.empty() || Holds(line, problem.table + " ") || Holds(line, problem.table + ") : "),
            "the table is named in the text");
    if (problem.page) Require(Holds(line, std::to_string(*problem.page)), "the page's digits are in the text");
    if (problem.record) Require(Holds(line, std::to_string(*problem.record)), "the record's digits are in the text");
    if (problem.kind == ProblemKind::Table)
        Require(Holds(line, " ERRORS found") && !problem.table.empty(), "a table's summary names its table");
    if (problem.scope == ProblemScope::IndexOnly)
        Require(Holds(line, "Index ") && !Holds(line, "Record"), "an index alone is an index line naming no record");
    Require((problem.severity == ProblemSeverity::Warning) == (line.rfind("Warning", 0) == 0),
            "a warning is a line that starts with one");

    DamageMap map;
    map.Add(problem);
    if (!problem.table.empty()) Require(map.Tables().count(problem.table) == 1, "a named table is in the map");

    if (const auto count = ParseSummaryCount(line)) {
        Require(!count->what.empty() && Holds(line, count->what), "the count's name is in the text");
        Require(Holds(line, std::to_string(count->count)), "the count's digits are in the text");
    }
    return 0;
}
