// The index readers against exact byte tables: an index root page's slots and segment
// descriptors; b-tree nodes with prefix compression, every node kind, record numbers of up to 40
// bits, child pages, jump tables and the end markers; every fault a damaged page can show, each a
// fault and never a read past the page; the leaf walk over a small tree and each fault of a
// page's place in it; and the keys the server builds from values.
#include "BtreePage.h"
#include "IndexCheck.h"
#include "IndexKey.h"
#include "IndexRootPage.h"
#include "IndexWalk.h"
#include "TestImage.h"

#include <gtest/gtest.h>

#include <functional>
#include <variant>

namespace {

using namespace ondisk;
using ondisktest::Page;
using ondisktest::PutU16;
using ondisktest::PutU32;
using Key = std::vector<std::uint8_t>;

// Every built page has this size, so the "past the page" limits below are measured against 1024.
constexpr std::uint32_t kPageSize = 1024;
// The relation every built page claims: offset 16 on the index root page, offset 28 on each b-tree
// page. The cases use 131, 132 and 140 as other relations.
constexpr std::uint16_t kRelation = 130;

// ---- index root page ----

// Slot 0: an active unique descending primary key on fields 0 and 3 (root page 2); slot 1: a
// dropped index; slot 2: one being built on field 2 (a transaction where the root would be).
Page RootPage() {
    // Bytes not written below stay zero, so unset header fields and unused slot bytes read as
    // zero.
    Page page(kPageSize, 0);
    page[0] = 6;
    // Offset 12 holds the page's own number. The map scan below depends on it, since a page
    // carrying another number is not taken.
    PutU32(page, 12, 1);
    PutU16(page, 16, kRelation);
    // Three slots of 12 bytes follow from offset 20, so the slot area ends at 56. The count at
    // offset 18 must match the rows copied below.
    PutU16(page, 18, 3);
    const std::uint8_t slots[] = {
        2, 0, 0, 0, 0,  0, 0, 0, 0xF0, 0x03, 2, 0x13,  // root 2, descriptors @1008, 2 keys, flags
        0, 0, 0, 0, 0,  0, 0, 0, 0,    0,    0, 0,     // dropped
        0, 0, 0, 0, 55, 0, 0, 0, 0xE8, 0x03, 1, 0x04,  // in progress, transaction 55, @1000
    };
    // Slot k spans 20 + 12k to 31 + 12k. In slot 0 the descriptor offset is at 28, the segment
    // count at 30 and the flags at 31, the bytes the damage cases patch.
    std::copy(std::begin(slots), std::end(slots), page.begin() + 20);
    const std::uint8_t descriptors[] = {
        2, 0, 8, 0, 0, 0, 0, 0,  // @1000: field 2, INT64 key
        0, 0, 0, 0, 0, 0, 0, 0,  // @1008: field 0, numeric key
        3, 0, 1, 0, 0, 0, 0, 0,  // @1016: field 3, string key
    };
    // Descriptors take 8 bytes each. Slot 0 names 1008 with two segments, so it reads 1008 and
    // 1016. Slot 2 names 1000 with one. The last descriptor ends at 1024, flush with the page.
    std::copy(std::begin(descriptors), std::end(descriptors), page.begin() + 1000);
    return page;
}

TEST(IndexRootPage, SlotsAndSegmentsAreReadAsStored) {
    // The reader returns either the slot list or an IndexProblem, so the alternative is checked
    // before the value is used.
    auto read = ReadIndexRootPage(RootPage(), kRelation);
    ASSERT_TRUE(std::holds_alternative<std::vector<IndexDescription>>(read))
        << IndexProblemText(std::get<IndexProblem>(read));
    const auto& indexes = std::get<std::vector<IndexDescription>>(read);
    ASSERT_EQ(indexes.size(), 3u);
    // Ids follow slot positions, and the dropped slot still takes a place, giving three entries.
    EXPECT_EQ(indexes[0].id, 0);
    EXPECT_EQ(indexes[0].rootPage, 2u);
    EXPECT_TRUE(indexes[0].unique);
    EXPECT_TRUE(indexes[0].descending);
    EXPECT_TRUE(indexes[0].active);
    ASSERT_EQ(indexes[0].segments.size(), 2u);
    EXPECT_EQ(indexes[0].segments[0].field, 0);
    EXPECT_EQ(indexes[0].segments[0].keyType, key_type::kNumeric);
    EXPECT_EQ(indexes[0].segments[1].field, 3);
    EXPECT_EQ(indexes[0].segments[1].keyType, key_type::kString);
    // A dropped slot is kept, inactive and with no segments, so the ids of later slots stay equal
    // to their positions.
    EXPECT_FALSE(indexes[1].active);
    EXPECT_TRUE(indexes[1].segments.empty());
    EXPECT_FALSE(indexes[2].active);
    // For the slot being built, the four bytes where a root page would be are zero and the
    // transaction sits in the next four. The reader therefore reports no root.
    EXPECT_EQ(indexes[2].rootPage, 0u) << "the slot holds a transaction, not a page";
    ASSERT_EQ(indexes[2].segments.size(), 1u);
    EXPECT_EQ(indexes[2].segments[0].field, 2);
    EXPECT_EQ(indexes[2].segments[0].keyType, key_type::kNumeric2);
}

TEST(IndexRootPage, EachDamageIsAFault) {
    // Each case patches one field of a fresh good page and names both the fault and the value the
    // reader must report with it.
    const struct {
        const char* name;
        std::function<void(Page&)> damage;
        IndexFault fault;
        std::uint64_t value;
    } cases[] = {
        {"another type", [](Page& p) { p[0] = 5; }, IndexFault::RootNotIndexRoot, 5},
        {"another relation", [](Page& p) { PutU16(p, 16, 131); }, IndexFault::RootOtherRelation, 131},
        {"more slots than the page holds", [](Page& p) { PutU16(p, 18, 84); }, IndexFault::RootCountPastPage, 84},
        {"no segment", [](Page& p) { p[30] = 0; }, IndexFault::RootSegmentCount, 0},
        {"17 segments", [](Page& p) { p[30] = 17; }, IndexFault::RootSegmentCount, 17},
        {"descriptors past the page", [](Page& p) { PutU16(p, 28, 1012); }, IndexFault::RootDescriptorPastPage, 1012},
        {"descriptors over the slots", [](Page& p) { PutU16(p, 28, 40); }, IndexFault::RootDescriptorPastPage, 40},
        {"flags no index has", [](Page& p) { p[31] = 0x53; }, IndexFault::RootFlags, 0x53},
    };
    // Worked limits: 84 slots need 20 + 84 × 12 = 1028 bytes, past 1024, while 83 would end at
    // 1016. Descriptors at 1012 for two segments end at 1028. Offset 40 lies inside the slot area,
    // which ends at 56.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new page per case keeps one case's damage out of the next.
        Page page = RootPage();
        c.damage(page);
        auto read = ReadIndexRootPage(page, kRelation);
        ASSERT_TRUE(std::holds_alternative<IndexProblem>(read));
        EXPECT_EQ(std::get<IndexProblem>(read).fault, c.fault) << IndexFaultName(std::get<IndexProblem>(read).fault);
        EXPECT_EQ(std::get<IndexProblem>(read).value, c.value);
        // ReadIndexRoot is the worded entry point: on a fault it must return exactly the text
        // IndexProblemText gives for the structured problem.
        const auto worded = ReadIndexRoot(page, kRelation);
        ASSERT_TRUE(std::holds_alternative<std::string>(worded));
        EXPECT_EQ(std::get<std::string>(worded), IndexProblemText(std::get<IndexProblem>(read)));
    }
    // The same bytes cut short of their slots: never read past the page.
    const Page whole = RootPage();
    // Size 19 cuts the header before the slot count, and 25 cuts the first slot. Size 43 leaves
    // the second slot one byte short of its end at 44. Each must give a fault.
    for (std::size_t size : {0u, 1u, 19u, 25u, 43u}) {
        // The reader is given only the first size bytes of the page, so anything after them is out
        // of its reach.
        auto read = ReadIndexRootPage(Bytes(whole).first(size), kRelation);
        EXPECT_TRUE(std::holds_alternative<IndexProblem>(read)) << size;
    }
}

