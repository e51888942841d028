// Generator pages against exact byte tables.
#include <gtest/gtest.h>

#include <cstdint>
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

}  // namespace
}  // namespace ondisk
