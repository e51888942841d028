// RDB$RELATIONS rows rebuilt from crafted pages: the row's layout read back by the page reader,
// a row whose tail the damage took written whole at the line its head keeps (with the head's own
// values), a row with no line left put on a page with room, and the cases that must be refused.
#include "Catalogue.h"
#include "CatalogueRows.h"
#include "DataPage.h"
#include "FileReading.h"
#include "PageWrites.h"
#include "RecordWriter.h"
#include "RowPages.h"
#include "RowValues.h"
#include "SystemFormats.h"
#include "TableReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <variant>

namespace {

using namespace ondisktest;
namespace rel = ondisk::system_relation;

constexpr std::uint32_t kPageSize = 1024;

const ondisk::RecordFormat& Layout() { return *ondisk::SystemFormat(rel::kRelations); }

std::uint16_t FieldId(const char* name) {
    return static_cast<std::uint16_t>(ondisk::SystemFieldId(rel::kRelations, name));
}

std::vector<ondisk::FieldValue> Values(const std::vector<std::uint8_t>& data) {
    ondisk::RelationFormats formats;
    formats.Add(Layout());
    return ondisk::ValuesInNewestFormat(data, Layout(), formats);
}

reopen::RelationRowValues RowOf(std::uint16_t id, std::string name, bool system, std::uint16_t fieldId = 0,
                                std::optional<std::string> owner = std::nullopt) {
    reopen::RelationRowValues values;
    values.id = id;
    values.name = std::move(name);
    values.system = system;
    values.fieldId = fieldId;
    values.owner = std::move(owner);
    return values;
}

TEST(CatalogueRows, ARelationRowIsLaidOutAsTheServersOwnFormatZero) {
    reopen::RelationRowValues pedidos = RowOf(131, "PEDIDOS", false, 9, "SYSDBA");
    pedidos.format = 4;
    pedidos.flags = 1;
    const auto data = reopen::RelationRecordData(pedidos);
    ASSERT_EQ(data.size(), Layout().Length());
    const auto values = Values(data);
    EXPECT_EQ(ondisk::TextField(values, FieldId("RDB$RELATION_NAME")), "PEDIDOS");
    EXPECT_EQ(ondisk::IntegerField(values, FieldId("RDB$RELATION_ID")), 131);
    EXPECT_EQ(ondisk::IntegerField(values, FieldId("RDB$SYSTEM_FLAG")), 0);
    EXPECT_EQ(ondisk::IntegerField(values, FieldId("RDB$DBKEY_LENGTH")), 8);
    EXPECT_EQ(ondisk::IntegerField(values, FieldId("RDB$FORMAT")), 4);
    EXPECT_EQ(ondisk::IntegerField(values, FieldId("RDB$FIELD_ID")), 9);
    EXPECT_EQ(ondisk::TextField(values, FieldId("RDB$OWNER_NAME")), "SYSDBA");
    EXPECT_EQ(ondisk::IntegerField(values, FieldId("RDB$FLAGS")), 1);
    EXPECT_EQ(ondisk::IntegerField(values, FieldId("RDB$RELATION_TYPE")), 0);
    for (const char* unset : {"RDB$SECURITY_CLASS", "RDB$VIEW_BLR", "RDB$RUNTIME", "RDB$EXTERNAL_FILE"})
        EXPECT_TRUE(values.at(FieldId(unset)).null) << unset;
    // The NULL bits past the last field stay set, as in a row the server inserts.
    EXPECT_FALSE(ondisk::NullPaddingDirty(data, Layout()));

    EXPECT_TRUE(reopen::RelationRecordData(RowOf(131, std::string(200, 'X'), false)).empty());
}

std::vector<std::uint8_t> Complete(const reopen::RelationRowValues& values) {
    return reopen::WriteRecord({}, reopen::RelationRecordData(values));
}

// The head of a big record (22-byte header) whose tail lies at `page`, line 0, holding `prefix`.
std::vector<std::uint8_t> Head(const std::vector<std::uint8_t>& prefix, std::uint32_t page) {
    std::vector<std::uint8_t> head(22, 0);
    head[10] = 8;  // incomplete
    PutU32(head, 16, page);
    const auto packed = reopen::Compress(prefix);
    head.insert(head.end(), packed.begin(), packed.end());
    return head;
}

// RDB$PAGES (2, 3), RDB$RELATIONS' pointer page (4) over its primary page 5 and a secondary page
// 6, RDB$RELATION_FIELDS' pointer page (7) and its empty data page (8). Page 5 holds the row of
// RDB$RELATIONS and the head of RDB$RELATION_FIELDS' row, whose tail lay on page 6, now garbage.
Image CatalogueImage(std::vector<std::vector<std::uint8_t>> extraLines = {}) {
    Image image = HealthyImage(kPageSize, 7, 0, {});
    image.page(2) = PointerPageImage(kPageSize, 2, 0, 0, {3});
    image.page(3) = RecordsPage(kPageSize, 3, 0, 0, 0,
                                {PagesRecord(4, rel::kRelations, 0, 4), PagesRecord(7, rel::kRelationFields, 0, 4)});
    image.page(4) = PointerPageImage(kPageSize, 4, 0, rel::kRelations, {5, 6});
    std::vector<std::vector<std::uint8_t>> lines{Complete(RowOf(rel::kRelations, "RDB$RELATIONS", true, 17, "SYSDBA"))};
    for (auto& line : extraLines) lines.push_back(std::move(line));
    image.page(5) = RecordsPage(kPageSize, 5, 0, rel::kRelations, 0, lines);
    image.page(6) =
        RecordsPage(kPageSize, 6, 1, rel::kRelations, 0x10, {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}});
    for (std::size_t i = 24; i < kPageSize; ++i) image.page(6)[i] = static_cast<std::uint8_t>(0x5B + i * 31);
    image.page(7) = PointerPageImage(kPageSize, 7, 0, rel::kRelationFields, {8});
    image.page(8) = RecordsPage(kPageSize, 8, 0, rel::kRelationFields, 0, {});
    PutU32(image.page(0), 20, 2);
    return image;
}

