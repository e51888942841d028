// Pointer pages rebuilt from their data pages: the page writer against an exact byte table, and
// each evidence rule on small crafted files, the ambiguous ones refused. A mend's pages, written
// into the file, leave nothing for the page reader to disagree about.
#include "FileReading.h"
#include "PageWrites.h"
#include "PointerPageWriter.h"
#include "PointerPages.h"
#include "RowPages.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <variant>

namespace {

using namespace ondisktest;
using reopen::MendResult;

// A 1 KB page keeps the crafted images small; kSlotBytes and the 192-slot limits below are tied to
// this size.
constexpr std::uint32_t kPageSize = 1024;
constexpr std::uint16_t kRelation = 130;
// Offset of the per-slot flag bytes: a 32-byte header, then 192 four-byte page numbers, so slot
// i's flag byte sits at 800 + i.
constexpr std::uint32_t kSlotBytes = 32 + 4 * 192;  // 192 slots on a 1 KB pointer page

// Slots 3 and 4 are trailing gaps, so the count written is 3. The gap in slot 1 carries flags
// 0xFF, but its flag byte must come out zero. That gap is also the lowest slot that is not full,
// so offset 28 holds 1.
TEST(PointerPageWriter, WritesTheServersLayoutByteForByte) {
    const reopen::PointerPageContent content{
        .number = 9,
        .generation = 0x01020304,
        .scn = 7,
        .sequence = 2,
        .next = 0,
        .relation = kRelation,
        .slots = {{5, reopen::slot_flag::kFull}, {0, 0xFF}, {7, reopen::slot_flag::kEmpty}, {0, 0}, {0, 0}},
    };
    const auto page = reopen::WritePointerPage(kPageSize, content);
    ASSERT_EQ(page.size(), kPageSize);
    const std::vector<std::pair<std::size_t, std::uint8_t>> expected{
        {0, 4},
        {1, 1},  // pointer page, the last of its chain
        {4, 0x04},
        {5, 0x03},
        {6, 0x02},
        {7, 0x01},  // generation kept
        {8, 7},
        {12, 9},
        {16, 2},
        {20, 0},  // scn, own number, sequence, next
        {24, 3},
        {25, 0},
        {26, 130},
        {27, 0},  // 3 slots (trailing gaps dropped), relation
        {28, 1},
        {29, 0},  // lowest slot not full
        {32, 5},
        {36, 0},
        {40, 7},
        {44, 0},  // slots
        {kSlotBytes, 0x01},
        {kSlotBytes + 1, 0},
        {kSlotBytes + 2, 0x10},
        {kSlotBytes + 3, 0}};  // a gap's byte is clear
    // Only the listed offsets are compared here; the nonzero count below covers every other byte.
    for (const auto& [at, byte] : expected) EXPECT_EQ(page[at], byte) << "offset " << at;
    std::size_t nonZero = 0;
    for (const std::uint8_t byte : page) nonZero += byte != 0;
    // Sixteen of the table's entries are nonzero, so any stray byte written elsewhere raises the
    // count.
    EXPECT_EQ(nonZero, 16u);  // nothing written but the table's bytes

    // The page reader gives a gap back as page 0, and the dropped trailing gaps do not appear at
    // all.
    const auto read = ondisk::ReadPointerPage(page);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->dataPages, (std::vector<std::uint32_t>{5, 0, 7}));
    EXPECT_EQ(read->relation, kRelation);
    EXPECT_EQ(read->sequence, 2u);

    // A chained page differs from the last one only in offset 1 and the next field.
    reopen::PointerPageContent chained = content;
    chained.next = 11;
    const auto middle = reopen::WritePointerPage(kPageSize, chained);
    EXPECT_EQ(middle[1], 0);  // not the last
    EXPECT_EQ(ondisk::ReadPointerPage(middle)->next, 11u);

    // 193 slots exceed the 192 that fit in 1 KB, and the writer returns an empty page rather than
    // cutting the list short.
    reopen::PointerPageContent tooMany = content;
    tooMany.slots.assign(193, {5, 0});
    EXPECT_TRUE(reopen::WritePointerPage(kPageSize, tooMany).empty());
}

// SlotFlagsOf turns a data page's flag byte and line count into a slot byte. Bits 0x02, 0x04, 0x08
// and 0x10 carry over to kFull, kLarge, kSwept and kSecondary, and bit 0x01 does not. Zero lines
// gives kEmpty alone, even on a page marked full.
TEST(PointerPageWriter, SlotFlagsMirrorTheDataPagesOwn) {
    struct Case {
        std::uint8_t pageFlags;
        std::uint16_t lines;
        std::uint8_t slot;
    };
    using namespace reopen::slot_flag;
    for (const Case c :
         {Case{0x00, 3, 0}, Case{0x02, 3, kFull}, Case{0x04, 1, kLarge}, Case{0x08, 2, kSwept},
          Case{0x10, 2, kSecondary}, Case{0x01, 2, 0}, Case{0x1E, 5, kFull | kLarge | kSwept | kSecondary},
          Case{0x00, 0, kEmpty}, Case{0x02, 0, kEmpty}})
        EXPECT_EQ(reopen::SlotFlagsOf(c.pageFlags, c.lines), c.slot)
            << "flags " << int{c.pageFlags} << " lines " << c.lines;
}

