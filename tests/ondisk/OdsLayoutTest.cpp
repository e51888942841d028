// Header pages of every version this reader knows, written byte by byte from each version's
// header_page (ods.h at the release tag), and the layout table's per-version widths against
// numbers worked out by hand from the same source.
#include "HeaderPage.h"
#include "OdsLayout.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

using ondisk::OdsLayout;
using ondisk::ReadHeaderPage;

struct Bytes {
    std::size_t at;
    std::vector<std::uint8_t> bytes;
};

std::vector<std::uint8_t> Page(std::initializer_list<Bytes> fields) {
    std::vector<std::uint8_t> page(1024, 0);
    for (const Bytes& field : fields) std::copy(field.bytes.begin(), field.bytes.end(), page.begin() + field.at);
    return page;
}

// Firebird 1.5 (R1_5 ods.h, struct hdr): pag with pag_checksum 12345 @2 and the log's offset @12;
// implementation SSHORT @60, minor @62, minor at creation @64, end @66, oldest snapshot @76,
// variable data @96 where kind 3 names a further file (2 was the journal server).
const std::vector<std::uint8_t> kFirebird15 = Page({
    {0, {0x01, 0x00, 0x39, 0x30}},
    {12, {0x55, 0x55, 0x55, 0x55}},  // pag_offset: no page number in this version
    {16, {0x00, 0x10, 0x0a, 0x00}},  // 4096, ODS 10 without the flag
    {20, {0x03, 0x00, 0x00, 0x00}},  // hdr_PAGES
    {28, {0x11, 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x13, 0x00, 0x00, 0x00}},
    {60, {0x13, 0x00, 0x01, 0x00, 0x00, 0x00, 0x66, 0x00}},  // created as 10.0, now 10.1; end 102
    {72, {0x44, 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00}},  // bumped transaction, oldest snapshot
    {96, {0x03, 0x04, 'b', '.', 'g', 'd', 0x00}},
});

// Firebird 2.5 (R2_5_9): the same layout, the Firebird flag, hdr_backup_pages @80; nothing at 124.
const std::vector<std::uint8_t> kFirebird25 = Page({
    {0, {0x01, 0x00, 0x39, 0x30}},
    {16, {0x00, 0x20, 0x0b, 0x80}},
    {20, {0x05, 0x00, 0x00, 0x00}},
    {28, {0x21, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0x7f}},
    {60, {0x13, 0x00, 0x02, 0x00, 0x02, 0x00, 0x60, 0x00}},
    {72, {0x00, 0x00, 0x00, 0x00, 0x22, 0x00, 0x00, 0x00}},
    {96, {0x02, 0x01, 'x', 0x00}},  // kind 2 in this version: no further file
    {124, {0x09, 0x09, 0x09, 0x09}},
});

// Firebird 4 (v4.0.0): Firebird 3's header without hdr_top_crypt: tra_high[4] @120, data @128.
const std::vector<std::uint8_t> kFirebird4 = Page({
    {0, {0x01, 0x00, 0x00, 0x00}},
    {16, {0x00, 0x80, 0x0d, 0x80}},  // 32 KB
    {20, {0x03, 0x00, 0x00, 0x00}},
    {28, {0x31, 0x00, 0x00, 0x00, 0x32, 0x00, 0x00, 0x00, 0x33, 0x00, 0x00, 0x00}},
    {60, {0x01, 0x01, 0x01, 0x00, 0x00, 0x00, 0x80, 0x00}},
    {72, {0x32, 0x00, 0x00, 0x00}},
    {120, {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x00}},
    {128, {0x02, 0x03, 'b', '.', 'f', 0x00}},
});

// Firebird 5 (v5.0.0): the same header, minor 1.
const std::vector<std::uint8_t> kFirebird5 = Page({
    {0, {0x01}},
    {16, {0x00, 0x20, 0x0d, 0x80}},
    {28, {0x41, 0x00, 0x00, 0x00, 0x42, 0x00, 0x00, 0x00, 0x43, 0x00, 0x00, 0x00}},
    {64, {0x01, 0x00, 0x80, 0x00}},
    {72, {0x42, 0x00, 0x00, 0x00}},
});

// InterBase's own ODS 13 without the flag: the minor where ODS 10 keeps it (@62), another value
// @64 where Firebird 3 keeps its own.
const std::vector<std::uint8_t> kInterBase132 = Page({
    {0, {0x01}},
    {16, {0x00, 0x10, 0x0d, 0x00}},
    {60, {0x13, 0x00, 0x02, 0x00, 0x01, 0x00}},
});

