// The structure check on small images: healthy ones of every page size pass, and each way the
// header or the page inventory cannot be right is refused with its page.
#include "StructureCheck.h"
#include "TestImage.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

using namespace ondisk;
using ondisktest::Image;
using ondisktest::Page;
using ondisktest::PutU16;
using ondisktest::PutU32;

// Every supported size must give Sound with the same page size back and 7 pages, so the count does
// not depend on the page size.
TEST(StructureCheck, HealthyImagesOfEveryPageSizePass) {
    for (const std::uint32_t size : {1024u, 2048u, 4096u, 8192u, 16384u}) {
        const auto image = ondisktest::HealthyImage(size, 5, 128, {{40, 0}});
        const auto verdict = CheckStructure(image.write("healthy-" + std::to_string(size) + ".fdb"));
        EXPECT_EQ(verdict.outcome, StructureOutcome::Sound) << size << " " << FaultName(verdict.fault);
        EXPECT_EQ(verdict.pageSize, size);
        EXPECT_EQ(verdict.pageCount, 7u);
    }
}

TEST(StructureCheck, ZeroedPagesTheFileGrewByPastTheInventoryAreHealthy) {
    auto image = ondisktest::HealthyImage(4096, 3, 128, {{40, 0}});
    // Forty zero-filled pages past what the inventory gives must still count as healthy, not as
    // uncovered data.
    image.pages.resize(image.pages.size() + 40, Page(4096, 0));
    EXPECT_EQ(CheckStructure(image.write("grown.fdb")).outcome, StructureOutcome::Sound);
}

// One named change to a healthy image, with the fault and the page number the check must report
// for it.
struct DamageCase {
    const char* name;
    std::function<void(Image&)> damage;
    StructureFault fault;
    std::uint64_t page;
};

// Offsets used below: on the header, the page size at 16 and ODS at 18; on the inventory, the
// number at 12, the lowest free at 16, the lowest extent at 20, the pages given at 24 and the
// bitmap from 28. In that bitmap, bit 0x01 stands for the header and 0x02 for the inventory.
TEST(StructureCheck, RefusesWhatNoHealthyFileShows) {
    const std::vector<DamageCase> cases = {
        {"header not a header", [](Image& i) { i.page(0)[0] = 7; }, StructureFault::HeaderType, 0},
        {"page size 3 KB", [](Image& i) { PutU16(i.page(0), 16, 3072); }, StructureFault::HeaderPageSize, 0},
        {"page size 32 KB", [](Image& i) { PutU16(i.page(0), 16, 32768); }, StructureFault::HeaderPageSize, 0},
        {"ODS 11", [](Image& i) { PutU16(i.page(0), 18, 0x800B); }, StructureFault::HeaderOds, 0},
        {"ODS 12 without the Firebird flag", [](Image& i) { PutU16(i.page(0), 18, 12); }, StructureFault::HeaderOds, 0},
        {"inventory of another type", [](Image& i) { i.page(1)[0] = 5; }, StructureFault::InventoryType, 1},
        {"inventory with another number", [](Image& i) { PutU32(i.page(1), 12, 77); }, StructureFault::InventoryNumber,
         1},
        {"pages given past the range", [](Image& i) { PutU32(i.page(1), 24, 40000); }, StructureFault::InventoryCounter,
         1},
        {"lowest free past the range", [](Image& i) { PutU32(i.page(1), 16, 0xDEADBEEF); },
         StructureFault::InventoryCounter, 1},
        {"lowest extent past the range", [](Image& i) { PutU32(i.page(1), 20, 32545); },
         StructureFault::InventoryCounter, 1},
        {"pages given past the file's end", [](Image& i) { PutU32(i.page(1), 24, 8); },
         StructureFault::InventoryPastEnd, 1},
        {"a page in use past the file's end", [](Image& i) { i.page(1)[28 + 2] = 0xFE; },
         StructureFault::InventoryPastEnd, 1},
        {"the next range's inventory past the end", [](Image& i) { i.page(1).back() = 0x7F; },
         StructureFault::InventoryPastEnd, 1},
        {"the inventory marked free", [](Image& i) { i.page(1)[28] |= 0x02; }, StructureFault::InventoryFreesItself, 1},
        {"the header marked free", [](Image& i) { i.page(1)[28] |= 0x01; }, StructureFault::InventoryFreesItself, 1},
    };
    for (const auto& c : cases) {
        // A fresh 4 KB image per case, so exactly one damage is present when the check runs.
        auto image = ondisktest::HealthyImage(4096, 4, 128, {{40, 0}});
        c.damage(image);
        const auto verdict = CheckStructure(image.write("damaged.fdb"));
        EXPECT_EQ(verdict.outcome, StructureOutcome::Damaged) << c.name;
        EXPECT_EQ(verdict.fault, c.fault) << c.name << ": " << FaultName(verdict.fault);
        EXPECT_EQ(verdict.page, c.page) << c.name;
    }
}

