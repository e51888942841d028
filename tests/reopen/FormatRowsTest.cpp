// RDB$FORMATS rows rebuilt from crafted pages: descriptor blobs no row references, matched to the
// formats a table's records use by the record length each lays out; ambiguous lengths refused.
#include "Catalogue.h"
#include "CatalogueRows.h"
#include "FileReading.h"
#include "PageWrites.h"
#include "RecordNumber.h"
#include "RecordWriter.h"
#include "RowPages.h"
#include "RowValues.h"
#include "SystemFormats.h"
#include "TableReader.h"

#include <gtest/gtest.h>

#include <map>
#include <variant>

namespace {

using namespace ondisktest;
namespace rel = ondisk::system_relation;

constexpr std::uint32_t kPageSize = 1024;
constexpr std::uint16_t kTable = 130;

// A descriptor blob: stored fields {dtype, length, offset}, no defaults.
std::vector<std::uint8_t> Descriptor(
    const std::vector<std::tuple<std::uint8_t, std::uint16_t, std::uint32_t>>& fields) {
    std::vector<std::uint8_t> blob(2 + 12 * fields.size() + 2, 0);
    PutU16(blob, 0, static_cast<std::uint16_t>(fields.size()));
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const auto& [dtype, length, offset] = fields[i];
        blob[2 + 12 * i] = dtype;
        PutU16(blob, 2 + 12 * i + 2, length);
        PutU32(blob, 2 + 12 * i + 8, offset);
    }
    return blob;
}

// A level 0 stream blob's header line holding `data`.
std::vector<std::uint8_t> BlobLine(const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> line(28, 0);
    PutU16(line, 10, 16 | 32);
    PutU32(line, 20, static_cast<std::uint32_t>(data.size()));
    line.insert(line.end(), data.begin(), data.end());
    return line;
}

std::vector<std::uint8_t> TableRecord(std::uint8_t format, std::size_t length) {
    std::vector<std::uint8_t> data(length, 0x41);
    data[0] = 0xFC;  // NULL bits: two fields given, the padding set
    return reopen::WriteRecord({.format = format}, data);
}

const auto kShort = Descriptor({{9, 4, 4}});               // an INTEGER: 8 bytes
const auto kLonger = Descriptor({{9, 4, 4}, {1, 10, 8}});  // and a CHAR(10): 18 bytes
const auto kSameLength = Descriptor({{1, 4, 4}});          // a CHAR(4): 8 bytes as well

// RDB$PAGES (2, 3); RDB$FORMATS' pointer page (4) over its page of descriptors (5) and its page of
// rows (6), whose rows are lost; the table's pointer page (7) and data page (8).
Image FormatsImage(const std::vector<std::vector<std::uint8_t>>& descriptors,
                   const std::vector<std::vector<std::uint8_t>>& records) {
    Image image = HealthyImage(kPageSize, 7, 0, {});
    image.page(2) = PointerPageImage(kPageSize, 2, 0, 0, {3});
    image.page(3) =
        RecordsPage(kPageSize, 3, 0, 0, 0, {PagesRecord(4, rel::kFormats, 0, 4), PagesRecord(7, kTable, 0, 4)});
    image.page(4) = PointerPageImage(kPageSize, 4, 0, rel::kFormats, {5, 6});
    std::vector<std::vector<std::uint8_t>> blobs;
    for (const auto& descriptor : descriptors) blobs.push_back(BlobLine(descriptor));
    image.page(5) = RecordsPage(kPageSize, 5, 0, rel::kFormats, 0x10 | 0x04, blobs);
    image.page(6) = RecordsPage(kPageSize, 6, 1, rel::kFormats, 0, {});
    image.page(7) = PointerPageImage(kPageSize, 7, 0, kTable, {8});
    image.page(8) = RecordsPage(kPageSize, 8, 0, kTable, 0, records);
    PutU32(image.page(0), 20, 2);
    return image;
}

