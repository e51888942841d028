// The small readers of the page reader: file access, page header, page inventory, data page
// lines, and the page size found from the pages.
#include "DataPage.h"
#include "PageFile.h"
#include "PageHeader.h"
#include "PageInventory.h"
#include "PageSize.h"
#include "TransactionInventory.h"
#include "TestImage.h"

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <sys/stat.h>
#include <variant>

namespace {

using namespace ondisk;
using ondisktest::Line;
using ondisktest::Page;

// Turns a failed open into a thrown std::runtime_error carrying the error text, so gtest reports
// it as a failure of the calling test.
PageFile OpenOrFail(const std::filesystem::path& path) {
    auto opened = PageFile::Open(path);
    if (auto* error = std::get_if<FileError>(&opened)) throw std::runtime_error(error->text);
    return std::move(std::get<PageFile>(opened));
}

TEST(PageFile, ReadsWholePagesOnlyAndNeverPastTheEnd) {
    auto image = ondisktest::HealthyImage(4096, 1, 128, {});
    auto bytes = image.bytes();
    bytes.resize(bytes.size() - 100);  // the last page cut short
    const auto path = image.write("short.fdb");
    // The file on disk is cut to the shortened length; bytes only supplies that length.
    std::filesystem::resize_file(path, bytes.size());
    const PageFile file = OpenOrFail(path);
    // The image holds three 4096-byte pages. With 100 bytes cut, the third is partial, so
    // PageCount counts only the two whole pages.
    EXPECT_EQ(file.Size(), 3 * 4096u - 100);
    EXPECT_EQ(file.PageCount(4096), 2u);
    std::vector<std::uint8_t> buffer;
    EXPECT_TRUE(file.ReadPage(1, 4096, buffer));
    EXPECT_FALSE(file.ReadPage(2, 4096, buffer));
    // A page number whose offset comes close to the 64-bit limit must be refused, not wrapped
    // around to an earlier offset.
    EXPECT_FALSE(file.ReadPage(UINT64_MAX / 4096, 4096, buffer));
    // A page size of 0 reads nothing.
    EXPECT_FALSE(file.ReadPage(0, 0, buffer));
}

TEST(PageFile, OpensAFileItMayOnlyReadAndRefusesWhatIsNoFile) {
    auto image = ondisktest::HealthyImage(4096, 1, 128, {});
    const auto path = image.write("readonly.fdb");
    // With mode 0444, Open must still succeed, so it opens for reading only.
    ASSERT_EQ(::chmod(path.c_str(), 0444), 0);
    EXPECT_TRUE(std::holds_alternative<PageFile>(PageFile::Open(path)));
    // A directory is no file and yields a FileError.
    EXPECT_TRUE(std::holds_alternative<FileError>(PageFile::Open(path.parent_path())));
    const auto missing = PageFile::Open(path.parent_path() / "missing.fdb");
    ASSERT_TRUE(std::holds_alternative<FileError>(missing));
    // The errno of the failed open is kept in FileError::error.
    EXPECT_EQ(std::get<FileError>(missing).error, ENOENT);
}

TEST(PageHeader, ReadsTheSixteenBytesEveryPageStartsWith) {
    const std::array<std::uint8_t, 16> bytes = {0x05, 0x80, 0x00, 0x00, 0x04, 0x03, 0x02, 0x01,
                                                0x08, 0x07, 0x06, 0x05, 0x2a, 0x01, 0x00, 0x00};
    const auto header = ReadPageHeader(bytes);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->type, 5);
    EXPECT_EQ(header->flags, 0x80);
    EXPECT_EQ(header->generation, 0x01020304u);
    EXPECT_EQ(header->scn, 0x05060708u);
    EXPECT_EQ(header->number, 298u);
    // One byte short of the 16-byte header gives no header at all.
    EXPECT_FALSE(ReadPageHeader(std::span(bytes).first(15)));
}

TEST(PageHeader, PageSizesAreThePowersOfTwoFrom1To16KB) {
    for (const std::uint32_t size : {1024u, 2048u, 4096u, 8192u, 16384u}) EXPECT_TRUE(IsPageSize(size)) << size;
    for (const std::uint32_t size : {0u, 512u, 3072u, 4095u, 32768u, 65536u}) EXPECT_FALSE(IsPageSize(size)) << size;
}

TEST(PageInventory, RangesFollowThePageSize) {
    // The server's own table (ods.h) for 4, 8 and 16 KB.
    EXPECT_EQ(PagesPerInventory(4096), 32544u);
    // Each value equals (page size − 28) × 8: one bit per page after a 28-byte head, 8164 bytes of
    // bits at 8 KB.
    EXPECT_EQ(PagesPerInventory(8192), 65312u);
    EXPECT_EQ(PagesPerInventory(16384), 130848u);
    // Range 0's inventory is page 1. Range n's inventory is the last page of the range before it:
    // 65312 − 1 = 65311, then 2 × 65312 − 1 = 130623.
    EXPECT_EQ(InventoryPageNumber(8192, 0), 1u);
    EXPECT_EQ(InventoryPageNumber(8192, 1), 65311u);
    EXPECT_EQ(InventoryPageNumber(8192, 2), 130623u);
}

