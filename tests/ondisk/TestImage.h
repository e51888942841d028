#pragma once
// Small database images built byte by byte for the reader's tests: a header page, a page
// inventory that gives exactly the pages the image has, and data pages of chosen lines.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace ondisktest {

using Page = std::vector<std::uint8_t>;

void PutU16(Page& page, std::size_t offset, std::uint16_t value);
void PutU32(Page& page, std::size_t offset, std::uint32_t value);

struct Line {
    std::uint16_t length = 0;       // 0: an empty line
    std::uint16_t flags = 0;        // record header flags
    std::uint32_t transaction = 7;  // below the images' oldest interesting transaction, 10
};

struct Image {
    std::uint32_t pageSize = 4096;
    std::vector<Page> pages;

    Page& page(std::uint32_t number) { return pages.at(number); }
    std::vector<std::uint8_t> bytes() const;
    // Writes the image to a fresh file under the test's temporary directory.
    std::filesystem::path write(const std::string& name) const;
};

// Header page, inventory page, then `dataPages` data pages of `relation`, each with `lines`.
Image HealthyImage(std::uint32_t pageSize, std::uint32_t dataPages, std::uint16_t relation,
                   const std::vector<Line>& lines);

// A transaction inventory page: type 3, its own number, the next page, and 2 bits per
// transaction of its range (states: 0 active, 1 limbo, 2 dead, 3 committed), all committed but
// those given.
Page TransactionPage(std::uint32_t pageSize, std::uint32_t number, std::uint32_t next,
                     const std::vector<std::pair<std::uint32_t, std::uint8_t>>& states);

// Extends a healthy image of 1 KB pages past its first inventory's range (7,968 pages): every
// page of the first range given and in use, the second range's inventory page at 7,967 giving
// `inSecond` pages of its range, the last of them data pages of `relation`.
void GrowPastFirstInventory(Image& image, std::uint32_t inSecond, std::uint16_t relation);

// Rewrites an image built as Firebird 3 lays pages out into the layout of another version
// (docs/ODS-VERSIONS.md): the header's version word, its minor where that version keeps it, its
// fixed part's end; the page inventory's bits @20 before ODS 12; and, where the version gives pages
// no number of their own, other bytes @12 of every page (a reader that still checked them would
// find every page out of place).
void AsVersion(Image& image, std::uint16_t major, std::uint16_t minor, bool firebird);

// A data page: type 5, its own number, sequence, relation, the line index and record headers.
Page DataPage(std::uint32_t pageSize, std::uint32_t number, std::uint32_t sequence, std::uint16_t relation,
              const std::vector<Line>& lines);

}  // namespace ondisktest
