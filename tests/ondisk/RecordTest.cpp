// Record headers, the run-length stream and difference strings against exact byte tables.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "Record.h"

namespace ondisk {
namespace {

using ByteTable = std::vector<std::uint8_t>;

TEST(RecordHeader, ShortLongAndFragmentedLayoutsAreReadAtTheirOffsets) {
    // transaction 0x01020304, back page 0x0A0B0C0D, back line 7, flags as given, format 3
    const ByteTable shortHeader{0x04, 0x03, 0x02, 0x01, 0x0D, 0x0C, 0x0B, 0x0A, 0x07, 0x00, 0x20, 0x00, 0x03, 0xEE};
    const auto plain = ReadRecordHeader(shortHeader);
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->transaction, 0x01020304u);
    EXPECT_EQ(plain->backPage, 0x0A0B0C0Du);
    EXPECT_EQ(plain->backLine, 7);
    EXPECT_TRUE(plain->Has(record_flag::kDelta));
    EXPECT_EQ(plain->format, 3);
    EXPECT_EQ(plain->size, 13u);
    EXPECT_FALSE(plain->next);
    EXPECT_TRUE(plain->IsPrimary());

    // flag 1024: the high transaction bits at 14
    const ByteTable longHeader{0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0x00, 0x04, 0x01, 0x00, 0x05, 0x00};
    const auto wide = ReadRecordHeader(longHeader);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->transaction, 0x0005'01020304u);
    EXPECT_EQ(wide->size, 16u);

    // flag 8: the next fragment's page at 16 and line at 20
    const ByteTable head{0x09, 0,    0,    0,    0,    0,    0,    0,    0,    0,    0x08, 0x00,
                         0x02, 0x00, 0x00, 0x00, 0x34, 0x12, 0x00, 0x00, 0x05, 0x00, 0xAA};
    const auto fragmented = ReadRecordHeader(head);
    ASSERT_TRUE(fragmented);
    ASSERT_TRUE(fragmented->next);
    EXPECT_EQ(fragmented->next->page, 0x1234u);
    EXPECT_EQ(fragmented->next->line, 5);
    EXPECT_EQ(fragmented->size, 22u);