// Each data page gets one record whose packed row holds the id and the text r<id>, so every
// sequence has distinct bytes.
Bytes Row(std::int32_t id) { return Record({.stream = Pack(RowData(id, "r" + std::to_string(id)))}); }

// Header, inventory, RDB$PAGES' pointer page (2) and its data page (3, naming the table's pointer
// page 4), then the table's data pages 5..8, sequences 0..3; page 6 is full.
Image TableImage() {
    Image image = HealthyImage(kPageSize, 7, kRelation, {});
    // RDB$PAGES' own pointer page belongs to relation 0 and lists only its data page 3.
    image.page(2) = PointerPageImage(kPageSize, 2, 0, 0, {3});
    // The row's last argument, 4, is the pointer page type, the same byte found at offset 0 of a
    // written pointer page.
    image.page(3) = RecordsPage(kPageSize, 3, 0, 0, 0, {PagesRecord(4, kRelation, 0, 4)});
    image.page(4) = PointerPageImage(kPageSize, 4, 0, kRelation, {5, 6, 7, 8});
    // Page 6 (sequence 1) gets flag 0x02, which SlotFlagsOf maps to kFull; that is why the intact
    // chain's slot flags read {0, kFull, 0, 0}.
    for (std::uint32_t sequence = 0; sequence < 4; ++sequence)
        image.page(5 + sequence) = RecordsPage(kPageSize, 5 + sequence, sequence, kRelation, sequence == 1 ? 0x02 : 0,
                                               {Row(static_cast<std::int32_t>(sequence))});
    // Header offset 20 names RDB$PAGES' pointer page; the mend relies on it to find page 2 when
    // that page is damaged.
    PutU32(image.page(0), 20, 2);
    return image;
}

