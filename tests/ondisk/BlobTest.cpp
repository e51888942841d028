// Blobs read from crafted pages laid out as the server lays them out: each level, segmented and
// stream, read back whole; each fault refused with its reason, its page and what was handed on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Blob.h"
#include "TestImage.h"

namespace ondisk {
namespace {

using ondisktest::Page;
using ondisktest::PutU16;
using ondisktest::PutU32;
using Segments = std::vector<std::vector<std::uint8_t>>;

// Written to the data page and into the blob id; a data page naming another relation, e.g. 201, is
// refused.
constexpr std::uint16_t kRelation = 200;
constexpr std::uint32_t kSequence = 3;  // of the data page holding the header
constexpr std::uint16_t kLine = 1;      // line 0 is left empty
// Physical page number of the data page, placed right after header page 0.
constexpr std::uint32_t kDataPage = 1;
// Blob pages follow the data page in sequence order, and pointer pages follow them.
constexpr std::uint32_t kFirstBlobPage = 2;

// A blob's segments of chosen lengths, each byte derived from its place.
Segments MakeSegments(const std::vector<std::size_t>& lengths) {
    // Byte i of segment s is (i * 7 + s * 13 + 1) mod 256, e.g. segment 1 byte 2 is 28, so bytes
    // differ between segments and places.
    Segments segments;
    for (std::size_t s = 0; s < lengths.size(); ++s) {
        std::vector<std::uint8_t> segment(lengths[s]);
        for (std::size_t i = 0; i < segment.size(); ++i) segment[i] = static_cast<std::uint8_t>(i * 7 + s * 13 + 1);
        segments.push_back(std::move(segment));
    }
    return segments;
}

struct Built {
    ondisktest::Image image;
    BlobId id;
    std::uint32_t headerOffset = 0;           // of the header record on the data page
    std::vector<std::uint32_t> dataPages;     // blob pages by sequence
    std::vector<std::uint32_t> pointerPages;  // level 2
    std::uint32_t chunk = 0;                  // data bytes per blob page
};

// Builds a blob page: type 8 at byte 0, flags at byte 1 (1 marks a pointer page here), its own
// number at 12, the blob's first page at 16, its sequence at 20, the data length at 24 and the
// data from byte 28. The data must fit in pageSize - 28 bytes.
Page BlobPage(std::uint32_t pageSize, std::uint32_t number, std::uint32_t lead, std::uint32_t sequence,
              std::uint8_t flags, const std::vector<std::uint8_t>& data) {
    Page page(pageSize, 0);
    page[0] = 8;
    page[1] = flags;
    PutU32(page, 12, number);
    PutU32(page, 16, lead);
    PutU32(page, 20, sequence);
    PutU16(page, 24, static_cast<std::uint16_t>(data.size()));
    std::copy(data.begin(), data.end(), page.begin() + 28);
    return page;
}

// Packs the numbers 4 bytes each in order, e.g. {2, 3} gives 8 bytes, as used for page vectors.
std::vector<std::uint8_t> Numbers(const std::vector<std::uint32_t>& numbers) {
    Page bytes(numbers.size() * 4, 0);
    for (std::size_t i = 0; i < numbers.size(); ++i) PutU32(bytes, 4 * i, numbers[i]);
    return bytes;
}

// Page 0 a header, page 1 the data page (sequence 3 of the relation) with the blob's header at
// line 1, then the blob pages in sequence, then the pointer pages.
Built Build(std::uint32_t pageSize, std::uint8_t level, bool stream, const Segments& segments) {
    // A segmented blob stores each segment after a 2-byte length, low byte first, e.g. 300 bytes
    // become 0x2C, 0x01 and then the bytes; a stream blob stores only the bytes.
    std::vector<std::uint8_t> stored;  // the bytes as the blob's pages hold them
    std::uint32_t length = 0;
    std::uint16_t longest = 0;
    for (const auto& segment : segments) {
        if (!stream) {
            stored.push_back(static_cast<std::uint8_t>(segment.size()));
            stored.push_back(static_cast<std::uint8_t>(segment.size() >> 8));
        }
        stored.insert(stored.end(), segment.begin(), segment.end());
        length += static_cast<std::uint32_t>(segment.size());
        // Longest segment, at most 65535, the largest length the 2-byte prefix holds.
        longest = std::max(longest, static_cast<std::uint16_t>(segment.size()));
    }
    Built built;
    // Blob page data begins at byte 28, so a 1 KB page holds 996 bytes, the figure the fault cases
    // use.
    built.chunk = pageSize - 28;
    built.image.pageSize = pageSize;
    built.image.pages.push_back(Page(pageSize, 0));
    // Page 0 gets type 1 so the image starts with a header page.
    built.image.pages[0][0] = 1;

    // At level 0 the header record carries the stored bytes itself and pages stays 1.
    std::vector<std::uint8_t> body = stored;
    std::uint32_t pages = 1;
    if (level > 0) {
        // Rounds up, e.g. 3038 stream bytes at 1 KB need 4 pages of 996.
        pages = static_cast<std::uint32_t>((stored.size() + built.chunk - 1) / built.chunk);
        for (std::uint32_t s = 0; s < pages; ++s) built.dataPages.push_back(kFirstBlobPage + s);
        // At level 1 the header's body is the vector of blob page numbers.
        body = Numbers(built.dataPages);
        if (level == 2) {
            // Each pointer page names (pageSize - 28) / 4 pages, 249 at 1 KB; 300 blob pages at 2
            // to 301 get pointer pages 302 and 303.
            const std::uint32_t perPointer = (pageSize - 28) / 4;
            for (std::uint32_t first = 0; first < pages; first += perPointer)
                built.pointerPages.push_back(kFirstBlobPage + pages + first / perPointer);
            body = Numbers(built.pointerPages);
        }
    }
    // The 28-byte header record: first page, highest sequence, longest segment, flags, level,
    // segment count, total length, sub type and charset, followed by its body; the flag 16 is what
    // the reader needs to take it as a blob header, 32 marks a stream.
    Page header(28, 0);
    PutU32(header, 0, level > 0 ? kFirstBlobPage : 0);
    PutU32(header, 4, pages - 1);
    PutU16(header, 8, longest);
    PutU16(header, 10, static_cast<std::uint16_t>(16 | (stream ? 32 : 0)));
    header[12] = level;
    PutU32(header, 16, static_cast<std::uint32_t>(segments.size()));
    PutU32(header, 20, length);
    PutU16(header, 24, 1);  // sub type text
    header[26] = 4;         // UTF8
    header.insert(header.end(), body.begin(), body.end());

    Page data(pageSize, 0);
    data[0] = 5;
    data[1] = 4;  // holds blob headers
    PutU32(data, 12, kDataPage);
    PutU32(data, 16, kSequence);
    PutU16(data, 20, kRelation);
    PutU16(data, 22, 2);
    // The header is placed at the page's end on a 4-byte boundary, e.g. a 44-byte header on a 1 KB
    // page starts at 980.
    built.headerOffset = (pageSize - static_cast<std::uint32_t>(header.size())) & ~3u;
    PutU16(data, 24 + 4 * kLine, static_cast<std::uint16_t>(built.headerOffset));
    PutU16(data, 26 + 4 * kLine, static_cast<std::uint16_t>(header.size()));
    std::copy(header.begin(), header.end(), data.begin() + built.headerOffset);
    built.image.pages.push_back(data);

    // Each blob page takes the next chunk of the stored bytes and the last takes the rest, so a
    // segment's length prefix may be split across two pages.
    for (std::uint32_t s = 0; s < built.dataPages.size(); ++s) {
        const auto from = stored.begin() + static_cast<std::ptrdiff_t>(s) * built.chunk;
        const auto to = s + 1 == built.dataPages.size() ? stored.end() : from + built.chunk;
        built.image.pages.push_back(BlobPage(pageSize, built.dataPages[s], kFirstBlobPage, s, 0, {from, to}));
    }
    // Pointer pages carry flag 1 and sequence 0, each naming up to perPointer blob pages in order.
    const std::uint32_t perPointer = (pageSize - 28) / 4;
    for (std::size_t p = 0; p < built.pointerPages.size(); ++p) {
        const auto from = built.dataPages.begin() + static_cast<std::ptrdiff_t>(p * perPointer);
        const auto to = std::min(from + perPointer, built.dataPages.end());
        built.image.pages.push_back(
            BlobPage(pageSize, built.pointerPages[p], kFirstBlobPage, 0, 1, Numbers({from, to})));
    }
    // The record number comes from the data page's sequence, the line and the page size, as the
    // reader will decode it.
    built.id = BlobId{kRelation, RecordNumberOf(kSequence, kLine, pageSize)};
    return built;
}

// Only sequence 3 maps to a page, page 1; every other sequence is unknown.
DataPageLookup TheDataPage() {
    return [](std::uint32_t sequence) -> std::optional<std::uint32_t> {
        if (sequence == kSequence) return kDataPage;
        return std::nullopt;
    };
}

// What one read produced: facts only when the header was accepted, each piece handed on in order,
// and the outcome.
struct ReadBack {
    std::optional<BlobFacts> facts;
    Segments pieces;
    BlobOutcome outcome;
};

// Writes the image to a file, then reads the header and, only if it is accepted, the data; a
// refused header ends the read with no facts and no pieces.
ReadBack ReadBlob(const Built& built, const std::string& name, const DataPageLookup& lookup = TheDataPage()) {
    const auto path = built.image.write(name);
    auto opened = PageFile::Open(path);
    // std::get throws if the file could not be opened, which fails the test.
    const PageFile& file = std::get<PageFile>(opened);
    ReadBack back;
    auto header = ReadBlobHeader(file, built.image.pageSize, built.id, lookup);
    if (auto* fault = std::get_if<BlobOutcome>(&header)) {
        back.outcome = *fault;
        return back;
    }
    const BlobHeader& found = std::get<BlobHeader>(header);
    back.facts = found.facts;
    back.outcome = ReadBlobData(file, built.image.pageSize, found,
                                [&](Bytes piece) { back.pieces.emplace_back(piece.begin(), piece.end()); });
    return back;
}

std::vector<std::uint8_t> Joined(const Segments& segments) {
    std::vector<std::uint8_t> all;
    for (const auto& s : segments) all.insert(all.end(), s.begin(), s.end());
    return all;
}

// The level 1 and 2 cases use small pages so that few bytes span many pages.
TEST(Blob, EachLevelSegmentedAndStreamReadsBackWhole) {
    const struct {
        const char* name;
        std::uint32_t pageSize;
        std::uint8_t level;
        bool stream;
        std::vector<std::size_t> segments;
    } cases[] = {
        {"level0-segmented", 4096, 0, false, {5, 0, 300}},
        {"level0-stream", 4096, 0, true, {700}},
        {"level0-empty", 4096, 0, false, {}},
        // segments spanning pages, one ending where its page does, lengths split over two pages
        {"level1-segmented", 1024, 1, false, {994, 3000, 1, 65535, 2000}},
        {"level1-stream", 2048, 1, true, {9000}},
        // 1 KB pages name 249 pages per pointer page: 300 pages need two of them
        {"level2-segmented", 1024, 2, false, {65535, 65535, 65535, 65535, 17}},
        {"level2-stream", 1024, 2, true, {300 * 996 - 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Segments segments = MakeSegments(c.segments);
        const Built built = Build(c.pageSize, c.level, c.stream, segments);
        // Level 2 cases must need more than one pointer page, so the read has to move from one
        // pointer page to the next.
        if (c.level == 2) {
            ASSERT_GT(built.pointerPages.size(), 1u);
        }
        const ReadBack back = ReadBlob(built, c.name);
        ASSERT_TRUE(back.outcome.Complete()) << back.outcome.detail;
        ASSERT_TRUE(back.facts);
        EXPECT_EQ(back.facts->level, c.level);
        EXPECT_EQ(back.facts->Stream(), c.stream);
        EXPECT_EQ(back.facts->segmentCount, segments.size());
        EXPECT_EQ(back.facts->length, Joined(segments).size());
        EXPECT_EQ(back.facts->subType, 1);
        EXPECT_EQ(back.facts->charset, 4);
        EXPECT_EQ(back.outcome.bytesDelivered, Joined(segments).size());
        EXPECT_EQ(Joined(back.pieces), Joined(segments));
        if (c.stream) {
            // handed on as the pages hold them, never gathered into one piece
            for (const auto& piece : back.pieces) EXPECT_LE(piece.size(), built.chunk);
            // A level 0 stream has no blob pages yet still arrives as one piece from the header,
            // hence the minimum of 1.
            EXPECT_EQ(back.pieces.size(), std::max<std::size_t>(built.dataPages.size(), 1));
        } else {
            // Segments come back exactly as written, the empty one included.
            EXPECT_EQ(back.pieces, segments);
        }
    }
}

// The page a fault is expected on.
enum class On { None, DataPage, BlobPage1, PointerPage0, LastBlobPage };

// Each case builds a 1 KB blob, changes one field with its mutation, and checks the fault, the
// page named and the bytes handed on; the page is not checked for On::None, and the handed-on
// count only for stream blobs.
TEST(Blob, EachFaultIsRefusedWithItsReasonPageAndWhatWasHandedOn) {
    using Mutation = void (*)(Built&);
    const struct {
        const char* name;
        std::uint8_t level;
        bool stream;
        Mutation damage;
        BlobFault fault;
        On on;
        std::uint32_t pagesDelivered;  // whole blob pages handed on before the fault
    } cases[] = {
        {"line past the count", 1, true, [](Built& b) { PutU16(b.image.page(kDataPage), 22, 1); },
         BlobFault::HeaderMissing, On::DataPage, 0},
        {"empty line", 1, true, [](Built& b) { PutU16(b.image.page(kDataPage), 24 + 4 * kLine, 0); },
         BlobFault::HeaderMissing, On::DataPage, 0},
        {"line past the page", 1, true, [](Built& b) { PutU16(b.image.page(kDataPage), 26 + 4 * kLine, 4000); },
         BlobFault::HeaderMissing, On::DataPage, 0},
        {"line count past the page", 1, true, [](Built& b) { PutU16(b.image.page(kDataPage), 22, 0xFFFF); },
         BlobFault::HeaderMissing, On::DataPage, 0},
        {"not a blob header", 1, true, [](Built& b) { PutU16(b.image.page(kDataPage), b.headerOffset + 10, 0); },
         BlobFault::NotBlobHeader, On::DataPage, 0},
        {"marked damaged", 1, true,
         [](Built& b) { PutU16(b.image.page(kDataPage), b.headerOffset + 10, 16 | 32 | 128); },
         BlobFault::MarkedDamaged, On::DataPage, 0},
        {"level 3", 1, true, [](Built& b) { b.image.page(kDataPage)[b.headerOffset + 12] = 3; },
         BlobFault::LevelUnknown, On::DataPage, 0},
        {"data page of another relation", 1, true, [](Built& b) { PutU16(b.image.page(kDataPage), 20, 201); },
         BlobFault::NotRelationDataPage, On::DataPage, 0},
        {"data page of another sequence", 1, true, [](Built& b) { PutU32(b.image.page(kDataPage), 16, 4); },
         BlobFault::NotRelationDataPage, On::DataPage, 0},
        {"more pages than the vector", 1, true,
         [](Built& b) { PutU32(b.image.page(kDataPage), b.headerOffset + 4, 0x7FFFFFFF); }, BlobFault::VectorTooShort,
         On::DataPage, 0},
        {"blob page of the wrong type", 1, true, [](Built& b) { b.image.page(b.dataPages[1])[0] = 7; },
         BlobFault::WrongPageType, On::BlobPage1, 1},
        {"pointer page where data is", 1, true, [](Built& b) { b.image.page(b.dataPages[1])[1] = 1; },
         BlobFault::WrongPageType, On::BlobPage1, 1},
        {"blob page of another blob", 1, true, [](Built& b) { PutU32(b.image.page(b.dataPages[1]), 16, 99); },
         BlobFault::WrongLeadPage, On::BlobPage1, 1},
        {"blob page out of order", 1, true, [](Built& b) { PutU32(b.image.page(b.dataPages[1]), 20, 2); },
         BlobFault::WrongSequence, On::BlobPage1, 1},
        {"length past the page", 1, true, [](Built& b) { PutU16(b.image.page(b.dataPages[1]), 24, 1000); },
         BlobFault::LengthPastPage, On::BlobPage1, 1},
        {"a page named twice", 1, true,
         [](Built& b) { PutU32(b.image.page(kDataPage), b.headerOffset + 28 + 4, b.dataPages[0]); }, BlobFault::Loop,
         On::None, 1},
        {"a page named twice by a pointer page", 2, true,
         [](Built& b) { PutU32(b.image.page(b.pointerPages[0]), 28 + 4, b.dataPages[0]); }, BlobFault::Loop, On::None,
         1},
        {"a page past the file", 1, true,
         [](Built& b) { PutU32(b.image.page(kDataPage), b.headerOffset + 28 + 4, 100000); }, BlobFault::PageUnreadable,
         On::None, 1},
        {"pointer page that is a data page", 2, true, [](Built& b) { b.image.page(b.pointerPages[0])[0] = 5; },
         BlobFault::WrongPageType, On::PointerPage0, 0},
        {"data page where a pointer page is", 2, true, [](Built& b) { b.image.page(b.pointerPages[0])[1] = 0; },
         BlobFault::WrongPageType, On::PointerPage0, 0},
        {"pointer page of another blob", 2, true, [](Built& b) { PutU32(b.image.page(b.pointerPages[0]), 16, 77); },
         BlobFault::WrongLeadPage, On::PointerPage0, 0},
        {"pointer page shorter than its pages", 2, true,
         [](Built& b) { PutU16(b.image.page(b.pointerPages[0]), 24, 8); }, BlobFault::VectorTooShort, On::PointerPage0,
         2},
        {"fewer bytes than the header", 1, true,
         [](Built& b) { PutU32(b.image.page(kDataPage), b.headerOffset + 20, 3 * 996 + 100); }, BlobFault::TooFewBytes,
         On::LastBlobPage, 4},
        {"more bytes than the header", 1, true,
         [](Built& b) { PutU32(b.image.page(kDataPage), b.headerOffset + 20, 996 + 10); }, BlobFault::TooManyBytes,
         On::BlobPage1, 1},
        {"segment past the longest", 1, false, [](Built& b) { PutU16(b.image.page(b.dataPages[0]), 28, 2500); },
         BlobFault::SegmentTooLong, On::None, 0},
        {"fewer segments than the header", 1, false,
         [](Built& b) { PutU32(b.image.page(kDataPage), b.headerOffset + 16, 1); }, BlobFault::SegmentCountWrong,
         On::None, 0},
        {"more segments than the header", 1, false,
         [](Built& b) { PutU32(b.image.page(kDataPage), b.headerOffset + 16, 3); }, BlobFault::SegmentCountWrong,
         On::LastBlobPage, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // stream: 3 pages and a bit at 1 KB; segmented: two segments of 2000 and 1000 bytes
        const Segments segments =
            MakeSegments(c.stream ? std::vector<std::size_t>{3 * 996 + 50} : std::vector<std::size_t>{2000, 1000});
        // At 1 KB each blob page holds 996 bytes: the stream blob of 3038 bytes and the segmented
        // one of 3004 stored bytes each fill 4 pages.
        Built built = Build(1024, c.level, c.stream, segments);
        c.damage(built);
        const ReadBack back = ReadBlob(built, "fault.fdb");
        EXPECT_EQ(back.outcome.fault, c.fault) << back.outcome.detail;
        // Every refusal carries some detail text.
        EXPECT_FALSE(back.outcome.detail.empty());
        switch (c.on) {
            case On::DataPage: EXPECT_EQ(back.outcome.page, kDataPage); break;
            case On::BlobPage1: EXPECT_EQ(back.outcome.page, built.dataPages[1]); break;
            case On::PointerPage0: EXPECT_EQ(back.outcome.page, built.pointerPages[0]); break;
            case On::LastBlobPage: EXPECT_EQ(back.outcome.page, built.dataPages.back()); break;
            case On::None: break;
        }
        const auto handed = Joined(back.pieces);
        EXPECT_EQ(back.outcome.bytesDelivered, handed.size());
        if (c.stream) {
            // E.g. more bytes than the header: one page of 996 plus 10 from page 1 gives 1006, the
            // header's new length; fewer bytes than the header: 4 pages give min(3984, 3038), the
            // whole blob, before the shortfall is found.
            EXPECT_EQ(handed.size(), std::min<std::size_t>(c.pagesDelivered * built.chunk, segments[0].size()) +
                                         (c.fault == BlobFault::TooManyBytes ? 10 : 0));
            // what was handed on is the blob's own start, never a byte of a refused page
            EXPECT_TRUE(std::equal(handed.begin(), handed.end(), segments[0].begin()));
        }
    }
}

TEST(Blob, NoDataPageAtTheIdsSequenceIsRefusedBeforeAnyRead) {
    // A level 0 blob, so the file has only pages 0 and 1.
    const Built built = Build(4096, 0, false, MakeSegments({10}));
    // The lookup knows no page, so no page is read and no facts are set.
    const ReadBack back = ReadBlob(built, "nopage.fdb", [](std::uint32_t) { return std::optional<std::uint32_t>(); });
    EXPECT_EQ(back.outcome.fault, BlobFault::DataPageUnknown);
    EXPECT_FALSE(back.facts);

    // the lookup names a page past the file
    const ReadBack past =
        ReadBlob(built, "pastfile.fdb", [](std::uint32_t) { return std::optional<std::uint32_t>(50); });
    // Page 50 lies past the two-page file, and the fault names it.
    EXPECT_EQ(past.outcome.fault, BlobFault::PageUnreadable);
    EXPECT_EQ(past.outcome.page, 50u);
}

TEST(Blob, EveryFaultHasItsOwnText) {
    std::map<std::string, int> texts;
    // Every value from 0 through SegmentCountWrong's value gets a text, and each text must occur
    // once among them.
    for (int f = 0; f <= static_cast<int>(BlobFault::SegmentCountWrong); ++f)
        ++texts[BlobFaultText(static_cast<BlobFault>(f))];
    for (const auto& [text, count] : texts) EXPECT_EQ(count, 1) << text;
}

}  // namespace
}  // namespace ondisk
