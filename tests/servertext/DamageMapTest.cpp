// The validation's problem lines, table by table: which tables go through the pump and which
// records are named. Lines as this server writes them into its log.
#include <gtest/gtest.h>

#include "DamageMap.h"

namespace tovanel {
namespace {

// One log line with what the map must report after reading only that line. record is set only when
// the line names a record that RecordNamed must then find.
struct ProblemCase {
    const char* line;
    const char* table;  // nullptr: the line names no table
    bool pump;
    std::optional<std::uint64_t> record;
};

// Each ProblemCase below runs AreSortedByTable once on its own empty map.
class Problems : public ::testing::TestWithParam<ProblemCase> {};

// A line that names no table must leave Tables() empty. A line that does name one must give the
// expected NeedsPump answer, must find its named record, and must not find record 999999, which no
// case line names.
TEST_P(Problems, AreSortedByTable) {
    DamageMap map;
    map.AddProblem(GetParam().line);
    if (GetParam().table == nullptr) {
        EXPECT_TRUE(map.Tables().empty());
        return;
    }
    EXPECT_EQ(map.NeedsPump(GetParam().table), GetParam().pump);
    if (GetParam().record) {
        EXPECT_TRUE(map.RecordNamed(GetParam().table, *GetParam().record));
    }
    EXPECT_FALSE(map.RecordNamed(GetParam().table, 999999));
}

// The index line is the only case that names a table without sending it through the pump. The
// per-relation "ERRORS found" line sends its table through the pump, while the "is ok" line and
// the closing summary line add no table at all.
INSTANTIATE_TEST_SUITE_P(
    Lines, Problems,
    ::testing::Values(
        ProblemCase{"Error: Record 1234 is wrong length in table CLIENTES (128)", "CLIENTES", true, 1234},
        ProblemCase{"Error: Data page 335 {sequence 3} is confused in table PEDIDOS (129)", "PEDIDOS", true, {}},
        ProblemCase{"Error: Page 335 wrong type (expected data encountered purposely undefined) in table PEDIDOS (129)",
                    "PEDIDOS",
                    true,
                    {}},
        ProblemCase{"Error: Blob 77 appears inconsistent in table DOCS (130)", "DOCS", true, {}},
        ProblemCase{"Error: Chain for record 17 is broken in table DOCS (130)", "DOCS", true, 17},
        ProblemCase{"Error: Index 2 is corrupt on page 289 level 0 at offset 32915. File: validation.cpp, line: 1"
                    " in table PEDIDOS (129)",
                    "PEDIDOS",
                    false,
                    {}},
        ProblemCase{"Warning: Relation has 3 orphan backversions {0 in use} in table X (131)", "X", true, {}},
        // Digits too many for a number (a garbled log line): the table still goes through the pump.
        ProblemCase{"Error: Record 123456789012345678901234567890 is wrong length in table CLIENTES (128)",
                    "CLIENTES",
                    true,
                    {}},
        ProblemCase{"12:15:29.22 Relation 128 (CLIENTES) : 45 ERRORS found", "CLIENTES", true, {}},
        ProblemCase{"12:15:29.23 Relation 129 (PEDIDOS) is ok", nullptr, false, {}},
        ProblemCase{"Validation finished: 3 errors, 0 warnings, 0 fixed", nullptr, false, {}}));

// Order matters here. After the first index line NeedsPump is false. The record line turns it
// true, and a later index line does not turn it back. indexDamage and the named record 5 are both
// kept next to the pump flag.
TEST(DamageMap, AnIndexProblemDoesNotHideADataProblemOfTheSameTable) {
    DamageMap map;
    map.AddProblem("Error: Index 1 is corrupt on page 9 level 0 at offset 1 in table T (128)");
    EXPECT_FALSE(map.NeedsPump("T"));
    map.AddProblem("Error: Record 5 is wrong length in table T (128)");
    map.AddProblem("Error: Index 1 is corrupt on page 10 level 0 at offset 1 in table T (128)");
    EXPECT_TRUE(map.NeedsPump("T"));
    EXPECT_TRUE(map.Tables().at("T").indexDamage);
    EXPECT_TRUE(map.RecordNamed("T", 5));
}

}  // namespace
}  // namespace tovanel