    // A head's bytes 14 and 15 are the high transaction bits only under flag 1024: the server
    // leaves other bytes there (a system table's heads in a fresh database hold 0x9C07).
    ByteTable leftover = head;
    leftover[14] = 0x07;
    leftover[15] = 0x9C;
    EXPECT_EQ(ReadRecordHeader(leftover)->transaction, 9u);
    leftover[11] = 0x04;  // 1024 as well as 8
    EXPECT_EQ(ReadRecordHeader(leftover)->transaction, 0x9C07'00000009u);
    EXPECT_EQ(ReadRecordHeader(leftover)->size, 22u);
}

TEST(RecordHeader, ABigRecordsHeadTakesItsHighTransactionBitsOnlyUnderTheLongFlag) {
    // transaction 9, flag 8 (incomplete), bytes 14-15 as the server left them unwritten
    ByteTable head{0x09, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x00, 0x02, 0x00, 0x08, 0x9C, 0x34, 0x12, 0, 0, 0x05, 0x00};
    ASSERT_TRUE(ReadRecordHeader(head));
    EXPECT_EQ(ReadRecordHeader(head)->transaction, 9u);
    head[11] = 0x04;  // flags 8 | 1024: now they are the high bits
    ASSERT_TRUE(ReadRecordHeader(head));
    EXPECT_EQ(ReadRecordHeader(head)->transaction, 0x9C08'00000009u);
}

TEST(RecordHeader, TooFewBytesForTheHeaderItsFlagsCallForGiveNothing) {
    EXPECT_FALSE(ReadRecordHeader(ByteTable(12, 0)));
    ByteTable longFlag(15, 0);
    longFlag[11] = 0x04;  // 1024
    EXPECT_FALSE(ReadRecordHeader(longFlag));
    ByteTable incomplete(21, 0);
    incomplete[10] = 0x08;
    EXPECT_FALSE(ReadRecordHeader(incomplete));
}

TEST(RecordHeader, BackVersionsFragmentsAndBlobsAreNoPrimaryVersion) {
    for (const std::uint16_t flag : {record_flag::kChain, record_flag::kFragment, record_flag::kBlob}) {
        ByteTable bytes(13, 0);
        bytes[10] = static_cast<std::uint8_t>(flag);
        EXPECT_FALSE(ReadRecordHeader(bytes)->IsPrimary()) << int(flag);
    }
}

struct UnpackCase {
    const char* name;
    ByteTable stream;
    std::size_t limit;
    UnpackFault fault;
    ByteTable record;  // what was appended when there is no fault
};

class Unpacking : public ::testing::TestWithParam<UnpackCase> {};

TEST_P(Unpacking, FollowsTheControlBytesAndRefusesWhatWouldOverrun) {
    const UnpackCase& c = GetParam();
    std::vector<std::uint8_t> record;
    EXPECT_EQ(Unpack(c.stream, c.limit, record), c.fault);
    if (c.fault == UnpackFault::None) {
        EXPECT_EQ(record, c.record);
    }
    EXPECT_LE(record.size(), c.limit);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, Unpacking,
    ::testing::Values(UnpackCase{"Literals", {3, 'a', 'b', 'c'}, 3, UnpackFault::None, {'a', 'b', 'c'}},
                      UnpackCase{"Repeat", {0xFC, 'x', 1, 'y'}, 5, UnpackFault::None, {'x', 'x', 'x', 'x', 'y'}},
                      UnpackCase{"ZeroCountIsNothing", {0, 1, 'z'}, 1, UnpackFault::None, {'z'}},
                      UnpackCase{"Empty", {}, 0, UnpackFault::None, {}},
                      UnpackCase{"RepeatIsTheLastByte", {1, 'a', 0xFE}, 8, UnpackFault::RunWithoutByte, {}},
                      UnpackCase{"LiteralPastTheStream", {4, 'a', 'b'}, 8, UnpackFault::LiteralPastEnd, {}},
                      UnpackCase{"LiteralPastTheRecord", {3, 'a', 'b', 'c'}, 2, UnpackFault::PastRecord, {}},
                      UnpackCase{"RepeatPastTheRecord", {0x80, 0}, 127, UnpackFault::PastRecord, {}}),
    [](const ::testing::TestParamInfo<UnpackCase>& info) { return std::string(info.param.name); });

// Firebird 5's ODS 13.1 (sqz.cpp at v5.0.0): -1 takes a 2-byte repeat count, -2 a 4-byte one, each
// before the repeated byte; the same streams under the older scheme repeat the next byte 1 or 2
// times and go on from there.
struct SchemeCase {
    const char* name;
    ByteTable stream;
    std::size_t limit;
    UnpackFault shortRuns;
    ByteTable shortRecord;
    UnpackFault longRuns;
    ByteTable longRecord;
};

TEST(Unpacking, EachSchemeReadsMinusOneAndMinusTwoItsOwnWay) {
    const ByteTable run300(300, 'q');
    ByteTable run70000Then(70000, 0);
    run70000Then.push_back('e');
    const SchemeCase cases[] = {
        {"TwoByteCount", {0xFF, 0x2C, 0x01, 'q'}, 300, UnpackFault::None, {0x2C, 'q'}, UnpackFault::None, run300},
        {"FourByteCount",
         {0xFE, 0x70, 0x11, 0x01, 0x00, 0x00, 0x01, 'e'},
         70001,
         UnpackFault::LiteralPastEnd,
         {},
         UnpackFault::None,
         run70000Then},
        {"CountCut",
         {0x02, 'a', 'b', 0xFF, 0x2C},
         400,
         UnpackFault::None,
         {'a', 'b', 0x2C},
         UnpackFault::RunWithoutByte,
         {}},
        {"CountWithoutByte",
         {0xFE, 0x05, 0x00, 0x00, 0x00},
         400,
         UnpackFault::None,
         {0x05, 0x05},
         UnpackFault::RunWithoutByte,
         {}},
        {"LongRunPastTheRecord",
         {0xFF, 0xFF, 0xFF, 'x'},
         65534,
         UnpackFault::None,
         {0xFF, 'x'},
         UnpackFault::PastRecord,
         {}},
        {"ShortRunsAlike",
         {0xFD, 'r', 0x01, 's'},
         4,
         UnpackFault::None,
         {'r', 'r', 'r', 's'},
         UnpackFault::None,
         {'r', 'r', 'r', 's'}},
    };
    for (const SchemeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint8_t> older;
        EXPECT_EQ(Unpack(c.stream, c.limit, older, Compression::ShortRuns), c.shortRuns);
        if (c.shortRuns == UnpackFault::None) {
            EXPECT_EQ(older, c.shortRecord);
        }
        std::vector<std::uint8_t> newer;
        EXPECT_EQ(Unpack(c.stream, c.limit, newer, Compression::LongRuns), c.longRuns);
        if (c.longRuns == UnpackFault::None) {
            EXPECT_EQ(newer, c.longRecord);
        }
        EXPECT_LE(newer.size(), c.limit);
    }
}

// Firebird 5 stores data it cannot pack as is under flag 2048 (dpm.epp, vio.cpp at v5.0.0); zeros
// past the record's length are padding. Before ODS 13.1 the flag does not exist: a stream.
TEST(Unpacking, Ods131DataStoredAsIsIsTakenAsIs) {
    const OdsLayout ods131 = *LayoutOf(13, 1, true);
    const OdsLayout ods130 = *LayoutOf(13, 0, true);
    const ByteTable raw{0x02, 'a', 'b', 0xFF, 0x00, 0x00};
    std::vector<std::uint8_t> record;
    EXPECT_EQ(UnpackData(raw, record_flag::kNotPacked, ods131, 4, record), UnpackFault::None);
    EXPECT_EQ(record, (ByteTable{0x02, 'a', 'b', 0xFF}));
    record.clear();
    EXPECT_EQ(UnpackData(raw, record_flag::kNotPacked, ods131, 3, record), UnpackFault::PastRecord);
    record.clear();
    EXPECT_EQ(UnpackData(raw, 0, ods131, 8, record), UnpackFault::RunWithoutByte) << "packed: -1 needs its count";
    record.clear();
    EXPECT_EQ(UnpackData(raw, record_flag::kNotPacked, ods130, 8, record), UnpackFault::None);
    EXPECT_EQ(record, (ByteTable{'a', 'b', 0x00}));
}

// ODS 10 and 11 (ods.h at R1_5_6 and R2_5_9) have no flag 1024 and no rhde: a header with that bit
// set is 13 bytes and its transaction 32 bits; a big record's head is still 22 bytes, its link @16.
TEST(RecordHeader, BeforeOds12TheLongTransactionFlagMeansNothing) {
    const OdsLayout ods11 = *LayoutOf(11, 2, true);
    const ByteTable flagged{0x04, 0x03, 0x02, 0x01, 0, 0, 0, 0, 0, 0, 0x00, 0x04, 0x01, 0x00, 0x05, 0x00};
    const auto old = ReadRecordHeader(flagged, ods11);
    ASSERT_TRUE(old);
    EXPECT_EQ(old->transaction, 0x01020304u);
    EXPECT_EQ(old->size, 13u);
    EXPECT_EQ(ReadRecordHeader(flagged, *LayoutOf(13, 1, true))->transaction, 0x0005'01020304u);

    const ByteTable head{0x09, 0,    0,    0,    0,    0,    0,    0, 0, 0,    0x08,
                         0x04, 0x02, 0x00, 0x07, 0x9C, 0x34, 0x12, 0, 0, 0x05, 0x00};
    const auto fragmented = ReadRecordHeader(head, *LayoutOf(10, 0, false));
    ASSERT_TRUE(fragmented);
    EXPECT_EQ(fragmented->transaction, 9u);
    ASSERT_TRUE(fragmented->next);
    EXPECT_EQ(fragmented->next->page, 0x1234u);
    EXPECT_EQ(fragmented->next->line, 5);
    EXPECT_EQ(fragmented->size, 22u);
    EXPECT_FALSE(ReadRecordHeader(ByteTable(head.begin(), head.begin() + 20), *LayoutOf(10, 0, false)));
}

struct DeltaCase {
    const char* name;
    ByteTable differences;
    ByteTable newer;
    DeltaFault fault;
    ByteTable older;
};

class Deltas : public ::testing::TestWithParam<DeltaCase> {};

TEST_P(Deltas, CopyAndKeepRunsMakeTheOlderVersion) {
    const DeltaCase& c = GetParam();
    std::vector<std::uint8_t> record = c.newer;
    EXPECT_EQ(ApplyDelta(c.differences, record), c.fault);
    if (c.fault == DeltaFault::None) {
        EXPECT_EQ(record, c.older);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Strings, Deltas,
    ::testing::Values(
        DeltaCase{"KeepThenCopy", {0xFE, 2, 'X', 'Y'}, {'a', 'b', 'c', 'd'}, DeltaFault::None, {'a', 'b', 'X', 'Y'}},
        DeltaCase{"EndsWhereTheStringEnds", {1, 'Q'}, {'a', 'b', 'c'}, DeltaFault::None, {'Q'}},
        DeltaCase{"CopyPastTheRecord", {3, 'x', 'y', 'z'}, {'a', 'b'}, DeltaFault::PastRecord, {}},
        DeltaCase{"KeepPastTheRecord", {0xFB}, {'a', 'b'}, DeltaFault::PastRecord, {}},
        DeltaCase{"CopyPastTheString", {3, 'x'}, {'a', 'b', 'c'}, DeltaFault::LiteralPastEnd, {}},
        DeltaCase{"BytesLeftOver", {0xFE, 1, 'x'}, {'a', 'b'}, DeltaFault::Unused, {}}),
    [](const ::testing::TestParamInfo<DeltaCase>& info) { return std::string(info.param.name); });

TEST(Deltas, AStringLongerThanTheServerWritesIsRefused) {
    std::vector<std::uint8_t> record(4096, 0);
    EXPECT_EQ(ApplyDelta(ByteTable(kMaxDifferences + 1, 0xFF), record), DeltaFault::TooLong);
    EXPECT_EQ(record.size(), 4096u);
}

}  // namespace
}  // namespace ondisk
