// Generator pages against exact byte tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <variant>
#include <vector>

#include "GeneratorPage.h"

namespace ondisk {
namespace {

// A 1 KB generator page numbered 7, sequence 1, with value 0xFFFFFFFFFFFFFFFB (-5) at slot 3 and
// 0x0000000100000002 at slot 124, its last.
std::vector<std::uint8_t> Page() {
    std::vector<std::uint8_t> page(1024, 0);
    page[0] = 9;
    page[12] = 7;
    page[16] = 1;
    for (int i = 0; i < 8; ++i) page[24 + 3 * 8 + i] = i == 0 ? 0xFB : 0xFF;
    const std::size_t last = 24 + 124 * 8;
    page[last] = 2;
    page[last + 4] = 1;
    return page;
}

TEST(GeneratorPage, ValuesAreSixtyFourBitsFromByteTwentyFour) {
    EXPECT_EQ(GeneratorsPerPage(1024), 125u);
    EXPECT_EQ(GeneratorsPerPage(4096), 509u);
    EXPECT_EQ(GeneratorsPerPage(8192), 1021u);
    const auto page = Page();
    EXPECT_EQ(ReadGeneratorValue(page, 7, 1, 3), -5);
    EXPECT_EQ(ReadGeneratorValue(page, 7, 1, 124), 0x100000002);
    EXPECT_EQ(ReadGeneratorValue(page, 7, 1, 0), 0);
}

TEST(GeneratorPage, APageOfAnotherKindNumberOrSequenceGivesNothing) {
    struct Case {
        const char* what;
        std::size_t at;
        std::uint8_t byte;
        std::uint32_t slot;
    };
    const Case cases[] = {{"a data page", 0, 5, 3},
                          {"another page's number", 12, 8, 3},
                          {"another sequence", 16, 2, 3},
                          {"a slot past the page", 0, 9, 125}};
    for (const Case& c : cases) {
        auto page = Page();
        page[c.at] = c.byte;
        EXPECT_FALSE(ReadGeneratorValue(page, 7, 1, c.slot)) << c.what;
    }
    const auto page = Page();
    EXPECT_FALSE(ReadGeneratorValue(Bytes(page.data(), 20), 7, 1, 0)) << "fewer bytes than the header";
}

// The page RDB$PAGES lists for a sequence, judged by its type byte and its own sequence @16;
// garbage past the page header reaches the sequence first.
TEST(GeneratorPage, APageIsJudgedAgainstItsRowInRdbPages) {
    struct Case {
        const char* what;
        std::size_t at;                // a byte changed (0xFFFF: none)
        std::vector<std::uint8_t> to;  // its new bytes
        PageFault fault;
        std::uint64_t value;
        std::uint64_t limit;
    };
    const Case cases[] = {
        {"sound", 0xFFFF, {}, PageFault::None, 0, 0},
        {"a data page", 0, {5}, PageFault::GeneratorPageWrongType, 5, 0},
        {"type 0", 0, {0}, PageFault::GeneratorPageWrongType, 0, 0},
        {"sequence 2 for 1", 16, {2}, PageFault::GeneratorSequenceWrong, 2, 1},
        {"garbage over the sequence", 16, {0xEF, 0xBE, 0xAD, 0xDE}, PageFault::GeneratorSequenceWrong, 0xDEADBEEF, 1},
        {"the byte past the sequence", 20, {0xFF}, PageFault::None, 0, 0},
        {"another page's number", 12, {8}, PageFault::None, 0, 0},
    };
    for (const Case& c : cases) {
        auto page = Page();
        for (std::size_t i = 0; i < c.to.size(); ++i) page[c.at + i] = c.to[i];
        const PageCheck check = CheckGeneratorPage(page, 1);
        EXPECT_EQ(check.fault, c.fault) << c.what;
        EXPECT_EQ(check.value, c.value) << c.what;
        EXPECT_EQ(check.limit, c.limit) << c.what;
    }
    const auto page = Page();
    EXPECT_EQ(CheckGeneratorPage(Bytes(page.data(), 20), 1).fault, PageFault::GeneratorPageWrongType)
        << "fewer bytes than the header";
    EXPECT_EQ(CheckGeneratorPage(Bytes(), 0).fault, PageFault::GeneratorPageWrongType);
}

// A file of four 1 KB pages: a sound generator page of sequence 0 at 2, one whose sequence is
// garbage at 3, and RDB$PAGES naming a third past the end. Other rows are not generator pages'.
TEST(GeneratorPage, TheFilesGeneratorPagesAreCheckedAsRdbPagesListsThem) {
    std::vector<std::uint8_t> bytes(4 * 1024, 0);
    const auto put32 = [&](std::size_t at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    bytes[2 * 1024] = 9;
    put32(2 * 1024 + 12, 2);
    bytes[3 * 1024] = 9;
    put32(3 * 1024 + 12, 3);
    put32(3 * 1024 + 16, 0x51A7E);
    const auto path = std::filesystem::path(::testing::TempDir()) / "generator-pages.fdb";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    auto opened = PageFile::Open(path);
    ASSERT_TRUE(std::holds_alternative<PageFile>(opened));
    const PageFile& file = std::get<PageFile>(opened);
    const std::vector<PagesRow> rows = {{1, 0, 0, kPagesRowPointer},
                                        {2, 0, 0, kPagesRowGenerators},
                                        {3, 0, 1, kPagesRowGenerators},
                                        {9, 0, 2, kPagesRowGenerators},
                                        {2, 0, 7, kPagesRowTransactions}};
    const auto findings = CheckGeneratorPages(file, 1024, rows);
    ASSERT_EQ(findings.size(), 2u);
    EXPECT_EQ(findings[0].page, 3u);
    EXPECT_EQ(findings[0].sequence, 1u);
    EXPECT_EQ(findings[0].check.fault, PageFault::GeneratorSequenceWrong);
    EXPECT_EQ(findings[0].check.value, 0x51A7Eu);
    EXPECT_EQ(findings[1].page, 9u);
    EXPECT_EQ(findings[1].check.fault, PageFault::GeneratorPagePastEnd);
    EXPECT_EQ(findings[1].check.limit, 4u);
    // 125 generators a page at 1 KB: ids 125 to 249 on sequence 1, 250 on 2.
    const struct {
        std::uint32_t id;
        bool damaged;
    } ids[] = {{0, false}, {124, false}, {125, true}, {249, true}, {250, true}, {375, false}};
    for (const auto& id : ids) EXPECT_EQ(OnDamagedGeneratorPage(id.id, 1024, findings), id.damaged) << id.id;
    EXPECT_TRUE(CheckGeneratorPages(file, 1024, {{2, 0, 0, kPagesRowGenerators}}).empty());
    // The reader gives no value from a page the check finds wrong, and the sound page's.
    EXPECT_FALSE(GeneratorValue(file, 1024, rows, 130));
    EXPECT_EQ(GeneratorValue(file, 1024, rows, 3), 0);
}

}  // namespace
}  // namespace ondisk
