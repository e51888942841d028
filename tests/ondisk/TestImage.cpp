/*
 * Builds small database images in memory, page by page, for the on-disk reader's tests, and writes
 * them to a temporary file. Pages are byte vectors filled through the little-endian PutU16/PutU32
 * helpers. HealthyImage assembles a header page, an inventory page and data pages made by
 * DataPage, and TransactionPage makes a standalone page. GrowPastFirstInventory and AsVersion
 * rewrite an image that HealthyImage has already built, so they must be called after it. bytes
 * joins the pages in order, and write stores the result in a directory shared by the whole
 * process.
 */
#include "TestImage.h"

#include "OdsLayout.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>
#include <unistd.h>

namespace ondisktest {

// Stores the low byte first. page.at throws std::out_of_range when offset + 1 lies past the page
// end, so a bad offset fails loudly instead of growing the page.
void PutU16(Page& page, std::size_t offset, std::uint16_t value) {
    page.at(offset) = static_cast<std::uint8_t>(value);
    page.at(offset + 1) = static_cast<std::uint8_t>(value >> 8);
}

// Little-endian over four bytes; byte i holds bits 8i to 8i+7.
void PutU32(Page& page, std::size_t offset, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) page.at(offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
}

// Page n lands at n * pageSize only while every page has exactly pageSize bytes.
std::vector<std::uint8_t> Image::bytes() const {
    std::vector<std::uint8_t> all;
    for (const Page& p : pages) all.insert(all.end(), p.begin(), p.end());
    return all;
}

std::filesystem::path Image::write(const std::string& name) const {
    // The process id keeps parallel test processes apart; within one process, writing the same
    // name again truncates the earlier file.
    const auto dir = std::filesystem::temp_directory_path() / ("ondisk-tests-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto path = dir / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const auto all = bytes();
    out.write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size()));
    // The stream state is checked only after writing, so a file that failed to open is also
    // reported here.
    if (!out) throw std::runtime_error("cannot write " + path.string());
    return path;
}

Page DataPage(std::uint32_t pageSize, std::uint32_t number, std::uint32_t sequence, std::uint16_t relation,
              const std::vector<Line>& lines) {
    Page page(pageSize, 0);
    page[0] = 5;
    PutU32(page, 12, number);
    PutU32(page, 16, sequence);
    PutU16(page, 20, relation);
    PutU16(page, 22, static_cast<std::uint16_t>(lines.size()));
    // Records are stacked downward from the page end, each one placed below the one before it.
    std::uint32_t top = pageSize;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // An empty line keeps its slot at 24 + 4i zeroed and takes no space, but it still counts
        // in the line total at 22.
        if (lines[i].length == 0) continue;
        // With 4096-byte pages, a 40-byte line gives 4056 and a second one gives 4016; a 41-byte
        // line gives 4055, rounded down to 4052.
        top = (top - lines[i].length) & ~3u;  // records are 4-byte aligned, from the end down
        PutU16(page, 24 + 4 * i, static_cast<std::uint16_t>(top));
        PutU16(page, 24 + 4 * i + 2, lines[i].length);
        // Record header: transaction at +0, flags at +10, format byte at +12.
        PutU32(page, top, lines[i].transaction);
        PutU16(page, top + 10, lines[i].flags);
        page[top + 12] = 1;  // format
    }
    return page;
}

Page TransactionPage(std::uint32_t pageSize, std::uint32_t number, std::uint32_t next,
                     const std::vector<std::pair<std::uint32_t, std::uint8_t>>& states) {
    // Filled with 0xFF so every 2-bit state reads 3 unless it is listed; only the first 20 bytes
    // are cleared as the page header.
    Page page(pageSize, 0xFF);
    std::fill(page.begin(), page.begin() + 20, 0);
    page[0] = 3;
    PutU32(page, 12, number);
    PutU32(page, 16, next);
    for (const auto& [within, state] : states) {
        // Four transactions share a byte: within = 5 gives byte 21 and shift 2. The mask clears
        // those two bits before the state is ORed in.
        std::uint8_t& byte = page.at(20 + within / 4);
        const int shift = static_cast<int>(within % 4) * 2;
        byte = static_cast<std::uint8_t>((byte & ~(3 << shift)) | (state << shift));
    }
    return page;
}