void Zero(Page& page) { std::fill(page.begin(), page.end(), 0); }
// Overwrites the page from `from` to its end with a position-dependent pattern that is the same on
// every run, so each damage is reproducible.
void Garble(Page& page, std::size_t from) {
    for (std::size_t i = from; i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(0xA7 + i * 29);
}
// Sets the page's bit in the page inventory's bitmap, which starts at byte 28, and a set bit means
// free. For example, page 6 sets bit 6 of byte 28.
void Free(Image& image, std::uint32_t page) {
    image.page(1)[28 + page / 8] |= static_cast<std::uint8_t>(1u << (page % 8));
}

// Describes one damage and the single mend it must produce.
struct MendCase {
    std::string name;
    std::function<void(Image&)> damage;
    std::uint16_t relation;               // of the one result
    std::uint32_t page;                   // written, for a mend
    std::vector<std::uint32_t> listed;    // by the written page
    std::vector<std::uint8_t> slotFlags;  // its per-slot bytes
};

TEST(MendPointerPages, RebuildsAChainFromItsDataPagesAndLeavesNothingToDisagreeAbout) {
    using namespace reopen::slot_flag;
    // Slot flags of the intact chain: only page 6, the page marked full, has a nonzero byte.
    const std::vector<std::uint8_t> flags{0, kFull, 0, 0};
    // Offset 24 is the slot count and offset 36 is slot 1. In these cases the page header stays
    // readable, yet the whole page must still be rebuilt.
    const std::vector<MendCase> cases{
        {"zeroed", [](Image& i) { Zero(i.page(4)); }, kRelation, 4, {5, 6, 7, 8}, flags},
        {"slots garbled, header kept", [](Image& i) { Garble(i.page(4), 32); }, kRelation, 4, {5, 6, 7, 8}, flags},
        {"count lowered", [](Image& i) { PutU16(i.page(4), 24, 2); }, kRelation, 4, {5, 6, 7, 8}, flags},
        {"slot names another page", [](Image& i) { PutU32(i.page(4), 36, 3); }, kRelation, 4, {5, 6, 7, 8}, flags},
        // The server released sequence 1's page (free in the inventory): a gap it leaves itself.
        {"zeroed, a released page's gap",
         [](Image& i) {
             Zero(i.page(4));
             Free(i, 6);
             // Page 6 now claims sequence 9 of another relation, so it is no evidence for this
             // table. The rebuilt page keeps slot 1 as a gap, and with no full page left every
             // flag byte is zero.
             i.page(6) = RecordsPage(kPageSize, 6, 9, kRelation + 1, 0, {Row(60)});
         },
         kRelation,
         4,
         {5, 0, 7, 8},
         {0, 0, 0, 0}},
        {"empty data page",
         [](Image& i) {
             Zero(i.page(4));
             // A data page with no records still holds sequence 3, so it stays listed, but its
             // slot flag is kEmpty.
             i.page(8) = RecordsPage(kPageSize, 8, 3, kRelation, 0, {});
         },
         kRelation,
         4,
         {5, 6, 7, 8},
         {0, kFull, 0, kEmpty}},
        // RDB$PAGES' own pointer page, found through the header.
        {"RDB$PAGES' pointer page zeroed", [](Image& i) { Zero(i.page(2)); }, 0, 2, {3}, {0}},
        {"RDB$PAGES' pointer page garbled after its page header",
         [](Image& i) { Garble(i.page(2), 16); },
         0,
         2,
         {3},
         {0}},
    };
    // Each case starts from a fresh image, so damages never stack.
    for (const MendCase& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = TableImage();
        c.damage(image);
        const auto path = image.write("mend-pointer.fdb");
        const auto results = reopen::MendPointerPages(reopentest::OpenReading(path));
        ASSERT_EQ(results.size(), 1u);
        const auto* mend = std::get_if<reopen::Mend>(&results[0]);
        // On a refusal, the failed assertion prints the refusal's reason.
        ASSERT_TRUE(mend) << std::get<reopen::MendRefused>(results[0]).why;
        EXPECT_EQ(mend->kind, reopen::MendKind::PointerPage);
        EXPECT_EQ(mend->relation, c.relation);
        EXPECT_FALSE(mend->what.empty());
        EXPECT_FALSE(mend->evidence.empty());
        ASSERT_EQ(mend->writes.size(), 1u);
        const reopen::PageWrite& write = mend->writes[0];
        EXPECT_EQ(write.page, c.page);
        ASSERT_EQ(write.image.size(), kPageSize);
        const auto pointer = ondisk::ReadPointerPage(write.image);
        ASSERT_TRUE(pointer);
        EXPECT_EQ(pointer->relation, c.relation);
        // Four data pages fit in one pointer page, so the rebuilt chain is a single page: sequence
        // 0, with no next page.
        EXPECT_EQ(pointer->sequence, 0u);
        EXPECT_EQ(pointer->next, 0u);
        EXPECT_EQ(pointer->dataPages, c.listed);
        // The slot flags are checked on the raw bytes at kSlotBytes + slot.
        for (std::size_t slot = 0; slot < c.slotFlags.size(); ++slot)
            EXPECT_EQ(write.image[kSlotBytes + slot], c.slotFlags[slot]) << "slot " << slot;

        // After the mend is written into the file, a second reading must find nothing left to mend
        // and no disagreement between the pointer pages and the data pages.
        reopentest::WritePages(path, mend->writes);
        const auto mended = reopentest::OpenReading(path);
        EXPECT_TRUE(reopen::MendPointerPages(mended).empty());
        EXPECT_TRUE(mended.PagesOf(c.relation).disagreements.empty());
    }
}

// In each case the damage leaves the evidence ambiguous or missing, and the refusal's reason must
// contain the case's fragment.
TEST(MendPointerPages, RefusesWhereThePagesDoNotTellAndKeepsOutOfDataPageDamage) {
    struct RefusalCase {
        std::string name;
        std::function<void(Image&)> damage;
        std::string why;  // part of the reason given
    };
    const std::vector<RefusalCase> cases{
        {"two pages claim one sequence",
         [](Image& i) {
             Zero(i.page(4));
             // Page 8 now also claims sequence 1, the same as page 6, so the order cannot be
             // decided.
             i.page(8) = RecordsPage(kPageSize, 8, 1, kRelation, 0, {Row(8)});
         },
         "dizem ambas ser a sequência 1"},
        // Pages 5..8 were one extent: 6 is in use and lost its header, so sequence 1 existed.
        {"a lost header inside an extent",
         [](Image& i) {
             Zero(i.page(4));
             // Page 6 loses even its header but stays in use between 5 and 7, so sequence 1 is
             // known to exist and still cannot be placed.
             Garble(i.page(6), 0);
         },
         "Falta a sequência 1"},
        {"the pointer page's place unknown",
         [](Image& i) {
             Zero(i.page(4));
             // RDB$PAGES' data page is emptied, so no row names where the table's pointer page
             // lies.
             i.page(3) = RecordsPage(kPageSize, 3, 0, 0, 0, {});
         },
         "não se sabe"},
        {"its place holds an intact page of another kind",
         [](Image& i) {
             Zero(i.page(4));
             i.page(4)[0] = 8;  // a blob page
             // Offset 12 holds the page's own number, so page 4 looks intact but has type 8
             // instead of the pointer page type.
             PutU32(i.page(4), 12, 4);
         },
         "outro tipo ou relação"},
        {"RDB$PAGES gives its place to another table too",
         [](Image& i) {
             Zero(i.page(4));
             // Two rows name page 4, one for relation 130 and one for relation 137.
             i.page(3) = RecordsPage(kPageSize, 3, 0, 0, 0,
                                     {PagesRecord(4, kRelation, 0, 4), PagesRecord(4, kRelation + 7, 0, 4)});
         },
         "outro tipo ou relação"},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Image image = TableImage();
        c.damage(image);
        const auto results = reopen::MendPointerPages(reopentest::OpenReading(image.write("refuse-pointer.fdb")));
        const reopen::MendRefused* refused = nullptr;
        // Every result must be a refusal. Other relations may be refused too, so the loop picks
        // out the refusal for kRelation.
        for (const MendResult& result : results) {
            ASSERT_TRUE(std::holds_alternative<reopen::MendRefused>(result));
            if (std::get<reopen::MendRefused>(result).relation == kRelation)
                refused = &std::get<reopen::MendRefused>(result);
        }
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->kind, reopen::MendKind::PointerPage);
        EXPECT_EQ(refused->relation, kRelation);
        EXPECT_NE(refused->why.find(c.why), std::string::npos) << refused->why;
    }

    // Nothing wrong, or only a data page's header lost under an intact pointer page: no mend.
    EXPECT_TRUE(reopen::MendPointerPages(reopentest::OpenReading(TableImage().write("healthy.fdb"))).empty());
    Image damagedData = TableImage();
    // Page 7 garbled under an intact pointer page is damage to data, not to the pointer page, so
    // no mend is offered.
    Garble(damagedData.page(7), 0);
    EXPECT_TRUE(reopen::MendPointerPages(reopentest::OpenReading(damagedData.write("data-damage.fdb"))).empty());
}

