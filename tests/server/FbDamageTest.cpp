// The damage tool on database files built byte by byte here, with the ODS 12 page layouts.
#include "FbDamage.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>

namespace {

using fbdamage::DamageError;
using fbdamage::Kind;
using fbdamage::PageType;
using Page = std::vector<std::uint8_t>;

// Writes the low 16 bits little-endian, low byte first: 0x800C at offset 18 gives byte 18 = 0x0C
// and byte 19 = 0x80. `at` throws std::out_of_range past the page end instead of writing outside
// it.
void put16(Page& page, std::size_t at, unsigned value) {
    page.at(at) = static_cast<std::uint8_t>(value & 0xFF);
    page.at(at + 1) = static_cast<std::uint8_t>((value >> 8) & 0xFF);
}

// Reads the same little-endian layout back: bytes 0x24, 0x01 give 0x0124 = 292.
unsigned get16(const Page& page, std::size_t at) { return page.at(at) | (page.at(at + 1) << 8); }

// Two 16-bit halves, low half first, so the whole word is little-endian: 0x00010002 becomes 02 00
// 01 00.
void put32(Page& page, std::size_t at, std::uint32_t value) {
    put16(page, at, value & 0xFFFF);
    put16(page, at + 2, value >> 16);
}

// One slot of a data page's line index: the record's start within the page and its byte length.
// data() stores each slot as these two 16-bit values.
struct Record {
    unsigned offset;
    unsigned length;
};

// A small file: header, page inventory, then the pages a test adds.
class FileBuilder {
public:
    // Page 0 gets type 1, the page size at offset 16 and the version word at 18. The default
    // 0x800C is the Firebird mark bit plus 12. Page 1 gets type 2, so the first page a test adds
    // is number 2.
    explicit FileBuilder(unsigned pageSize = 4096, unsigned ods = 0x800C) : pageSize_(pageSize) {
        Page header(pageSize_, 0);
        header[0] = 1;
        put16(header, 16, pageSize_);
        put16(header, 18, ods);
        pages_.push_back(header);
        Page inventory(pageSize_, 0);
        inventory[0] = 2;
        pages_.push_back(inventory);
    }

    // A data page whose records are filled with a recognisable byte.
    std::uint32_t data(unsigned relation, const std::vector<Record>& records, std::uint8_t flags = 0) {
        // Layout as the damage tool reads it: type 5 at 0, flags at 1, relation at 20, record
        // count at 22, then 4-byte slots from 24. With kThreeRecords the slots fill 24..35, so the
        // line index ends at 36.
        Page page(pageSize_, 0);
        page[0] = 5;
        page[1] = flags;
        put16(page, 20, relation);
        put16(page, 22, static_cast<unsigned>(records.size()));
        for (std::size_t i = 0; i < records.size(); ++i) {
            put16(page, 24 + 4 * i, records[i].offset);
            put16(page, 26 + 4 * i, records[i].length);
            // The 0x5A fill lets tests tell kept record bytes from garbage. `at` throws if a slot
            // runs past the page.
            for (unsigned b = 0; b < records[i].length; ++b) page.at(records[i].offset + b) = 0x5A;
        }
        return add(page);
    }

    std::uint32_t btree(unsigned relation, unsigned level) {
        // The page is filled with 0x33 so its node area is non-zero. The header puts relation at
        // 28, bytes in use at 30 (page size minus 100), index id at 32 and level at 33, so the
        // header ends at 34, the span the BTree test compares.
        Page page(pageSize_, 0x33);
        page[0] = 7;
        page[1] = 0;
        put16(page, 28, relation);
        put16(page, 30, pageSize_ - 100);
        page[32] = 0;
        page[33] = static_cast<std::uint8_t>(level);
        return add(page);
    }

    // A pointer page of the relation, listing the given data pages.
    std::uint32_t pointer(unsigned relation, std::uint32_t sequence, const std::vector<std::uint32_t>& dataPages) {
        // Type 4, sequence at 16, slot count at 24, relation at 26, then one 32-bit data page
        // number per slot from offset 32, where PointerGarbage starts.
        Page page(pageSize_, 0);
        page[0] = 4;
        put32(page, 16, sequence);
        put16(page, 24, static_cast<unsigned>(dataPages.size()));
        put16(page, 26, relation);
        for (std::size_t i = 0; i < dataPages.size(); ++i) put32(page, 32 + 4 * i, dataPages[i]);
        return add(page);
    }

