// Real Firebird 4 files (on-disk structure 13.0, made by the test command with Debian's Firebird 4,
// pages of 4 to 32 KB, one of dialect 1): the diagnosis reads each from its own pages, without a
// server, and would carry per user table as many rows as that Firebird 4 counts.
#include <gtest/gtest.h>

#include <string>

#include "Fb4Files.h"
#include "Inspection.h"
#include "InspectionReport.h"

namespace {

using namespace testserver::fb4;
using tovanel::InspectFile;
using tovanel::Inspection;
using tovanel::InspectionVerdict;
using tovanel::TableInspection;

using InspectFirebird4Files = Fb4FilesTest;

std::string Lines(const Inspection& inspection) {
    std::string text;
    for (const std::string& line : tovanel::InspectionLines(inspection)) text += line + "\n";
    return text;
}

const TableInspection* Named(const Inspection& inspection, const std::string& name) {
    for (const TableInspection& table : inspection.tables)
        if (table.name == name) return &table;
    return nullptr;
}

TEST_F(InspectFirebird4Files, EachTableCarriesTheRowsFirebird4Counts) {
    const std::vector<File> files = allFiles();
    ASSERT_FALSE(files.empty());
    for (const File& f : files) {
        SCOPED_TRACE(f.name);
        const Inspection found = InspectFile(f.database.string());
        ASSERT_NE(found.verdict, InspectionVerdict::Unreadable) << Lines(found);
        ASSERT_TRUE(found.ods);
        EXPECT_EQ(found.ods->major, 13u);
        EXPECT_EQ(found.ods->minor, 0u);
        EXPECT_EQ(found.pageSize, f.pageSize);
        EXPECT_TRUE(found.problems.empty()) << Lines(found);
        const Expected expected = f.expected();
        ASSERT_FALSE(expected.counts.empty());
        for (const auto& [table, count] : expected.counts) {
            SCOPED_TRACE(table);
            const TableInspection* read = Named(found, table);
            if (!read) {
                // A table that never held a row has no data page to read.
                EXPECT_EQ(count, 0) << Lines(found);
                continue;
            }
            ASSERT_TRUE(read->carried) << Lines(found);
            EXPECT_EQ(read->carried->rowsReadable, static_cast<std::uint64_t>(count)) << Lines(found);
            EXPECT_EQ(read->carried->recordsLost, 0u) << Lines(found);
        }
    }
}

}  // namespace
