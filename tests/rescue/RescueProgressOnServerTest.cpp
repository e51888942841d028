// The rescue's progress, phase by phase, on a real damaged copy: the map pass's pages of the
// file's pages, the backup's and the restore's tables, a table read from its pages and a table
// pumped row by row, each by its record numbers; every value within its total, rising within its
// phase, and nothing left shown at the end.

#include <map>
#include <vector>

#include "FakeUiPort.h"
#include "PageFile.h"
#include "RescueFixture.h"

namespace tovanel::testing {
namespace {

class RecordingPort : public FakeUiPort {
public:
    void ShowProgress(const ProgressValue& value) override { events.push_back(value); }
    void EndProgress() override { events.push_back(std::nullopt); }
    std::vector<std::optional<ProgressValue>> events;  // nothing: the progress was taken away
};

// Every call in place, the progress looked at after each as the window's waiter does; its clock
// moves a second a look, so no value waits for the interval.
class CallsShowingProgress final : public ServerCalls {
public:
    explicit CallsShowingProgress(UiPort& port) : port_(port) {}
    ProgressMeter& Progress() override { return meter_; }

protected:
    void RunCall(ServerPhase, const std::function<void()>& call) override {
        call();
        meter_.ReportTo(port_);
    }

private:
    UiPort& port_;
    ProgressMeter::Clock::time_point now_{};
    ProgressMeter meter_{[this] { return now_ += std::chrono::seconds(1); }};
};

TEST_F(RescueInDirectory, ShowsEachPhasesProgressWithinItsTotalAndEndsIt) {
    const fs::path original = server().freshPath("progresso");
    const auto made = testserver::runCommand({"isql-fb", "-q", "-b"}, CheckableScript(original, server()));
    ASSERT_TRUE(made.ok()) << made.output;
    ASSERT_FALSE(fbdamage::damage(original, {fbdamage::Kind::Records, 2, 128, 17}).empty());
    const std::uint64_t filePages = fs::file_size(original) / 4096;

    RecordingPort port;
    CallsShowingProgress calls(port);
    RescueRequest request = RequestFor(original, directory / "banco_RESGATE.FDB", server());
    request.alsoPump = {"PRODUTOS"};
    const RescueReport report = RunRescue(request, {}, calls);
    calls.Progress().ReportTo(port);
    ASSERT_EQ(report.outcome, RescueOutcome::NewDatabaseMade) << report.FailureText();

    std::string shown;  // for the failures' messages
    for (const auto& event : port.events)
        shown += event ? event->phase + " " + std::to_string(event->done) + "/" + std::to_string(event->total) + "\n"
                       : std::string("(ended)\n");
    std::map<std::string, ProgressValue> last;  // each phase's last value
    std::string phase;
    for (const auto& event : port.events) {
        if (!event) {
            phase.clear();
            continue;
        }
        SCOPED_TRACE(event->phase);
        EXPECT_GT(event->total, 0u);
        EXPECT_LE(event->done, event->total);
        if (event->phase == phase) {
            EXPECT_GE(event->done, last[phase].done) << "went back";
        }
        phase = event->phase;
        last[phase] = *event;
    }
    ASSERT_FALSE(port.events.empty());
    EXPECT_FALSE(port.events.back()) << "still shown after the rescue: " << port.events.back()->phase;

    ASSERT_TRUE(last.count("Resgate: lendo páginas")) << "the map pass";
    EXPECT_EQ(last["Resgate: lendo páginas"].done, filePages);
    EXPECT_EQ(last["Resgate: lendo páginas"].total, filePages);
    ASSERT_TRUE(last.count("Resgate: lendo páginas de CLIENTES"));
    EXPECT_GT(last["Resgate: lendo páginas de CLIENTES"].done, 0u);
    ASSERT_TRUE(last.count("Resgate: leitura registro a registro de PRODUTOS"));
    EXPECT_GT(last["Resgate: leitura registro a registro de PRODUTOS"].done, 0u);
    // The backup writes the rows of the two tables left to it, and the restore restores them.
    ASSERT_TRUE(last.count("Resgate: backup"));
    EXPECT_EQ(last["Resgate: backup"].total, 2u) << shown;
    ASSERT_TRUE(last.count("Resgate: restauração"));
    EXPECT_EQ(last["Resgate: restauração"].total, 2u) << shown;
    EXPECT_EQ(last["Resgate: restauração"].done, 2u) << shown;
}

}  // namespace
}  // namespace tovanel::testing
