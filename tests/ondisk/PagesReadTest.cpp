// The map pass's count of the pages read, for a progress shown on a large file: now and then,
// rising, and its last call is the whole file.
#include <gtest/gtest.h>

#include <utility>
#include <variant>
#include <vector>

#include "FileReading.h"
#include "TestImage.h"

namespace {

using namespace ondisk;

TEST(PagesRead, RisesNowAndThenAndEndsWithTheWholeFile) {
    const struct {
        const char* name;
        std::uint32_t dataPages;
        std::size_t calls;  // every kPagesPerCount pages, and the last
    } cases[] = {
        {"fewer pages than one count", 5, 1},
        {"exactly one count", kPagesPerCount - 2, 1},
        {"a count and some", kPagesPerCount + 40, 2},
        {"three counts", 3 * kPagesPerCount - 2, 3},
    };
    for (const auto& c : cases) {
        const ondisktest::Image image = ondisktest::HealthyImage(4096, c.dataPages, 130, {{40, 0, 7}, {40, 0, 7}});
        const std::uint64_t pages = image.pages.size();
        std::vector<std::pair<std::uint64_t, std::uint64_t>> told;
        auto opened = OpenFileReading(image.write("pages_read.fdb"),
                                      [&](std::uint64_t read, std::uint64_t total) { told.emplace_back(read, total); });
        ASSERT_TRUE(std::holds_alternative<FileReading>(opened)) << c.name;
        ASSERT_EQ(told.size(), c.calls) << c.name;
        EXPECT_EQ(told.back(), std::make_pair(pages, pages)) << c.name;
        for (std::size_t i = 1; i < told.size(); ++i) EXPECT_LT(told[i - 1].first, told[i].first) << c.name;
        // Without a counter the reading is the same.
        auto plain = OpenFileReading(image.write("pages_read_plain.fdb"));
        ASSERT_TRUE(std::holds_alternative<FileReading>(plain)) << c.name;
        EXPECT_EQ(std::get<FileReading>(plain).map.pages.size(), std::get<FileReading>(opened).map.pages.size());
    }
}

}  // namespace