TEST(IndexRootPage, FoundThroughRdbPagesRows) {
    // Each row holds a page number, a relation, a third field left at zero, and a page type. Only
    // a type-6 row is taken, so relation 130 resolves to 41, not to its type-4 page 40.
    const std::vector<PagesRow> rows = {{40, kRelation, 0, 4}, {41, kRelation, 0, 6}, {50, 131, 0, 6}};
    EXPECT_EQ(IndexRootPageOf(rows, kRelation), 41u);
    EXPECT_EQ(IndexRootPageOf(rows, 131), 50u);
    // A relation with no type-6 row gives an empty optional, not a default page.
    EXPECT_FALSE(IndexRootPageOf(rows, 132).has_value());
    // Where RDB$PAGES names none, the page the scan found naming the relation.
    PageMap map;
    // The scan's result maps each relation to the index root page found for it.
    map.indexRoots = {{132, 77}, {kRelation, 99}};
    // The rows win over the map: relation 130 appears in both, and the rows' 41 beats the map's
    // 99.
    EXPECT_EQ(IndexRootPageOf(rows, map, kRelation), 41u) << "RDB$PAGES first";
    EXPECT_EQ(IndexRootPageOf(rows, map, 132), 77u);
    // When neither source names relation 133, the result is empty.
    EXPECT_FALSE(IndexRootPageOf(rows, map, 133).has_value());
}

TEST(IndexRootPage, TheMapsScanFindsIndexRootPagesByTheirRelation) {
    // Pages 2 to 4 in use; 3 and 4 made index root pages, 4 carrying another page's number.
    ondisktest::Image image = ondisktest::HealthyImage(kPageSize, 3, kRelation, {{40, 0}});
    // Page 3 gets its own number at offset 12, so it is a consistent index root page for
    // kRelation.
    image.page(3) = RootPage();
    PutU32(image.page(3), 12, 3);
    // Page 4 claims relation 140 but carries 1000 as its number. The scan must skip it, which
    // leaves relation 130 at page 3 as the only map entry.
    image.page(4) = RootPage();
    PutU16(image.page(4), 16, 140);
    PutU32(image.page(4), 12, 1000);
    const auto path = image.write("index-root-scan.fdb");
    auto opened = PageFile::Open(path);
    // An empty optional here would mean the written file could not be mapped at all.
    const auto map = ReadPageMap(std::get<PageFile>(opened), kPageSize);
    ASSERT_TRUE(map.has_value());
    EXPECT_EQ(map->indexRoots, (std::map<std::uint16_t, std::uint32_t>{{kRelation, 3}}));
}

