// Record numbers and blob ids against the server's own arithmetic and exact byte tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "RecordNumber.h"

namespace ondisk {
namespace {

TEST(RecordNumber, LinesPerDataPageForEveryPageSize) {
    // (page size - 28) / 17, rounded down; 480 and 239 were also measured from keys the server made
    const struct {
        std::uint32_t pageSize;
        std::uint32_t lines;
    } cases[] = {{1024, 58}, {2048, 118}, {4096, 239}, {8192, 480}, {16384, 962}, {28, 0}, {0, 0}};
    for (const auto& c : cases) EXPECT_EQ(LinesPerDataPage(c.pageSize), c.lines) << c.pageSize;
}

TEST(RecordNumber, NumberAndPlaceAreInverse) {
    const struct {
        std::uint32_t pageSize;
        std::uint32_t sequence;
        std::uint16_t line;
        std::uint64_t number;
    } cases[] = {
        {8192, 0, 0, 0},
        {8192, 0, 479, 479},
        {8192, 1, 0, 480},
        {4096, 3, 17, 3 * 239 + 17},
        {16384, 0xFFFFFFFFu, 961, 0xFFFFFFFFull * 962 + 961},  // past 32 bits: needs the high byte
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RecordNumberOf(c.sequence, c.line, c.pageSize), c.number) << c.number;
        const auto place = PlaceOfRecord(c.number, c.pageSize);
        ASSERT_TRUE(place) << c.number;
        EXPECT_EQ(*place, (RecordPlace{c.sequence, c.line})) << c.number;
    }
    EXPECT_FALSE(PlaceOfRecord(5, 20));                          // a page size with no line
    EXPECT_FALSE(PlaceOfRecord((0x1'0000'0000ull) * 58, 1024));  // sequence past 32 bits
}

TEST(RecordNumber, BlobIdBytesGiveRelationAndFortyBitNumber) {
    const struct {
        std::vector<std::uint8_t> bytes;
        std::uint16_t relation;
        std::uint64_t number;
    } cases[] = {
        {{0x80, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00}, 128, 5},
        {{0x81, 0x01, 0x00, 0x01, 0x04, 0x03, 0x02, 0x01}, 0x181, 0x01'01020304ull},
        {{0xFF, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFF, 0xFF'FFFFFFFFull},  // reserved byte ignored
    };
    for (const auto& c : cases) {
        const auto id = ReadBlobId(c.bytes);
        ASSERT_TRUE(id);
        EXPECT_EQ(id->relation, c.relation);
        EXPECT_EQ(id->recordNumber, c.number);
        EXPECT_FALSE(IsNullBlobId(*id));
    }
    const std::vector<std::uint8_t> seven{0x80, 0, 0, 0, 5, 0, 0};
    EXPECT_FALSE(ReadBlobId(seven));
    const std::vector<std::uint8_t> zero(8, 0);
    EXPECT_TRUE(IsNullBlobId(*ReadBlobId(zero)));
}

}  // namespace
}  // namespace ondisk
