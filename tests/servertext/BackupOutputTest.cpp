// The backup's verbose lines, as this server sends them, read for the table that stopped it; and
// the pattern of the tables whose rows it leaves out.
#include <gtest/gtest.h>

#include "BackupOutput.h"

namespace tovanel {
namespace {

// The definitions gbak prints before any table's data. The reader takes the table order from these
// lines (CLIENTES, PEDIDOS, PRODUTOS) to blame the next table when no data line has named one.
const std::vector<std::string> kDefinitions = {
    "gbak:readied database /d/x.fdb for backup", "gbak:writing tables",
    "gbak:    writing table CLIENTES ",          "gbak:    writing table PEDIDOS ",
    "gbak:    writing table PRODUTOS ",          "gbak:writing id generators "};

// tail is added after kDefinitions, skipped is passed to FailingTable, and table is the expected
// answer, nullopt when no table is to blame.
struct OutputCase {
    const char* name;
    std::vector<std::string> tail;  // after the definitions
    std::set<std::string> skipped;
    bool failed;
    std::optional<std::string> table;
};

class BackupOutput : public ::testing::TestWithParam<OutputCase> {};

TEST_P(BackupOutput, NamesTheTableWhoseRowsStoppedIt) {
    BackupOutputReader reader;
    for (const auto& line : kDefinitions) reader.Add(line);
    for (const auto& line : GetParam().tail) reader.Add(line);
    EXPECT_EQ(reader.Failed(), GetParam().failed);
    // Asked even in the success case, where FailingTable must give nullopt.
    EXPECT_EQ(reader.FailingTable(GetParam().skipped), GetParam().table);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, BackupOutput,
    ::testing::Values(
        OutputCase{"success",
                   {"gbak:    writing data for table CLIENTES ", "gbak:3000 records written ",
                    "gbak:writing table constraints "},
                   {},
                   false,
                   std::nullopt},
        OutputCase{"failure_inside_a_table",
                   {"gbak:    writing data for table CLIENTES ", "gbak:3000 records written ",
                    "gbak:    writing data for table PEDIDOS ",
                    "gbak: ERROR:internal Firebird consistency check (decompression overran buffer (179))",
                    "gbak:Exiting before completion due to errors"},
                   {},
                   true,
                   "PEDIDOS"},
        // Measured: the first table's line never came, the failure followed the generators.
        OutputCase{"failure_before_the_first_table_line",
                   {"gbak: ERROR:internal Firebird consistency check (decompression overran buffer (179))",
                    "gbak: ERROR:    gds_$receive failed", "gbak:Exiting before completion due to errors"},
                   {},
                   true,
                   "CLIENTES"},
        OutputCase{
            "skipped_tables_are_passed_over",
            {"gbak: ERROR:segment buffer length shorter than expected", "gbak:Exiting before completion due to errors"},
            {"CLIENTES"},
            true,
            "PEDIDOS"},
        OutputCase{"restore_stopped_by_a_table_s_rows",
                   {"gbak:    restoring data for table CONFIG", "gbak:10 records restored",
                    "gbak:    restoring data for table DOCS", "gbak: ERROR:Malformed string",
                    "gbak:Exiting before completion due to errors"},
                   {},
                   true,
                   "DOCS"},
        OutputCase{"service_lines_without_prefix",
                   {"writing data for table PRODUTOS", "ERROR:index inconsistent"},
                   {},
                   true,
                   "PRODUTOS"}),
    [](const auto& info) { return std::string(info.param.name); });

// Only the readied line comes before the error, so no table has been listed or reached and none is
// named.
TEST(BackupOutput, AFailureInTheDefinitionsNamesNoTable) {
    BackupOutputReader reader;
    reader.Add("gbak:readied database /d/x.fdb for backup");
    reader.Add("gbak: ERROR:index inconsistent");
    reader.Add("gbak:Exiting before completion due to errors");
    EXPECT_TRUE(reader.Failed());
    EXPECT_EQ(reader.FailingTable({}), std::nullopt);
}

// The service call raised the failure and no line said so: the same table is blamed as after a line.
TEST(BackupOutput, AFailureWithoutALineBlamesTheTableTheLinesLeftOffAt) {
    struct Case {
        const char* name;
        std::vector<std::string> lines;
        std::optional<std::string> table;
    };
    // after_the_generators finishes CLIENTES and expects the next listed table, PEDIDOS, just as
    // when the failure arrives as a line.
    const Case cases[] = {
        {"inside_a_table",
         {"gbak:    writing data for table CLIENTES ", "gbak:3000 records written ",
          "gbak:    writing data for table PEDIDOS "},
         "PEDIDOS"},
        {"after_the_generators",
         {"gbak:    writing data for table CLIENTES ", "gbak:3000 records written "},
         "PEDIDOS"},
        {"in_the_definitions", {}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BackupOutputReader reader;
        for (const auto& line : kDefinitions) {
            // For the nullopt case the definitions stop before the generators line, so the failure
            // falls inside the definitions; the other cases get every definition line.
            if (!c.table && line == "gbak:writing id generators ") break;
            reader.Add(line);
        }
        for (const auto& line : c.lines) reader.Add(line);
        // Data lines alone, with no ERROR line, are not a failure; AddFailure records one raised
        // by the service call itself.
        EXPECT_FALSE(reader.Failed());
        reader.AddFailure();
        EXPECT_TRUE(reader.Failed());
        EXPECT_EQ(reader.FailingTable({}), c.table);
    }
}

TEST(SkipData, PatternAndTheTablesItReallySkips) {
    // An empty list gives an empty pattern; otherwise the names are joined with | inside one
    // group.
    EXPECT_EQ(SkipDataPattern({}), "");
    EXPECT_EQ(SkipDataPattern({"CLIENTES", "PEDIDOS"}), "(CLIENTES|PEDIDOS)");
    // Spaces and parentheses in a name become underscores.
    EXPECT_EQ(SkipDataPattern({"A B", "X(1)"}), "(A_B|X_1_)");
    const std::vector<std::string> all = {"A_B", "AXB", "A B", "AB", "CLIENTES", "X(1)", "XY1Z"};
    // The underscore matches any one character, so A_B also skips AXB and A B, but not AB, which
    // has no character in that place.
    EXPECT_EQ(TablesSkippedBy({"A_B"}, all), (std::set<std::string>{"A_B", "AXB", "A B"}));
    EXPECT_EQ(TablesSkippedBy({"CLIENTES"}, all), (std::set<std::string>{"CLIENTES"}));
    // X_1_ also matches XY1Z, so TablesSkippedBy reports tables the pattern leaves out beyond the
    // ones named.
    EXPECT_EQ(TablesSkippedBy({"X(1)"}, all), (std::set<std::string>{"X(1)", "XY1Z"}));
}

}  // namespace
}  // namespace tovanel
