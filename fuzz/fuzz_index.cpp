// The index readers over files of any bytes, read as pages of 1 KB: every page as an index root
// page and as a b-tree page, every index a root page names walked to its leaves and checked, and
// keys built from values made of the same bytes. Nothing is read outside the file or its pages;
// what the readers hand on stays within what a page can hold.
#include "BtreePage.h"
#include "IndexCheck.h"
#include "IndexKey.h"
#include "IndexRootPage.h"
#include "IndexWalk.h"
#include "PageFile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <variant>
#include <vector>

namespace {

constexpr std::uint32_t kPageSize = 1024;
int g_fd = -1;
std::string g_path;

void Require(bool condition, const char* rule) {
    if (!condition) {
        std::fprintf(stderr, "rule broken: %s\n", rule);
        std::abort();
    }
}

// A sound page's nodes lie within its length, end with a marker and hold keys a page can hold.
void CheckBtreePage(ondisk::Bytes page, ondisk::BtreeLayout layout) {
    const ondisk::BtreePage read = ondisk::ReadBtreePage(page, layout);
    for (const ondisk::BtreeNode& node : read.nodes) {
        Require(node.offset < page.size(), "a node inside its page");
        Require(node.key.size() <= page.size() / 4, "a key a page can hold");
    }
    if (read.Sound()) {
        Require(!read.nodes.empty(), "a sound page has its end marker");
        Require(read.nodes.back().endOfPage || read.nodes.back().endOfLevel, "a sound page ends with a marker");
        Require(read.header.length <= page.size(), "a sound page's length within it");
    }
}

// By each version's layout: ODS 11's jump table by the page's flag, later ones' always.
void CheckBtreePage(ondisk::Bytes page) {
    for (const auto layout : {ondisk::BtreeLayout::JumpTableAlways, ondisk::BtreeLayout::JumpTableByFlag})
        CheckBtreePage(page, layout);
}

// Values of each type from the input's bytes, keyed as one- and two-segment indexes of each key
// type, ascending and descending.
void CheckKeys(ondisk::Bytes bytes) {
    if (bytes.size() < 4) return;
    static constexpr std::uint8_t kTypes[] = {
        ondisk::dtype::kText,    ondisk::dtype::kVarying,   ondisk::dtype::kShort,   ondisk::dtype::kLong,
        ondisk::dtype::kInt64,   ondisk::dtype::kFloat,     ondisk::dtype::kDouble,  ondisk::dtype::kSqlDate,
        ondisk::dtype::kSqlTime, ondisk::dtype::kTimestamp, ondisk::dtype::kBoolean, ondisk::dtype::kBlob};
    static constexpr std::uint16_t kKeyTypes[] = {0, 1, 3, 4, 5, 6, 7, 8, 9, 0x7FFF + 64 + 53, 0x7FFF + 64 + 4};
    std::vector<ondisk::FieldValue> values;
    for (std::size_t at = 0; at + 4 <= bytes.size() && values.size() < 4; at += 4 + bytes[at + 3] % 24) {
        ondisk::FieldValue value;
        value.null = (bytes[at] & 0x80) != 0;
        value.descriptor.dtype = kTypes[bytes[at] % std::size(kTypes)];
        value.descriptor.scale = static_cast<std::int8_t>(bytes[at + 1]);
        value.descriptor.subType = bytes[at + 2];
        const std::size_t length = std::min<std::size_t>(bytes[at + 3] % 24, bytes.size() - at - 4);
        value.bytes.assign(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                           bytes.begin() + static_cast<std::ptrdiff_t>(at + 4 + length));
        values.push_back(std::move(value));
    }
    for (const std::uint16_t first : kKeyTypes)
        for (const bool descending : {false, true}) {
            ondisk::IndexDescription index;
            index.descending = descending;
            index.segments = {{0, first}};
            if (const auto key = ondisk::IndexKeyOf(index, values)) Require(key->size() <= 64, "a short key");
            index.segments.push_back(
                {static_cast<std::uint16_t>(values.size() - 1), static_cast<std::uint16_t>(bytes[0] % 10u)});
            if (const auto key = ondisk::IndexKeyOf(index, values)) Require(key->size() <= 128, "a compound key");
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // One in-memory file, rewritten for every input, read back through its path as a real file.
    g_fd = memfd_create("index-fuzz", 0);
    if (g_fd < 0) std::abort();
    g_path = "/proc/self/fd/" + std::to_string(g_fd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const ondisk::Bytes bytes(data, size);
    CheckKeys(bytes);
    if (ftruncate(g_fd, 0) != 0 || pwrite(g_fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
    auto opened = ondisk::PageFile::Open(g_path);
    if (!std::holds_alternative<ondisk::PageFile>(opened)) return 0;
    const ondisk::PageFile& file = std::get<ondisk::PageFile>(opened);
    const std::uint64_t pages = file.PageCount(kPageSize);

    std::vector<ondisk::PagesRow> rows;
    std::vector<std::uint8_t> buffer;
    for (std::uint32_t number = 0; number < pages; ++number) {
        const auto page = file.ReadPage(number, kPageSize, buffer);
        if (!page) continue;
        CheckBtreePage(*page);
        // Cut pages too: a reader given fewer bytes stays within them.
        CheckBtreePage(page->first(page->size() / 2 + number));
        const std::uint16_t relation = ondisk::U16At(*page, 16).value_or(0);
        auto root = ondisk::ReadIndexRootPage(*page, relation);
        const auto* indexes = std::get_if<std::vector<ondisk::IndexDescription>>(&root);
        if (!indexes) continue;
        rows.push_back({number, relation, 0, ondisk::kPagesRowIndexRoot});
        for (const ondisk::IndexDescription& index : *indexes) {
            Require(index.segments.size() <= 16, "an index of at most 16 segments");
            std::uint64_t entries = 0;
            const ondisk::IndexWalkOutcome outcome = ondisk::WalkIndexLeaves(
                file, kPageSize, relation, index,
                [&](ondisk::IndexEntry&& entry) {
                    Require(entry.key.size() <= kPageSize / 4, "a leaf key a page can hold");
                    ++entries;
                },
                number % 2 ? ondisk::BtreeLayout::JumpTableByFlag : ondisk::BtreeLayout::JumpTableAlways);
            Require(outcome.pagesRead <= pages, "each page read once");
            Require(entries <= outcome.pagesRead * kPageSize, "no more entries than the pages hold");
            Require(outcome.complete == outcome.fault.empty(), "a fault exactly when incomplete");
        }
    }
    for (const ondisk::IndexFinding& finding : ondisk::CheckIndexPages(file, kPageSize, rows))
        Require(!ondisk::IndexFindingText(finding).empty(), "a finding in words");
    return 0;
}