// ---- b-tree pages ----

Page BtreePageOf(std::uint32_t number, std::uint8_t level, std::uint32_t left, std::uint32_t right,
                 const std::vector<std::uint8_t>& jumps, std::uint8_t jumpCount,
                 const std::vector<std::uint8_t>& nodes) {
    // The header written here: type 7 at 0, own number at 12, right link at 16, left link at 20,
    // relation at 28, used length at 30, index id at 32, level at 33, jump table size at 36 and
    // jump count at 38. The table starts at 39 and the nodes follow it.
    Page page(kPageSize, 0);
    page[0] = 7;
    PutU32(page, 12, number);
    PutU32(page, 16, right);
    PutU32(page, 20, left);
    PutU16(page, 28, kRelation);
    // The used length counts the 39-byte header plus table and nodes. For kLeafNodes alone that is
    // 39 + 0 + 24 = 63; with kJumps it is 39 + 6 + 24 = 69.
    PutU16(page, 30, static_cast<std::uint16_t>(39 + jumps.size() + nodes.size()));
    page[32] = 1;
    page[33] = level;
    PutU16(page, 36, static_cast<std::uint16_t>(jumps.size()));
    page[38] = jumpCount;
    std::copy(jumps.begin(), jumps.end(), page.begin() + 39);
    std::copy(nodes.begin(), nodes.end(), page.begin() + 39 + static_cast<std::ptrdiff_t>(jumps.size()));
    return page;
}

// Leaf nodes: "ABC" record 5 (normal: prefix 0, length 3); "ABD" record 300 (one byte long,
// prefix 2); "ABD" again, record 70000 (no bytes of its own, prefix 3); "B" record 2^33 + 1 (one
// byte long, the record number in six bytes); the end of the level.
const std::vector<std::uint8_t> kLeafNodes = {
    0x05, 0x00, 0x00, 0x03, 'A',  'B',  'C',        // @39
    0xAC, 0x09, 0x02, 'D',                          // @46
    0x90, 0x8B, 0x11, 0x03,                         // @50
    0xA1, 0x80, 0x80, 0x80, 0x80, 0x01, 0x00, 'B',  // @54
    0x20,                                           // @62
};

TEST(BtreePage, NodesAreDecodedIntoWholeKeys) {
    // Level 0, no siblings and no jump table, so the first node sits at offset 39.
    const BtreePage read = ReadBtreePage(BtreePageOf(3, 0, 0, 0, {}, 0, kLeafNodes));
    ASSERT_TRUE(read.Sound()) << IndexProblemText(read.problem);
    EXPECT_EQ(read.header.relation, kRelation);
    EXPECT_EQ(read.header.index, 1);
    // 63 is the header plus the 24 node bytes, the length the builder wrote at offset 30.
    EXPECT_EQ(read.header.length, 63);
    // Five nodes come back: four entries plus the end-of-level marker, which is a node but not an
    // entry.
    ASSERT_EQ(read.nodes.size(), 5u);
    const struct {
        std::uint32_t offset;
        std::uint64_t record;
        Key key;
    } expected[] = {
        {39, 5, {'A', 'B', 'C'}}, {46, 300, {'A', 'B', 'D'}}, {50, 70000, {'A', 'B', 'D'}}, {54, 8589934593ULL, {'B'}}};
    // Offsets advance by each node's encoded size, 7, 4, 4 and 8 bytes from 39. Each key comes
    // back whole, with the prefix shared with the key before restored.
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(read.nodes[i].offset, expected[i].offset);
        EXPECT_EQ(read.nodes[i].recordNumber, expected[i].record);
        EXPECT_EQ(read.nodes[i].key, expected[i].key);
        EXPECT_FALSE(read.nodes[i].endOfLevel || read.nodes[i].endOfPage);
    }
    EXPECT_TRUE(read.nodes[4].endOfLevel);
    // EntryCount leaves out the end marker, giving 4 of the 5 nodes.
    EXPECT_EQ(read.EntryCount(), 4u);
}

TEST(BtreePage, UpperLevelNodesNameTheirChildPages) {
    // A degenerate first node (no prefix, no key) to page 3; "B" to page 300000 (three bytes);
    // the end of this page, carrying the next page's first key "C".
    const std::vector<std::uint8_t> nodes = {
        0x60, 0x00, 0x03,                                                 // zero prefix, zero length
        0xA1, 0x80, 0x80, 0x80, 0x80, 0x01, 0xE0, 0xA7, 0x12, 0x00, 'B',  // one byte long
        0x46, 0x00, 0x05, 0x00, 0x01, 'C',                                // end of page, record 6, page 5
    };
    // Level 1 with right sibling 9 makes this an upper page, whose nodes carry a child page as
    // well as a record number.
    const BtreePage read = ReadBtreePage(BtreePageOf(2, 1, 0, 9, {}, 0, nodes));
    ASSERT_TRUE(read.Sound()) << IndexProblemText(read.problem);
    ASSERT_EQ(read.nodes.size(), 3u);
    EXPECT_EQ(read.nodes[0].childPage, 3u);
    // The first node of an upper level may have an empty key; it leads to everything below the
    // next node's key.
    EXPECT_TRUE(read.nodes[0].key.empty());
    EXPECT_EQ(read.nodes[1].childPage, 300000u);
    EXPECT_EQ(read.nodes[1].recordNumber, 8589934593ULL);
    EXPECT_EQ(read.nodes[1].key, Key{'B'});
    // An end-of-page node still holds a key and a child page, and the reader keeps both rather
    // than dropping the marker.
    EXPECT_TRUE(read.nodes[2].endOfPage);
    EXPECT_EQ(read.nodes[2].key, Key{'C'});
    EXPECT_EQ(read.nodes[2].childPage, 5u);
}

