// The record and data page writers against exact byte tables, and what they write read back by
// the page reader's own readers.
#include "DataPage.h"
#include "DataPageWriter.h"
#include "Record.h"
#include "RecordWriter.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Repeat(std::size_t count, std::uint8_t value) { return Bytes(count, value); }
Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}
// i % 251 never repeats the byte before it, so the bytes form no run and stay literal.
Bytes Distinct(std::size_t count) {
    Bytes bytes;
    for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<std::uint8_t>(i % 251));
    return bytes;
}

// A positive count byte n comes before n literal bytes, and a negative one repeats the next byte
// (0xFD is -3). Two equal bytes stay literal, a run holds at most 128 bytes and a literal chunk at
// most 127.
TEST(RecordWriter, PacksRunsAsTheServerDoes) {
    struct Case {
        std::string name;
        Bytes data;
        Bytes packed;
    };
    const std::vector<Case> cases{
        {"nothing", {}, {}},
        {"two bytes", {1, 2}, {2, 1, 2}},
        {"a run of three", {7, 7, 7}, {0xFD, 7}},
        {"two equal bytes stay literal", {1, 1, 2, 2, 2}, {2, 1, 1, 0xFD, 2}},
        {"literal, run, literal", {1, 2, 7, 7, 7, 7, 3}, {2, 1, 2, 0xFC, 7, 1, 3}},
        {"a run of 130: 128, then two literal", Repeat(130, 0), {0x80, 0, 2, 0, 0}},
        {"a run of 131: 128, then three as a run", Repeat(131, 0), {0x80, 0, 0xFD, 0}},
        {"200 literal bytes: 127, then 73", Distinct(200),
         Join({{127},
               Bytes(Distinct(127)),
               {73},
               [] {
                   Bytes tail = Distinct(200);
                   return Bytes(tail.begin() + 127, tail.end());
               }()})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes packed = reopen::Compress(c.data);
        EXPECT_EQ(packed, c.packed);
        Bytes unpacked;
        // Every packing must unpack to the original data through the reader's own Unpack.
        EXPECT_EQ(ondisk::Unpack(packed, c.data.size(), unpacked), ondisk::UnpackFault::None);
        EXPECT_EQ(unpacked, c.data);
    }
}

TEST(RecordWriter, WritesTheHeaderTheReaderReads) {
    const Bytes data = Join({{0x00, 0x00, 0x00, 0x00}, {6, 0, 'C', 'L', 'I', 'E', 'N', 'T'}, Repeat(24, ' ')});
    const Bytes record = reopen::WriteRecord({.transaction = 0x01020304, .flags = 0, .format = 3}, data);
    ASSERT_GE(record.size(), 13u);
    // The 13-byte header holds the transaction little-endian at offsets 0 to 3, then eight zero
    // bytes, then the format at offset 12.
    EXPECT_EQ(Bytes(record.begin(), record.begin() + 13), (Bytes{4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, 3}));
    const auto header = ondisk::ReadRecordHeader(record);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->transaction, 0x01020304u);
    EXPECT_EQ(header->format, 3);
    EXPECT_TRUE(header->IsPrimary());
    Bytes unpacked;
    // The packed stream follows the header, at the header size the reader reports.
    EXPECT_EQ(ondisk::Unpack(ondisk::Bytes(record).subspan(header->size), data.size(), unpacked),
              ondisk::UnpackFault::None);
    EXPECT_EQ(unpacked, data);
}

TEST(DataPageWriter, PlacesLinesFromTheEndOnFourByteBoundaries) {
    const Bytes first = reopen::WriteRecord({}, Bytes{});                    // 13 bytes
    const Bytes third = reopen::WriteRecord({.format = 1}, Bytes{1, 2, 3});  // 13 + 1 + 3 bytes
    ASSERT_EQ(first.size(), 13u);
    ASSERT_EQ(third.size(), 17u);
    const reopen::DataPageContent content{.number = 12,
                                          .flags = 0x02,
                                          .generation = 5,
                                          .scn = 6,
                                          .sequence = 3,
                                          .relation = 6,
                                          .lines = {first, {}, third}};
    const Bytes page = reopen::WriteDataPage(1024, content);
    ASSERT_EQ(page.size(), 1024u);
    const std::vector<std::pair<std::size_t, std::uint8_t>> expected{
        {0, 5},         {1, 0x02},     {4, 5},        {8, 6},       {12, 12},  // type, flags, generation, scn, number
        {16, 3},        {20, 6},       {22, 3},                                // sequence, relation, lines
        {24, 0xF0},     {25, 0x03},    {26, 13},      {27, 0},                 // line 0 at 1008, 13 bytes
        {28, 0},        {29, 0},       {30, 0},       {31, 0},                 // line 1 empty
        {32, 0xDC},     {33, 0x03},    {34, 17},      {35, 0},                 // line 2 at 988, 17 bytes
        {1008 + 12, 0}, {988 + 12, 1}, {988 + 13, 3}, {988 + 14, 1}};          // the records' format and stream
    for (const auto& [at, byte] : expected) EXPECT_EQ(page[at], byte) << "offset " << at;

    const auto header = ondisk::ReadDataPageHeader(page);
    ASSERT_TRUE(header);
    EXPECT_EQ(header->relation, 6);
    EXPECT_EQ(header->sequence, 3u);
    const auto lines = ondisk::ReadDataPageLines(page);
    EXPECT_EQ(lines.primaryRecords, 2u);
    EXPECT_EQ(lines.emptyLines, 1u);
    EXPECT_EQ(lines.badLines, 0u);

    // Room: 1024 − (24 + 3 line entries + 16 + 20 for the records + one more entry).
    EXPECT_EQ(reopen::RoomLeft(1024, content.lines), 1024u - (24 + 12 + 16 + 20 + 4));
    reopen::DataPageContent full = content;
    // 997 bytes plus the 24-byte header and one entry make 1025, one byte over the page. The
    // writer returns an empty page and the room left is 0, while one byte less fills the page
    // exactly.
    full.lines.assign(1, Bytes(1024 - 24 - 4 + 1, 0x41));
    EXPECT_TRUE(reopen::WriteDataPage(1024, full).empty());
    EXPECT_EQ(reopen::RoomLeft(1024, full.lines), 0u);
    full.lines.assign(1, Bytes(1024 - 24 - 4, 0x41));
    EXPECT_EQ(reopen::WriteDataPage(1024, full).size(), 1024u);
}

}  // namespace
