// A phase's progress and its time left: no estimate in the first moments, the rate's estimate
// once it can be made, smoothed when the pace changes; the meter shows a new phase at once, then
// a few times a second at most, and takes away what it showed when the phase ends.

#include <gtest/gtest.h>

#include <vector>

#include "FakeUiPort.h"
#include "ProgressEstimate.h"

namespace tovanel::testing {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Clock = ProgressEstimate::Clock;

const Clock::time_point kStart{seconds(1000)};

struct EstimateCase {
    const char* name;
    std::uint64_t total;
    std::uint64_t done;
    milliseconds elapsed;
    std::optional<seconds> left;
};

// One reading after the start: what a first estimate says, or that there is none yet.
TEST(ProgressEstimate, GivesTheRatesTimeLeftOnlyAfterAFewSecondsAndAFewPercent) {
    const std::vector<EstimateCase> cases = {
        {"half done in two seconds: too early", 1000, 500, milliseconds(2000), std::nullopt},
        {"three seconds but one percent", 1000, 10, milliseconds(3000), std::nullopt},
        {"a quarter in ten seconds", 1000, 250, milliseconds(10000), seconds(30)},
        {"two percent in three seconds", 100, 2, milliseconds(3000), seconds(147)},
        {"everything done", 40, 40, milliseconds(5000), seconds(0)},
        {"nothing done for a minute", 40, 0, milliseconds(60000), std::nullopt},
    };
    for (const EstimateCase& c : cases) {
        ProgressEstimate estimate;
        estimate.Begin("Backup", c.total, kStart);
        const ProgressValue value = estimate.At(c.done, kStart + c.elapsed);
        EXPECT_EQ(value.left, c.left) << c.name;
        EXPECT_EQ(value.done, c.done) << c.name;
        EXPECT_EQ(value.Percent(), static_cast<int>(c.done * 100 / c.total)) << c.name;
    }
}

TEST(ProgressEstimate, HoldsDoneToTheTotal) {
    ProgressEstimate estimate;
    estimate.Begin("Backup", 10, kStart);
    const ProgressValue value = estimate.At(15, kStart + seconds(4));
    EXPECT_EQ(value.done, 10u);
    EXPECT_EQ(value.Percent(), 100);
}

// At a steady pace the estimate counts down with the clock; when the pace doubles all at once,
// the shown estimate moves toward the new one without taking it whole.
TEST(ProgressEstimate, CountsDownAtASteadyPaceAndSmoothsAChangeOfPace) {
    ProgressEstimate estimate;
    estimate.Begin("Resgate: lendo páginas", 1000, kStart);
    for (int second = 4; second <= 40; ++second) {
        const ProgressValue value = estimate.At(second * 10, kStart + seconds(second));
        ASSERT_TRUE(value.left) << second;
        EXPECT_EQ(value.left->count(), 100 - second) << second;
    }
    // From 400 done at 40 s, now 60 a second: 600 left at that pace is 10 s; the rate so far
    // (460 in 41 s) says about 48 s.
    const ProgressValue after = estimate.At(460, kStart + seconds(41));
    ASSERT_TRUE(after.left);
    const double measured = 540.0 * 41.0 / 460.0;
    EXPECT_LT(after.left->count(), 59);
    EXPECT_GT(after.left->count(), measured + 1) << "took the new rate's estimate whole";
}

TEST(ProgressText, NamesThePhaseThePercentAndTheTimeLeft) {
    struct Case {
        ProgressValue value;
        const char* text;
    };
    const std::vector<Case> cases = {
        {{"Backup", 41, 100, seconds(80)}, "Backup: 41% — restam 1 min 20 s"},
        {{"Backup", 41, 100, std::nullopt}, "Backup: 41%"},
        {{"Restauração", 3, 7, seconds(45)}, "Restauração: 42% — restam 45 s"},
        {{"Resgate: lendo páginas", 999, 1000, seconds(0)}, "Resgate: lendo páginas 99% — restam 0 s"},
        {{"Leitura", 1, 2, seconds(3900)}, "Leitura: 50% — restam 1 h 05 min"},
        {{"Leitura", 1, 2, seconds(60)}, "Leitura: 50% — restam 1 min 0 s"},
    };
    for (const Case& c : cases) EXPECT_EQ(ProgressText(c.value), c.text) << c.text;
}

class RecordingPort : public FakeUiPort {
public:
    void ShowProgress(const ProgressValue& value) override { shown.push_back(value); }
    void EndProgress() override { ++ended; }
    std::vector<ProgressValue> shown;
    int ended = 0;
};

TEST(ProgressMeter, ShowsANewPhaseAtOnceThenAFewTimesASecondAndEndsWhatItShowed) {
    Clock::time_point now = kStart;
    ProgressMeter meter([&] { return now; });
    RecordingPort port;

    meter.ReportTo(port);
    EXPECT_TRUE(port.shown.empty());
    EXPECT_EQ(port.ended, 0) << "nothing shown, nothing to end";

    meter.Begin("Backup", 8);
    meter.Advance(2);
    meter.ReportTo(port);
    ASSERT_EQ(port.shown.size(), 1u);
    EXPECT_EQ(port.shown.back().done, 2u);
    EXPECT_EQ(port.shown.back().total, 8u);
    EXPECT_EQ(port.shown.back().phase, "Backup");

    now += ProgressMeter::kShowInterval - milliseconds(1);
    meter.Set(5);
    meter.ReportTo(port);
    EXPECT_EQ(port.shown.size(), 1u) << "shown again within the interval";

    now += milliseconds(1);
    meter.ReportTo(port);
    ASSERT_EQ(port.shown.size(), 2u);
    EXPECT_EQ(port.shown.back().done, 5u);

    // A new phase comes at once, counting from nothing.
    meter.Begin("Restauração", 3);
    meter.ReportTo(port);
    ASSERT_EQ(port.shown.size(), 3u);
    EXPECT_EQ(port.shown.back().phase, "Restauração");
    EXPECT_EQ(port.shown.back().done, 0u);

    meter.End();
    meter.ReportTo(port);
    meter.ReportTo(port);
    EXPECT_EQ(port.ended, 1);
    EXPECT_EQ(port.shown.size(), 3u);
}

// A phase done is shown at once, within the interval, and once: a phase quicker than the
// interval would otherwise end on the value it began with.
TEST(ProgressMeter, ShowsAPhaseDoneAtOnceAndOnlyOnce) {
    Clock::time_point now = kStart;
    ProgressMeter meter([&] { return now; });
    RecordingPort port;
    meter.Begin("Backup", 3);
    meter.ReportTo(port);
    ASSERT_EQ(port.shown.size(), 1u);

    now += milliseconds(10);
    meter.Set(2);
    meter.ReportTo(port);
    EXPECT_EQ(port.shown.size(), 1u) << "not done yet: the interval holds";

    meter.Set(3);
    meter.ReportTo(port);
    ASSERT_EQ(port.shown.size(), 2u);
    EXPECT_EQ(port.shown.back().done, 3u);
    EXPECT_EQ(port.shown.back().Percent(), 100);

    now += milliseconds(10);
    meter.ReportTo(port);
    EXPECT_EQ(port.shown.size(), 2u) << "shown again within the interval";
}

// The estimate counts from the phase's Begin, not from the first time it was shown.
TEST(ProgressMeter, EstimatesFromThePhasesBeginning) {
    Clock::time_point now = kStart;
    ProgressMeter meter([&] { return now; });
    RecordingPort port;
    meter.Begin("Backup", 100);
    now += seconds(10);
    meter.Set(50);
    meter.ReportTo(port);
    ASSERT_EQ(port.shown.size(), 1u);
    EXPECT_EQ(port.shown.back().left, seconds(10));
}

}  // namespace
}  // namespace tovanel::testing