// One jump node: prefix 0, 2 bytes "AB", naming the node at @52 ("ABD", record 300).
const std::vector<std::uint8_t> kJumps = {0x00, 0x02, 52, 0x00, 'A', 'B'};

TEST(BtreePage, AJumpTableNamingANodeIsSound) {
    // With kJumps every node moves 6 bytes on, so the "ABD" node formerly at 46 now starts at 52,
    // the offset the jump names.
    const BtreePage read = ReadBtreePage(BtreePageOf(3, 0, 0, 0, kJumps, 1, kLeafNodes));
    ASSERT_TRUE(read.Sound()) << IndexProblemText(read.problem);
    // The jump's target must be the start of a node; the nodes decode as before, only moved.
    EXPECT_EQ(read.nodes[1].offset, 52u);
    EXPECT_EQ(read.nodes[1].recordNumber, 300u);
}

// The same leaf as ODS 11 (Firebird 2.x) lays it out: with its jump flag (64 in the page's flags),
// the first node's offset @34 and the interval @36; without it, the nodes from @34.
Page Ods11BtreePage(bool withJumps) {
    // Unlike BtreePageOf, offsets 12 to 27 stay zero, and the jump fields mean something else
    // here: 34 holds the first node's offset and 36 the interval.
    Page page(kPageSize, 0);
    page[0] = 7;
    PutU16(page, 28, kRelation);
    page[32] = 1;
    std::size_t nodesAt = 34;
    if (withJumps) {
        // Bit 64 of the flags byte at offset 1 tells this layout's reader that a jump table is
        // present.
        page[1] = 64;
        // 39 + 6 = 45, the node start the test below expects.
        nodesAt = 39 + kJumps.size();
        PutU16(page, 34, static_cast<std::uint16_t>(nodesAt));
        PutU16(page, 36, 544);
        page[38] = 1;
        std::copy(kJumps.begin(), kJumps.end(), page.begin() + 39);
    }
    std::copy(kLeafNodes.begin(), kLeafNodes.end(), page.begin() + static_cast<std::ptrdiff_t>(nodesAt));
    // The length is written last because it depends on where the nodes began: 45 + 24 = 69 with
    // jumps, 34 + 24 = 58 without.
    PutU16(page, 30, static_cast<std::uint16_t>(nodesAt + kLeafNodes.size()));
    return page;
}

TEST(BtreePage, Ods11PagesAreReadByTheirJumpFlag) {
    for (const bool withJumps : {true, false}) {
        SCOPED_TRACE(withJumps ? "with a jump table" : "without one");
        const Page page = Ods11BtreePage(withJumps);
        // JumpTableByFlag selects this layout, where the flag decides between a table at 39 and
        // nodes at 34.
        const BtreePage read = ReadBtreePage(page, BtreeLayout::JumpTableByFlag);
        ASSERT_TRUE(read.Sound()) << IndexProblemText(read.problem);
        ASSERT_EQ(read.nodes.size(), 5u);
        // 45 and 34 are the two node starts computed in Ods11BtreePage.
        EXPECT_EQ(read.nodes.front().offset, withJumps ? 45u : 34u);
        EXPECT_EQ(read.nodes[1].key, (Key{'A', 'B', 'D'}));
        EXPECT_EQ(read.nodes[3].recordNumber, 8589934593ULL);
        EXPECT_TRUE(read.nodes[4].endOfLevel);
        EXPECT_EQ(read.header.jumpCount, withJumps ? 1 : 0);
        // Without the flag, both jump fields read as zero because the builder never wrote them.
        EXPECT_EQ(read.header.jumpInterval, withJumps ? 544 : 0);
        // Read as a later version's page, the first node's offset is taken for an interval.
        EXPECT_FALSE(ReadBtreePage(page).Sound());
    }
}

TEST(BtreePage, AnOds11FirstNodeInsideTheHeaderIsAFault) {
    Page page = Ods11BtreePage(true);
    // Offset 20 lies inside the 39-byte header, so the named first node would overlap it; the
    // reader reports this as a jump-table fault.
    PutU16(page, 34, 20);
    const BtreePage read = ReadBtreePage(page, BtreeLayout::JumpTableByFlag);
    EXPECT_EQ(read.problem.fault, IndexFault::JumpTable);
}

