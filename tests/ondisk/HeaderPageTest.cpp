// The header page reader against exact bytes: the first 132 bytes of a file the server made
// (8 KB pages), and the same bytes with fields changed one at a time.
#include "HeaderPage.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using ondisk::ReadHeaderPage;

// xxd of page 0 of a fresh 8 KB database after three committed transactions.
constexpr std::array<std::uint8_t, 132> kServerHeader = {
    0x01, 0x00, 0x00, 0x00, 0x0c, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x0c,
    0x80, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x09, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x12, 0x00, 0xcb, 0xef, 0x00, 0x00, 0xb8, 0xa6, 0x04, 0x10, 0x03, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x84, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
};

std::vector<std::uint8_t> ServerHeader() { return {kServerHeader.begin(), kServerHeader.end()}; }

TEST(HeaderPage, ReadsEveryFieldOfAHeaderTheServerWrote) {
    const auto bytes = ServerHeader();
    const auto header = ReadHeaderPage(bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->type, 1);
    EXPECT_EQ(header->pageNumber, 0u);
    EXPECT_EQ(header->pageSize, 8192);
    EXPECT_EQ(header->odsMajor, 12);
    EXPECT_EQ(header->odsMinor, 0);
    EXPECT_TRUE(header->firebird);
    EXPECT_EQ(header->firstPagesPointer, 3u);
    EXPECT_EQ(header->nextHeaderPage, 0u);
    EXPECT_EQ(header->oldestInteresting, 7u);
    EXPECT_EQ(header->oldestActive, 8u);
    EXPECT_EQ(header->nextTransaction, 9u);
    EXPECT_EQ(header->oldestSnapshot, 8u);
    EXPECT_EQ(header->flags, 0x12);
    EXPECT_EQ(header->variableEnd, 132);
    EXPECT_FALSE(header->continuationFile);
}

TEST(HeaderPage, TransactionNumbersTakeTheirHigh16BitsFromTheTableAt124) {
    auto bytes = ServerHeader();
    // next, oldest interesting, oldest active, oldest snapshot: high words 1, 2, 3, 0xFFFF.
    const std::array<std::uint8_t, 8> high = {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0xff, 0xff};
    std::copy(high.begin(), high.end(), bytes.begin() + 124);
    const auto header = ReadHeaderPage(bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->nextTransaction, 0x1'0000'0009ull);
    EXPECT_EQ(header->oldestInteresting, 0x2'0000'0007ull);
    EXPECT_EQ(header->oldestActive, 0x3'0000'0008ull);
    EXPECT_EQ(header->oldestSnapshot, 0xFFFF'0000'0008ull);
}

// Without the flag the header has the layout of ODS 10, its minor @62 (@64 is the minor the file
// was created with there, or Firebird 3's own field).
TEST(HeaderPage, AnOdsWithoutTheFirebirdFlagAndAnotherMinorReadAsWritten) {
    auto bytes = ServerHeader();
    bytes[18] = 0x0b;  // 11, no flag
    bytes[19] = 0x00;
    bytes[62] = 0x02;
    bytes[63] = 0x00;
    bytes[64] = 0x05;
    const auto header = ReadHeaderPage(bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->odsMajor, 11);
    EXPECT_FALSE(header->firebird);
    EXPECT_EQ(header->odsMinor, 2);
}

TEST(HeaderPage, VariableDataNamingAFurtherFileMarksTheDatabaseAsSeveralFiles) {
    auto bytes = ServerHeader();
    // {root file name, 3 bytes "a.f"} {further file, 3 bytes "b.f"} {end}
    const std::vector<std::uint8_t> clumplets = {0x01, 0x03, 'a', '.', 'f', 0x02, 0x03, 'b', '.', 'f', 0x00};
    bytes.insert(bytes.end(), clumplets.begin(), clumplets.end());
    bytes[66] = static_cast<std::uint8_t>(132 + clumplets.size());
    auto header = ReadHeaderPage(bytes);
    ASSERT_TRUE(header);
    EXPECT_TRUE(header->continuationFile);

    bytes[132 + 5] = 0x04;  // a sweep interval instead
    header = ReadHeaderPage(bytes);
    ASSERT_TRUE(header);
    EXPECT_FALSE(header->continuationFile);
}

TEST(HeaderPage, ClumpletLengthsPointingPastThePageStopTheWalk) {
    auto bytes = ServerHeader();
    bytes.insert(bytes.end(), {0x01, 0xff, 'x'});  // claims 255 bytes, has one
    bytes[66] = 0xff;
    bytes[67] = 0xff;  // an end past the page
    const auto header = ReadHeaderPage(bytes);
    ASSERT_TRUE(header);
    EXPECT_FALSE(header->continuationFile);
}

TEST(HeaderPage, FewerBytesThanTheFixedPartReadAsNothing) {
    const auto bytes = ServerHeader();
    EXPECT_FALSE(ReadHeaderPage(std::span(bytes).first(131)));
    EXPECT_FALSE(ReadHeaderPage({}));
}

}  // namespace
