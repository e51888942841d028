// A validation problem line read once into its kind, severity, scope, table, page and record, and
// the validation summary's count lines. Lines as this server writes them, and garbled ones.
#include <gtest/gtest.h>

#include "ValidationProblem.h"

namespace tovanel {
namespace {

// The parts one line must parse into. An empty table string means no table is named; page and
// record are nullopt when the line names none.
struct LineCase {
    const char* line;
    ProblemKind kind;
    ProblemSeverity severity;
    ProblemScope scope;
    const char* table;
    std::optional<std::uint64_t> page, record;
};

// gtest finds this overload by argument-dependent lookup and names a failing parameter by its line
// instead of the struct's raw bytes.
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.line; }

class ProblemLines : public ::testing::TestWithParam<LineCase> {};

// Parses each line once and compares all six parts, so a case also shows which parts a line must
// leave empty.
TEST_P(ProblemLines, AreReadIntoTheirParts) {
    const LineCase& c = GetParam();
    const ValidationProblem problem = ParseValidationProblem(c.line);
    EXPECT_EQ(problem.kind, c.kind);
    EXPECT_EQ(problem.severity, c.severity);
    EXPECT_EQ(problem.scope, c.scope);
    EXPECT_EQ(problem.table, c.table);
    EXPECT_EQ(problem.page, c.page);
    EXPECT_EQ(problem.record, c.record);
}

// Short aliases keep each case row on a few lines.
constexpr auto E = ProblemSeverity::Error;
constexpr auto W = ProblemSeverity::Warning;
constexpr auto D = ProblemScope::Data;
constexpr auto I = ProblemScope::IndexOnly;
// An empty optional for the page and record columns.
constexpr std::optional<std::uint64_t> none;

// Every line without "Warning:" reads as an Error of Data scope, even "is ok" and the empty line.
// A missing index entry for a record gives kind Record with scope IndexOnly. An orphan page names
// a page but no table. A number glued to letters or one too long for 64 bits names nothing,
// although the kind is still read: "Record 1234…" stays Record and "Data page 9999…" stays
// DataPage while page 7 is kept. "A(1)" has no space before its parenthesis, so B is the table. In
// "(A))" the extra parenthesis stays in the name.
INSTANTIATE_TEST_SUITE_P(
    Lines, ProblemLines,
    ::testing::Values(
        LineCase{"Error: Record 12 is wrong length in table CLIENTES (128)", ProblemKind::Record, E, D, "CLIENTES",
                 none, 12},
        LineCase{"Error: Data page 301 {sequence 3}, record 7 is corrupt in table T_NOTAS (131)", ProblemKind::Record,
                 E, D, "T_NOTAS", 301, 7},
        LineCase{"Error: Data page 215 {sequence 15}, line 4 is bad in table PEDIDOS (129)", ProblemKind::DataPage, E,
                 D, "PEDIDOS", 215, none},
        LineCase{"Error: Index 2 is corrupt on page 204 level 0 at offset 15204. in table PEDIDOS (129)",
                 ProblemKind::Index, E, I, "PEDIDOS", 204, none},
        // An index entry missing for a record: a record line for the report, the index's alone for the rescue.
        LineCase{"Error: Index 1 is corrupt (missing entries for record 9) in table T (128)", ProblemKind::Record, E, I,
                 "T", none, 9},
        LineCase{"Error: Blob 88 appears inconsistent in table T_NOTAS (131)", ProblemKind::Blob, E, D, "T_NOTAS", none,
                 none},
        LineCase{"Warning: Page 107 is an orphan", ProblemKind::Page, W, D, "", 107, none},
        LineCase{"Warning: Relation has 3 orphan backversions {0 in use} in table X (131)", ProblemKind::Other, W, D,
                 "X", none, none},
        LineCase{"12:15:29.22 Relation 128 (CLIENTES) : 45 ERRORS found", ProblemKind::Table, E, D, "CLIENTES", none,
                 none},
        LineCase{"12:15:29.23 Relation 129 (PEDIDOS) is ok", ProblemKind::Other, E, D, "", none, none},
        // Words that only contain the clue, numbers glued to letters, digits too many: nothing named.
        LineCase{"Error: Records 12 and Datapage 5 in table (1)", ProblemKind::Other, E, D, "", none, none},
        LineCase{"Error: Record 12a is bad on Page 3x", ProblemKind::Other, E, D, "", none, none},
        LineCase{"Error: Record 123456789012345678901234567890 is wrong length in table C (128)", ProblemKind::Record,
                 E, D, "C", none, none},
        LineCase{"Error: Page 7 holds Data page 99999999999999999999999", ProblemKind::DataPage, E, D, "", 7, none},
        // The first clause that is whole counts.
        LineCase{"in table A(1) in table B (2)", ProblemKind::Other, E, D, "B", none, none},
        LineCase{"Relation 1 (A)) : 2 ERRORS found", ProblemKind::Table, E, D, "A)", none, none},
        LineCase{"", ProblemKind::Other, E, D, "", none, none}));

// Each kind and severity must map to its exact lowercase word, which the report prints.
TEST(ProblemNames, AreTheReportsWords) {
    const std::pair<ProblemKind, const char*> kinds[] = {
        {ProblemKind::Table, "table"}, {ProblemKind::Record, "record"},      {ProblemKind::Index, "index"},
        {ProblemKind::Blob, "blob"},   {ProblemKind::DataPage, "data page"}, {ProblemKind::Page, "page"},
        {ProblemKind::Other, "other"}};
    for (const auto& [kind, name] : kinds) EXPECT_EQ(KindName(kind), name);
    EXPECT_EQ(SeverityName(ProblemSeverity::Error), "error");
    EXPECT_EQ(SeverityName(ProblemSeverity::Warning), "warning");
}

// Leading whitespace and a trailing "\r\n" are dropped from the line. Only one space after "of" is
// removed, so "  spaced" keeps two. The name and count split at the last " : ", giving name "x :
// 3" and count 4, while "a:b" without spaces stays whole. A count with letters, an empty count, a
// name that is only a tab, a newline inside the name, a count too large for 64 bits, or no "Number
// of" at all yields nullopt.
TEST(SummaryCounts, AreReadFromTheServersCountLines) {
    struct Case {
        const char* line;
        std::optional<std::string> what;
        std::uint64_t count;
    };
    const Case cases[] = {
        {"\tNumber of record level errors\t: 1", "record level errors", 1},
        {"  Number of data page errors : 3 \r\n", "data page errors", 3},
        {"Number of a:b : 4", "a:b", 4},
        {"Number of   spaced : 5", "  spaced", 5},
        {"Number of x : 3 : 4", "x : 3", 4},
        {"Number of data page errors : 3x", std::nullopt, 0},
        {"Number of data page errors : ", std::nullopt, 0},
        {"Number of \t: 5", std::nullopt, 0},
        {"Number of a\nb : 5", std::nullopt, 0},
        {"Number of x : 123456789012345678901234567890", std::nullopt, 0},
        {"Summary of validation errors", std::nullopt, 0},
    };
    // SCOPED_TRACE tags each failure with its line. A wrong has_value ends the whole test through
    // ASSERT_EQ, not just this case, and the continue skips field checks when both expect nothing.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        const std::optional<SummaryCount> count = ParseSummaryCount(c.line);
        ASSERT_EQ(count.has_value(), c.what.has_value());
        if (!count) continue;
        EXPECT_EQ(count->what, *c.what);
        EXPECT_EQ(count->count, c.count);
    }
}

}  // namespace
}  // namespace tovanel