// These damages patch the page built with kJumps, so the nodes sit at 45, 52, 56 and 60, with the
// end marker at 68. Each expected value is either the offset the reader blames or the bad number
// it read. Setting the table size to 100 pushes the nodes far past the length 69, and 69 is
// reported. Length 68 drops the marker; length 70 leaves one byte after it, at 69.
TEST(BtreePage, EachDamageIsAFaultAtItsPlace) {
    const struct {
        const char* name;
        std::function<void(Page&)> damage;
        IndexFault fault;
        std::uint64_t value;
    } cases[] = {
        {"another type", [](Page& p) { p[0] = 5; }, IndexFault::NotBtree, 5},
        {"length past the page", [](Page& p) { PutU16(p, 30, 1025); }, IndexFault::BtreeLength, 1025},
        {"jump table past the length", [](Page& p) { PutU16(p, 36, 100); }, IndexFault::BtreeLength, 69},
        {"a jump naming no node", [](Page& p) { p[41] = 53; }, IndexFault::JumpTable, 39},
        {"a jump node past its table", [](Page& p) { p[40] = 0x30; }, IndexFault::JumpTable, 39},
        {"a key length past the data", [](Page& p) { p[48] = 0x7F; }, IndexFault::NodePastLength, 45},
        {"a node of no kind", [](Page& p) { p[52] = 0xC0; }, IndexFault::NodeKind, 52},
        {"a prefix past the key before", [](Page& p) { p[54] = 0x04; }, IndexFault::PrefixPastKey, 52},
        {"a first node with a prefix", [](Page& p) { p[47] = 0x01; }, IndexFault::PrefixPastKey, 45},
        {"a key too long",
         [](Page& p) {
             p[47] = 0x00;
             p[48] = 0x80 | 0x7F;
             p[49] = 0x03;
         },
         IndexFault::KeyTooLong, 511},
        {"keys out of order", [](Page& p) { p[67] = 'A' - 1; }, IndexFault::KeysOutOfOrder, 60},
        {"no end marker", [](Page& p) { PutU16(p, 30, 68); }, IndexFault::NoEndMarker, 68},
        {"bytes past the end marker", [](Page& p) { PutU16(p, 30, 70); }, IndexFault::EndMarkerNotLast, 69},
    };
    // Byte 40 is the jump's key length, so 0x30 runs the key past its 6-byte table. Byte 41 is the
    // low byte of its target, and 53 falls inside the node at 52. Bytes 47 and 48 are the prefix
    // and length of the node at 45. Byte 54 is the prefix of the node at 52, and 4 exceeds the
    // three-byte key before it. Byte 67 is the last key byte of the node at 60, and '@' sorts
    // before "ABD".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = BtreePageOf(3, 0, 0, 0, kJumps, 1, kLeafNodes);
        c.damage(page);
        // Each case reads with the default layout, the one BtreePageOf writes.
        const BtreePage read = ReadBtreePage(page);
        EXPECT_EQ(read.problem.fault, c.fault) << IndexFaultName(read.problem.fault);
        EXPECT_EQ(read.problem.value, c.value);
        // Every fault must also have wording.
        EXPECT_FALSE(IndexProblemText(read.problem).empty());
    }
}

