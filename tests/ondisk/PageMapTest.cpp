// The page map: one entry per page, and per relation the rows its data pages hold, counting
// only pages in use in the inventory and in their own place.
#include "PageMap.h"
#include "TestImage.h"

#include <gtest/gtest.h>

#include <variant>

namespace {

using namespace ondisk;
using ondisktest::Line;

PageMap MapOf(const ondisktest::Image& image, const std::string& name) {
    auto opened = PageFile::Open(image.write(name));
    const auto map = ReadPageMap(std::get<PageFile>(opened), image.pageSize);
    if (!map) throw std::runtime_error("no map");
    return *map;
}

TEST(PageMap, DescribesEveryPageAndCountsRowsPerRelation) {
    auto image = ondisktest::HealthyImage(4096, 3, 130, {{40, 0}, {40, 2}, {40, 0}, {0, 0}});
    image.page(4) = ondisktest::DataPage(4096, 4, 0, 131, {{50, 0}, {13, 1}});
    const PageMap map = MapOf(image, "map.fdb");
    ASSERT_EQ(map.pages.size(), 5u);
    EXPECT_EQ(map.pages[0].type, 1);
    EXPECT_EQ(map.pages[1].type, 2);
    EXPECT_EQ(map.pages[3].type, 5);
    EXPECT_EQ(map.pages[3].relation, 130);
    EXPECT_EQ(map.pages[3].sequence, 1u);
    EXPECT_TRUE(map.pages[3].numberMatches);
    EXPECT_TRUE(map.inventoryRead);
    ASSERT_EQ(map.relations.size(), 2u);
    EXPECT_EQ(map.relations.at(130).dataPages, (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(map.relations.at(130).primaryRecords, 4u);
    EXPECT_EQ(map.relations.at(131).primaryRecords, 1u);
}

TEST(PageMap, ReleasedAndMisplacedPagesHoldNoRows) {
    auto image = ondisktest::HealthyImage(4096, 4, 130, {{40, 0}});
    image.page(1)[28] |= 1u << 3;              // page 3 released: its old bytes stay
    ondisktest::PutU32(image.page(4), 12, 9);  // page 4 carries another page's number
    const PageMap map = MapOf(image, "released.fdb");
    EXPECT_FALSE(map.pages[3].inUse);
    EXPECT_FALSE(map.pages[4].numberMatches);
    EXPECT_EQ(map.relations.at(130).dataPages, (std::vector<std::uint32_t>{2, 5}));
    EXPECT_EQ(map.relations.at(130).primaryRecords, 2u);
}

TEST(PageMap, AnUnreadableInventoryCountsEveryPlacedPage) {
    auto image = ondisktest::HealthyImage(4096, 2, 130, {{40, 0}});
    image.page(1)[0] = 0;
    image.page(1)[28] = 0xFF;
    const PageMap map = MapOf(image, "no-inventory.fdb");
    EXPECT_FALSE(map.inventoryRead);
    EXPECT_EQ(map.relations.at(130).primaryRecords, 2u);
}

TEST(PageMap, RefusesASizeThatIsNoPageSize) {
    auto image = ondisktest::HealthyImage(4096, 1, 130, {});
    auto opened = PageFile::Open(image.write("size.fdb"));
    EXPECT_FALSE(ReadPageMap(std::get<PageFile>(opened), 3000));
    EXPECT_TRUE(ReadPageMap(std::get<PageFile>(opened), 1024));
}

}  // namespace

namespace {

TEST(PageMap, VersionsOfTransactionsNotKnownCommittedAreUncertain) {
    // Oldest interesting 10: transaction 7 is committed whatever the inventory says; 12 is
    // committed, 13 dead, 14 active, 15 past... all per the transaction inventory on page 5.
    auto image =
        ondisktest::HealthyImage(4096, 3, 130, {{40, 0, 7}, {40, 0, 12}, {40, 0, 13}, {40, 0, 14}, {40, 2, 13}});
    image.page(4) = ondisktest::TransactionPage(4096, 4, 0, {{13, 2}, {14, 0}});
    PageMap map = MapOf(image, "uncertain.fdb");
    EXPECT_TRUE(map.transactionsRead);
    EXPECT_EQ(map.oldestInteresting, 10u);
    EXPECT_EQ(map.relations.at(130).primaryRecords, 8u);  // pages 2 and 3
    EXPECT_EQ(map.relations.at(130).uncertainRecords, 4u);

    image.page(4) = ondisktest::DataPage(4096, 4, 2, 130, {});  // no transaction inventory at all
    map = MapOf(image, "uncertain.fdb");
    EXPECT_EQ(map.relations.at(130).uncertainRecords, 6u);
}

}  // namespace

namespace {

TEST(PageMap, EveryInventoryRangeTellsWhichOfItsPagesAreInUse) {
    auto image = ondisktest::HealthyImage(1024, 4, 128, {{40, 0}});
    ondisktest::GrowPastFirstInventory(image, 10, 128);
    image.page(7967)[28 + 1] |= 1u << 1;  // the second range's page 9, a data page, released
    const PageMap map = MapOf(image, "two-ranges.fdb");
    EXPECT_TRUE(map.inventoryRead);
    EXPECT_FALSE(map.pages[7968 + 9].inUse);
    EXPECT_TRUE(map.pages[7968 + 8].inUse);
    // Every page but the header, the two inventories and the released one is a data page of one row.
    EXPECT_EQ(map.relations.at(128).primaryRecords, 7968u + 10 - 4);
}

}  // namespace