// RDB$RELATIONS' rows as the page reader reads them, by id.
std::map<std::int64_t, std::vector<ondisk::FieldValue>> RelationRows(const ondisk::FileReading& reading) {
    std::map<std::int64_t, std::vector<ondisk::FieldValue>> rows;
    ondisk::RelationFormats formats;
    formats.Add(Layout());
    ondisk::ReadTable(
        reading.file, reading.pageSize, reading.PagesOf(rel::kRelations), formats, reading.VisibilityOf(),
        [&](ondisk::Row&& row) {
            auto values = Values(row.data);
            rows[ondisk::IntegerField(values, FieldId("RDB$RELATION_ID")).value_or(-1)] = std::move(values);
        },
        [](ondisk::LostRecord&&) {});
    return rows;
}

TEST(CatalogueRows, ARowKeepsItsLineAndItsHeadsValuesAndARowWithNoLineGoesWhereThereIsRoom) {
    // The head holds all but the record's last bytes, a security class among them.
    auto lost = reopen::RelationRecordData(RowOf(rel::kRelationFields, "RDB$RELATION_FIELDS", true, 21, "SYSDBA"));
    const ondisk::FieldDescriptor& security = Layout().fields.at(FieldId("RDB$SECURITY_CLASS"));
    const std::size_t prefixLength = lost.size() - 2;
    ASSERT_LE(security.offset + security.length, prefixLength);
    std::fill_n(lost.begin() + security.offset, security.length, ' ');
    std::copy_n("SQL$370", 7, lost.begin() + security.offset);
    lost[FieldId("RDB$SECURITY_CLASS") / 8] &= static_cast<std::uint8_t>(~(1u << (FieldId("RDB$SECURITY_CLASS") % 8)));
    const auto path = CatalogueImage({Head({lost.begin(), lost.begin() + static_cast<long>(prefixLength)}, 6)})
                          .write("relations-head.fdb");

    const auto before = reopentest::OpenReading(path);
    ASSERT_EQ(RelationRows(before).count(rel::kRelationFields), 0u);  // the fixture shows the loss
    const auto results = reopen::MendCatalogueRows(before);
    ASSERT_EQ(results.size(), 1u);
    const auto* mend = std::get_if<reopen::Mend>(&results[0]);
    ASSERT_TRUE(mend) << std::get<reopen::MendRefused>(results[0]).why;
    EXPECT_EQ(mend->kind, reopen::MendKind::RelationRows);
    std::vector<std::uint32_t> pages;
    for (const auto& write : mend->writes) pages.push_back(write.page);
    EXPECT_EQ(pages, (std::vector<std::uint32_t>{5, 6}));  // the head's page and the damaged one

    reopentest::WritePages(path, mend->writes);
    const auto after = reopentest::OpenReading(path);
    EXPECT_TRUE(reopen::MendCatalogueRows(after).empty());
    const auto rows = RelationRows(after);
    ASSERT_TRUE(rows.count(rel::kRelationFields));
    ASSERT_TRUE(rows.count(rel::kPages));  // RDB$PAGES owns pages too and had no row at all
    ASSERT_TRUE(rows.count(rel::kRelations));
    const auto& fields = rows.at(rel::kRelationFields);
    EXPECT_EQ(ondisk::TextField(fields, FieldId("RDB$RELATION_NAME")), "RDB$RELATION_FIELDS");
    EXPECT_EQ(ondisk::TextField(fields, FieldId("RDB$SECURITY_CLASS")), "SQL$370");  // from the head
    EXPECT_EQ(ondisk::IntegerField(fields, FieldId("RDB$SYSTEM_FLAG")), 1);
    EXPECT_EQ(ondisk::TextField(rows.at(rel::kPages), FieldId("RDB$RELATION_NAME")), "RDB$PAGES");
    EXPECT_EQ(ondisk::IntegerField(rows.at(rel::kPages), FieldId("RDB$FIELD_ID")),
              static_cast<std::int64_t>(ondisk::SystemFormat(rel::kPages)->fields.size()));
    // The head's line holds the whole row now: the record number the system indexes know.
    std::vector<std::uint8_t> buffer;
    const auto page = after.file.ReadPage(5, kPageSize, buffer);
    ASSERT_TRUE(page);
    EXPECT_EQ(ondisk::ReadDataPageLines(*page).primaryRecords, 3u);
}

TEST(CatalogueRows, RefusesARowItCannotNameOrPlace) {
    struct Case {
        std::string name;
        std::function<Image()> image;
        std::string why;
    };
    auto unknown = reopen::RelationRecordData(RowOf(60, "X", true));
    const std::vector<Case> cases{
        {"a head of a relation nothing names",
         [&] {
             return CatalogueImage({Head({unknown.begin(), unknown.begin() + 40}, 6)});
         },
         "não se conhece"},
        {"no page with room",
         [] {
             std::vector<std::uint8_t> filler(860, 0);
             filler[10] = 16;  // a blob's record: kept as it is
             for (std::size_t i = 13; i < filler.size(); ++i) filler[i] = static_cast<std::uint8_t>(i * 7);
             return CatalogueImage({filler});
         },
         "Nenhuma página"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto results =
            reopen::MendCatalogueRows(reopentest::OpenReading(c.image().write("relations-refused.fdb")));
        bool found = false;
        for (const auto& result : results)
            if (const auto* refused = std::get_if<reopen::MendRefused>(&result))
                found = found || refused->why.find(c.why) != std::string::npos;
        EXPECT_TRUE(found);
    }
}

}  // namespace
