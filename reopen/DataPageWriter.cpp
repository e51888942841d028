/*
 * Builds a whole data page image from a DataPageContent and works out how much room a set of
 * records leaves on a page. Used is shared by both public functions: it counts the header through
 * the line index plus every record rounded up to 4 bytes. RoomLeft also reserves one more 4-byte
 * index entry. WriteDataPage refuses anything Used says will not fit, then writes the header
 * fields and places records from the page's end downward.
 */
#include "DataPageWriter.h"

#include "DataPage.h"
#include "PageHeader.h"

namespace reopen {

namespace {

constexpr std::uint32_t kAlignment = 4;

// Rounds up to a multiple of 4, e.g. 5 gives 8 and 8 stays 8.
std::uint64_t Aligned(std::uint64_t length) { return (length + kAlignment - 1) / kAlignment * kAlignment; }

// Bytes the line index and records take.
std::uint64_t Used(const std::vector<std::vector<std::uint8_t>>& lines) {
    // Each line takes a 4-byte index entry, an offset and a length of 2 bytes each, even when it
    // is empty.
    std::uint64_t used = ondisk::kDataPageLinesOffset + 4 * std::uint64_t{lines.size()};
    for (const auto& line : lines) used += Aligned(line.size());
    return used;
}

// Writes the low `bytes` bytes of value least significant first, e.g. 0x1234 with 2 bytes gives
// 0x34 then 0x12.
void Put(std::vector<std::uint8_t>& page, std::size_t at, std::uint32_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) page[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

std::uint32_t RoomLeft(std::uint32_t pageSize, const std::vector<std::vector<std::uint8_t>>& lines) {
    const std::uint64_t used = Used(lines) + 4;
    return used >= pageSize ? 0 : static_cast<std::uint32_t>(pageSize - used);
}

std::vector<std::uint8_t> WriteDataPage(std::uint32_t pageSize, const DataPageContent& content) {
    // The fit test here has no extra entry; RoomLeft's does, so a page RoomLeft says has room
    // still passes this once one more line is added.
    if (!ondisk::IsPageSize(pageSize) || content.lines.size() > 0xFFFF || Used(content.lines) > pageSize) return {};
    for (const auto& line : content.lines)
        if (line.size() > 0xFFFF) return {};
    std::vector<std::uint8_t> page(pageSize, 0);
    page[0] = static_cast<std::uint8_t>(ondisk::PageType::Data);
    page[1] = content.flags;
    Put(page, 4, content.generation, 4);
    Put(page, 8, content.scn, 4);
    Put(page, 12, content.number, 4);
    Put(page, 16, content.sequence, 4);
    Put(page, 20, content.relation, 2);
    Put(page, 22, static_cast<std::uint32_t>(content.lines.size()), 2);
    std::uint32_t top = pageSize;
    for (std::size_t line = 0; line < content.lines.size(); ++line) {
        const auto& record = content.lines[line];
        // The page starts zero-filled, so skipping leaves this line's index entry at offset 0,
        // length 0.
        if (record.empty()) continue;  // offset and length 0: an empty line
        // For a 4096-byte page with lines of 10 and 6 bytes, the first goes at 4084 and the second
        // at 4076.
        top -= static_cast<std::uint32_t>(Aligned(record.size()));
        Put(page, ondisk::kDataPageLinesOffset + 4 * line, top, 2);
        Put(page, ondisk::kDataPageLinesOffset + 4 * line + 2, static_cast<std::uint32_t>(record.size()), 2);
        std::copy(record.begin(), record.end(), page.begin() + top);
    }
    return page;
}

}  // namespace reopen