TEST(StructureCheck, AFileOfSeveralInventoryRangesIsHealthyAndItsLaterInventoriesChecked) {
    // 1 KB pages: the second inventory page is page 7,967, the last of the first range.
    auto image = ondisktest::HealthyImage(1024, 4, 128, {{40, 0}});
    ondisktest::GrowPastFirstInventory(image, 10, 128);
    auto verdict = CheckStructure(image.write("two-ranges.fdb"));
    EXPECT_EQ(verdict.outcome, StructureOutcome::Sound) << FaultName(verdict.fault) << " page " << verdict.page;
    // One full first range of 7,968 pages plus the 10 grown past it gives 7,978.
    EXPECT_EQ(verdict.pageCount, 7968u + 10);

    ondisktest::PutU32(image.page(7967), 24, 11);  // gives a page past the file's end
    verdict = CheckStructure(image.write("two-ranges.fdb"));
    EXPECT_EQ(verdict.fault, StructureFault::InventoryPastEnd);
    EXPECT_EQ(verdict.page, 7967u);

    image.page(7967)[0] = 5;  // the first range says it is there: it must be an inventory page
    verdict = CheckStructure(image.write("two-ranges.fdb"));
    EXPECT_EQ(verdict.fault, StructureFault::InventoryType);
    EXPECT_EQ(verdict.page, 7967u);
}

TEST(StructureCheck, DataPastTheLastInventorysRangeIsRefused) {
    // 1 KB pages: one inventory covers 7,968 pages; the file grew past it with zeros, then a page
    // holds data that no inventory gives.
    auto image = ondisktest::HealthyImage(1024, 4, 128, {{40, 0}});
    // 7,971 pages: the three beyond the first range are zeros and must still be Sound.
    image.pages.resize(7968 + 3, Page(1024, 0));
    EXPECT_EQ(CheckStructure(image.write("past-range.fdb")).outcome, StructureOutcome::Sound);
    image.page(7968 + 1) = ondisktest::DataPage(1024, 7968 + 1, 9, 128, {{40, 0}});
    const auto verdict = CheckStructure(image.write("past-range.fdb"));
    // The reported value is the first page past every range that holds data, 7,969.
    EXPECT_EQ(verdict.fault, StructureFault::UncoveredPages);
    EXPECT_EQ(verdict.value, 7968u + 1);
}

TEST(StructureCheck, GarbageOverTheInventoryIsRefusedWhateverTheSeed) {
    // Two hundred fixed seeds keep the test repeatable while varying the garbage.
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        auto image = ondisktest::HealthyImage(8192, 4, 128, {{40, 0}});
        std::mt19937 random(seed);
        // Garbage after the page header, as the damage tool writes it.
        for (std::size_t i = 16; i < 8192; ++i) image.page(1)[i] = static_cast<std::uint8_t>(random());
        const auto verdict = CheckStructure(image.write("garbage-inventory.fdb"));
        EXPECT_EQ(verdict.outcome, StructureOutcome::Damaged) << seed;
        EXPECT_EQ(verdict.page, 1u) << seed;
    }
}

TEST(StructureCheck, AGarbledHeaderStillTellsThePageSizeTheOtherPagesAgreeOn) {
    auto image = ondisktest::HealthyImage(8192, 6, 128, {{40, 0}});
    // Filling the header with one repeated byte breaks its type; the check must still report 8192,
    // the size the intact pages agree on.
    std::fill(image.page(0).begin(), image.page(0).end(), 0xC3);
    const auto verdict = CheckStructure(image.write("garbled-header.fdb"));
    EXPECT_EQ(verdict.outcome, StructureOutcome::Damaged);
    EXPECT_EQ(verdict.fault, StructureFault::HeaderType);
    EXPECT_EQ(verdict.pageSize, 8192u);
}

TEST(StructureCheck, ShortFilesAreRefusedAndMissingOnesUnreadable) {
    auto image = ondisktest::HealthyImage(4096, 1, 128, {});
    const auto path = image.write("tiny.fdb");
    // 100 bytes is less than one page, too short for even the header.
    std::filesystem::resize_file(path, 100);
    EXPECT_EQ(CheckStructure(path).fault, StructureFault::FileTooShort);
    // The header is whole but the inventory page is cut 200 bytes in.
    std::filesystem::resize_file(path, 4096 + 200);
    EXPECT_EQ(CheckStructure(path).fault, StructureFault::FileShorterThanInventory);
    std::filesystem::resize_file(path, 0);
    EXPECT_EQ(CheckStructure(path).fault, StructureFault::FileTooShort);
    // A missing file is Unreadable rather than Damaged, and carries the system error.
    const auto missing = CheckStructure(path.parent_path() / "missing.fdb");
    EXPECT_EQ(missing.outcome, StructureOutcome::Unreadable);
    EXPECT_EQ(missing.error.error, ENOENT);
}

TEST(StructureCheck, ADatabaseOfSeveralFilesOrEncryptedIsNotJudged) {
    auto several = ondisktest::HealthyImage(4096, 1, 128, {});
    // Alone, this count would give InventoryPastEnd; the next-header link must make the check
    // decline instead.
    PutU32(several.page(1), 24, 999);  // would be past the end: its other file holds the rest
    PutU32(several.page(0), 24, 1);    // next header page
    EXPECT_EQ(CheckStructure(several.write("several.fdb")).outcome, StructureOutcome::NotJudged);
    auto encrypted = ondisktest::HealthyImage(4096, 1, 128, {});
    // A flag word at 42 of the header marks encryption, so the pages cannot be judged and the
    // outcome is NotJudged rather than Damaged.
    PutU16(encrypted.page(0), 42, 0x40);
    EXPECT_EQ(CheckStructure(encrypted.write("encrypted.fdb")).outcome, StructureOutcome::NotJudged);
}

}  // namespace