std::vector<reopen::MendResult> FormatResults(const ondisk::FileReading& reading) {
    std::vector<reopen::MendResult> found;
    for (auto& result : reopen::MendCatalogueRows(reading))
        if (std::visit([](const auto& r) { return r.kind; }, result) == reopen::MendKind::FormatRows)
            found.push_back(std::move(result));
    return found;
}

// (relation, format) -> the descriptor's record number, as RDB$FORMATS' rows now read.
std::map<std::pair<std::int64_t, std::int64_t>, std::uint64_t> FormatRows(const ondisk::FileReading& reading) {
    const ondisk::RecordFormat& layout = *ondisk::SystemFormat(rel::kFormats);
    ondisk::RelationFormats formats;
    formats.Add(layout);
    const auto field = [](const char* name) {
        return static_cast<std::uint16_t>(ondisk::SystemFieldId(rel::kFormats, name));
    };
    std::map<std::pair<std::int64_t, std::int64_t>, std::uint64_t> rows;
    ondisk::ReadTable(
        reading.file, reading.pageSize, reading.PagesOf(rel::kFormats), formats, reading.VisibilityOf(),
        [&](ondisk::Row&& row) {
            const auto values = ondisk::ValuesInNewestFormat(row.data, layout, formats);
            const auto id = ondisk::ReadBlobId(*ondisk::BlobIdField(values, field("RDB$DESCRIPTOR")));
            rows[{*ondisk::IntegerField(values, field("RDB$RELATION_ID")),
                  *ondisk::IntegerField(values, field("RDB$FORMAT"))}] = id->recordNumber;
            EXPECT_EQ(id->relation, rel::kFormats);
        },
        [](ondisk::LostRecord&&) {});
    return rows;
}

TEST(FormatRows, EachDescriptorGoesToTheOneFormatWhoseRecordsHaveItsLength) {
    // Listed in the other order than the formats: the length decides, not the order.
    const auto path = FormatsImage({kLonger, kShort}, {TableRecord(1, 8), TableRecord(2, 18), TableRecord(1, 8)})
                          .write("formats.fdb");
    const auto results = FormatResults(reopentest::OpenReading(path));
    ASSERT_EQ(results.size(), 1u);
    const auto* mend = std::get_if<reopen::Mend>(&results[0]);
    ASSERT_TRUE(mend) << std::get<reopen::MendRefused>(results[0]).why;
    ASSERT_EQ(mend->writes.size(), 1u);
    EXPECT_EQ(mend->writes[0].page, 6u);  // a page of rows, not the descriptors' page
    reopentest::WritePages(path, mend->writes);

    const auto after = reopentest::OpenReading(path);
    EXPECT_TRUE(FormatResults(after).empty());
    EXPECT_EQ(FormatRows(after),
              (std::map<std::pair<std::int64_t, std::int64_t>, std::uint64_t>{{{kTable, 1}, 1}, {{kTable, 2}, 0}}));
}

TEST(FormatRows, RefusesWhereTheLengthDoesNotTellOneFromAnother) {
    struct Case {
        std::string name;
        std::vector<std::vector<std::uint8_t>> descriptors;
        std::vector<std::vector<std::uint8_t>> records;
    };
    const std::vector<Case> cases{
        {"two descriptors of one length", {kShort, kSameLength}, {TableRecord(1, 8)}},
        {"two formats of one length", {kShort}, {TableRecord(1, 8), TableRecord(2, 8)}},
        {"no descriptor of the records' length", {kLonger}, {TableRecord(1, 8)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto results =
            FormatResults(reopentest::OpenReading(FormatsImage(c.descriptors, c.records).write("formats-refused.fdb")));
        ASSERT_FALSE(results.empty());
        for (const auto& result : results) {
            const auto* refused = std::get_if<reopen::MendRefused>(&result);
            ASSERT_TRUE(refused);
            EXPECT_EQ(refused->relation, kTable);
            EXPECT_NE(refused->why.find("Falta a linha do RDB$FORMATS"), std::string::npos) << refused->why;
        }
    }
}

}  // namespace
