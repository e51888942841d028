// The diagnosis's progress: the pages read of the file's pages, told now and then as the pages
// are read and whole at the end; through the window's logic, shown under the diagnosis's name
// while it reads and taken away when it ends.
#include "JobsFixture.h"
#include "TestImage.h"

namespace tovanel::testing {
namespace {

// Runs the diagnosis over three healthy images and records every progress report it makes. In each
// case, each report must count more pages read than the one before it. Each report must also give
// the file's whole page count as its total. The last report must reach that count unless the case
// stops the reading, in which case the last report falls short and the verdict is Stopped. The
// second test drives the window's diagnosis command through the fake port instead, and checks what
// it shows and that the meter is taken away.
TEST(InspectionProgress, CountsThePagesReadUpToTheWholeFile) {
    const struct {
        const char* name;
        std::uint32_t dataPages;
        bool stop;
    } cases[] = {
        {"a small file", 4, false},
        {"over two counts", 2 * ondisk::kPagesPerCount + 10, false},
        {"stopped on the way", 3 * ondisk::kPagesPerCount, true},
    };
    for (const auto& c : cases) {
        // Each image is healthy, so without a stop the verdict must be Sound; only the number of
        // data pages changes from case to case.
        const ondisktest::Image image = ondisktest::HealthyImage(1024, c.dataPages, 130, {{40, 0}, {60, 0}});
        // The total expected is every page of the image, not only its data pages.
        const std::uint64_t pages = image.pages.size();
        std::vector<std::pair<std::uint64_t, std::uint64_t>> told;
        // The stop callback asks to stop only once a first report has arrived, so a stopped
        // reading has at least one report and ends before its last page.
        const Inspection found = InspectFile(
            image.write("progresso.fdb"), [&] { return c.stop && !told.empty(); },
            [&](std::uint64_t read, std::uint64_t total) { told.emplace_back(read, total); });
        ASSERT_FALSE(told.empty()) << c.name;
        // Strictly increasing: two reports never give the same count of pages read.
        for (std::size_t i = 1; i < told.size(); ++i) EXPECT_LT(told[i - 1].first, told[i].first) << c.name;
        for (const auto& [read, total] : told) EXPECT_EQ(total, pages) << c.name;
        // A stop ends the reading short of the whole file; otherwise the last report must name
        // every page as read.
        if (c.stop) {
            EXPECT_EQ(found.verdict, InspectionVerdict::Stopped) << c.name;
            EXPECT_LT(told.back().first, pages) << c.name;
        } else {
            EXPECT_EQ(found.verdict, InspectionVerdict::Sound) << c.name;
            EXPECT_EQ(told.back().first, pages) << c.name;
        }
    }
}

// JobsTest supplies the port, MakeFile, Run and ExpectIdle used below.
class InspectProgress : public JobsTest {};

TEST_F(InspectProgress, TheCommandShowsThePagesReadAndTakesThemAwayAtItsEnd) {
    // The port records each change of progress in order; an empty entry means the meter was taken
    // away.
    const ondisktest::Image image = ondisktest::HealthyImage(1024, ondisk::kPagesPerCount, 130, {{40, 0}, {60, 0}});
    const std::vector<std::uint8_t> bytes = image.bytes();
    port.databasePath = MakeFile("diagnostico.fdb", std::string(bytes.begin(), bytes.end()));
    Run(&TFrmPrincipal::ActnDiagnosticoExecute);
    ASSERT_GE(port.progress.size(), 2u);
    // The entry before the last is the final value shown: the diagnosis's phase name with every
    // page read. The last entry must be the removal.
    const auto& shown = port.progress[port.progress.size() - 2];
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->phase, "Diagnóstico: lendo páginas");
    EXPECT_EQ(shown->total, image.pages.size());
    EXPECT_EQ(shown->done, shown->total);
    EXPECT_FALSE(port.progress.back()) << "still shown after the diagnosis";
    ExpectIdle();
}

}  // namespace
}  // namespace tovanel::testing