// A table longer than one pointer page: the chain of two rebuilt, the first naming the second.
TEST(MendPointerPages, RebuildsAChainOfTwoPointerPages) {
    // This matches the 192 slots a 1 KB pointer page holds, so 195 data pages need a second
    // pointer page holding the other three.
    constexpr std::uint32_t perPointer = 192;
    constexpr std::uint32_t dataPages = perPointer + 3;
    Image image = HealthyImage(kPageSize, dataPages + 4, kRelation, {});
    image.page(2) = PointerPageImage(kPageSize, 2, 0, 0, {3});
    // The two rows place sequence 0 at page 4 and sequence 1 at page 5.
    image.page(3) =
        RecordsPage(kPageSize, 3, 0, 0, 0, {PagesRecord(4, kRelation, 0, 4), PagesRecord(5, kRelation, 1, 4)});
    std::vector<std::uint32_t> first, second;
    // Data pages start at page 6: pages 6 to 197 belong to the first pointer page and 198 to 200
    // to the second.
    for (std::uint32_t s = 0; s < dataPages; ++s) {
        image.page(6 + s) = RecordsPage(kPageSize, 6 + s, s, kRelation, 0, {Row(static_cast<std::int32_t>(s))});
        (s < perPointer ? first : second).push_back(6 + s);
    }
    image.page(4) = PointerPageImage(kPageSize, 4, 0, kRelation, first, 5);
    image.page(5) = PointerPageImage(kPageSize, 5, 1, kRelation, second);
    PutU32(image.page(0), 20, 2);
    // Both pointer pages are zeroed only after the image is built, so the mend has only RDB$PAGES
    // and the data pages to work from.
    Zero(image.page(4));
    Zero(image.page(5));
    const auto path = image.write("chain.fdb");

    const auto results = reopen::MendPointerPages(reopentest::OpenReading(path));
    ASSERT_EQ(results.size(), 1u);
    const auto& mend = std::get<reopen::Mend>(results[0]);
    ASSERT_EQ(mend.writes.size(), 2u);
    const auto head = ondisk::ReadPointerPage(mend.writes[0].image);
    const auto tail = ondisk::ReadPointerPage(mend.writes[1].image);
    ASSERT_TRUE(head && tail);
    EXPECT_EQ(mend.writes[0].page, 4u);
    EXPECT_EQ(head->next, 5u);
    // The head's offset 1 byte is clear, which marks it as not the last page of the chain.
    EXPECT_EQ(mend.writes[0].image[1], 0);
    EXPECT_EQ(head->dataPages, first);
    EXPECT_EQ(tail->sequence, 1u);
    EXPECT_EQ(tail->next, 0u);
    EXPECT_EQ(tail->dataPages, second);
    reopentest::WritePages(path, mend.writes);
    // The second reading finds nothing left to mend.
    EXPECT_TRUE(reopen::MendPointerPages(reopentest::OpenReading(path)).empty());
}

}  // namespace