TEST(BtreePage, APageCutShortIsNeverReadPast) {
    const Page page = BtreePageOf(3, 0, 0, 0, kJumps, 1, kLeafNodes);
    // 69 is the full used length with the jump table, so each size from 0 to 68 loses at least the
    // end marker.
    for (std::size_t size = 0; size < 69; ++size) {
        // The bytes in a buffer of their own size: a read past it would show under the sanitizers.
        const std::vector<std::uint8_t> cut(page.begin(), page.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(ReadBtreePage(cut).Sound()) << size;
    }
}

// ---- the leaf walk ----

// Page 1 the index root, page 2 the tree's root (level 1) naming leaves 3 and 4.
struct Tree {
    // Walk writes this image to disk. Pages are indexed by page number, so page 0 stays zeroed.
    ondisktest::Image image;
    // Only the id, root page and segments are set. The walk follows this description, not the root
    // page's slots.
    IndexDescription index;

    Tree() {
        image.pageSize = kPageSize;
        // Five pages, numbered 0 to 4, so number 9 lies past the end of the file.
        image.pages.assign(5, Page(kPageSize, 0));
        image.pages[1] = RootPage();
        // Page 2 is level 1: its empty first key leads to page 3, "B" leads to page 4, then the
        // level ends.
        image.pages[2] = BtreePageOf(2, 1, 0, 0, {}, 0,
                                     {0x60, 0x00, 0x03,                                     // to page 3
                                      0xA1, 0x80, 0x80, 0x80, 0x80, 0x01, 0x04, 0x00, 'B',  // "B" to page 4
                                      0x20});
        // Page 3 links right to 4 and page 4 links left to 3. Page 3 ends with an end-of-page node
        // that repeats page 4's first key.
        image.pages[3] =
            BtreePageOf(3, 0, 0, 4, {}, 0,
                        {0x05, 0x00, 0x00, 0x03, 'A', 'B', 'C', 0xAC, 0x09, 0x02, 'D', 0x90, 0x8B, 0x11, 0x03,
                         // end of page: the next page's first key, "B"
                         0x41, 0x80, 0x80, 0x80, 0x80, 0x01, 0x00, 0x01, 'B'});
        image.pages[4] = BtreePageOf(4, 0, 3, 0, {}, 0,
                                     {0xA1, 0x80, 0x80, 0x80, 0x80, 0x01, 0x00, 'B', 0xA6, 0x00, 0x00, 'C', 0x20});
        // Id 1 matches the index byte BtreePageOf writes at offset 32, which the walk compares.
        index.id = 1;
        index.rootPage = 2;
        index.segments = {{0, key_type::kString}};
    }

    // Each call writes the current image, so damage applied to the Tree beforehand is what the
    // walk reads.
    std::pair<IndexTreeCheck, std::vector<IndexEntry>> Walk(const char* name) const {
        const auto path = image.write(name);
        auto opened = PageFile::Open(path);
        std::vector<IndexEntry> entries;
        // The callback moves each entry into the vector in the order handed, so the tests can
        // check both order and how many arrived before a fault.
        const IndexTreeCheck check = CheckIndexTree(std::get<PageFile>(opened), kPageSize, kRelation, index,
                                                    [&](IndexEntry&& entry) { entries.push_back(std::move(entry)); });
        return {check, entries};
    }
};

TEST(IndexWalk, LeavesAreHandedOnInTheIndexOrder) {
    const auto [check, entries] = Tree().Walk("index-walk.fdb");
    ASSERT_TRUE(check.outcome.complete) << check.outcome.fault;
    EXPECT_TRUE(check.outcome.fault.empty());
    // Three pages are read: root 2 and leaves 3 and 4. Page 1 is not read because the description
    // already names the root.
    EXPECT_EQ(check.outcome.pagesRead, 3u);
    // Page 3 gives three entries and page 4 gives two. The end-of-page node on page 3 is not
    // handed on, so "B" appears once, from page 4.
    const std::vector<std::pair<std::uint64_t, Key>> expected = {
        {5, {'A', 'B', 'C'}}, {300, {'A', 'B', 'D'}}, {70000, {'A', 'B', 'D'}}, {8589934593ULL, {'B'}}, {6, {'C'}}};
    ASSERT_EQ(entries.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(entries[i].recordNumber, expected[i].first) << i;
        EXPECT_EQ(entries[i].key, expected[i].second) << i;
    }
    // The public form of the same walk.
    const Tree tree;
    const auto path = tree.image.write("index-walk-api.fdb");
    auto opened = PageFile::Open(path);
    std::size_t handed = 0;
    const IndexWalkOutcome outcome =
        WalkIndexLeaves(std::get<PageFile>(opened), kPageSize, kRelation, tree.index, [&](IndexEntry&&) { ++handed; });
    EXPECT_TRUE(outcome.complete);
    EXPECT_EQ(handed, expected.size());
}

TEST(IndexWalk, EachFaultOfAPagesPlaceStopsTheWalkThere) {
    const struct {
        const char* name;
        std::function<void(Tree&)> damage;
        IndexFault fault;
        std::uint32_t page;
        std::size_t handed;  // entries handed on before the fault: whole pages only
    } cases[] = {
        {"no root page", [](Tree& t) { t.index.rootPage = 0; }, IndexFault::NoRootPage, 0, 0},
        {"a root past the file's end", [](Tree& t) { t.index.rootPage = 9; }, IndexFault::PageOutsideFile, 9, 0},
        {"a root that is the index root page", [](Tree& t) { t.index.rootPage = 1; }, IndexFault::NotBtree, 1, 0},
        {"another relation's", [](Tree& t) { PutU16(t.image.pages[3], 28, 131); }, IndexFault::OtherRelation, 3, 0},
        {"another index's", [](Tree& t) { t.image.pages[4][32] = 2; }, IndexFault::OtherIndex, 4, 3},
        {"a leaf at level 1", [](Tree& t) { t.image.pages[4][33] = 1; }, IndexFault::WrongLevel, 4, 3},
        {"a left link to another page", [](Tree& t) { PutU32(t.image.pages[4], 20, 2); },
         IndexFault::LeftSiblingDiffers, 4, 3},
        {"a right link where the level ends", [](Tree& t) { PutU32(t.image.pages[4], 16, 3); },
         IndexFault::EndMarkerDisagrees, 4, 3},
        {"a right link to a page the level above does not name there", [](Tree& t) { PutU32(t.image.pages[3], 16, 1); },
         IndexFault::ChildDiffers, 1, 3},
        {"a level that loops back to the root", [](Tree& t) { t.image.pages[2][41] = 2; }, IndexFault::PageSeenTwice, 2,
         0},
        {"the level above naming more pages than the level holds",
         [](Tree& t) {
             // Clearing page 3's right link and ending its level at 39 + 15, where its end-of-page
             // node began, leaves page 2 naming a page 4 that the leaf level no longer reaches.
             PutU32(t.image.pages[3], 16, 0);
             t.image.pages[3][39 + 15] = 0x20;  // its end of page made the end of the level
             // The new length, 55, keeps the three entries and the one-byte marker.
             PutU16(t.image.pages[3], 30, 39 + 16);
         },
         IndexFault::ChildMissing, 4, 3},
        {"damage inside a leaf", [](Tree& t) { t.image.pages[4][45] = 0x09; }, IndexFault::PrefixPastKey, 4, 3},
    };
    // Each case starts from a new Tree. A handed count of 3 means all of page 3 went out before
    // page 4 failed; faults at the root or at page 3 hand on nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        // Byte 41 of page 2 is its first node's child page, so setting it to 2 makes the root name
        // itself. Byte 45 of page 4 gives its first node a prefix, with no key before it to share.
        c.damage(tree);
        const auto [check, entries] = tree.Walk("index-walk-damaged.fdb");
        EXPECT_FALSE(check.outcome.complete);
        // The structured problem and the outcome must agree on the page, and the outcome's text
        // must be exactly the problem's wording.
        EXPECT_EQ(check.problem.fault, c.fault) << IndexFaultName(check.problem.fault) << ": " << check.outcome.fault;
        EXPECT_EQ(check.outcome.faultPage, c.page);
        EXPECT_EQ(check.problem.page, c.page);
        EXPECT_EQ(check.outcome.fault, IndexProblemText(check.problem));
        EXPECT_EQ(entries.size(), c.handed);
    }
}