TEST(PageInventory, ReadsTheCountersAndBitsOfAnInventoryPageTheServerWrote) {
    // The first 48 bytes of page 1 of a fresh 8 KB database (185 pages given), then all bits free.
    Page page(8192, 0xFF);
    const std::array<std::uint8_t, 48> head = {0x02, 0x00, 0x00, 0x00, 0x3b, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                               0x01, 0x00, 0x00, 0x00, 0xb9, 0x00, 0x00, 0x00, 0xc0, 0x00, 0x00, 0x00,
                                               0xb9, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    // Bytes 28 to 47 of the head are zero and the rest of the page is 0xFF. A clear bit marks a
    // page in use, so 20 × 8 = 160 pages, 0 to 159, read as in use.
    std::copy(head.begin(), head.end(), page.begin());
    const auto inventory = ReadInventoryPage(page);
    ASSERT_TRUE(inventory);
    EXPECT_EQ(inventory->type, 2);
    EXPECT_EQ(inventory->pageNumber, 1u);
    EXPECT_EQ(inventory->lowestFree, 185u);
    EXPECT_EQ(inventory->lowestFreeExtent, 192u);
    EXPECT_EQ(inventory->initialised, 185u);
    EXPECT_EQ(inventory->bits.size(), 65312u / 8);
    EXPECT_TRUE(MarkedInUse(*inventory, 0));
    EXPECT_TRUE(MarkedInUse(*inventory, 159));
    EXPECT_FALSE(MarkedInUse(*inventory, 160));
    // Page 65312 is past the 65312 pages the range covers, so it reads as not in use rather than
    // failing.
    EXPECT_FALSE(MarkedInUse(*inventory, 65312));  // past the range
    EXPECT_EQ(HighestInUse(*inventory), 159u);
    EXPECT_FALSE(ContinuesToNextRange(*inventory));
    // 0x7F clears the top bit of the last byte, which stands for page 65311, the last of the
    // range.
    page.back() = 0x7F;  // the range's last page in use: the next range has an inventory page
    EXPECT_TRUE(ContinuesToNextRange(*ReadInventoryPage(page)));
    EXPECT_EQ(HighestInUse(*ReadInventoryPage(page)), 65311u);
}

TEST(PageInventory, AllFreeHasNoHighestPageInUse) {
    Page page(4096, 0xFF);
    // All bits set means no page is in use, so there is no highest one.
    EXPECT_FALSE(HighestInUse(*ReadInventoryPage(page)));
    // 28 bytes hold the head but no bits, and the page is refused.
    EXPECT_FALSE(ReadInventoryPage(std::span(page).first(28)));
}

// The counts the test expects for each case: newest (primary) versions, other versions such as
// back versions, fragments and blobs, and empty slots.
struct LinesCase {
    const char* name;
    std::vector<Line> lines;
    std::uint32_t primary, other, empty;
};

TEST(DataPage, CountsTheNewestVersionsOfRowsOnly) {
    const std::vector<LinesCase> cases = {
        {"plain rows", {{40, 0}, {40, 0}, {60, 0}}, 3, 0, 0},
        {"an empty line", {{40, 0}, {0, 0}, {40, 0}}, 2, 0, 1},
        {"deleted stub", {{40, 0}, {13, 1}}, 1, 1, 0},
        {"older version", {{40, 0}, {40, 2}}, 1, 1, 0},
        {"fragment", {{40, 4}}, 0, 1, 0},
        {"blob", {{100, 16}}, 0, 1, 0},
        {"big record head, delta, damaged, long transaction", {{40, 8}, {40, 32}, {40, 128}, {40, 1024}}, 4, 0, 0},
        {"none", {}, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // Each Line is {length, flags}. Flags 8, 32, 128 and 1024 still count as primary, while 1,
        // 2, 4 and 16 count as other.
        const Page page = ondisktest::DataPage(4096, 9, 3, 130, c.lines);
        const DataPageLines lines = ReadDataPageLines(page);
        EXPECT_EQ(lines.primaryRecords, c.primary) << c.name;
        EXPECT_EQ(lines.otherRecords, c.other) << c.name;
        EXPECT_EQ(lines.emptyLines, c.empty) << c.name;
        EXPECT_EQ(lines.badLines, 0u) << c.name;
        const auto header = ReadDataPageHeader(page);
        EXPECT_EQ(header->sequence, 3u);
        EXPECT_EQ(header->relation, 130);
    }
}

TEST(DataPage, LinesOutsideThePageOrTooShortAreBadNotRows) {
    // With five lines the index spans bytes 24 to 43. Each entry is an offset, then a length at
    // +2.
    Page page = ondisktest::DataPage(4096, 9, 0, 130, {{40, 0}, {40, 0}, {40, 0}, {40, 0}, {40, 0}});
    ondisktest::PutU16(page, 24 + 4 * 0 + 2, 4000);  // runs past the page's end
    // An offset of 30 points into the line index itself.
    ondisktest::PutU16(page, 24 + 4 * 1, 30);        // inside the line index
    // 12 bytes cannot hold a 13-byte record header.
    ondisktest::PutU16(page, 24 + 4 * 2 + 2, 12);    // shorter than a record header
    ondisktest::PutU16(page, 24 + 4 * 3, 0xFFFF);    // past the page
    const DataPageLines lines = ReadDataPageLines(page);
    EXPECT_EQ(lines.badLines, 4u);
    EXPECT_EQ(lines.primaryRecords, 1u);
}

TEST(DataPage, ALineCountPastThePageReadsOnlyTheLinesThePageHolds) {
    Page page(1024, 0);
    page[0] = 5;
    // Claims 65535 lines, but only (1024 − 24) / 4 = 250 index entries fit. All are zero, so all
    // count as empty.
    ondisktest::PutU16(page, 22, 0xFFFF);
    const DataPageLines lines = ReadDataPageLines(page);
    EXPECT_TRUE(lines.countTooLarge);
    EXPECT_EQ(lines.emptyLines, (1024u - 24) / 4);
}

TEST(PageSize, FoundFromThePagesOwnNumbersWhenTheHeaderIsGone) {
    for (const std::uint32_t size : {1024u, 2048u, 4096u, 8192u, 16384u}) {
        auto image = ondisktest::HealthyImage(size, 12, 128, {{40, 0}});
        // Page 0 is overwritten, so the size has to come from the numbers the other pages carry.
        std::fill(image.page(0).begin(), image.page(0).end(), 0xA5);  // garbage over the header
        const PageFile file = OpenOrFail(image.write("size-" + std::to_string(size) + ".fdb"));
        const auto guess = FindPageSize(file);
        ASSERT_TRUE(guess) << size;
        EXPECT_EQ(guess->pageSize, size);
        // In a healthy image, every sampled page agrees with the size found.
        EXPECT_EQ(guess->agreeing, guess->sampled);
    }
}

TEST(PageSize, NoSizeWhenNoPagesAgree) {
    ondisktest::Image image;
    // Eight identical garbage pages, with no page header at any size.
    image.pages.assign(8, Page(4096, 0x5A));
    const PageFile file = OpenOrFail(image.write("garbage.fdb"));
    EXPECT_FALSE(FindPageSize(file));
}

}  // namespace

namespace {

TEST(TransactionInventory, StatesAreTwoBitsPerTransactionAlongTheChain) {
    // Each value equals (page size − 20) × 4: a 20-byte head, then 4 transactions per byte. For
    // 4096 that gives 4076 × 4 = 16304.
    EXPECT_EQ(TransactionsPerInventoryPage(4096), 16304u);
    EXPECT_EQ(TransactionsPerInventoryPage(8192), 32688u);
    // Byte 20 of a page: transactions 0..3 as bits 1-0, 3-2, 5-4, 7-6.
    Page first(1024, 0);
    first[0] = 3;
    // Byte 16 holds the next page of the chain.
    ondisktest::PutU32(first, 16, 40);  // next: page 40
    first[20] = 0b11'10'01'00;          // 0 active, 1 limbo, 2 dead, 3 committed
    const Page second = ondisktest::TransactionPage(1024, 40, 0, {{5, 2}});
    TransactionInventory inventory;
    // Chain orders pages by their next links from the one page no other page points to. Page 7
    // therefore covers 0 to per − 1 and page 40 covers per to 2 × per − 1.
    inventory.AddPage(40, second);  // any order
    inventory.AddPage(7, first);
    ASSERT_TRUE(inventory.Chain());
    EXPECT_EQ(inventory.StateOf(0), TransactionState::Active);
    EXPECT_EQ(inventory.StateOf(1), TransactionState::Limbo);
    EXPECT_EQ(inventory.StateOf(2), TransactionState::Dead);
    EXPECT_EQ(inventory.StateOf(3), TransactionState::Committed);
    const std::uint32_t per = TransactionsPerInventoryPage(1024);
    EXPECT_EQ(inventory.StateOf(per + 5), TransactionState::Dead);
    EXPECT_EQ(inventory.StateOf(per + 6), TransactionState::Committed);
    // Past the last page of the chain, the state is unknown.
    EXPECT_FALSE(inventory.StateOf(2 * per));
}

TEST(TransactionInventory, PagesThatMakeNoSingleChainTellNothing) {
    // Neither page points to the other, so both are heads.
    TransactionInventory twoHeads;
    twoHeads.AddPage(7, ondisktest::TransactionPage(1024, 7, 0, {}));
    twoHeads.AddPage(9, ondisktest::TransactionPage(1024, 9, 0, {}));
    EXPECT_FALSE(twoHeads.Chain());
    EXPECT_FALSE(twoHeads.StateOf(0));

    TransactionInventory loop;
    loop.AddPage(7, ondisktest::TransactionPage(1024, 7, 9, {}));
    loop.AddPage(9, ondisktest::TransactionPage(1024, 9, 7, {}));
    EXPECT_FALSE(loop.Chain());

    TransactionInventory dangling;
    // Page 12 was never added, so the chain breaks off.
    dangling.AddPage(7, ondisktest::TransactionPage(1024, 7, 12, {}));
    EXPECT_FALSE(dangling.Chain());
}

}  // namespace
