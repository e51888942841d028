/*
 * Builds the sound file the mend tests start from. It starts from a healthy base and appends
 * RDB$PAGES' pointer and data page, a transaction inventory page, and the table's pointer and data
 * page, in that order. The page inventory is filled in last, marking every page in use. The
 * appends must follow kPagesPointer through kTableData, because each builder is also given that
 * page's number.
 */
#include "ReopenImage.h"

#include "RowPages.h"

namespace reopentest {

using ondisktest::Page;
using ondisktest::PutU32;

std::vector<PagesRowSpec> SoundPagesRows() {
    return {{kPagesPointer, 0, 0, 4}, {kTip, 0, 0, 3}, {kTablePointer, kTable, 0, 4}};
}

Page InventoryUpTo(std::uint32_t number, std::uint64_t committedTo) {
    Page page(kPageSize, 0);
    page[0] = 3;
    PutU32(page, 12, number);
    // Each transaction takes two bits from byte 20 on, both set for committed, and committedTo
    // itself is included. For example, transaction 5 sets 0x0C in byte 21.
    for (std::uint64_t transaction = 0; transaction <= committedTo; ++transaction)
        page.at(20 + transaction / 4) |= static_cast<std::uint8_t>(3u << ((transaction % 4) * 2));
    return page;
}

void GiveEveryPage(ondisktest::Image& image) {
    Page& inventory = image.page(1);
    const auto count = static_cast<std::uint32_t>(image.pages.size());
    // Setting every bit from byte 28 on marks every page free; the loop then clears one bit per
    // existing page, so pages past the image stay free.
    std::fill(inventory.begin() + 28, inventory.end(), 0xFF);
    PutU32(inventory, 16, count);
    // The page count rounded up to a multiple of 8: 7 gives 8, and 16 stays 16.
    PutU32(inventory, 20, (count + 7) & ~7u);
    PutU32(inventory, 24, count);
    for (std::uint32_t n = 0; n < count; ++n) inventory[28 + n / 8] &= static_cast<std::uint8_t>(~(1u << (n % 8)));
}

ondisktest::Image ReopenImage(const std::vector<PagesRowSpec>& rows,
                              const std::vector<std::uint32_t>& tableTransactions) {
    ondisktest::Image image = ondisktest::HealthyImage(kPageSize, 0, kTable, {});
    PutU32(image.page(0), 20, kPagesPointer);
    image.pages.push_back(ondisktest::PointerPageImage(kPageSize, kPagesPointer, 0, 0, {kPagesData}));
    std::vector<ondisktest::Bytes> records;
    for (const PagesRowSpec& row : rows)
        records.push_back(ondisktest::PagesRecord(row.page, row.relation, row.sequence, row.type));
    image.pages.push_back(ondisktest::RecordsPage(kPageSize, kPagesData, 0, 0, 0, records));
    image.pages.push_back(InventoryUpTo(kTip, kNext));
    image.pages.push_back(ondisktest::PointerPageImage(kPageSize, kTablePointer, 0, kTable, {kTableData}));
    std::vector<ondisktest::Line> lines;
    for (const std::uint32_t transaction : tableTransactions) lines.push_back({40, 0, transaction});
    image.pages.push_back(ondisktest::DataPage(kPageSize, kTableData, 0, kTable, lines));
    // This is called last, so the count includes every appended page.
    GiveEveryPage(image);
    return image;
}

std::filesystem::path WriteImage(const ondisktest::Image& image, const std::string& name) {
    return image.write("reopen-" + name + ".fdb");
}

}  // namespace reopentest