// ---- the check of a file's index pages ----

TEST(IndexCheck, FindingsNameTheIndexAndThePage) {
    // Whole texts are compared as a list, so an extra finding fails as surely as a wrong one.
    const struct {
        const char* name;
        std::function<void(Tree&)> damage;
        std::vector<std::string> texts;
    } cases[] = {
        {"sound", [](Tree&) {}, {}},
        {"the root page of another type",
         [](Tree& t) { t.image.pages[1][0] = 5; },
         {"página raiz de índices 1: a página raiz de índices não é uma página raiz de índices (tipo 5)"}},
        {"a leaf at the wrong level",
         [](Tree& t) { t.image.pages[4][33] = 1; },
         {"índice 1, página 4: o nível da página de índice é 1, esperado 0"}},
        {"a root page past the file's end",
         [](Tree& t) { PutU32(t.image.pages[1], 20, 40); },
         {"índice 1, página 40: a página 40 do índice fica além do fim do arquivo"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Tree tree;
        // Slot 0 of the root page names page 2: the tree's pages are that index's.
        for (std::uint32_t page = 2; page <= 4; ++page) tree.image.pages[page][32] = 0;
        // The past-the-end case writes 40 at offset 20, slot 0's root page, beyond the five pages
        // written.
        c.damage(tree);
        const auto path = tree.image.write("index-check.fdb");
        auto opened = PageFile::Open(path);
        // A single row naming page 1 as type 6 for kRelation points the check at the index root
        // page.
        const auto findings = CheckIndexPages(std::get<PageFile>(opened), kPageSize, {{1, kRelation, 0, 6}});
        std::vector<std::string> texts;
        for (const IndexFinding& finding : findings) {
            EXPECT_EQ(finding.relation, kRelation);
            texts.push_back(IndexFindingText(finding));
        }
        EXPECT_EQ(texts, c.texts);
    }
    // The path overload gives an empty optional when the file cannot be read, not an empty list of
    // findings.
    EXPECT_FALSE(CheckIndexPages(std::filesystem::path("/nonexistent/index-check.fdb")).has_value());
}

// ---- keys ----

FieldValue Value(std::uint8_t type, std::vector<std::uint8_t> bytes, std::int8_t scale = 0, std::int16_t subType = 0) {
    // Only null, descriptor and bytes are set. The length follows the byte count, so a short byte
    // vector also gives a short descriptor.
    FieldValue value;
    value.null = false;
    value.descriptor.dtype = type;
    value.descriptor.scale = scale;
    value.descriptor.subType = subType;
    value.descriptor.length = static_cast<std::uint16_t>(bytes.size());
    value.bytes = std::move(bytes);
    return value;
}

// The default FieldValue is the null value the cases expect, whereas Value sets null to false
// explicitly.
FieldValue Null() { return FieldValue{}; }

std::vector<std::uint8_t> Varying(const std::string& text) {
    // The result is a two-byte length, low byte first with the high byte zero, followed by the
    // text: "ab  " becomes 4, 0, 'a', 'b', ' ', ' '. Texts longer than 255 bytes do not fit this
    // form.
    std::string bytes = std::string(1, static_cast<char>(text.size())) + std::string(1, '\0') + text;
    return {bytes.begin(), bytes.end()};
}

// The added 53 and 4 are the numbers the cases pass as subType alongside these key types.
constexpr std::uint16_t kWin1252Key = 0x7FFF + 64 + 53;
constexpr std::uint16_t kUtf8Key = 0x7FFF + 64 + 4;

// Expected keys are exact byte strings; std::nullopt means the builder must decline to build a
// key.
TEST(IndexKey, KeysAreBuiltAsTheServerBuildsThem) {
    const struct {
        const char* name;
        std::vector<FieldValue> values;
        std::vector<std::uint16_t> keyTypes;  // one per segment, on fields 0, 1, ...
        bool descending;
        std::optional<Key> key;
    } cases[] = {
        {"integer 1", {Value(dtype::kLong, {1, 0, 0, 0})}, {key_type::kNumeric}, false, Key{0xBF, 0xF0}},
        {"integer 0", {Value(dtype::kLong, {0, 0, 0, 0})}, {key_type::kNumeric}, false, Key{0x80}},
        {"integer -1",
         {Value(dtype::kLong, {0xFF, 0xFF, 0xFF, 0xFF})},
         {key_type::kNumeric},
         false,
         Key{0x40, 0x0F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
        {"numeric(9,2) 1.50", {Value(dtype::kLong, {150, 0, 0, 0}, -2)}, {key_type::kNumeric}, false, Key{0xBF, 0xF8}},
        {"smallint 1 descending", {Value(dtype::kShort, {1, 0})}, {key_type::kNumeric}, true, Key{0x40, 0x0F}},
        {"bigint 1",
         {Value(dtype::kInt64, {1, 0, 0, 0, 0, 0, 0, 0})},
         {key_type::kNumeric2},
         false,
         Key{0xBF, 0x1A, 0x36, 0xE2, 0xEB, 0x1C, 0x43, 0x2D, 0x80}},
        {"null", {Null()}, {key_type::kNumeric}, false, Key{}},
        {"null descending", {Null()}, {key_type::kNumeric}, true, Key{0xFF}},
        {"text of NONE, trailing blanks cut",
         {Value(dtype::kVarying, Varying("ab  "))},
         {key_type::kString},
         false,
         Key{'a', 'b'}},
        {"empty text of NONE", {Value(dtype::kVarying, Varying(""))}, {key_type::kString}, false, Key{' '}},
        {"text of NONE descending",
         {Value(dtype::kVarying, Varying("ab"))},
         {key_type::kString},
         true,
         Key{0x9E, 0x9D}},
        {"char of OCTETS, trailing zeros cut",
         {Value(dtype::kText, {'a', 0, 0, 0}, 0, 1)},
         {key_type::kByteArray},
         false,
         Key{'a'}},
        {"OCTETS starting with 1, descending",
         {Value(dtype::kVarying,
                Varying("\x01"
                        "a"),
                0, 1)},
         {key_type::kByteArray},
         true,
         Key{0xFE, 0xFE, 0x9E}},
        {"WIN1252, trailing blanks cut",
         {Value(dtype::kVarying, Varying("J\xF3 "), 0, 53)},
         {kWin1252Key},
         false,
         Key{'J', 0xF3}},
        {"empty WIN1252", {Value(dtype::kVarying, Varying(""), 0, 53)}, {kWin1252Key}, false, Key{0}},
        {"UTF8: a collation's own key", {Value(dtype::kVarying, Varying("a"), 0, 4)}, {kUtf8Key}, false, std::nullopt},
        {"date 1858-11-17", {Value(dtype::kSqlDate, {0, 0, 0, 0})}, {key_type::kSqlDate}, false, Key{0x80}},
        {"date 2000-01-01",
         {Value(dtype::kSqlDate, {0x58, 0xC9, 0, 0})},
         {key_type::kSqlDate},
         false,
         Key{0x80, 0x00, 0xC9, 0x58}},
        {"timestamp",
         {Value(dtype::kTimestamp, {1, 0, 0, 0, 1, 0, 0, 0})},
         {key_type::kTimestamp},
         false,
         Key{0x80, 0, 0, 0, 0x33, 0x7F, 0x98, 0x01}},
        {"boolean true", {Value(dtype::kBoolean, {1})}, {key_type::kBoolean}, false, Key{0x81}},
        {"compound: text and smallint",
         {Value(dtype::kVarying, Varying("AB")), Value(dtype::kShort, {1, 0})},
         {key_type::kString, key_type::kNumeric},
         false,
         Key{2, 'A', 'B', 0, 0, 1, 0xBF, 0xF0}},
        {"compound: null first",
         {Null(), Value(dtype::kShort, {1, 0})},
         {key_type::kString, key_type::kNumeric},
         false,
         Key{1, 0xBF, 0xF0}},
        {"compound descending",
         {Value(dtype::kVarying, Varying("AB")), Value(dtype::kShort, {1, 0})},
         {key_type::kString, key_type::kNumeric},
         true,
         Key{0xFD, 0xBE, 0xBD, 0xFF, 0xFF, 0xFE, 0x40, 0x0F}},
        {"a date in a numeric key: no such index",
         {Value(dtype::kSqlDate, {0, 0, 0, 0})},
         {key_type::kSqlTime},
         false,
         std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        IndexDescription index;
        index.descending = c.descending;
        // Segment i is on field i, so values are matched to segments by position.
        for (std::uint16_t field = 0; field < c.keyTypes.size(); ++field)
            index.segments.push_back({field, c.keyTypes[field]});
        // Comparing optionals checks both whether a key was built and its bytes.
        EXPECT_EQ(IndexKeyOf(index, c.values), c.key);
    }
}

TEST(IndexKey, NothingWhereTheValueCannotBeTrusted) {
    IndexDescription index;
    index.segments = {{0, key_type::kNumeric}};
    // An ownDescriptor of another type tells the builder the stored bytes follow a layout other
    // than the field's.
    FieldValue widened = Value(dtype::kLong, {1, 0, 0, 0});
    widened.ownDescriptor = FieldDescriptor{dtype::kVarying, 0, 10, 0, 0, 0};
    EXPECT_FALSE(IndexKeyOf(index, {widened}).has_value()) << "stored in another layout";
    // Two bytes for a four-byte type.
    FieldValue cut = Value(dtype::kLong, {1, 0});
    EXPECT_FALSE(IndexKeyOf(index, {cut}).has_value()) << "fewer bytes than the type";
    // An empty value list leaves field 0 of segment 0 with no value.
    EXPECT_FALSE(IndexKeyOf(index, {}).has_value()) << "no such field";
    // With the expression flag the key does not come from field values, so the builder declines
    // even for a well-formed value.
    index.flags = index_flag::kExpression;
    EXPECT_FALSE(IndexKeyOf(index, {Value(dtype::kLong, {1, 0, 0, 0})}).has_value()) << "an expression's key";
}

}  // namespace
