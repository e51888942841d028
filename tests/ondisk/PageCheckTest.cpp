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

// Size of every crafted page here. At 1024 bytes the line index has room for (1024 - 24) / 4 = 250
// lines, and a pointer page has room for 192 slots.
constexpr std::uint32_t kSize = 1024;
// The number TwoLines writes into the page's own header and the number CheckPage is told to
// expect; writing 900 at offset 12 instead yields NumberMismatch with value 900.
constexpr std::uint32_t kNumber = 5;

// Two lines of 40 and 60 bytes: records at 984 and 924 (aligned down from the page's end).
Page TwoLines() { return DataPage(kSize, kNumber, 0, 130, {{40, 0}, {60, 0}}); }

// One row of the table: a change made to a fresh TwoLines page, whether the inventory entry marks
// the page in use, and the fault, value and limit CheckPage should report.
struct Case {
    const char* name;
    std::function<void(Page&)> change;
    bool inUse;
    PageFault fault;
    std::uint64_t value;
    // The bound the value broke: 250 for the line count, or the header's next transaction for a
    // record's transaction.
    std::uint64_t limit;
    std::uint64_t next = 42;  // the header's next transaction; the lines' records are of 7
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
        {"a flag no record has", [](Page& p) { PutU16(p, 984 + 10, 0x8000); }, true, PageFault::RecordHeaderImpossible,
         0, 42},
        {"a transaction not yet begun", [](Page& p) { PutU32(p, 924, 100); }, true, PageFault::RecordHeaderImpossible,
         1, 42},
        {"the header's next, the last transaction begun", [](Page& p) { PutU32(p, 924, 42); }, true, PageFault::None, 0,
         0},
        {"one past the header's next", [](Page& p) { PutU32(p, 924, 43); }, true, PageFault::RecordHeaderImpossible, 1,
         42},
        {"a blob's header holds no transaction", [](Page& p) { PutU32(p, 924, 100), PutU16(p, 924 + 10, 16); }, true,
         PageFault::None, 0, 0},
        {"no next transaction known", [](Page& p) { PutU32(p, 924, 100); }, true, PageFault::None, 0, 0, 0},
    };
    // Each case starts from a new TwoLines page, so no change carries over into the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = TwoLines();
        c.change(page);
        PageEntry entry;
        entry.inUse = c.inUse;
        // The default next of 42 makes transaction 42 pass and 43 fail; the last case passes 0,
        // under which even transaction 100 passes.
        const PageCheck check = CheckPage(page, kNumber, entry, c.next);
        EXPECT_EQ(check.fault, c.fault) << PageFaultName(check.fault);
        EXPECT_EQ(check.value, c.value);
        EXPECT_EQ(check.limit, c.limit);
    }
}

// The header page and a page too short to hold its own header fields both come back with no fault.
TEST(PageCheck, TheHeaderPageAndAShortPageAreNotJudgedHere) {
    PageEntry entry;
    const Page zeros(kSize, 0);
    // Page 0 is left to the structure check, so all-zero bytes there raise nothing here.
    EXPECT_EQ(CheckPage(zeros, 0, entry).fault, PageFault::None) << "the header is the structure check's";
    const Page shortPage(10, 0xAB);
    // Ten bytes cannot reach the number at 12 or the line count at 22, and the check reports None
    // instead of reading past the end.
    EXPECT_EQ(CheckPage(shortPage, kNumber, entry).fault, PageFault::None);
}

// Pointer page as built here: type 4 at byte 0, sequence at 16, slot count at 24, relation at 26,
// and 4-byte slots from 32.
TEST(PageCheck, APointerPagesSlotsAreReadUpToItsRoom) {
    EXPECT_EQ(DataPagesPerPointerPage(1024), 192u);  // (1024 - 32) × 8 / 40 = 198, down to a multiple of 8
    // (4096 - 32) × 8 / 40 = 812, rounded down to a multiple of 8 gives 808.
    EXPECT_EQ(DataPagesPerPointerPage(4096), 808u);
    // (16384 - 32) × 8 / 40 = 3270, rounded down to a multiple of 8 gives 3264.
    EXPECT_EQ(DataPagesPerPointerPage(16384), 3264u);

    Page page(kSize, 0);
    page[0] = 4;
    PutU32(page, 16, 3);
    PutU16(page, 24, 2);
    PutU16(page, 26, 130);
    // Two slots, matching the count of 2 at offset 24, name data pages 11 and 12.
    PutU32(page, 32, 11);
    PutU32(page, 36, 12);
    const auto pointer = ReadPointerSlots(page, 9);
    ASSERT_TRUE(pointer);
    EXPECT_EQ(pointer->page, 9u);
    EXPECT_EQ(pointer->sequence, 3u);
    EXPECT_EQ(pointer->relation, 130u);
    EXPECT_EQ(pointer->pagesNamed, (std::vector<std::uint32_t>{11, 12}));

    // A count of 0xFFFF is cut to the 192 slots a 1 KB page can hold.
    PutU16(page, 24, 0xFFFF);
    EXPECT_EQ(ReadPointerSlots(page, 9)->pagesNamed.size(), 192u) << "never past the page";
    page[0] = 5;
    EXPECT_FALSE(ReadPointerSlots(page, 9)) << "not a pointer page";
    // A type byte of 4 on a page of only 20 bytes, shorter than the 32-byte header before the
    // slots.
    EXPECT_FALSE(ReadPointerSlots(Page(20, 4), 9)) << "shorter than its header";
}

