// The values of Firebird 4's new types read from real Firebird 4 files (tests/server/Fb4Files.h)
// give the text that Firebird 4 returned for them: every INT128 (with its scale) and DECFLOAT
// value of every table as is; a zoned value by its zone, and, where the zone is an offset, by its
// time brought from UTC to that offset (a region's local time takes rules the file does not hold).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "CatalogueReader.h"
#include "Fb4Files.h"
#include "FileReading.h"
#include "HeaderPage.h"
#include "PageMap.h"
#include "Firebird4Values.h"
#include "RowValues.h"
#include "TableReader.h"

namespace {

using namespace ondisk;
using namespace testserver::fb4;

using Firebird4ValuesOnFiles = Fb4FilesTest;

bool Plain(std::uint8_t type) {
    return type == dtype::kInt128 || type == dtype::kDecFloat16 || type == dtype::kDecFloat34;
}
bool Zoned(std::uint8_t type) { return type == dtype::kTimeTz || type == dtype::kTimestampTz; }

// The file as the row reader takes it. OpenFileReading keeps to Firebird 3's files (what the
// repairs may write to); the diagnosis reads other versions this way, through the page map,
// which reads each file in its own version's layout.
std::optional<FileReading> ReadingOf(const std::filesystem::path& path) {
    auto opened = PageFile::Open(path);
    if (!std::holds_alternative<PageFile>(opened)) return std::nullopt;
    FileReading reading(std::move(std::get<PageFile>(opened)));
    std::vector<std::uint8_t> buffer;
    if (!reading.file.ReadAt(0, kHeaderPageFixedSize, buffer)) return std::nullopt;
    reading.header = ReadHeaderPage(buffer);
    if (!reading.header || !reading.header->layout) return std::nullopt;
    reading.headerSound = true;
    reading.pageSize = reading.header->pageSize;
    auto map = ReadPageMap(reading.file, reading.pageSize);
    if (!map) return std::nullopt;
    reading.map = std::move(*map);
    reading.pagesRows = ReadPagesRows(reading.file, reading.map, reading.header->firstPagesPointer);
    reading.inventory = ReadTransactionInventory(reading.file, reading.pageSize, TransactionPagesOf(reading.pagesRows),
                                                 reading.map.layout);
    return reading;
}

// The rows of one table in its newest format, by the text of their first column.
std::map<std::string, std::vector<FieldValue>> RowsOf(const FileReading& reading, const CatalogueTable& table) {
    std::map<std::string, std::vector<FieldValue>> rows;
    const std::uint16_t first = table.columns.front().id;
    ReadTable(
        reading.file, reading.pageSize, reading.PagesOf(table.id), table.formats, reading.VisibilityOf(),
        [&](ondisk::Row&& row) {
            const RecordFormat* own = table.formats.Find(row.format);
            if (!own) {
                ADD_FAILURE() << table.name << ": a row of unknown format " << row.format;
                return;
            }
            auto values = ValuesInNewestFormat(row.data, *own, table.formats);
            const std::string key = ValueText(values.at(first));
            EXPECT_TRUE(rows.emplace(key, std::move(values)).second) << table.name << ": two rows " << key;
        },
        [&](LostRecord&& lost) { ADD_FAILURE() << table.name << ": a record lost: " << lost.detail; });
    return rows;
}

// A little-endian value of `width` bytes, for a FieldValue ValueText formats.
std::vector<std::uint8_t> Le(std::uint64_t value, std::size_t width) {
    std::vector<std::uint8_t> bytes(width);
    for (std::size_t i = 0; i < width; ++i) bytes[i] = static_cast<std::uint8_t>(value >> (8 * i));
    return bytes;
}

// Minutes east of UTC of an offset zone's name ("+05:30", "-03:00"); nothing for a region.
std::optional<int> OffsetMinutes(const std::string& zone) {
    if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') return std::nullopt;
    const int minutes = std::stoi(zone.substr(1, 2)) * 60 + std::stoi(zone.substr(4, 2));
    return zone[0] == '-' ? -minutes : minutes;
}

// The moment at `offset` minutes from UTC, as the plain time or timestamp text the reader gives.
std::string LocalText(const ZonedMoment& moment, int offset, bool withDate) {
    constexpr std::int64_t kPerDay = 864000000;
    std::int64_t ticks = static_cast<std::int64_t>(moment.utcDate) * kPerDay + moment.utcTime +
                         static_cast<std::int64_t>(offset) * 600000;
    std::int64_t days = ticks / kPerDay;
    ticks %= kPerDay;
    if (ticks < 0) {
        ticks += kPerDay;
        --days;
    }
    FieldValue local;
    local.null = false;
    if (withDate) {
        local.descriptor = {dtype::kTimestamp, 0, 8};
        local.bytes = Le(static_cast<std::uint64_t>(days), 4);
        const auto time = Le(static_cast<std::uint64_t>(ticks), 4);
        local.bytes.insert(local.bytes.end(), time.begin(), time.end());
    } else {
        local.descriptor = {dtype::kSqlTime, 0, 4};
        local.bytes = Le(static_cast<std::uint64_t>(ticks), 4);
    }
    return ValueText(local);
}

struct Compared {
    int plain = 0;
    int zones = 0;
    int offsetTimes = 0;
};

void CompareZoned(const FieldValue& value, const std::string& expected, Compared& compared) {
    const bool withDate = value.descriptor.dtype == dtype::kTimestampTz;
    const ZonedMoment moment = withDate ? TimestampTzFrom(value.bytes) : TimeTzFrom(value.bytes);
    EXPECT_EQ(moment.fault, ZonedFault::None);
    const auto space = expected.rfind(' ');
    ASSERT_NE(space, std::string::npos) << expected;
    const std::string zone = expected.substr(space + 1);
    EXPECT_EQ(TimeZoneName(moment.zone), zone) << expected;
    ++compared.zones;
    if (const auto offset = OffsetMinutes(zone)) {
        EXPECT_EQ(LocalText(moment, *offset, withDate), expected.substr(0, space));
        ++compared.offsetTimes;
    }
}

void CompareTable(const FileReading& reading, const CatalogueTable& table,
                  const std::vector<testserver::fb4::Row>& expected, const std::vector<Column>& columns,
                  Compared& compared) {
    const RecordFormat* newest = table.formats.Newest();
    ASSERT_NE(newest, nullptr);
    ASSERT_EQ(table.columns.size(), columns.size());
    const auto rows = RowsOf(reading, table);
    ASSERT_EQ(rows.size(), expected.size());
    for (const testserver::fb4::Row& want : expected) {
        ASSERT_TRUE(want.front());
        const auto found = rows.find(*want.front());
        ASSERT_NE(found, rows.end()) << "no row " << *want.front();
        for (std::size_t at = 0; at < columns.size(); ++at) {
            const CatalogueColumn& column = table.columns[at];
            ASSERT_EQ(column.name, columns[at].name);
            const std::uint8_t type = newest->fields.at(column.id).dtype;
            if (!Plain(type) && !Zoned(type)) continue;
            SCOPED_TRACE(column.name + " of row " + *want.front());
            const FieldValue& value = found->second.at(column.id);
            ASSERT_EQ(value.null, !want[at]);
            if (value.null) continue;
            if (Plain(type)) {
                EXPECT_EQ(ValueText(value), *want[at]);
                ++compared.plain;
            } else {
                CompareZoned(value, *want[at], compared);
            }
        }
    }
}

TEST_F(Firebird4ValuesOnFiles, Int128AndDecFloatAsFirebird4GivesThemAndZonesByNameAndOffset) {
    Compared total;
    for (const File& f : allFiles()) {
        SCOPED_TRACE(f.name);
        const auto reading = ReadingOf(f.database);
        ASSERT_TRUE(reading);
        ASSERT_EQ(reading->map.layout.major, 13);
        const CatalogueReading catalogue = ReadCatalogue(*reading);
        const Expected expected = f.expected();
        ASSERT_FALSE(catalogue.catalogue.tables.empty());
        for (const auto& [id, table] : catalogue.catalogue.tables) {
            SCOPED_TRACE(table.name);
            const auto rows = expected.rows.find(table.name);
            if (rows == expected.rows.end()) continue;
            CompareTable(*reading, table, rows->second, expected.columns.at(table.name), total);
        }
    }
    // The files hold every kind (dialect 1's has none of these types): without them the test
    // would pass vacuously.
    EXPECT_GT(total.plain, 15000);
    EXPECT_GT(total.zones, 9000);
    EXPECT_GT(total.offsetTimes, 1500);
}

}  // namespace
