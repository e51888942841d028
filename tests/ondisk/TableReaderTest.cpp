// The row reader on crafted pages: healthy records, every fault refused with its reason and
// nothing read out of bounds (the sanitizer build shows it), visibility through back versions and
// deltas, big records over orphan pages, the search of pages that look wrong, and a relation's
// data pages found through its pointer pages and by the scan.
#include "PageMap.h"
#include "PageSearch.h"
#include "RecordNumber.h"
#include "RowPages.h"
#include "TablePages.h"
#include "TableReader.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <variant>

namespace {

using namespace ondisk;
using namespace ondisktest;
using ondisktest::Bytes;

// Each test builds pages with the test record builders, lays them into an image with ImageOf and
// reads it back through ReadImage, which opens the file, reads its page map and page-list rows,
// finds the relation's data pages and runs ReadTable. ReadTable's rows, lost records and refused
// candidates are gathered into one TableRead, along with its summary. Tests then compare those
// against a table of cases, telling rows apart by IdOf and TextOf on their data. The page-search
// tests call SearchPage on a bare page instead, and the pointer-page tests call ReadPointerPage
// alone.
constexpr std::uint16_t kRelation = 128;
// Default page size; tests that vary it pass the same size to RecordsPage and to ImageOf, so the
// page images and the header agree.
constexpr std::uint32_t kPageSize = 4096;

// Everything one read of an image yields, filled by ReadImage's callbacks in the order ReadTable
// reports it, so tests can check both content and order.
struct TableRead {
    std::vector<Row> rows;
    std::vector<LostRecord> lost;
    // Candidates the page search found but could not confirm, reported through options.onRefused
    // and not as rows.
    std::vector<RefusedCandidate> refused;
    TableReadSummary summary;
    // The relation's data pages as found, kept so tests can check what was listed, scanned or
    // disputed beside the rows read from them.
    TablePages pages;
    std::vector<PagesRow> pagesRows;
};

// The images' header: oldest interesting transaction 10, next 42.
constexpr Visibility kImageTransactions{TransactionPolicy::Inventory, nullptr, 10, 42};

// Reads an image the way the tool does: the page map, whose absence is thrown because no test can
// go on without it; then the page-list rows from the page number at byte 20 of the header (0 when
// those bytes are missing); then the relation's data pages; then ReadTable over them. The lambdas
// capture read by reference and fill it in place before it is returned. indexes is held only by
// address in options, so it must outlive the ReadTable call.
TableRead ReadImage(const Image& image, const std::string& name, const Visibility& visibility = kImageTransactions,
                    const RelationFormats& formats = TestFormats(), const IndexEvidence& indexes = {}) {
    TableRead read;
    auto opened = PageFile::Open(image.write(name));
    // std::get throws if Open returned its other alternative, so an image that cannot be opened
    // ends the test with an exception.
    const auto& file = std::get<PageFile>(opened);
    const auto map = ReadPageMap(file, image.pageSize);
    if (!map) throw std::runtime_error("no page map");
    // The pointer test writes 2 at this header offset so the page-list rows are read from page 2;
    // other images leave the value HealthyImage gives.
    read.pagesRows = ReadPagesRows(file, *map, U32At(ondisk::Bytes(image.pages[0]), 20).value_or(0));
    read.pages = FindTablePages(file, *map, read.pagesRows, kRelation);
    TableReadOptions options;
    options.indexes = &indexes;
    // Refusals reach the test only through this callback; without it read.refused stays empty and
    // the fault tests could not tell refused finds apart.
    options.onRefused = [&](RefusedCandidate&& refused) { read.refused.push_back(std::move(refused)); };
    read.summary = ReadTable(
        file, image.pageSize, read.pages, formats, visibility, [&](Row&& row) { read.rows.push_back(std::move(row)); },
        [&](LostRecord&& lost) { read.lost.push_back(std::move(lost)); }, options);
    return read;
}

// An image of the header, the inventory and `pages` from page 2 on.
Image ImageOf(std::vector<Page> pages, std::uint32_t pageSize = kPageSize) {
    // Each crafted page overwrites slot 2 + i, so pages[0] becomes page 2; every RecordsPage call
    // here passes that same number, so a page's own number matches its slot.
    Image image = HealthyImage(pageSize, static_cast<std::uint32_t>(pages.size()), kRelation, {});
    for (std::size_t i = 0; i < pages.size(); ++i) image.pages[2 + i] = std::move(pages[i]);
    return image;
}

// A set, so a row read twice counts once; tests that must catch doubles also check rows.size().
std::set<std::int32_t> IdsOf(const std::vector<Row>& rows) {
    std::set<std::int32_t> ids;
    for (const Row& row : rows) ids.insert(IdOf(row.data));
    return ids;
}

// The test row layout keeps the text's length at byte 8 and its bytes from byte 10 on, so a row
// built as RowData(3, "aaaaaaa") gives back the seven a's.
std::string TextOf(const Row& row) {
    return std::string(row.data.begin() + 10, row.data.begin() + 10 + row.data.at(8));
}

// A primary record with the builder's default transaction, which the versions test expects to be
// 7; that is below the oldest interesting 10 of kImageTransactions, so every visibility case
// counts it committed.
Bytes Committed(std::int32_t id, const std::string& text = "row") {
    return Record({.stream = Pack(RowData(id, text))});
}

TEST(TableReader, HealthyRecordsAreReadWithTheirPlaceAndRecordNumber) {
    // Page size changes how many lines a page holds, and with it each record number, so the same
    // layout is checked at every size.
    for (const std::uint32_t pageSize : {1024u, 4096u, 8192u, 16384u}) {
        SCOPED_TRACE(pageSize);
        // Byte 0 holds the NULL bits; zeroing it clears the bits past the last field too, which
        // must be read like the default, while a mix of set and clear padding is refused in the
        // fault test.
        Bytes clearPadding = RowData(2, "row");
        clearPadding[0] = 0;
        const Image image = ImageOf(
            {RecordsPage(pageSize, 2, 0, kRelation, 0, {Committed(1), {}, Record({.stream = Pack(clearPadding)})}),
             RecordsPage(pageSize, 3, 1, kRelation, 0, {Committed(3, "três")})},
            pageSize);
        const TableRead read = ReadImage(image, "healthy");
        ASSERT_EQ(read.rows.size(), 3u);
        EXPECT_TRUE(read.lost.empty());
        // Every line entry is sound, so no page is searched.
        EXPECT_EQ(read.summary.pagesSearched, 0u);
        const std::map<std::int32_t, std::pair<std::uint32_t, std::uint16_t>> expected{
            {1, {2, 0}}, {2, {2, 2}}, {3, {3, 0}}};
        for (const Row& row : read.rows) {
            const auto [page, line] = expected.at(IdOf(row.data));
            EXPECT_EQ(row.origin.page, page);
            EXPECT_EQ(row.origin.line, line);
            EXPECT_EQ(row.origin.source, RowSource::LineIndex);
            EXPECT_EQ(row.origin.recordNumber, (page - 2) * LinesPerDataPage(pageSize) + line);
            EXPECT_FALSE(row.fromBackVersion);
        }
        // The last row is page 3's, so rows come back page by page in line order.
        EXPECT_EQ(TextOf(read.rows.back()), "três");
    }
}

// The same page read as each version lays records out: before ODS 12 flag 1024 means nothing and a
// header is 13 bytes whatever its flags; from ODS 13.1 a run of -1 carries a 2-byte count. Pages
// of ODS 10 and 11 carry no number of their own (AsVersion writes other bytes there). Firebird 5
// stores a record it cannot pack as is, under flag 2048.
TEST(TableReader, EachVersionsRecordsAreReadByItsOwnLayout) {
    // Twenty bytes of id 3 whose text is a run of seven equal bytes, for the 13.1 run layout.
    Bytes longRun = RowData(3, "aaaaaaa");
    // Control byte 10 takes the next ten bytes as they are: the first ten of longRun.
    Bytes stream{10};
    stream.insert(stream.end(), longRun.begin(), longRun.begin() + 10);
    // 0xFF is a run of -1, and from 13.1 it is followed by a 2-byte count, here 7, and the byte
    // 'a'; then 0x03 takes three zero bytes as they are, so 10 + 7 + 3 = 20.
    const Bytes run{0xFF, 0x07, 0x00, 'a', 0x03, 0, 0, 0};
    stream.insert(stream.end(), run.begin(), run.end());
    // The stream was built by hand to give exactly this length; a row of another length would make
    // every version refuse id 3.
    ASSERT_EQ(longRun.size(), 20u);
    struct Case {
        std::uint16_t major, minor;
        bool firebird;
        std::set<std::int32_t> ids;
    };
    // Id 1 is read by every version; id 2, under flag 1024, only below 12; id 3 only with the 13.1
    // run; id 4, stored unpacked under flag 2048, only in the 13.1 Firebird case.
    const Case cases[] = {
        {10, 0, false, {1, 2}}, {10, 1, false, {1, 2}}, {11, 2, true, {1, 2}},
        {12, 0, true, {1}},     {13, 0, true, {1}},     {13, 1, true, {1, 3, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        Image image =
            ImageOf({RecordsPage(kPageSize, 2, 0, kRelation, 0,
                                 {Committed(1), Record({.flags = 1024, .stream = Pack(RowData(2, "dois"))}),
                                  Record({.stream = stream}), Record({.flags = 2048, .stream = RowData(4, "cru")})})});
        AsVersion(image, c.major, c.minor, c.firebird);
        const TableRead read = ReadImage(image, "version" + std::to_string(c.major) + std::to_string(c.minor));
        EXPECT_EQ(IdsOf(read.rows), c.ids);
        // Only the 13.1 read gives id 3, and its text must be the seven a's the run expands to.
        for (const Row& row : read.rows)
            if (IdOf(row.data) == 3) {
                EXPECT_EQ(TextOf(row), "aaaaaaa");
            }
    }
}

// Each crafted fault: the record is lost with its reason, the page's other rows still read.
TEST(TableReader, EveryFaultIsRefusedWithItsReason) {
    struct Case {
        const char* name;
        std::function<std::vector<Page>()> pages;
        RecordLoss loss;
        std::set<std::int32_t> ids{1};  // rows still read by line
        // Found by the search of a page that looks wrong: with no index to confirm them, refused.
        std::set<std::int32_t> refused{};
    };
    const auto page = [](std::vector<Bytes> records, std::uint8_t flags = 0, std::uint32_t number = 2,
                         std::uint16_t relation = kRelation) {
        records.insert(records.begin(), Committed(1));
        return RecordsPage(kPageSize, number, number - 2, relation, flags, records);
    };
    // A 20-byte row split after byte 8 into a head part and a tail part, so a fragment chain can
    // carry it in two pieces.
    const Bytes row = RowData(5, "cinco");
    const Bytes head(row.begin(), row.begin() + 8);
    const Bytes tail(row.begin() + 8, row.end());
    const std::vector<Case> cases{
        {"a line entry past the page's end",
         [&] {
             // The page's own record for id 5 is healthy; only its line entry is spoiled.
             Page p = page({Committed(5)});
             PutU16(p, 24 + 4, kPageSize - 8);
             return std::vector<Page>{p};
         },
         RecordLoss::LineOutsidePage,
         {1},
         {5}},
        {"a header cut short", [&] { return std::vector<Page>{page({Bytes(10, 0)})}; }, RecordLoss::HeaderTruncated},
        {"a run past the record",
         [&] {
             // 0x80 is a run of -128: 128 copies of 0x41, far past the format's 20 bytes.
             return std::vector<Page>{page({Record({.stream = {0x80, 0x41}})})};
         },
         RecordLoss::BadCompression},
        {"a literal past the stream",
         [&] {
             // 0x7F asks for 127 bytes taken as they are, but only one byte follows.
             return std::vector<Page>{page({Record({.stream = {0x7F, 0x41}})})};
         },
         RecordLoss::BadCompression},
        {"a stream shorter than the format", [&] { return std::vector<Page>{page({Record({.stream = Pack(head)})})}; },
         RecordLoss::WrongLength},
        {"an unknown format", [&] { return std::vector<Page>{page({Record({.stream = Pack(row), .format = 9})})}; },
         RecordLoss::UnknownFormat},
        {"NULL bits past the last field, some set and some clear",
         [&] {
             // 0x04 sets one padding bit and leaves the rest clear, the mix this case is named
             // for.
             Bytes padded = row;
             padded[0] = 0x04;
             return std::vector<Page>{page({Record({.stream = Pack(padded)})})};
         },
         RecordLoss::BadNullPadding},
        {"a fragment chain that loops",
         [&] {
             // Flags 8 | 64 mark a head whose rest lies on the next page; the orphan fragment on
             // page 3 points back at page 3 itself, so following the chain would never end.
             return std::vector<Page>{page({Record({.flags = 8 | 64, .stream = Pack(head), .nextPage = 3})}),
                                      RecordsPage(kPageSize, 3, 1, kRelation, kDataPageOrphan,
                                                  {Record({.flags = 4 | 8, .stream = Pack(tail), .nextPage = 3})})};
         },
         RecordLoss::BrokenFragmentChain},
        {"a fragment link to a line that is not a fragment",
         [&] {
             // The linked line is a back version (flag 2) and not a fragment (flag 4), so the
             // chain is refused.
             return std::vector<Page>{page({Record({.flags = 8 | 64, .stream = Pack(head), .nextPage = 3})}),
                                      RecordsPage(kPageSize, 3, 1, kRelation, kDataPageOrphan,
                                                  {Record({.flags = 2, .stream = Pack(tail)})})};
         },
         RecordLoss::BrokenFragmentChain},
        {"a fragment line past the orphan page's count",
         [&] {
             // nextLine 4 names a line the orphan page does not have; it holds a single line.
             return std::vector<Page>{
                 page({Record({.flags = 8 | 64, .stream = Pack(head), .nextPage = 3, .nextLine = 4})}),
                 RecordsPage(kPageSize, 3, 1, kRelation, kDataPageOrphan,
                             {Record({.flags = 4, .stream = Pack(tail)})})};
         },
         RecordLoss::BrokenFragmentChain},
        {"a fragment of another relation",
         [&] {
             // The orphan page is otherwise sound but belongs to kRelation + 1, so the fragment is
             // refused.
             return std::vector<Page>{page({Record({.flags = 8 | 64, .stream = Pack(head), .nextPage = 3})}),
                                      RecordsPage(kPageSize, 3, 1, kRelation + 1, kDataPageOrphan,
                                                  {Record({.flags = 4, .stream = Pack(tail)})})};
         },
         RecordLoss::BrokenFragmentChain},
        {"a delta past the record",
         [&] {
             // Control byte 30 followed by thirty bytes asks the delta to write 30 new bytes into
             // a 20-byte record.
             Bytes differences{30};
             differences.resize(31, 0x41);
             return std::vector<Page>{
                 page({Record({.transaction = 20, .flags = 32, .stream = Pack(row), .backPage = 2, .backLine = 2}),
                       Record({.flags = 2, .stream = Pack(differences)})})};
         },
         RecordLoss::BrokenBackVersion},
        {"a back version chain that loops",
         [&] {
             return std::vector<Page>{
                 page({Record({.transaction = 20, .stream = Pack(row), .backPage = 2, .backLine = 2}),
                       Record({.transaction = 21, .flags = 2, .stream = Pack(row), .backPage = 2, .backLine = 3}),
                       Record({.transaction = 22, .flags = 2, .stream = Pack(row), .backPage = 2, .backLine = 2})})};
         },
         RecordLoss::BrokenBackVersion},
        {"a back version on another relation's page",
         [&] {
             // The back pointer names page 3 with its default line, and page 3 is kRelation + 1's.
             return std::vector<Page>{
                 page({Record({.transaction = 20, .stream = Pack(row), .backPage = 3})}),
                 RecordsPage(kPageSize, 3, 0, kRelation + 1, 0, {Record({.flags = 2, .stream = Pack(row)})})};
         },
         RecordLoss::BrokenBackVersion},
        {"a back version that is a primary version",
         [&] {
             // The back pointer stays on page 2 with the default back line and lands on a primary
             // record, not one flagged 2; the other primary, id 6, is still read.
             return std::vector<Page>{page({Record({.transaction = 20, .stream = Pack(row), .backPage = 2}),
                                            Record({.stream = Pack(RowData(6, "seis"))})})};
         },
         RecordLoss::BrokenBackVersion,
         {1, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh image per case, so one case's pages never reach another's.
        const TableRead read = ReadImage(ImageOf(c.pages()), "fault");
        // Exactly one loss per case: the faulty record alone is lost, never its neighbours.
        ASSERT_EQ(read.lost.size(), 1u);
        EXPECT_EQ(read.lost[0].loss, c.loss) << read.lost[0].detail;
        EXPECT_EQ(read.lost[0].origin.page, 2u);
        EXPECT_EQ(read.lost[0].origin.line, 1u);
        EXPECT_FALSE(read.lost[0].detail.empty());
        EXPECT_EQ(IdsOf(read.rows), c.ids);
        std::set<std::int32_t> refused;
        // Refused finds are compared by id, so the check holds whatever else a refusal records.
        for (const RefusedCandidate& candidate : read.refused) refused.insert(IdOf(candidate.row.data));
        EXPECT_EQ(refused, c.refused);
    }
}

// One page of every kind of version; which rows come back depends on the transactions' states.
TEST(TableReader, TheNewestCommittedVersionIsRead) {
    // A delta over a 20-byte row: skip 10 bytes, write 3 new ones ("old"), skip 7; 10 + 3 + 7 =
    // 20. Applied to id 5's "new" row, it turns the text into "old".
    Bytes differences{static_cast<std::uint8_t>(-10), 3, 'o', 'l', 'd', static_cast<std::uint8_t>(-7)};
    const Page versions = RecordsPage(
        kPageSize, 2, 0, kRelation, 0,
        {
            Committed(1, "one"),                                                                           // 0
            Record({.flags = 1, .stream = {}}),                                                            // 1 deleted
            Record({.transaction = 20, .stream = Pack(RowData(3, "new"))}),                                // 2 insert
            Record({.transaction = 20, .stream = Pack(RowData(4, "new")), .backPage = 2, .backLine = 6}),  // 3
            Record({.transaction = 20,
                    .flags = 32,
                    .stream = Pack(RowData(5, "new")),
                    .backPage = 2,
                    .backLine = 7}),                                                              // 4 delta
            Record({.transaction = 20, .flags = 1, .stream = {}, .backPage = 2, .backLine = 8}),  // 5 delete
            Record({.flags = 2, .stream = Pack(RowData(4, "old"))}),                              // 6
            Record({.flags = 2, .stream = Pack(differences)}),                                    // 7
            Record({.flags = 2, .stream = Pack(RowData(6, "old"))}),                              // 8
        });
    TransactionInventory committed;
    committed.AddPage(9, TransactionPage(kPageSize, 9, 0, {}));
    // Chain must succeed after the pages are added and before the inventory is used.
    ASSERT_TRUE(committed.Chain());
    TransactionInventory open;
    open.AddPage(9, TransactionPage(kPageSize, 9, 0, {{20, 0}}));
    ASSERT_TRUE(open.Chain());
    struct Case {
        const char* name;
        Visibility visibility;
        std::map<std::int32_t, std::string> rows;
    };
    // When 20 does not count as committed, each row falls back to its back version, so id 3
    // vanishes and id 6 keeps its old row. When it counts, the new versions win and the deletion
    // removes id 6.
    const std::vector<Case> cases{
        {"no inventory: past the oldest interesting nothing is committed",
         {TransactionPolicy::Inventory, nullptr, 10, 42},
         {{1, "one"}, {4, "old"}, {5, "old"}, {6, "old"}}},
        {"transaction 20 active",
         {TransactionPolicy::Inventory, &open, 10, 42},
         {{1, "one"}, {4, "old"}, {5, "old"}, {6, "old"}}},
        {"transaction 20 committed",
         {TransactionPolicy::Inventory, &committed, 10, 42},
         {{1, "one"}, {3, "new"}, {4, "new"}, {5, "new"}}},
        {"states unknown: every version committed",
         {TransactionPolicy::AllCommitted, nullptr, 10, 42},
         {{1, "one"}, {3, "new"}, {4, "new"}, {5, "new"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TableRead read = ReadImage(ImageOf({versions}), "versions", c.visibility);
        EXPECT_TRUE(read.lost.empty()) << read.lost.front().detail;
        // The summary records the policy the read used, so a report can tell how far the result
        // rests on transaction states.
        EXPECT_EQ(read.summary.policy, c.visibility.policy);
        std::map<std::int32_t, std::string> rows;
        for (const Row& row : read.rows) {
            rows[IdOf(row.data)] = TextOf(row);
            // A row is flagged as coming from a back version exactly when its text came from a
            // back version or a delta.
            EXPECT_EQ(row.fromBackVersion, TextOf(row) == "old");
            // New versions carry transaction 20; id 1 and the back versions carry the default 7.
            EXPECT_EQ(row.transaction, TextOf(row) == "new" ? 20u : 7u);
        }
        EXPECT_EQ(rows, c.rows);
    }
}

// A record of 2,008 bytes, wider than the small pages its tests lay out, whose text does not
// compress: its layout, its bytes, and any stretch of them packed as a fragment holds it.
struct WideRecord {
    // The single format, number 1, given to ReadImage in place of TestFormats.
    RelationFormats formats;
    Bytes data;

    WideRecord() {
        RecordFormat wide;
        wide.number = 1;
        // A 4-byte long field and a 2,000-byte text field; Length() below covers both, 2,008
        // bytes.
        wide.fields.push_back({dtype::kLong, 0, 4, 0, 0, 4});
        wide.fields.push_back({dtype::kText, 0, 2000, 0, 0, 8});
        // The buffer is sized from the format, so data always matches what the reader will build.
        data.assign(wide.Length(), 0);
        formats.Add(std::move(wide));
        // Byte 4 is set to 77; bytes 8 on are filled below.
        data[4] = 77;
        // Neighbouring bytes differ by 7 (or 8 where i crosses a multiple of 256), never by 0, so
        // no run forms and Pack cannot shrink the text.
        for (std::size_t i = 8; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
    }
    // Packs the bytes in [from, to), so a head and its fragments can each carry a stretch of the
    // same record.
    Bytes Part(std::size_t from, std::size_t to) const {
        return Pack(
            Bytes(data.begin() + static_cast<std::ptrdiff_t>(from), data.begin() + static_cast<std::ptrdiff_t>(to)));
    }
};

// A record wider than a page: its head and the fragments on orphan pages, in chain order.
TEST(TableReader, ABigRecordIsItsHeadAndItsFragmentsInChainOrder) {
    const WideRecord wide;
    const RelationFormats& formats = wide.formats;
    const Bytes& data = wide.data;
    const auto part = [&](std::size_t from, std::size_t to) { return wide.Part(from, to); };
    // At 1,024 bytes per page the 2,008-byte record cannot fit on one page.
    const std::uint32_t pageSize = 1024;
    const Image image = ImageOf(
        {RecordsPage(pageSize, 2, 0, kRelation, 0,
                     {Record({.flags = 8 | 64, .stream = part(0, 600), .nextPage = 4, .nextLine = 1})}),
         RecordsPage(pageSize, 3, 0, kRelation, kDataPageOrphan, {Record({.flags = 4, .stream = part(1400, 2008)})}),
         // The first fragment on a page shared with others, as the server's update leaves it.
         RecordsPage(pageSize, 4, 1, kRelation, kDataPageSecondary | 0x04,
                     {Record({.flags = 2, .stream = {}}),
                      Record({.flags = 4 | 8 | 64, .stream = part(600, 1400), .nextPage = 3})})},
        pageSize);
    const TableRead read = ReadImage(image, "big", kImageTransactions, formats);
    EXPECT_TRUE(read.lost.empty()) << read.lost.front().detail;
    // Page 4 is a listed data page, yet its fragment line must not come back as a row.
    ASSERT_EQ(read.rows.size(), 1u) << "the fragment is no row of its own";
    EXPECT_EQ(read.rows[0].data, data);
    // Page 3, reached only through the chain, is counted as an orphan page.
    EXPECT_EQ(read.pages.orphanPages, 1u);
    // The two pages are page 2 and page 4; page 3 is left out.
    EXPECT_EQ(read.pages.pages.size(), 2u) << "orphan pages are reached through the chain only";
}

// A big record's head on a page whose line index is lost: found by the search when its fragment
// chain, read through the fragments' own line entries, and its stream make up exactly the
// format's length; refused when the chain is broken, loops, or is another head's already.
TEST(TableReader, ABigRecordsHeadOnAPageThatLooksWrongIsFoundWithItsFragments) {
    const WideRecord wide;
    const RelationFormats& formats = wide.formats;
    const Bytes& data = wide.data;
    const auto part = [&](std::size_t from, std::size_t to) { return wide.Part(from, to); };
    const std::uint32_t pageSize = 2048;  // room for a head and a stale copy of it
    // A head record for bytes 0 to end, linking to nextPage at its default line.
    const auto head = [&](std::size_t end, std::uint32_t nextPage) {
        return Record({.flags = 8 | 64, .stream = part(0, end), .nextPage = nextPage});
    };
    // Byte 22 holds the line count; 0xFFFF is more lines than any page holds, so the page looks
    // wrong and is searched.
    const auto lineCountLost = [](Page& p) { PutU16(p, 22, 0xFFFF); };
    // The middle fragment on page 3 carries bytes 600 to 1,300 and links to page 4; the last one
    // carries 1,300 to 2,008. A head ending at 600 makes the chain total exactly 2,008.
    const Bytes middle = Record({.flags = 4 | 8, .stream = part(600, 1300), .nextPage = 4});
    const Bytes last = Record({.flags = 4, .stream = part(1300, 2008)});
    struct Case {
        const char* name;
        std::vector<Bytes> headPage;  // page 2's records
        std::function<void(Page&)> damage;
        Bytes middle;  // page 3's fragment, pointing at page 4's
        // Rows expected from the page search.
        std::size_t bySearch;
        // Rows expected from a line entry.
        std::size_t byLine;
        std::vector<Bytes> laterPage = {};  // page 5's records, read after page 2
    };
    // The head is found only when every link resolves to an orphan fragment and the lengths add
    // up. Page 40 is past the file; page 2 is the head's own page; the loop returns to page 3.
    // Heads ending at 601 or 599 give 2,009 or 2,007 bytes, not 2,008.
    const std::vector<Case> cases{
        {"a chain over two orphan pages", {head(600, 3)}, lineCountLost, middle, 1, 0},
        {"a link to a page past the file", {head(600, 40)}, lineCountLost, middle, 0, 0},
        {"a link to a page that is no fragment's", {head(600, 2)}, lineCountLost, middle, 0, 0},
        {"a chain that loops",
         {head(600, 3)},
         lineCountLost,
         Record({.flags = 4 | 8, .stream = part(600, 1300), .nextPage = 3}),
         0,
         0},
        {"a head whose stream passes the fragments' start", {head(601, 3)}, lineCountLost, middle, 0, 0},
        {"a head whose stream stops short of it", {head(599, 3)}, lineCountLost, middle, 0, 0},
        // The live head read by its line, a stale copy of it in the page's free space.
        {"a chain another head took",
         {head(600, 3), Committed(5)},
         [&](Page& p) {
             PutU16(p, 28, 0xFFF0);
             const Bytes stale = head(600, 3);
             // The stale copy at byte 100 names the same chain the live head has already claimed,
             // so the search must not use it.
             std::copy(stale.begin(), stale.end(), p.begin() + 100);
         },
         middle,
         0,
         1},
        // The stale copy on the damaged page, the live head on a healthy page read after it.
        {"a chain a later head takes",
         {Committed(5)},
         [&](Page& p) {
             // Here the stale copy is found first, on page 2, and the live head comes later on
             // page 5 by its line; the chain goes to the live head.
             lineCountLost(p);
             const Bytes stale = head(600, 3);
             std::copy(stale.begin(), stale.end(), p.begin() + 100);
         },
         middle,
         0,
         1,
         {head(600, 3)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page headPage = RecordsPage(pageSize, 2, 0, kRelation, 0, c.headPage);
        // Page 2 is damaged the same way in every case, so exactly one page is searched.
        c.damage(headPage);
        std::vector<Page> pages{headPage, RecordsPage(pageSize, 3, 0, kRelation, kDataPageOrphan, {c.middle}),
                                RecordsPage(pageSize, 4, 0, kRelation, kDataPageOrphan, {last})};
        // Page 5 is sequence 1, read after page 2.
        if (!c.laterPage.empty()) pages.push_back(RecordsPage(pageSize, 5, 1, kRelation, 0, c.laterPage));
        const Image image = ImageOf(pages, pageSize);
        // The table's index names the live head: at line 0 of the later page where there is one.
        const std::uint64_t live = c.laterPage.empty() ? 0 : LinesPerDataPage(pageSize);
        // The key function returns the data unchanged, so the index confirms only a find whose
        // bytes equal the whole record.
        const TableRead read = ReadImage(image, "bighead", kImageTransactions, formats,
                                         {TestIndex([](const Bytes& d) { return d; }, {{live, data}})});
        EXPECT_EQ(read.summary.pagesSearched, 1u);
        EXPECT_EQ(read.summary.rowsFoundBySearch, c.bySearch);
        ASSERT_EQ(read.rows.size(), c.bySearch + c.byLine) << "no fragment is a row of its own";
        for (const Row& row : read.rows) {
            EXPECT_EQ(row.data, data);
            // Every row read is the live head, wherever it sits.
            EXPECT_EQ(row.origin.page, c.laterPage.empty() ? 2u : 5u);
            // A chain found by search and claimed by a live head read by its line gives one row,
            // from the line, never two.
            EXPECT_EQ(row.origin.source, c.byLine ? RowSource::LineIndex : RowSource::PageSearch);
        }
    }
}

// Pages that look wrong are searched; rows found so say so, with their line where an entry is left.
TEST(TableReader, PagesThatLookWrongAreSearchedAndHealthyOnesNever) {
    const std::vector<Bytes> records{Committed(1), Committed(2), Committed(3)};
    struct Case {
        const char* name;
        std::function<void(Page&)> damage;
        std::set<std::int32_t> byLine, bySearch;
        std::set<std::int32_t> linesKnown;  // ids found by search whose line is told (the index's)
    };
    const std::vector<Case> cases{
        {"healthy, a stale copy in its free space",
         [](Page& p) {
             // Id 9 is a full record in the free space; only a search could find it.
             const Bytes stale = Committed(9);
             std::copy(stale.begin(), stale.end(), p.begin() + 2000);
         },
         {1, 2, 3},
         {},
         {}},
        {"a line count past the page's room", [](Page& p) { PutU16(p, 22, 0xFFFF); }, {}, {1, 2, 3}, {1, 2, 3}},
        {"line 1 pointing past the end", [](Page& p) { PutU16(p, 28, 0xFFF0); }, {1, 3}, {2}, {2}},
        {"lines 0 and 1 overlapping",
         [](Page& p) { PutU16(p, 24, static_cast<std::uint16_t>(LineOffset(p, 1) + 4)); },
         {2, 3},
         {1},
         {1}},
    };
    // The table's index names the three rows at their lines: what the search finds is confirmed
    // and put back at the line it lost.
    const IndexEvidence index{TestIndex(IdKeyOf, {{0, IdKey(1)}, {1, IdKey(2)}, {2, IdKey(3)}})};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh page per case, so each damage starts from the same healthy layout.
        Page page = RecordsPage(kPageSize, 2, 0, kRelation, 0, records);
        c.damage(page);
        const TableRead read = ReadImage(ImageOf({page}), "search", kImageTransactions, TestFormats(), index);
        EXPECT_TRUE(read.lost.empty()) << "a line filled by a confirmed find is no loss";
        EXPECT_TRUE(read.refused.empty());
        std::set<std::int32_t> byLine, bySearch, linesKnown;
        for (const Row& row : read.rows) {
            if (row.origin.source == RowSource::LineIndex) {
                byLine.insert(IdOf(row.data));
                continue;
            }
            bySearch.insert(IdOf(row.data));
            if (row.origin.lineKnown) {
                linesKnown.insert(IdOf(row.data));
                EXPECT_EQ(row.origin.line, IdOf(row.data) - 1);
            }
        }
        EXPECT_EQ(byLine, c.byLine);
        EXPECT_EQ(bySearch, c.bySearch);
        EXPECT_EQ(linesKnown, c.linesKnown);
        // A page is searched only when some line entry is not trusted; the one healthy case reads
        // all three rows by line.
        EXPECT_EQ(read.summary.pagesSearched, c.byLine.size() == 3 ? 0u : 1u);
    }
}

// What the search finds on a page whose line 1 is garbled is a candidate: a row only where the
// index names the lost line with its key; else refused, the line counted lost, and the page's
// lines add up (rows + lost = the lines it gives).
TEST(TableReader, AFindNothingConfirmsIsRefusedAndItsLineStaysLost) {
    struct Case {
        const char* name;
        IndexEvidence indexes;
        std::set<std::int32_t> rows;
        std::multiset<std::pair<std::int32_t, CandidateFate>> refused;
        std::size_t lost;
    };
    const auto byId = [](std::vector<IndexEntry> entries) { return TestIndex(IdKeyOf, std::move(entries)); };
    const std::vector<Case> cases{
        {"no index", {}, {1, 3}, {{2, CandidateFate::Unconfirmed}, {9, CandidateFate::Unconfirmed}}, 1},
        {"the index names the lost line with the find's key",
         {byId({{0, IdKey(1)}, {1, IdKey(2)}, {2, IdKey(3)}})},
         {1, 2, 3},
         {{9, CandidateFate::Unconfirmed}},
         0},
        {"the index names the lost line with another key",
         {byId({{0, IdKey(1)}, {1, IdKey(4)}, {2, IdKey(3)}})},
         {1, 3},
         {{2, CandidateFate::Unconfirmed}, {9, CandidateFate::Unconfirmed}},
         1},
        {"an old copy of a row read by its line",
         {byId({{0, IdKey(1)}, {1, IdKey(2)}, {2, IdKey(3)}, {2, IdKey(9)}})},
         {1, 2, 3},
         {{9, CandidateFate::Stale}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page = RecordsPage(kPageSize, 2, 0, kRelation, 0, {Committed(1), Committed(2), Committed(3)});
        const Bytes old = Committed(9);  // a deleted or earlier version's bytes in the free space
        std::copy(old.begin(), old.end(), page.begin() + 2000);
        PutU16(page, 28, 0xFFF0);
        const TableRead read = ReadImage(ImageOf({page}), "candidates", kImageTransactions, TestFormats(), c.indexes);
        std::set<std::int32_t> rows;
        bool searchedYet = false;
        for (const Row& row : read.rows) {
            rows.insert(IdOf(row.data));
            searchedYet = searchedYet || row.origin.source == RowSource::PageSearch;
            // Once a search row appears, no line-read row may follow.
            EXPECT_FALSE(searchedYet && row.origin.source == RowSource::LineIndex) << "line-read rows come first";
        }
        std::multiset<std::pair<std::int32_t, CandidateFate>> refused;
        for (const RefusedCandidate& candidate : read.refused)
            refused.emplace(IdOf(candidate.row.data), candidate.fate);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(refused, c.refused);
        EXPECT_EQ(read.lost.size(), c.lost);
        // The page gives 3 lines, and each ends either as a row or as a loss, never both or
        // neither.
        EXPECT_EQ(read.summary.rows + read.summary.lost, 3u);
        // Every refusal is counted in the summary as well as reported.
        EXPECT_EQ(read.summary.candidatesRefused, c.refused.size());
    }
}

// A row deleted while another transaction stayed open: its line holds a committed deleted stub
// whose back version holds the old values, the index still names the line with its key, and a
// byte copy of the old version lies in the free space. The copy never comes back.
TEST(TableReader, ADeletedRowsOldCopyStaysOutWhateverThePageLost) {
    struct Case {
        const char* name;
        std::uint16_t at;    // where the harm writes
        std::uint16_t with;  // what it writes there
        std::size_t lost;    // the deleted row's line counted lost where nothing shows it held a stub
    };
    const std::vector<Case> cases{
        {"a garbled line count: the stub's entry still points at it", 22, 0xFFFF, 0},
        {"the stub's and the back version's entries garbled", 28, 0xFFF0, 1},
    };
    const IndexEvidence indexes{TestIndex(IdKeyOf, {{0, IdKey(1)}, {1, IdKey(2)}})};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes stub =
            Record({.transaction = 9, .flags = 1, .stream = {}, .format = 1, .backPage = 2, .backLine = 2});
        const Bytes back = Record({.flags = 2, .stream = Pack(RowData(2, "antiga"))});
        Page page = RecordsPage(kPageSize, 2, 0, kRelation, 0, {Committed(1), stub, back});
        // The free-space copy is a full primary record with id 2, so the search alone would take
        // it for a live row.
        const Bytes copy = Committed(2, "antiga");
        std::copy(copy.begin(), copy.end(), page.begin() + 2000);
        PutU16(page, c.at, c.with);
        if (c.at == 28) PutU16(page, 32, c.with);
        const TableRead read = ReadImage(ImageOf({page}), "deleted", kImageTransactions, TestFormats(), indexes);
        // Only id 1 is a row, whichever damage was done; the deleted row never comes back.
        EXPECT_EQ(IdsOf(read.rows), std::set<std::int32_t>{1});
        std::multiset<std::pair<std::int32_t, CandidateFate>> refused;
        for (const RefusedCandidate& candidate : read.refused)
            refused.emplace(IdOf(candidate.row.data), candidate.fate);
        EXPECT_EQ(refused, (std::multiset<std::pair<std::int32_t, CandidateFate>>{{2, CandidateFate::Stale}}));
        // A line is lost only when nothing shows it held a stub: 0 when the stub's entry survives,
        // 1 when it does not.
        EXPECT_EQ(read.lost.size(), c.lost);
        EXPECT_EQ(read.summary.rows, 1u);
    }
}

// The search takes only records whose header is possible and whose stream ends exactly at the
// format's length.
TEST(PageSearch, OnlyPossibleRecordsOfTheFormatsLengthAreFound) {
    const RelationFormats formats = TestFormats();
    struct Case {
        const char* name;
        Bytes record;
        bool found;
    };
    const Bytes row = RowData(1, "um");
    // 0xEC is a run of -20: twenty zero bytes, exactly the format's length, so the 0x01 0x00 after
    // it are not read. 0xEB is -21, one byte past the length, so that record is not found.
    const std::vector<Case> cases{
        {"a committed row", Record({.stream = Pack(row)}), true},
        {"a transaction past the next", Record({.transaction = 43, .stream = Pack(row)}), false},
        {"an unknown format", Record({.stream = Pack(row), .format = 2}), false},
        {"a back version", Record({.flags = 2, .stream = Pack(row)}), false},
        {"unknown flag bits", Record({.flags = 0x4000, .stream = Pack(row)}), false},
        {"a stream short of the length", Record({.stream = Pack(Bytes(row.begin(), row.end() - 1))}), false},
        {"bytes after the length are not the record's", Record({.stream = {0xEC, 0x00, 0x01, 0x00}}), true},
        {"a run crossing the length", Record({.stream = {0xEB, 0x00, 0xFE, 0x00}}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A page of zeros with no line entries, so only the record's own bytes can make a find.
        Page page(kPageSize, 0);
        std::copy(c.record.begin(), c.record.end(), page.begin() + 1024);
        std::vector<FoundRecord> found;
        // The second limit is the next transaction, 42; a record of transaction 43 is impossible
        // and is not found.
        SearchPage(page, {&formats, 42, {}}, {}, [&](FoundRecord&& record) { found.push_back(std::move(record)); });
        ASSERT_EQ(found.size(), c.found ? 1u : 0u);
        if (!c.found) continue;
        EXPECT_EQ(found[0].offset, 1024u);
        // Every find here decodes to the format's 20 bytes.
        EXPECT_EQ(found[0].data.size(), 20u);
        // No line entry gives the record, so the find carries no line.
        EXPECT_FALSE(found[0].line);
    }
}

// Finds may overlap, and what tells a row's history is found only when asked for: back versions,
// and deleted stubs (a bare header) where a line entry gives exactly their bytes.
TEST(PageSearch, OverlappingFindsAndTheRowsHistoryAreFound) {
    const RelationFormats formats = TestFormats();
    struct Placed {
        std::uint32_t offset;
        Bytes record;
    };
    struct Case {
        const char* name;
        std::vector<Placed> records;                                   // later ones written over earlier ones
        std::optional<std::pair<std::uint16_t, std::uint16_t>> entry;  // line 0's offset and length
        bool versionsToo;
        std::vector<std::uint32_t> offsets;  // of the finds
        std::optional<std::uint16_t> line;   // of the last find
    };
    const Bytes stream = Pack(RowData(5, "cinco"));
    // A deleted stub is a bare header of 13 bytes with no stream; alone, its bytes are too few to
    // tell apart from chance.
    const Bytes stub = Record({.flags = 1, .stream = {}, .format = 1, .backPage = 3, .backLine = 1});
    const std::vector<Case> cases{
        {"a copy written over in part does not hide the record after it",
         {{1024, Record({.stream = stream})}, {1056, Record({.stream = Pack(RowData(6, "seis"))})}},
         std::nullopt,
         false,
         {1024, 1056},
         std::nullopt},
        {"a back version is no row", {{1024, Record({.flags = 2, .stream = stream})}}, std::nullopt, false, {}, {}},
        {"a back version tells the history",
         {{1024, Record({.flags = 2, .stream = stream})}},
         std::nullopt,
         true,
         {1024},
         std::nullopt},
        {"a deleted stub a line entry gives exactly",
         {{1024, stub}},
         std::pair<std::uint16_t, std::uint16_t>{1024, 13},
         true,
         {1024},
         0},
        {"a deleted stub with no entry is too little to trust", {{1024, stub}}, std::nullopt, true, {}, {}},
        {"a deleted stub whose entry gives other bytes",
         {{1024, stub}},
         std::pair<std::uint16_t, std::uint16_t>{1024, 20},
         true,
         {},
         {}},
        {"a deleted stub is no row", {{1024, stub}}, std::pair<std::uint16_t, std::uint16_t>{1024, 13}, false, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Page page(kPageSize, 0);
        for (const Placed& placed : c.records)
            std::copy(placed.record.begin(), placed.record.end(), page.begin() + placed.offset);
        if (c.entry) {
            page[24] = static_cast<std::uint8_t>(c.entry->first);
            page[25] = static_cast<std::uint8_t>(c.entry->first >> 8);
            page[26] = static_cast<std::uint8_t>(c.entry->second);
            page[27] = static_cast<std::uint8_t>(c.entry->second >> 8);
        }
        std::vector<FoundRecord> found;
        SearchLimits limits{&formats, 42, {}};
        // Asks the search to also return back versions and deleted stubs, the finds that tell a
        // row's history.
        limits.versionsToo = c.versionsToo;
        SearchPage(page, limits, {}, [&](FoundRecord&& record) { found.push_back(std::move(record)); });
        std::vector<std::uint32_t> offsets;
        for (const FoundRecord& record : found) offsets.push_back(record.offset);
        EXPECT_EQ(offsets, c.offsets);
        if (found.empty()) continue;
        EXPECT_EQ(found.back().line, c.line);
        // A deleted stub's find has no data; every other find has the format's 20 bytes.
        if (found.back().header.Has(record_flag::kDeleted)) {
            EXPECT_TRUE(found.back().data.empty());
        } else {
            EXPECT_EQ(found.back().data.size(), 20u);
        }
    }
}

// The pointer pages RDB$PAGES lists and the scan: the union read, every disagreement named.
TEST(TablePages, PointerPagesAndTheScanDisagreeingAreBothReadAndNamed) {
    Page header = HealthyImage(kPageSize, 0, kRelation, {}).pages[0];
    Page garbled = RecordsPage(kPageSize, 6, 1, kRelation, 0, {Committed(2)});
    // Overwrites the 24 bytes ahead of the first line entry, so the page's header no longer shows
    // it as this relation's data page while its records stay intact.
    for (std::size_t i = 0; i < 24; ++i) garbled[i] = static_cast<std::uint8_t>(0x77 + i * 13);
    // Page 2 is the page list's own pointer page, and page 3 holds its two rows: one for this
    // relation's pointer page 4 and one for the inventory page 9. Pointer page 4 lists pages 5 to
    // 8 in slots 0 to 3. Pages 10 and 12 are in no slot, and page 11 is an orphan.
    std::vector<Page> pages{
        PointerPageImage(kPageSize, 2, 0, 0, {3}),  // RDB$PAGES' own pointer page
        RecordsPage(kPageSize, 3, 0, 0, 0, {PagesRecord(4, kRelation, 0, 4), PagesRecord(9, 0, 0, 3)}),
        PointerPageImage(kPageSize, 4, 0, kRelation, {5, 6, 7, 8}),
        RecordsPage(kPageSize, 5, 0, kRelation, 0, {Committed(1)}),
        garbled,                                                          // 6: slot 1, header garbage
        RecordsPage(kPageSize, 7, 2, kRelation + 1, 0, {Committed(99)}),  // slot 2: another relation's
        RecordsPage(kPageSize, 8, 5, kRelation, 0, {Committed(8)}),       // slot 3 says sequence 3
        TransactionPage(kPageSize, 9, 0, {}),
        RecordsPage(kPageSize, 10, 4, kRelation, 0, {Committed(10)}),  // in no pointer page
        RecordsPage(kPageSize, 11, 0, kRelation, kDataPageOrphan, {Record({.flags = 4, .stream = {}})}),
        RecordsPage(kPageSize, 12, 0, kRelation, 0, {Committed(12)}),  // sequence 0 again
    };
    Image image = ImageOf(pages);
    // Points the header's page-list field at page 2, the offset ReadImage reads.
    PutU32(image.pages[0], 20, 2);
    // The index names row 2 at sequence 1's first line: the page whose header is garbage gives it back.
    const TableRead read = ReadImage(image, "pointers", {TransactionPolicy::Inventory, nullptr, 10, 42}, TestFormats(),
                                     {TestIndex(IdKeyOf, {{LinesPerDataPage(kPageSize), IdKey(2)}})});

    // Both rows on page 3 are read: the relation's pointer page and the inventory page.
    ASSERT_EQ(read.pagesRows.size(), 2u);
    EXPECT_EQ(TransactionPagesOf(read.pagesRows), std::vector<std::uint32_t>{9});
    EXPECT_EQ(read.pages.pointerPages, std::vector<std::uint32_t>{4});
    // Page 11 is counted as an orphan but is not among the data pages.
    EXPECT_EQ(read.pages.orphanPages, 1u);
    std::vector<std::tuple<std::uint32_t, std::uint32_t, bool, bool, bool>> found;
    // Each page found is recorded with whether a pointer slot lists it, whether the scan saw it,
    // and whether its header fits the relation.
    for (const TableDataPage& p : read.pages.pages)
        found.emplace_back(p.sequence, p.page, p.listed, p.scanned, p.headerFits);
    // Pages are ordered by sequence, then page. Page 7 is dropped as another relation's, and page
    // 8 keeps the sequence its own header gives. Page 6 is kept only because a slot lists it: the
    // scan cannot recognize it.
    EXPECT_EQ(found,
              (std::vector<std::tuple<std::uint32_t, std::uint32_t, bool, bool, bool>>{{0, 5, true, true, true},
                                                                                       {0, 12, false, true, true},
                                                                                       {1, 6, true, false, false},
                                                                                       {4, 10, false, true, true},
                                                                                       {5, 8, true, true, true}}));
    std::set<std::tuple<PageDisagreementKind, std::uint32_t, std::uint32_t, std::uint32_t>> disagreements;
    for (const PageDisagreement& d : read.pages.disagreements)
        disagreements.emplace(d.kind, d.page, d.sequence, d.other);
    using enum PageDisagreementKind;
    // The last field is the other value involved: the sequence page 8 claims, or page 12, which
    // also claims page 5's sequence 0.
    EXPECT_EQ(disagreements, (std::set<std::tuple<PageDisagreementKind, std::uint32_t, std::uint32_t, std::uint32_t>>{
                                 {SlotNotThisRelations, 6, 1, 0},
                                 {SlotNotThisRelations, 7, 2, 0},
                                 {SlotSequenceDiffers, 8, 3, 5},
                                 {NotInPointerPages, 10, 4, 0},
                                 {NotInPointerPages, 12, 0, 0},
                                 {SequenceClaimedTwice, 5, 0, 12}}));
    EXPECT_TRUE(read.lost.empty());
    // Id 99 is not read, since its page belongs to kRelation + 1; id 2 comes from the garbled page
    // through the search the index confirms.
    EXPECT_EQ(IdsOf(read.rows), (std::set<std::int32_t>{1, 2, 8, 10, 12}));
    for (const Row& row : read.rows)
        EXPECT_EQ(row.origin.source, IdOf(row.data) == 2 ? RowSource::PageSearch : RowSource::LineIndex);

    auto opened = PageFile::Open(image.write("pointers"));
    // The inventory is read from page 9, the page the page-list rows name.
    const auto inventory = ReadTransactionInventory(std::get<PageFile>(opened), kPageSize, {9});
    ASSERT_TRUE(inventory);
    // The inventory page is built with no overrides, so transaction 20 reads as committed.
    EXPECT_EQ(inventory->StateOf(20), TransactionState::Committed);
    // Page 8 is a data page, so reading it as an inventory fails.
    EXPECT_FALSE(ReadTransactionInventory(std::get<PageFile>(opened), kPageSize, {8}));
}

TEST(TablePages, SlotsPerPointerPageAsTheServerCountsThem) {
    // The counts do not scale exactly with the page size: 1,024 gives 192 but 4,096 gives 808, not
    // 4 × 192 = 768, so no single ratio reproduces the table.
    for (const auto& [pageSize, slots] :
         std::vector<std::pair<std::uint32_t, std::uint32_t>>{{1024, 192}, {4096, 808}, {8192, 1632}, {16384, 3264}})
        EXPECT_EQ(SlotsPerPointerPage(pageSize), slots) << pageSize;
}

TEST(TablePages, APointerPageCountPastItsRoomIsCutToIt) {
    Page page = PointerPageImage(1024, 4, 0, kRelation, {5});
    // Byte 24 of a pointer page holds its count; 0xFFFF is far more than a 1,024-byte page has
    // slots for.
    PutU16(page, 24, 0xFFFF);
    const auto pointer = ReadPointerPage(page);
    ASSERT_TRUE(pointer);
    EXPECT_TRUE(pointer->countPastRoom);
    // The count is cut to the page's slots, 192 at this size, so reading never goes past the page.
    EXPECT_EQ(pointer->dataPages.size(), SlotsPerPointerPage(1024));
    // Twenty bytes stop short of the count at byte 24, so no pointer page is read at all.
    EXPECT_FALSE(ReadPointerPage(Bytes(page.begin(), page.begin() + 20)));
}

TEST(Visibility, TheSystemTransactionsVersionsAreCommittedWhateverTheInventorySays) {
    // An inventory page whose first transactions are all "active" (zero bits), and no oldest
    // interesting to cover them: what a damaged header leaves.
    std::vector<std::uint8_t> page(1024, 0);
    page[0] = 3;
    TransactionInventory inventory;
    inventory.AddPage(5, page);
    ASSERT_TRUE(inventory.Chain());
    // The oldest interesting and next transaction are both 0, so nothing is settled by the header
    // and every state comes from the all-zero inventory bits.
    const Visibility visibility{TransactionPolicy::Inventory, &inventory, 0, 0};
    // Transaction 0 is committed even though its bit reads as active.
    EXPECT_TRUE(visibility.Committed(0)) << "the system transaction";
    // Transactions 1 and 2 keep the state the zero bits give them, so only transaction 0 is
    // treated specially.
    EXPECT_FALSE(visibility.Committed(1));
    EXPECT_FALSE(visibility.Committed(2));
}

}  // namespace