void GrowPastFirstInventory(Image& image, std::uint32_t inSecond, std::uint16_t relation) {
    const std::uint32_t pageSize = image.pageSize;
    // Bits available after the 28-byte inventory header: 1024-byte pages give (1024 − 28) × 8 =
    // 7968.
    const std::uint32_t perInventory = (pageSize - 28) * 8;
    const std::uint32_t total = perInventory + inSecond;
    // Continues the data-page sequence: a HealthyImage with 4 data pages has 6 pages, so new pages
    // start at sequence 4, after 0 to 3.
    std::uint32_t sequence = static_cast<std::uint32_t>(image.pages.size()) - 2;
    while (image.pages.size() < total) {
        const auto number = static_cast<std::uint32_t>(image.pages.size());
        image.pages.push_back(DataPage(pageSize, number, sequence++, relation, {{40, 0}}));
    }
    // The first inventory: its whole range given and in use.
    Page& first = image.page(1);
    // The same three counters HealthyImage sets, all set to the full range, and every bit cleared,
    // so each page reads as given and in use.
    PutU32(first, 16, perInventory);
    PutU32(first, 20, perInventory);
    PutU32(first, 24, perInventory);
    std::fill(first.begin() + 28, first.end(), 0);
    // The second one, the last page of the first range.
    Page second(pageSize, 0xFF);
    std::fill(second.begin(), second.begin() + 28, 0);
    second[0] = 2;
    PutU32(second, 12, perInventory - 1);
    PutU32(second, 16, inSecond);
    // Rounded up to a multiple of 8: inSecond = 5 gives 8.
    PutU32(second, 20, (inSecond + 7) & ~7u);
    PutU32(second, 24, inSecond);
    for (std::uint32_t n = 0; n < inSecond; ++n) second[28 + n / 8] &= static_cast<std::uint8_t>(~(1u << (n % 8)));
    image.page(perInventory - 1) = second;
}

void AsVersion(Image& image, std::uint16_t major, std::uint16_t minor, bool firebird) {
    // Throws before touching the image when there is no layout for the version.
    const auto layout = ondisk::LayoutOf(major, minor, firebird);
    if (!layout) throw std::invalid_argument("no layout for that version");
    Page& header = image.page(0);
    // The high bit marks a Firebird version, as in HealthyImage's 0x800C.
    PutU16(header, 18, static_cast<std::uint16_t>(major | (firebird ? 0x8000 : 0)));
    // Clears the whole range first so a minor left at the Firebird 3 offset cannot survive at the
    // wrong place.
    std::fill(header.begin() + 60, header.begin() + 132, 0);
    PutU16(header, layout->headerMinorAt, minor);
    if (layout->headerMinorAt == 62) PutU16(header, 64, minor);  // the minor the file was created with
    PutU16(header, 66, static_cast<std::uint16_t>(layout->headerFixedSize));
    if (layout->inventoryBitsAt != 28) {
        Page& inventory = image.page(1);
        // Moves the bits toward the page start; copying leftward works because the destination
        // begins before the source. The vacated tail, 28 − inventoryBitsAt bytes, is refilled with
        // 0xFF.
        std::copy(inventory.begin() + 28, inventory.end(), inventory.begin() + layout->inventoryBitsAt);
        std::fill(inventory.end() - (28 - layout->inventoryBitsAt), inventory.end(), 0xFF);
    }
    // Writes 0xA5000000 + n + 1 into page n, so no page holds its own number.
    if (!layout->pageNumbered)
        for (std::size_t number = 0; number < image.pages.size(); ++number)
            PutU32(image.page(static_cast<std::uint32_t>(number)), 12,
                   0xA5000000u + static_cast<std::uint32_t>(number) + 1);
}

Image HealthyImage(std::uint32_t pageSize, std::uint32_t dataPages, std::uint16_t relation,
                   const std::vector<Line>& lines) {
    Image image;
    image.pageSize = pageSize;
    // Counts the header and inventory along with the data pages.
    const std::uint32_t count = 2 + dataPages;

    Page header(pageSize, 0);
    header[0] = 1;
    PutU16(header, 16, static_cast<std::uint16_t>(pageSize));
    PutU16(header, 18, 0x800C);
    PutU32(header, 28, 10);   // oldest interesting transaction
    PutU32(header, 36, 42);   // next transaction
    // Matches the 132 at which AsVersion's cleared range ends.
    PutU16(header, 66, 132);  // no variable data
    image.pages.push_back(header);

    Page inventory(pageSize, 0xFF);
    for (std::size_t i = 0; i < 28; ++i) inventory[i] = 0;
    inventory[0] = 2;
    PutU32(inventory, 12, 1);
    PutU32(inventory, 16, count);              // lowest free
    PutU32(inventory, 20, (count + 7) & ~7u);  // lowest free extent
    PutU32(inventory, 24, count);              // pages given
    // Clears one bit per page: count = 6 leaves byte 28 at 0xC0, and the lowest free extent at 20
    // is 8.
    for (std::uint32_t n = 0; n < count; ++n) inventory[28 + n / 8] &= static_cast<std::uint8_t>(~(1u << (n % 8)));
    image.pages.push_back(inventory);

    // Data pages take page numbers from 2 and sequence numbers from 0.
    for (std::uint32_t i = 0; i < dataPages; ++i) image.pages.push_back(DataPage(pageSize, 2 + i, i, relation, lines));
    return image;
}

}  // namespace ondisktest
