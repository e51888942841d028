/*
 * Damages a database file in place for tests: each function opens it through
 * fbdamage::DatabaseFile, reads whole pages, changes a few bytes and writes the same page back.
 * The local helpers read and write little-endian fields with vector::at, so an offset past the
 * page throws std::out_of_range instead of reading beyond it. The two garbling functions run a
 * 32-bit xorshift step (13, 17, 5) seeded from `seed`, so the same seed writes the same garbage
 * every time.
 */
#include "PageSurgery.h"

#include "FbDamage.h"

#include <algorithm>
#include <stdexcept>
#include <tuple>

namespace ondisktest {

namespace {

// Low byte first: bytes 0x2a, 0x01 give 298.
std::uint16_t U16(const std::vector<std::uint8_t>& page, std::size_t at) {
    return static_cast<std::uint16_t>(page.at(at) | (page.at(at + 1) << 8));
}
std::uint32_t U32(const std::vector<std::uint8_t>& page, std::size_t at) {
    return static_cast<std::uint32_t>(U16(page, at)) | (static_cast<std::uint32_t>(U16(page, at + 2)) << 16);
}
void SetU16(std::vector<std::uint8_t>& page, std::size_t at, std::uint16_t value) {
    page.at(at) = static_cast<std::uint8_t>(value);
    page.at(at + 1) = static_cast<std::uint8_t>(value >> 8);
}

// The relation id that HideLastCatalogueRows matches against each data page's relation to pick the
// catalogue's table list.
constexpr std::uint16_t kRelations = 6;

}  // namespace

void GarbageAfterPageHeader(const std::filesystem::path& path, std::uint32_t number, std::uint32_t seed) {
    const fbdamage::DatabaseFile file(path);
    auto page = file.readPage(number);
    // Equal seeds give equal bytes. Writing starts at 16, so the page header (type and number)
    // survives.
    std::uint32_t state = 0x9E3779B9u ^ seed;
    for (std::size_t at = 16; at < page.size(); ++at) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        page[at] = static_cast<std::uint8_t>(state);
    }
    file.writePage(number, page);
}

std::size_t HideLastCatalogueRows(const std::filesystem::path& path, std::size_t count) {
    const fbdamage::DatabaseFile file(path);
    // (sequence, line, page number, record offset) of every primary version of RDB$RELATIONS.
    std::vector<std::tuple<std::uint32_t, std::uint16_t, std::uint32_t, std::uint16_t>> rows;
    for (const auto& info : file.pages()) {
        if (info.type != fbdamage::PageType::Data || info.relation != kRelations) continue;
        const auto page = file.readPage(info.number);
        // The line count sits at byte 22. Index entries start at 24, four bytes each: offset, then
        // length.
        for (std::uint16_t line = 0; line < U16(page, 22); ++line) {
            const std::uint16_t offset = U16(page, 24 + 4 * line);
            const std::uint16_t length = U16(page, 26 + 4 * line);
            // Offset 0 is an empty slot. Fewer than 13 bytes cannot hold a record header, whose
            // flags are read at offset + 10.
            if (offset == 0 || length < 13) continue;
            // Skips versions already deleted (1), back versions (2), fragments (4) and blobs (16),
            // leaving primary versions only.
            if ((U16(page, offset + 10) & (1 | 2 | 4 | 16)) != 0) continue;
            // The page's sequence (byte 16) leads the tuple, so sorting orders rows by sequence,
            // then by line.
            rows.emplace_back(U32(page, 16), line, info.number, offset);
        }
    }
    std::sort(rows.begin(), rows.end());
    const std::size_t hidden = std::min(count, rows.size());
    // hidden is at most rows.size(), so the start cannot wrap. A count of 0 changes nothing.
    for (std::size_t i = rows.size() - hidden; i < rows.size(); ++i) {
        const auto [sequence, line, number, offset] = rows[i];
        // The page is read again for each row, so two rows on one page both keep their deleted
        // bit.
        auto page = file.readPage(number);
        SetU16(page, offset + 10, static_cast<std::uint16_t>(U16(page, offset + 10) | 1));
        file.writePage(number, page);
    }
    return hidden;
}

std::uint32_t ShortenPointerPage(const std::filesystem::path& path, std::uint16_t relation, std::uint16_t keep) {
    const fbdamage::DatabaseFile file(path);
    // Scans in page-number order and changes only the first match, the pointer page of `relation`
    // with sequence 0 at byte 16. Type 4 is at byte 0 and the relation at byte 26.
    for (std::uint32_t number = 0; number < file.pageCount(); ++number) {
        auto page = file.readPage(number);
        if (page[0] != 4 || U16(page, 26) != relation || U32(page, 16) != 0) continue;
        // The count at byte 24 must drop. A keep equal to or above it throws rather than writing
        // an unchanged page.
        if (U16(page, 24) <= keep) throw std::runtime_error("the pointer page lists no more than that");
        SetU16(page, 24, keep);
        file.writePage(number, page);
        return number;
    }
    throw std::runtime_error("no pointer page of that relation");
}

GarbledHeads GarbleLinesOverBigRecordHeads(const std::filesystem::path& path, std::uint16_t relation, std::size_t count,
                                           std::uint32_t seed) {
    const fbdamage::DatabaseFile file(path);
    GarbledHeads garbled;
    // One generator state runs across all pages, so each garbled page gets different bytes.
    std::uint32_t state = 0x9E3779B9u ^ seed;
    for (const auto& info : file.pages()) {
        // Checked before reading, so a count of 0 writes no page.
        if (garbled.pages.size() == count) break;
        if (info.type != fbdamage::PageType::Data || info.relation != relation) continue;
        auto page = file.readPage(info.number);
        const std::uint16_t lines = U16(page, 22);
        std::size_t heads = 0;
        // A line count larger than the page allows stops at the last index entry that fits.
        for (std::uint16_t line = 0; line < lines && 24 + 4 * std::size_t{line} + 4 <= page.size(); ++line) {
            const std::uint16_t offset = U16(page, 24 + 4 * line);
            const std::uint16_t length = U16(page, 26 + 4 * line);
            // 22 bytes is the smallest head that still holds its link to the next fragment. The
            // record must also end inside the page.
            if (offset == 0 || length < 22 || std::size_t{offset} + length > page.size()) continue;
            // A primary version (no chain, fragment or blob flag) with the incomplete flag.
            const std::uint16_t flags = U16(page, offset + 10);
            heads += (flags & (2 | 4 | 16)) == 0 && (flags & 8) != 0;
        }
        if (heads == 0) continue;
        // Only the index entries are overwritten; the line count at 22 and the records stay. With
        // 3 lines, bytes 24 to 35 are garbled.
        for (std::size_t at = 24; at < 24 + 4 * std::size_t{lines} && at < page.size(); ++at) {
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            page[at] = static_cast<std::uint8_t>(state);
        }
        file.writePage(info.number, page);
        garbled.pages.push_back(info.number);
        garbled.heads += heads;
    }
    return garbled;
}

}  // namespace ondisktest
