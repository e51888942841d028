// Damaged indexes switched off in a working copy: the slot of an index whose b-tree pages are
// damaged is left as the server's own deletion of an index leaves it (no root page, no flags),
// everything else on the page byte for byte; a root page that cannot be read at all is written
// afresh with no index in use; the copy then shows no damaged index.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <variant>

#include "IndexMend.h"
#include "ReopenImage.h"
#include "Reopen.h"
#include "StructuralCheck.h"

namespace reopentest {
namespace {

using ondisktest::Image;
using ondisktest::Page;

constexpr std::uint32_t kIndexRoot = 7;
constexpr std::uint16_t kIndexRootRowType = 6;

// The table's index root page: slot 0 in use, its root naming `root0`; slot 1 not in use. Each
// slot has one segment, its descriptor at the page's end.
Page IndexRootPage(std::uint32_t root0) {
    Page page(kPageSize, 0);
    page[0] = 6;
    ondisktest::PutU32(page, 12, kIndexRoot);
    ondisktest::PutU16(page, 16, kTable);
    ondisktest::PutU16(page, 18, 2);
    for (std::uint16_t slot = 0; slot < 2; ++slot) {
        const std::size_t at = 20 + slot * 12;
        ondisktest::PutU32(page, at, slot == 0 ? root0 : 0);
        ondisktest::PutU16(page, at + 8, static_cast<std::uint16_t>(kPageSize - 16 + slot * 8));
        page[at + 10] = 1;                                       // one segment
        page[at + 11] = slot == 0 ? 1 : 0;                       // slot 0 unique
        ondisktest::PutU16(page, kPageSize - 16 + slot * 8, 1);  // field 1
    }
    return page;
}

std::filesystem::path WithIndexRoot(const Page& root, const std::string& name) {
    std::vector<PagesRowSpec> rows = SoundPagesRows();
    rows.push_back({kIndexRoot, kTable, 0, kIndexRootRowType});
    Image image = ReopenImage(rows);
    image.pages.resize(kIndexRoot + 1, Page(kPageSize, 0));
    image.page(kIndexRoot) = root;
    GiveEveryPage(image);
    return WriteImage(image, name);
}

Page PageOf(const std::filesystem::path& path, std::uint32_t number) {
    std::ifstream in(path, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(number) * kPageSize);
    Page page(kPageSize);
    in.read(reinterpret_cast<char*>(page.data()), kPageSize);
    return page;
}

reopen::StructuralCheck CheckOf(const std::filesystem::path& path) {
    auto opened = ondisk::OpenFileReading(path);
    return reopen::CheckStructuralPages(std::get<ondisk::FileReading>(opened));
}

std::size_t IndexFindings(const reopen::StructuralCheck& check) {
    std::size_t found = 0;
    for (const reopen::StructuralDamage& damage : check.damaged)
        if (damage.kind == reopen::MendKind::IndexOff) ++found;
    return found;
}

std::vector<reopen::Mend> IndexMends(const reopen::ReopenOutcome& outcome) {
    std::vector<reopen::Mend> mends;
    for (const reopen::MendResult& result : outcome.results)
        if (const auto* mend = std::get_if<reopen::Mend>(&result); mend && mend->kind == reopen::MendKind::IndexOff)
            mends.push_back(*mend);
    return mends;
}

TEST(IndexMend, AnIndexWhoseRootIsNoBTreePageIsSwitchedOffAndTheRestOfItsRootPageKept) {
    // The index's root names the table's data page: no b-tree page.
    const Page root = IndexRootPage(kTableData);
    const auto path = WithIndexRoot(root, "indice_raiz_errada");
    {
        auto opened = ondisk::OpenFileReading(path);
        const auto damaged = reopen::DamagedIndexesOf(std::get<ondisk::FileReading>(opened));
        ASSERT_EQ(damaged.size(), 1u);
        EXPECT_EQ(damaged[0].relation, kTable);
        EXPECT_EQ(damaged[0].rootPage, kIndexRoot);
        EXPECT_EQ(damaged[0].slot, std::optional<std::uint16_t>(0));
        EXPECT_FALSE(damaged[0].what.empty());
        EXPECT_EQ(reopen::DamagedIndexText(damaged[0]).rfind("índice 1 da relação 128 danificado: ", 0), 0u);
    }
    EXPECT_EQ(IndexFindings(CheckOf(path)), 1u);

    // The image's catalogue has mends of its own to make; the index's is the one looked at here.
    const reopen::ReopenOutcome outcome = reopen::ReopenCopy(path);
    const std::vector<reopen::Mend> mends = IndexMends(outcome);
    ASSERT_EQ(mends.size(), 1u);
    EXPECT_EQ(mends[0].relation, kTable);
    ASSERT_EQ(mends[0].writes.size(), 1u);
    EXPECT_EQ(mends[0].writes[0].page, kIndexRoot);
    EXPECT_TRUE(outcome.writeFailure.empty()) << outcome.writeFailure;

    Page expected = root;
    for (std::size_t at = 20; at < 24; ++at) expected[at] = 0;  // no root page
    expected[31] = 0;                                           // no flags
    EXPECT_EQ(PageOf(path, kIndexRoot), expected) << "the slot's descriptors, the other slot, all else kept";
    EXPECT_EQ(IndexFindings(CheckOf(path)), 0u);
}

TEST(IndexMend, ARootPageThatCannotBeReadIsWrittenAfreshWithNoIndexInUse) {
    Page root = IndexRootPage(kTableData);
    for (std::size_t at = 16; at < root.size(); ++at) root[at] = static_cast<std::uint8_t>(0x5A ^ at);
    const auto path = WithIndexRoot(root, "indice_raiz_lixo");
    EXPECT_EQ(IndexFindings(CheckOf(path)), 1u);

    const reopen::ReopenOutcome outcome = reopen::ReopenCopy(path);
    EXPECT_EQ(IndexMends(outcome).size(), 1u);
    const Page written = PageOf(path, kIndexRoot);
    EXPECT_EQ(written[0], 6);
    EXPECT_EQ(written[12] | written[13] << 8, static_cast<int>(kIndexRoot));
    EXPECT_EQ(written[16] | written[17] << 8, kTable);
    EXPECT_EQ(written[18] | written[19] << 8, 0) << "no index in use";
    EXPECT_EQ(IndexFindings(CheckOf(path)), 0u);
}

TEST(IndexMend, AnIndexRootPageWithNoIndexInUseIsLeftAsItIs) {
    const auto path = WithIndexRoot(IndexRootPage(0), "indice_nenhum");
    EXPECT_EQ(IndexFindings(CheckOf(path)), 0u);
    EXPECT_TRUE(IndexMends(reopen::ReopenCopy(path)).empty());
    EXPECT_EQ(PageOf(path, kIndexRoot), IndexRootPage(0));
}

}  // namespace
}  // namespace reopentest
