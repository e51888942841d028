// The kits' sample database as Firebird 2.1, 2.5, 3 and 4 wrote it (tests/samples/SOURCES.md): the
// diagnosis reads each from its own pages, names its version, finds nothing wrong in a sound file
// (its index pages included) and would carry every row the kit's script inserted.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "Inspection.h"
#include "InspectionReport.h"

namespace {

using tovanel::InspectFile;
using tovanel::Inspection;
using tovanel::InspectionVerdict;
using tovanel::TableInspection;

struct Sample {
    const char* file;
    std::uint16_t major, minor;
    std::uint32_t pageSize;
    const char* named;        // how the diagnosis names its structure
    std::uint64_t countries;  // Firebird 2.x's script inserts 14, later ones 16
};

const Sample kSamples[] = {
    {"employee-fb21.fdb", 11, 1, 4096, "ODS 11.1 (Firebird 2.1)", 14},
    {"employee-fb25.fdb", 11, 2, 4096, "ODS 11.2 (Firebird 2.5)", 14},
    {"employee-fb3.fdb", 12, 0, 8192, "ODS 12.0 (Firebird 3)", 16},
    {"employee-fb4.fdb", 13, 0, 8192, "ODS 13.0 (Firebird 4)", 16},
};

// The rows empdml.sql inserts per table, but COUNTRY's (PHONE_LIST is a view: no rows of its own).
const std::map<std::string, std::uint64_t> kKitRows = {
    {"CUSTOMER", 15}, {"DEPARTMENT", 21}, {"EMPLOYEE", 42},         {"EMPLOYEE_PROJECT", 28},
    {"JOB", 31},      {"PROJECT", 6},     {"PROJ_DEPT_BUDGET", 24}, {"SALARY_HISTORY", 49},
    {"SALES", 33},
};

std::string Lines(const Inspection& inspection) {
    std::string text;
    for (const std::string& line : tovanel::InspectionLines(inspection)) text += line + "\n";
    return text;
}

TEST(InspectSampleFiles, EachVersionsKitFileIsSoundAndWouldCarryEveryRowTheKitInserted) {
    for (const Sample& sample : kSamples) {
        SCOPED_TRACE(sample.file);
        const Inspection found = InspectFile(std::string(TOVANEL_SAMPLES_DIR) + "/" + sample.file);
        const std::string lines = Lines(found);
        ASSERT_EQ(found.verdict, InspectionVerdict::Sound) << lines;
        ASSERT_TRUE(found.ods);
        EXPECT_EQ(found.ods->major, sample.major);
        EXPECT_EQ(found.ods->minor, sample.minor);
        EXPECT_NE(lines.find(std::string("Estrutura em disco: ") + sample.named + "\n"), std::string::npos) << lines;
        EXPECT_EQ(found.pageSize, sample.pageSize);
        EXPECT_TRUE(found.problems.empty()) << lines;
        EXPECT_TRUE(found.indexes.empty()) << "a sound file's index pages read as its version lays them out\n" << lines;
        EXPECT_TRUE(found.catalogueRows.empty()) << lines;

        std::map<std::string, std::uint64_t> expected = kKitRows;
        expected["COUNTRY"] = sample.countries;
        std::map<std::string, std::uint64_t> carried;
        for (const TableInspection& table : found.tables) {
            if (table.System()) continue;
            ASSERT_TRUE(table.carried) << table.name << "\n" << lines;
            EXPECT_EQ(table.carried->recordsLost, 0u) << table.name;
            carried[table.name] = table.carried->rowsReadable;
        }
        EXPECT_EQ(carried, expected) << lines;
    }
}

}  // namespace