    // A transaction inventory page: every state bit zero, so that no garbage byte (always odd)
    // can pass for what was there.
    std::uint32_t tip() {
        // State bits start at offset 20, the first byte the TransactionInventory case may change.
        Page page(pageSize_, 0);
        page[0] = 3;
        put32(page, 16, 0);
        return add(page);
    }

    // The returned index is the page number, because write() lays the pages out in this order from
    // offset 0.
    std::uint32_t add(const Page& page) {
        pages_.push_back(page);
        return static_cast<std::uint32_t>(pages_.size() - 1);
    }

    std::filesystem::path write(const std::string& name) const {
        // The process id keeps parallel test processes apart. Truncation makes each write a fresh
        // copy of the current pages, so one builder can produce several undamaged files under
        // different names.
        const auto path = std::filesystem::temp_directory_path() / (name + "_" + std::to_string(::getpid()) + ".fdb");
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (const Page& p : pages_)
            out.write(reinterpret_cast<const char*>(p.data()), static_cast<std::streamsize>(p.size()));
        return path;
    }

private:
    // Used for every page the builder creates; the size stored in the header page may be patched
    // afterwards.
    unsigned pageSize_;
    // Index in this vector equals page number in the written file.
    std::vector<Page> pages_;
};

// Offsets count down from the page end the way records sit in a page. The records end at 4060,
// 3980 and 3890, all inside a 4096 page. The lowest starts at 3850, the bound the Count test uses.
const std::vector<Record> kThreeRecords{{4000, 60}, {3900, 80}, {3850, 40}};

class FbDamageTest : public ::testing::Test {
protected:
    // Every file registered through keep() is removed, even when an assertion stopped the test
    // early.
    void TearDown() override {
        for (const auto& p : files_) std::filesystem::remove(p);
    }
    std::filesystem::path keep(std::filesystem::path path) {
        files_.push_back(path);
        return path;
    }
    // Reads through DatabaseFile, so it throws once the header page is unreadable; rawPages below
    // exists for that case.
    std::vector<Page> allPages(const std::filesystem::path& path) {
        const fbdamage::DatabaseFile file(path);
        std::vector<Page> pages;
        for (std::uint32_t n = 0; n < file.pageCount(); ++n) pages.push_back(file.readPage(n));
        return pages;
    }
    // Options keep their defaults for the rest: seed 1 and no donor.
    std::vector<std::uint32_t> damage(const std::filesystem::path& path, Kind kind, unsigned pages = 1,
                                      std::optional<std::uint16_t> relation = std::nullopt) {
        fbdamage::DamageOptions options;
        options.kind = kind;
        options.pages = pages;
        options.relation = relation;
        return fbdamage::damage(path, options);
    }
    std::vector<std::filesystem::path> files_;
};

// Two fixed pages plus one data and one b-tree page give 4 pages of 8192 bytes.
TEST_F(FbDamageTest, PageSizeComesFromTheHeaderPageAndTypesFromEachPage) {
    FileBuilder builder(8192);
    const auto data = builder.data(130, {{8000, 100}});
    const auto leaf = builder.btree(131, 0);
    const auto path = keep(builder.write("layout"));
    const fbdamage::DatabaseFile file(path);
    EXPECT_EQ(file.pageSize(), 8192u);
    EXPECT_EQ(file.pageCount(), 4u);
    const auto pages = file.pages();
    EXPECT_EQ(pages[0].type, PageType::Header);
    EXPECT_EQ(pages[1].type, PageType::PageInventory);
    EXPECT_EQ(pages[data].type, PageType::Data);
    EXPECT_EQ(pages[data].relation, 130);
    EXPECT_EQ(pages[data].count, 1);
    EXPECT_EQ(pages[leaf].type, PageType::BTree);
    EXPECT_EQ(pages[leaf].relation, 131);
    EXPECT_EQ(pages[leaf].level, 0);
}

TEST_F(FbDamageTest, FilesThatAreNotOds12DatabasesAreRefused) {
    struct Case {
        const char* name;
        unsigned pageSize;
        unsigned ods;
        bool breakHeaderType;
    };
    // Each case breaks exactly one thing the file check looks at: the version word, the page size,
    // or the header page's type byte.
    const Case cases[] = {
        {"ods11", 4096, 0x800B, false},
        {"odd_page_size", 3000, 0x800C, false},
        {"no_header", 4096, 0x800C, true},
    };
    for (const Case& c : cases) {
        // FileBuilder cannot make 3000-byte pages, so that case is built at 4096 and its size
        // field patched below.
        FileBuilder builder(c.pageSize == 3000 ? 4096 : c.pageSize, c.ods);
        auto path = keep(builder.write(c.name));
        if (c.pageSize == 3000 || c.breakHeaderType) {
            std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
            if (c.breakHeaderType) {
                f.seekp(0);
                // Type 5 makes page 0 look like a data page rather than a header page.
                f.put(5);
            } else {
                f.seekp(16);
                f.put(static_cast<char>(3000 & 0xFF));
                f.put(static_cast<char>(3000 >> 8));
            }
        }
        EXPECT_THROW(fbdamage::DatabaseFile{path}, DamageError) << c.name;
        EXPECT_THROW(damage(path, Kind::Records), DamageError) << c.name;
    }
}

// Expects the first 36 bytes (header and three slots) unchanged, each record's first 24 bytes
// kept, and more than three quarters of the rest changed. For the 60-byte record that means over
// 27 of its 36 body bytes.
TEST_F(FbDamageTest, RecordGarbageCoversRecordBodiesAndKeepsHeadersAndSlots) {
    FileBuilder builder;
    const auto target = builder.data(128, kThreeRecords);
    const auto path = keep(builder.write("records"));
    const auto before = allPages(path);
    ASSERT_EQ(damage(path, Kind::Records), std::vector<std::uint32_t>{target});
    const auto after = allPages(path);
    const Page& page = after[target];
    EXPECT_TRUE(std::equal(page.begin(), page.begin() + 24 + 4 * 3, before[target].begin()))
        << "page header and slot array must stay";
    for (const Record& r : kThreeRecords) {
        for (unsigned b = 0; b < 24; ++b) EXPECT_EQ(page[r.offset + b], 0x5A) << "record header room kept";
        unsigned changed = 0;
        for (unsigned b = 24; b < r.length; ++b) changed += page[r.offset + b] != 0x5A;
        // Asks for more than three quarters, not all, because a garbage byte can by chance equal
        // 0x5A.
        EXPECT_GT(changed, (r.length - 24) * 3 / 4) << "record body at " << r.offset;
    }
    for (std::size_t n = 0; n < after.size(); ++n) {
        if (n != target) {
            EXPECT_EQ(after[n], before[n]) << "page " << n;
        }
    }
}

TEST_F(FbDamageTest, RaisedCountRunsTheSlotArrayIntoTheRecords) {
    FileBuilder builder;
    const auto target = builder.data(128, kThreeRecords);
    const auto path = keep(builder.write("count"));
    const auto before = allPages(path);
    damage(path, Kind::Count);
    const auto after = allPages(path);
    const unsigned count = get16(after[target], 22);
    // Reaching the record at 3850 needs 24 + 4 * count > 3850, so count must be at least 957.
    EXPECT_GT(24 + 4 * count, 3850u) << "slot array must reach the lowest record";
    Page expected = before[target];
    // The expected page is the old page with only the new count patched in.
    put16(expected, 22, count);
    EXPECT_EQ(after[target], expected) << "only the count changes";
}

TEST_F(FbDamageTest, ZeroedPageIsAllZero) {
    FileBuilder builder;
    builder.data(128, kThreeRecords);
    const auto path = keep(builder.write("zero"));
    const auto target = damage(path, Kind::ZeroPage).at(0);
    const auto after = allPages(path);
    EXPECT_EQ(after[target], Page(4096, 0));
    EXPECT_EQ(after[0][0], 1) << "header page untouched";
}

// Five pages are asked for but only the leaf comes back: the level-1 page is no candidate. The
// first 34 bytes, the b-tree header, must survive.
TEST_F(FbDamageTest, BTreeGarbageHitsLeafPagesOnlyAndKeepsTheirHeader) {
    FileBuilder builder;
    const auto root = builder.btree(128, 1);
    const auto leaf = builder.btree(128, 0);
    const auto path = keep(builder.write("btree"));
    const auto before = allPages(path);
    EXPECT_EQ(damage(path, Kind::BTree, 5), std::vector<std::uint32_t>{leaf});
    const auto after = allPages(path);
    EXPECT_EQ(after[root], before[root]);
    EXPECT_TRUE(std::equal(after[leaf].begin(), after[leaf].begin() + 34, before[leaf].begin()));
    EXPECT_NE(after[leaf], before[leaf]);
}

// The same builder writes three files. The default damages relation 3's leaf. Naming relation 5
// moves the damage to that leaf. Naming a user relation throws, since SystemBTree takes only
// system tables.
TEST_F(FbDamageTest, SystemBTreeZeroesOnlyTheLeavesOfTheNamedSystemTablesIndexes) {
    FileBuilder builder;
    const auto segmentsRoot = builder.btree(fbdamage::kIndexSegmentsRelation, 1);
    const auto segmentsLeaf = builder.btree(fbdamage::kIndexSegmentsRelation, 0);
    const auto fieldsLeaf = builder.btree(5, 0);
    const auto userLeaf = builder.btree(3 + fbdamage::kFirstUserRelation, 0);
    const auto path = keep(builder.write("system_btree"));
    const auto before = allPages(path);
    EXPECT_EQ(damage(path, Kind::SystemBTree, 5), std::vector<std::uint32_t>{segmentsLeaf});
    EXPECT_EQ(damage(keep(builder.write("system_btree_5")), Kind::SystemBTree, 5, std::uint16_t{5}),
              std::vector<std::uint32_t>{fieldsLeaf});
    EXPECT_THROW(damage(keep(builder.write("system_btree_user")), Kind::SystemBTree, 1,
                        std::uint16_t{3 + fbdamage::kFirstUserRelation}),
                 DamageError)
        << "a user table's index is not a system one";
    // Only the first file's pages are checked. The other two served to check which page was picked
    // or that the call refused.
    const auto after = allPages(path);
    EXPECT_EQ(after[segmentsLeaf], Page(4096, 0)) << "a page of no type: reads through it fail, none crash";
    for (const auto kept : {segmentsRoot, fieldsLeaf, userLeaf}) EXPECT_EQ(after[kept], before[kept]) << kept;
}

TEST_F(FbDamageTest, OnlyUserTablesAreHitUnlessARelationIsNamed) {
    FileBuilder builder;
    // Relation 5 is below kFirstUserRelation, so the default pick skips it.
    const auto system = builder.data(5, kThreeRecords);
    const auto first = builder.data(128, kThreeRecords);
    const auto second = builder.data(129, kThreeRecords);
    const auto path = keep(builder.write("relations"));
    const auto hit = damage(path, Kind::ZeroPage, 10);
    EXPECT_EQ(std::set<std::uint32_t>(hit.begin(), hit.end()), (std::set<std::uint32_t>{first, second}));
    // A copy of the builder writes a fresh file, and that file is then damaged twice. The second
    // call names relation 5 and so reaches the system page the default skipped.
    const auto path2 = keep(FileBuilder(builder).write("relations2"));
    EXPECT_EQ(damage(path2, Kind::ZeroPage, 10, std::uint16_t{129}), std::vector<std::uint32_t>{second});
    EXPECT_EQ(damage(path2, Kind::ZeroPage, 1, std::uint16_t{5}), std::vector<std::uint32_t>{system});
}

// Each count runs on a fresh copy so earlier damage cannot change the pick. Asking for 20 of 9
// candidate pages yields all 9 rather than an error.
TEST_F(FbDamageTest, ChosenPagesAreDistinctAndAsManyAsAskedWhenThereAreEnough) {
    FileBuilder builder;
    for (int i = 0; i < 9; ++i) builder.data(128, kThreeRecords);
    const auto path = keep(builder.write("spread"));
    for (unsigned wanted : {1u, 2u, 3u, 9u}) {
        const auto copy = keep(builder.write("spread_" + std::to_string(wanted)));
        const auto hit = damage(copy, Kind::Records, wanted);
        EXPECT_EQ(hit.size(), wanted);
        EXPECT_EQ(std::set<std::uint32_t>(hit.begin(), hit.end()).size(), wanted);
    }
    EXPECT_EQ(damage(path, Kind::Records, 20).size(), 9u);
}

// A user page with no records gives Records, Count and the rest nothing to work on. After every
// refusal the file must be byte for byte unchanged.
TEST_F(FbDamageTest, NoFittingPageIsAnError) {
    FileBuilder builder;
    builder.data(5, kThreeRecords);  // system table only
    builder.data(128, {});           // user table, no records
    const auto path = keep(builder.write("nofit"));
    const auto before = allPages(path);
    for (Kind kind : fbdamage::allKinds()) EXPECT_THROW(damage(path, kind), DamageError) << kindName(kind);
    EXPECT_THROW(damage(path, Kind::SystemBTree), DamageError) << "no b-tree page at all";
    EXPECT_EQ(allPages(path), before);
}

// The three copies start identical, so any difference comes from the seed alone.
TEST_F(FbDamageTest, SameSeedSameGarbage) {
    FileBuilder builder;
    builder.data(128, kThreeRecords);
    const auto a = keep(builder.write("seed_a"));
    const auto b = keep(builder.write("seed_b"));
    const auto c = keep(builder.write("seed_c"));
    fbdamage::DamageOptions options;
    options.seed = 42;
    fbdamage::damage(a, options);
    fbdamage::damage(b, options);
    options.seed = 43;
    fbdamage::damage(c, options);
    EXPECT_EQ(allPages(a), allPages(b));
    EXPECT_NE(allPages(a), allPages(c));
}

// What each structural kind changes: the bytes from `from` on of its page, nothing else.
struct StructuralCase {
    // Which kind to run, the offset on the damaged page from which bytes must change, and whether
    // the page is expected all zero.
    Kind kind;
    std::size_t from;
    bool zeroed;
};

class StructuralDamage : public FbDamageTest, public ::testing::WithParamInterface<StructuralCase> {};

TEST_P(StructuralDamage, HitsItsOwnPageOnlyAndKeepsThatPagesHeader) {
    // Page numbers: 2 user data, 3 RDB$RELATIONS data, 4 transaction inventory, 5 system pointer,
    // 6 user pointer. The pointer kinds must pick page 6 over page 5.
    FileBuilder builder;
    const auto data = builder.data(128, kThreeRecords);
    const auto systemData = builder.data(6, kThreeRecords);
    const auto tip = builder.tip();
    const auto systemPointer = builder.pointer(6, 0, {systemData});
    const auto userPointer = builder.pointer(128, 0, {data});
    const auto path = keep(builder.write("structural"));
    const auto before = allPages(path);
    const StructuralCase c = GetParam();
    const auto hit = damage(path, c.kind);
    const std::uint32_t expected = c.kind == Kind::TransactionInventory ? tip
                                   : c.kind == Kind::PageInventory      ? 1u
                                                                        : userPointer;
    ASSERT_EQ(hit, std::vector<std::uint32_t>{expected}) << "never a system table's pointer page " << systemPointer;
    const auto after = allPages(path);
    for (std::uint32_t n = 0; n < after.size(); ++n) {
        if (n == expected) continue;
        EXPECT_EQ(after[n], before[n]) << "page " << n;
    }
    const Page& page = after[expected];
    if (c.zeroed) {
        EXPECT_EQ(page, Page(4096, 0));
        return;
    }
    EXPECT_TRUE(std::equal(page.begin(), page.begin() + static_cast<std::ptrdiff_t>(c.from), before[expected].begin()));
    // Every byte from `from` must differ, not most. The transaction inventory page is all zero and
    // garbage bytes are odd, so no garbage byte can equal a zero byte there.
    for (std::size_t at = c.from; at < page.size(); ++at) ASSERT_NE(page[at], before[expected][at]) << "byte " << at;
}

INSTANTIATE_TEST_SUITE_P(Kinds, StructuralDamage,
                         ::testing::Values(StructuralCase{Kind::TransactionInventory, 20, false},
                                           StructuralCase{Kind::PageInventory, 16, false},
                                           StructuralCase{Kind::PointerGarbage, 32, false},
                                           StructuralCase{Kind::PointerZero, 0, true}),
                         [](const auto& info) {
                             // gtest parameter names accept only letters, digits and underscores,
                             // so the hyphen in that kind's name is replaced.
                             return std::string(fbdamage::kindName(info.param.kind)) == "zero-pointer"
                                        ? std::string("zero_pointer")
                                        : std::string(fbdamage::kindName(info.param.kind));
                         });

// Target pages: 2 data, 3 pointer. The donor has data pages 2 and 3, relation 129's pointer at 4,
// and relation 128's at 5. The tool must take page 5, matching relation and sequence, and not page
// 4. The copy must equal the donor page with only offset 12 set to 3.
TEST_F(FbDamageTest, AForeignPointerPageIsTheDonorsPageOfThatRelationAndSequenceCarryingItsNewNumber) {
    FileBuilder target;
    const auto data = target.data(128, kThreeRecords);
    const auto pointer = target.pointer(128, 0, {data});
    const auto path = keep(target.write("foreign_target"));
    FileBuilder donor;
    donor.data(128, kThreeRecords);
    donor.data(128, kThreeRecords);
    donor.pointer(129, 0, {2});
    const auto donorPointer = donor.pointer(128, 0, {2, 3});
    const auto donorPath = keep(donor.write("foreign_donor"));
    ASSERT_NE(donorPointer, pointer) << "the donor's page sits elsewhere";

    fbdamage::DamageOptions options;
    options.kind = Kind::ForeignPointer;
    EXPECT_EQ(fbdamage::damage(path, options, donorPath), std::vector<std::uint32_t>{pointer});
    Page expected = allPages(donorPath)[donorPointer];
    put32(expected, 12, pointer);
    EXPECT_EQ(allPages(path)[pointer], expected);

    // Without a donor path, ForeignPointer has no source page and throws.
    EXPECT_THROW(fbdamage::damage(keep(target.write("foreign_nodonor")), options), DamageError);
}

// 2 fixed pages plus 18 data pages make 20. A tenth is 2 pages, so pages 18 and 19 go and the file
// ends after page 17.
TEST_F(FbDamageTest, ACutFileLosesItsLastTenthOfPagesAndKeepsTheRest) {
    FileBuilder builder;
    for (int i = 0; i < 18; ++i) builder.data(128, kThreeRecords);
    const auto path = keep(builder.write("truncate"));
    const auto before = allPages(path);
    ASSERT_EQ(before.size(), 20u);
    EXPECT_EQ(damage(path, Kind::Truncate), (std::vector<std::uint32_t>{18, 19}));
    const auto after = allPages(path);
    EXPECT_EQ(after, std::vector<Page>(before.begin(), before.begin() + 18));
}

// Every kind, in allKinds() or not, must map to a name and back. An unknown name gives nullopt
// rather than an error.
TEST(FbDamageKinds, NamesRoundTrip) {
    for (Kind kind : fbdamage::allKinds()) EXPECT_EQ(fbdamage::kindFromName(fbdamage::kindName(kind)), kind);
    EXPECT_EQ(fbdamage::kindFromName("system-btree"), Kind::SystemBTree);
    const std::vector<Kind> repairable = fbdamage::allKinds();
    for (Kind kind :
         {Kind::TransactionInventory, Kind::PageInventory, Kind::PointerGarbage, Kind::PointerZero,
          Kind::ForeignPointer, Kind::Truncate, Kind::HeaderGarbage, Kind::LineIndex, Kind::BlobLineIndex,
          Kind::RelationsGarbage, Kind::HeaderPageGarbage, Kind::TransactionInventoryZero, Kind::HeaderPageZero,
          Kind::PagesPointerGarbage, Kind::FormatsGarbage, Kind::IndexRootGarbage, Kind::GeneratorGarbage}) {
        EXPECT_EQ(fbdamage::kindFromName(fbdamage::kindName(kind)), kind);
        EXPECT_EQ(std::count(repairable.begin(), repairable.end(), kind), 0)
            << "the server's own repair does not get through " << fbdamage::kindName(kind);
    }
    EXPECT_FALSE(fbdamage::kindFromName("everything").has_value());
}

// Splits the file into 4096-byte pages without consulting the header page, so it still works after
// the header is garbled. A trailing partial chunk is dropped.
std::vector<Page> rawPages(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const Page all{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<Page> pages;
    for (std::size_t at = 0; at + 4096 <= all.size(); at += 4096)
        pages.emplace_back(all.begin() + at, all.begin() + at + 4096);
    return pages;
}

// The kinds the server cannot read past: each changes bytes [from, to) of its own page (garbage,
// or zeroes), and nothing else of the file.
TEST_F(FbDamageTest, KindsTheServerCannotReadPastChangeTheirOwnBytesOnly) {
    FileBuilder builder;
    // Page numbers: 2 rows, 3 blob headers (flag 4), 4 RDB$RELATIONS, 5 relation 5, 6 RDB$FORMATS,
    // 7 pointer page of relation 0 (the one PagesPointerGarbage takes), 8 transaction inventory.
    const auto rows = builder.data(128, kThreeRecords);
    const auto blobHeaders = builder.data(129, kThreeRecords, 4);
    const auto relations = builder.data(fbdamage::kRelationsRelation, kThreeRecords);
    const auto fields = builder.data(5, kThreeRecords);
    const auto formats = builder.data(fbdamage::kFormatsRelation, kThreeRecords);
    const auto pagesPointer = builder.pointer(0, 0, {fields});
    Page inventory(4096, 0);
    inventory[0] = 3;
    // The 0xFF fill lets zeroing change every byte from 20 on: 4076 of 4096 bytes, above the
    // three-quarter bound.
    std::fill(inventory.begin() + 20, inventory.end(), 0xFF);  // every transaction committed
    const auto tip = builder.add(inventory);
    // End of the three-slot line index: 24 + 4 * 3 = 36.
    constexpr std::size_t lineIndexEnd = 24 + 4 * 3;
    const struct {
        Kind kind;
        std::optional<std::uint16_t> relation;
        std::uint32_t page;
        std::size_t from, to;
        bool zeroed;
    } cases[] = {
        {Kind::HeaderGarbage, std::uint16_t{128}, rows, 0, 24, false},
        {Kind::HeaderGarbage, std::uint16_t{129}, blobHeaders, 0, 24, false},
        {Kind::LineIndex, std::nullopt, rows, 24, lineIndexEnd, false},  // never the blob headers' page
        {Kind::BlobLineIndex, std::nullopt, blobHeaders, 24, lineIndexEnd, false},
        {Kind::RelationsGarbage, std::nullopt, relations, 24, 4096, false},
        {Kind::RelationsGarbage, std::uint16_t{5}, fields, 24, 4096, false},
        {Kind::HeaderPageGarbage, std::nullopt, 0, 0, 4096, false},
        {Kind::TransactionInventoryZero, std::nullopt, tip, 0, 4096, true},
        {Kind::FormatsGarbage, std::nullopt, formats, 24, 4096, false},
        {Kind::PagesPointerGarbage, std::nullopt, pagesPointer, 32, 4096, false},
    };
    for (const auto& c : cases) {
        // The trace names kind and relation, with 0 standing for none named.
        SCOPED_TRACE(std::string(fbdamage::kindName(c.kind)) + " relation " + std::to_string(c.relation.value_or(0)));
        // Each case gets a fresh copy, so earlier damage never decides a later pick.
        const auto path = keep(builder.write("reader_kinds"));
        const auto before = allPages(path);
        // Asking for five pages and getting exactly one checks that only that page fits. For
        // LineIndex this means the blob headers' page is never taken.
        ASSERT_EQ(damage(path, c.kind, 5, c.relation), std::vector<std::uint32_t>{c.page});
        const std::vector<Page> after = rawPages(path);  // a garbled header page leaves no page size to read
        ASSERT_EQ(after.size(), before.size());
        for (std::uint32_t n = 0; n < after.size(); ++n) {
            if (n != c.page) {
                EXPECT_EQ(after[n], before[n]) << "page " << n;
            }
        }
        const Page& page = after[c.page];
        const Page& was = before[c.page];
        EXPECT_TRUE(std::equal(page.begin(), page.begin() + static_cast<std::ptrdiff_t>(c.from), was.begin()));
        EXPECT_TRUE(std::equal(page.begin() + static_cast<std::ptrdiff_t>(c.to), page.end(),
                               was.begin() + static_cast<std::ptrdiff_t>(c.to)));
        std::size_t changed = 0;
        for (std::size_t at = c.from; at < c.to; ++at) {
            changed += page[at] != was[at];
            if (c.zeroed) {
                EXPECT_EQ(page[at], 0) << "byte " << at;
            }
        }
        // For HeaderGarbage's 24 bytes more than 18 must change.
        EXPECT_GT(changed, (c.to - c.from) * 3 / 4);
    }
}

// Relation 6's page has no records, and no page carries flag 4 or type 3, so each kind finds
// nothing and the file stays unchanged.
TEST_F(FbDamageTest, KindsTheServerCannotReadPastNeedTheirKindOfPage) {
    FileBuilder builder;
    builder.data(128, kThreeRecords);  // rows only: no blob headers, no RDB$RELATIONS page, no TIP
    builder.data(fbdamage::kRelationsRelation, {});
    const auto path = keep(builder.write("reader_kinds_nofit"));
    const auto before = allPages(path);
    for (Kind kind : {Kind::BlobLineIndex, Kind::RelationsGarbage, Kind::TransactionInventoryZero})
        EXPECT_THROW(damage(path, kind), DamageError) << kindName(kind);
    EXPECT_EQ(allPages(path), before);
}

// Reads the whole file as one byte vector, so the ODS test compares every byte, not page by page.
std::vector<std::uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(FbDamageTest, TheOdsVersionIsReadFromAndWrittenToItsHeaderFieldsOnly) {
    struct Case {
        // Stored 0x800C reads as major 12 with the Firebird mark. Stored 0x000A reads as 10
        // without it, and setting 10.0 must keep it unmarked.
        unsigned storedVersion;  // the word at offset 18
        unsigned major;          // set to
        unsigned minor;
        bool firebird;
    };
    const Case cases[] = {
        {0x800C, 11, 0, true}, {0x800C, 13, 1, true}, {0x000A, 10, 0, false},  // an InterBase file stays one
    };
    for (const Case& c : cases) {
        // The trace value is major * 100 + minor, e.g. 1301 for 13.1.
        SCOPED_TRACE(c.major * 100 + c.minor);
        FileBuilder builder(4096, c.storedVersion);
        builder.data(130, kThreeRecords);
        const auto path = keep(builder.write("ods"));
        EXPECT_EQ(fbdamage::readOdsVersion(path),
                  (fbdamage::OdsVersion{static_cast<std::uint16_t>(c.storedVersion & 0x7FFF), 0, c.firebird}));
        auto expected = fileBytes(path);

        fbdamage::setOdsVersion(path, static_cast<std::uint16_t>(c.major), static_cast<std::uint16_t>(c.minor));

        EXPECT_EQ(fbdamage::readOdsVersion(path),
                  (fbdamage::OdsVersion{static_cast<std::uint16_t>(c.major), static_cast<std::uint16_t>(c.minor),
                                        c.firebird}));
        // The new word keeps the stored high bit: 0x8000 | 13 = 0x800D for the second case. The
        // minor goes to offset 64.
        put16(expected, 18, (c.storedVersion & 0x8000) | c.major);
        put16(expected, 64, c.minor);
        EXPECT_EQ(fileBytes(path), expected) << "only the two version fields change";
    }
}

TEST_F(FbDamageTest, TheOdsHelperRefusesWhatIsNoHeaderPageOrNoVersion) {
    FileBuilder builder;
    const auto path = keep(builder.write("odsbad"));
    // A major that already carries the mark bit is refused.
    EXPECT_THROW(fbdamage::setOdsVersion(path, 0x8000 | 11, 0), DamageError);
    const auto empty = keep(std::filesystem::temp_directory_path() / ("odsempty_" + std::to_string(::getpid())));
    // Creates an empty file with no header page.
    std::ofstream{empty};
    EXPECT_THROW(fbdamage::readOdsVersion(empty), DamageError);
    EXPECT_THROW(fbdamage::setOdsVersion(empty, 11, 0), DamageError);
    // The refusals must not write anything into the empty file.
    EXPECT_TRUE(fileBytes(empty).empty());
    // A missing file also throws DamageError, not a stream or filesystem error.
    EXPECT_THROW(fbdamage::readOdsVersion(path.string() + ".missing"), DamageError);
}

}  // namespace
