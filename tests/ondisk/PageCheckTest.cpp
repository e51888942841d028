// Pages judged on their own against crafted byte tables: each fault found with its reason and the
// values that show it, a sound page and a released page left alone, nothing read past the page.
#include "PageCheck.h"
#include "TestImage.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

namespace {

using namespace ondisk;
using namespace ondisktest;

constexpr std::uint32_t kSize = 1024;
constexpr std::uint32_t kNumber = 5;

// Two lines of 40 and 60 bytes: records at 984 and 924 (aligned down from the page's end).
Page TwoLines() { return DataPage(kSize, kNumber, 0, 130, {{40, 0}, {60, 0}}); }

struct Case {
    const char* name;
    std::function<void(Page&)> change;
    bool inUse;
    PageFault fault;
    std::uint64_t value;
    std::uint64_t limit;
};

TEST(PageCheck, EachFaultIsFoundWithWhatShowsIt) {
    const Case cases[] = {
        {"sound data page", [](Page&) {}, true, PageFault::None, 0, 0},
        {"released page, any bytes", [](Page& p) { p.assign(kSize, 0xEE); }, false, PageFault::None, 0, 0},
        {"zeroed page in use", [](Page& p) { p.assign(kSize, 0); }, true, PageFault::ZeroedInUse, 0, 0},
        {"type past every kind", [](Page& p) { p[0] = 77; }, true, PageFault::UnknownType, 77, 0},
        {"type 0 over bytes", [](Page& p) { p[0] = 0; }, true, PageFault::UnknownType, 0, 0},
        {"another page's number", [](Page& p) { PutU32(p, 12, 900); }, true, PageFault::NumberMismatch, 900, 0},
        // (1024 - 24) / 4 = 250 lines fit.
        {"line count past the page", [](Page& p) { PutU16(p, 22, 251); }, true, PageFault::LineIndexPastPage, 251, 250},
        {"line count of every line", [](Page& p) { PutU16(p, 22, 0xFFFF); }, true, PageFault::LineIndexPastPage, 0xFFFF,
         250},
        {"a line past the page's end", [](Page& p) { PutU16(p, 24, 1000); }, true, PageFault::LinesOutsidePage, 1, 0},
        {"a line over the line index", [](Page& p) { PutU16(p, 28, 20); }, true, PageFault::LinesOutsidePage, 1, 0},
        {"a line shorter than a record header", [](Page& p) { PutU16(p, 26, 5); }, true, PageFault::LinesOutsidePage, 1,
         0},
        {"both lines on one record", [](Page& p) { PutU16(p, 28, 964); }, true, PageFault::LinesOverlap, 1, 0},
        {"the second line into the first", [](Page& p) { PutU16(p, 30, 70); }, true, PageFault::LinesOverlap, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = TwoLines();
        c.change(page);
        PageEntry entry;
        entry.inUse = c.inUse;
        const PageCheck check = CheckPage(page, kNumber, entry);
        EXPECT_EQ(check.fault, c.fault) << PageFaultName(check.fault);
        EXPECT_EQ(check.value, c.value);
        EXPECT_EQ(check.limit, c.limit);
    }
}

TEST(PageCheck, TheHeaderPageAndAShortPageAreNotJudgedHere) {
    PageEntry entry;
    const Page zeros(kSize, 0);
    EXPECT_EQ(CheckPage(zeros, 0, entry).fault, PageFault::None) << "the header is the structure check's";
    const Page shortPage(10, 0xAB);
    EXPECT_EQ(CheckPage(shortPage, kNumber, entry).fault, PageFault::None);
}

// The visitor sees every page once, in order, with its entry, and can end the read.
TEST(PageCheck, ThePageMapShowsEveryPageToItsVisitorAndStopsWhenAsked) {
    Image image = HealthyImage(kSize, 4, 128, {{40, 0}});
    image.page(4)[0] = 77;
    const auto path = image.write("visitor");
    auto opened = PageFile::Open(path);
    ASSERT_TRUE(std::holds_alternative<PageFile>(opened));
    const PageFile& file = std::get<PageFile>(opened);

    std::vector<std::uint32_t> seen;
    std::vector<PageFault> faults;
    const auto map = ReadPageMap(file, kSize, [&](std::uint32_t number, Bytes page, const PageEntry& entry) {
        seen.push_back(number);
        faults.push_back(CheckPage(page, number, entry).fault);
        return true;
    });
    ASSERT_TRUE(map);
    ASSERT_EQ(seen.size(), image.pages.size());
    for (std::uint32_t n = 0; n < seen.size(); ++n) EXPECT_EQ(seen[n], n);
    EXPECT_EQ(faults.at(4), PageFault::UnknownType);
    EXPECT_EQ(faults.at(2), PageFault::None);

    std::uint32_t visited = 0;
    EXPECT_FALSE(ReadPageMap(file, kSize, [&](std::uint32_t, Bytes, const PageEntry&) { return ++visited < 2; }));
    EXPECT_EQ(visited, 2u);
}

}  // namespace