TEST(PageCheck, EveryUsedSlotNamesItsRelationsDataPageOfThatPlace) {
    // Pages 5 and 6: data pages 0 and 1 of relation 130; page 7 an index page; page 8 relation 131's.
    std::vector<PageEntry> pages(10);
    // Marks an entry as a data page (type 5) of the given relation and sequence that carries its
    // own number.
    const auto data = [&](std::uint32_t number, std::uint16_t relation, std::uint32_t sequence) {
        pages[number].type = 5;
        pages[number].relation = relation;
        pages[number].sequence = sequence;
        pages[number].numberMatches = true;
    };
    data(5, 130, 0);
    data(6, 130, 1);
    data(8, 131, 1);
    pages[7].type = 7;
    pages[7].numberMatches = true;
    struct SlotCase {
        const char* name;
        std::vector<std::uint32_t> slots;
        std::uint32_t count;
        PageFault fault;
        std::uint64_t value, limit;
    };
    // Slot i must name relation 130's data page of sequence i, and a zero slot is skipped. The
    // value is the slot's index and the limit the page it named; in the last case they are the
    // count and the room instead.
    const SlotCase cases[] = {
        {"sound", {5, 6}, 2, PageFault::None, 0, 0},
        {"a released slot", {0, 6}, 2, PageFault::None, 0, 0},
        {"an index page", {5, 7}, 2, PageFault::PointerSlotWrong, 1, 7},
        {"past the file", {5, 4000000000u}, 2, PageFault::PointerSlotWrong, 1, 4000000000u},
        {"another relation's page", {5, 8}, 2, PageFault::PointerSlotWrong, 1, 8},
        {"out of its place", {6, 5}, 2, PageFault::PointerSlotWrong, 0, 6},
        {"more slots than the page holds", {5, 6}, 193, PageFault::PointerCountPastPage, 193, 192},
    };
    for (const SlotCase& c : cases) {
        SCOPED_TRACE(c.name);
        PointerSlots pointer;
        // The pointer page being checked is numbered 3 and belongs to relation 130.
        pointer.page = 3;
        pointer.relation = 130;
        pointer.count = c.count;
        pointer.pagesNamed = c.slots;
        // The page size is passed so the check can work out the room, 192 slots at 1 KB.
        const PageCheck check = CheckPointerSlots(pointer, pages, kSize);
        EXPECT_EQ(check.fault, c.fault) << PageFaultName(check.fault);
        EXPECT_EQ(check.value, c.value);
        EXPECT_EQ(check.limit, c.limit);
    }
}

// States past the header's next transaction (the last begun): zero on every page the server wrote.
TEST(PageCheck, ATransactionInventoryGivesNoStateToATransactionNeverBegun) {
    // 1 KB: (1024 - 20) × 4 = 4,016 transactions per page; this page holds 4,016 to 8,031.
    const auto page = [](std::vector<std::pair<std::uint32_t, std::uint8_t>> states) {
        // States start at byte 20, four 2-bit states per byte, lowest bits first. Position 105,
        // for example, lands in byte 46 at shift 2.
        Page tip(kSize, 0);
        tip[0] = 3;
        for (const auto& [within, state] : states)
            tip.at(20 + within / 4) |= static_cast<std::uint8_t>(state << ((within % 4) * 2));
        return tip;
    };
    struct TipCase {
        const char* name;
        Page tip;
        std::uint64_t next;
        std::optional<std::uint64_t> first;
    };
    // Position w on this page is transaction 4016 + w. With next 4120, position 104 is next itself
    // and 105 is 4121, while position 7 on the page with next 100 is 4023.
    const TipCase cases[] = {
        {"committed up to next", page({{0, 3}, {100, 2}, {104, 3}}), 4120, std::nullopt},
        {"a state one past next", page({{104, 3}, {105, 1}}), 4120, 4121},
        {"far past next", page({{4015, 2}}), 4120, 8031},
        {"the page wholly before next", page({{4015, 3}}), 9000, std::nullopt},
        {"the page wholly past next, one state set", page({{7, 3}}), 100, 4023},
        {"a blank page past next", page({}), 100, std::nullopt},
    };
    for (const TipCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The 4016 passed here is the first transaction this page holds.
        EXPECT_EQ(FirstStatePastNext(c.tip, 4016, c.next), c.first);
    }
    // A 20-byte page is all header, so it has no state to report.
    EXPECT_EQ(FirstStatePastNext(Page(20, 0xFF), 0, 0), std::nullopt) << "no room for a state";
}

// The visitor sees every page once, in order, with its entry, and can end the read.
TEST(PageCheck, ThePageMapShowsEveryPageToItsVisitorAndStopsWhenAsked) {
    Image image = HealthyImage(kSize, 4, 128, {{40, 0}});
    // Page 4's type byte becomes 77, which no page kind has.
    image.page(4)[0] = 77;
    const auto path = image.write("visitor");
    auto opened = PageFile::Open(path);
    ASSERT_TRUE(std::holds_alternative<PageFile>(opened));
    const PageFile& file = std::get<PageFile>(opened);

    std::vector<std::uint32_t> seen;
    std::vector<PageFault> faults;
    // The visitor gets each page's number, bytes and map entry, and returning true lets the read
    // go on.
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
    // The visitor returns false on the second page, so the read ends there with no map, and no
    // third page is visited.
    EXPECT_FALSE(ReadPageMap(file, kSize, [&](std::uint32_t, Bytes, const PageEntry&) { return ++visited < 2; }));
    EXPECT_EQ(visited, 2u);
}

}  // namespace
