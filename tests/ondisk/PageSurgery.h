#pragma once
// Damage the page reader's checks are about, written into a database file that no server holds
// open: garbage over a structural page, catalogue rows that read as deleted, a pointer page that
// lists fewer data pages than the table has (as one taken from an older copy would), the line
// index of pages holding the heads of big records garbled.

#include <cstdint>
#include <filesystem>
#include <vector>

namespace ondisktest {

// Garbage over page `number` after its 16-byte page header (type and number kept).
void GarbageAfterPageHeader(const std::filesystem::path& path, std::uint32_t number, std::uint32_t seed = 1);

// Marks the last `count` row versions on RDB$RELATIONS' data pages deleted: the tables created
// last vanish from the catalogue while their pages keep every row. Returns the lines changed.
std::size_t HideLastCatalogueRows(const std::filesystem::path& path, std::size_t count);

// Lowers the data page count of `relation`'s first pointer page to `keep`; returns that pointer
// page's number. The page stays well formed: the server reads the pages it lists, silently.
std::uint32_t ShortenPointerPage(const std::filesystem::path& path, std::uint16_t relation, std::uint16_t keep);

struct GarbledHeads {
    std::vector<std::uint32_t> pages;
    std::size_t heads = 0;  // heads of big records on those pages
};

// Garbage over the line index of the first `count` data pages of `relation` (by page number) that
// hold heads of big records; the records themselves and their fragments stay as they were.
GarbledHeads GarbleLinesOverBigRecordHeads(const std::filesystem::path& path, std::uint16_t relation, std::size_t count,
                                           std::uint32_t seed = 1);

}  // namespace ondisktest