TEST(HeaderPageOfEachVersion, ReadsItsFieldsWhereItsOwnVersionPlacesThem) {
    struct Case {
        const char* name;
        const std::vector<std::uint8_t>& page;
        std::uint16_t pageSize, major, minor;
        bool firebird, readable;
        std::uint64_t oldest, active, next, snapshot;
        bool furtherFile;
    };
    const Case cases[] = {
        {"Firebird 1.5", kFirebird15, 4096, 10, 1, false, true, 0x11, 0x12, 0x13, 0x12, true},
        {"Firebird 2.5", kFirebird25, 8192, 11, 2, true, true, 0x21, 0x22, 0x7fffffff, 0x22, false},
        {"Firebird 4", kFirebird4, 32768, 13, 0, true, true, 0x2'0000'0031, 0x3'0000'0032, 0x1'0000'0033, 0x4'0000'0032,
         true},
        {"Firebird 5", kFirebird5, 8192, 13, 1, true, true, 0x41, 0x42, 0x43, 0x42, false},
        {"InterBase 13.2", kInterBase132, 4096, 13, 2, false, false, 0, 0, 0, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto header = ReadHeaderPage(c.page);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->pageSize, c.pageSize);
        EXPECT_EQ(header->odsMajor, c.major);
        EXPECT_EQ(header->odsMinor, c.minor);
        EXPECT_EQ(header->firebird, c.firebird);
        EXPECT_EQ(header->layout.has_value(), c.readable);
        if (!c.readable) continue;
        EXPECT_EQ(header->layout->major, c.major);
        EXPECT_EQ(header->layout->minor, c.minor);
        EXPECT_EQ(header->oldestInteresting, c.oldest);
        EXPECT_EQ(header->oldestActive, c.active);
        EXPECT_EQ(header->nextTransaction, c.next);
        EXPECT_EQ(header->oldestSnapshot, c.snapshot);
        EXPECT_EQ(header->continuationFile, c.furtherFile);
    }
}

TEST(OdsLayout, NamesEveryVersionFirebirdWroteAndNoneOfInterBasesLaterOnes) {
    struct Case {
        std::uint16_t major, minor;
        bool firebird, readable;
    };
    const Case cases[] = {
        {10, 0, false, true},  {10, 1, false, true},  {11, 0, true, true},   {11, 1, true, true},
        {11, 2, true, true},   {12, 0, true, true},   {13, 0, true, true},   {13, 1, true, true},
        {9, 1, false, false},  {10, 2, false, false}, {11, 0, false, false}, {12, 0, false, false},
        {13, 2, false, false}, {13, 2, true, false},  {14, 0, true, false},  {15, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor) + (c.firebird ? " Firebird" : ""));
        EXPECT_EQ(ondisk::LayoutOf(c.major, c.minor, c.firebird).has_value(), c.readable);
    }
}

// ods.cpp isSupported at v3.0.10: the release opens 12.0 and 12.2, never the snapshots' 12.1.
TEST(OdsLayout, Firebird3OpensOnlyItsReleasedMinors) {
    const struct {
        std::uint16_t major, minor;
        bool opens;
    } cases[] = {{12, 0, true},  {12, 2, true},  {12, 1, false}, {12, 3, false},
                 {11, 2, false}, {13, 0, false}, {10, 1, false}};
    for (const auto& c : cases)
        EXPECT_EQ(ondisk::Firebird3Opens(c.major, c.minor), c.opens) << c.major << "." << c.minor;
}

// Worked out from each tag's ods.cpp / pag.cpp: ODS 10 and 11 give a data page 34 bits of a pointer
// page ((size - 32) * 8 / 34), later ones 40 bits rounded down to whole extents of 8; the page
// inventory's bits start @20 before ODS 12 and @28 from it.
TEST(OdsLayout, PointerAndInventoryWidthsPerVersion) {
    struct Case {
        std::uint16_t major, minor;
        std::uint32_t pageSize, slots, inventoryPages;
        bool numbered, longTransactions;
        std::uint16_t names;
    };
    const Case cases[] = {
        {10, 0, 1024, 233, 8032, false, false, 31},    {10, 1, 4096, 956, 32608, false, false, 31},
        {11, 2, 8192, 1920, 65376, false, false, 31},  {12, 0, 8192, 1632, 65312, true, true, 31},
        {13, 0, 32768, 6544, 261920, true, true, 252}, {13, 1, 4096, 808, 32544, true, true, 252},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        const auto layout = ondisk::LayoutOf(c.major, c.minor, c.major >= 11);
        ASSERT_TRUE(layout);
        EXPECT_EQ(ondisk::SlotsPerPointerPage(*layout, c.pageSize), c.slots);
        EXPECT_EQ(ondisk::PagesPerInventory(*layout, c.pageSize), c.inventoryPages);
        EXPECT_EQ(layout->pageNumbered, c.numbered);
        EXPECT_EQ(layout->longTransactions, c.longTransactions);
        EXPECT_EQ(layout->metadataNameBytes, c.names);
        EXPECT_EQ(ondisk::IsPageSize(*layout, 32768), c.major >= 13);
    }
}

}  // namespace
