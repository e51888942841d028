// What the progress costs the loops that report it: a record's Set (the pump's and the page
// route's, once a record) and a look at the meter after a server call (the waiter's, once a call),
// in nanoseconds, on this machine. No server: the figures go beside the 200 MB rescue and repair
// in BENCHMARKS.md.
//
//   bench_progress_meter [MILLIONS]   (default 50)

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "ProgressEstimate.h"

namespace {

// A port that shows nothing: only the meter's own work is timed.
class SilentPort : public tovanel::UiPort {
public:
    void AppendLog(const std::string&) override {}
    void ClearLog() override {}
    int ShowMessageBox(const std::string&, const std::string&, tovanel::MessageKind, tovanel::Question) override {
        return tovanel::kButtonOk;
    }
    void SetBusyCursor(bool) override {}
    void SetInputGroupEnabled(bool) override {}
    void SetMainMenuEnabled(bool) override {}
    void SetOpenDialogInitialDir(const std::string&) override {}
    void SetSaveDialogInitialDir(const std::string&) override {}
    std::optional<std::string> ShowOpenDialog() override { return std::nullopt; }
    std::optional<std::string> ShowSaveDialog(const std::string&, const std::string&, tovanel::FileFilter) override {
        return std::nullopt;
    }
    void ProcessPendingEvents() override {}
    std::string EditText(tovanel::UiEdit) const override { return {}; }
    void SetEditText(tovanel::UiEdit, const std::string&) override {}
    bool CheckBoxChecked() const override { return false; }
    void SetCheckBoxChecked(bool) override {}
    void SetStatusColor(tovanel::Rgb) override {}
    void SetStatusText(const std::string&) override {}
    void ShowAboutBox(tovanel::TFrmSobre&) override {}
    bool ShellOpen(const std::string&) override { return false; }
    std::string ExecutablePath() const override { return {}; }
    bool FileExists(const std::string&) const override { return false; }
    bool RemoveFile(const std::string&) override { return false; }
    void RequestClose() override {}
    void ShowProgress(const tovanel::ProgressValue& value) override { shown += value.done; }
    unsigned long long shown = 0;
};

template <class Loop>
double NanosecondsEach(unsigned long long count, Loop loop) {
    const auto start = std::chrono::steady_clock::now();
    loop();
    const auto took = std::chrono::steady_clock::now() - start;
    return std::chrono::duration<double, std::nano>(took).count() / static_cast<double>(count);
}

}  // namespace

int main(int argc, char** argv) {
    const unsigned long long count = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 50) * 1000000ull;
    tovanel::ProgressMeter meter;
    SilentPort port;
    meter.Begin("Resgate: lendo páginas de ITENS", count);
    // The record loops: a std::function holding the meter, as the pump's settings carry it.
    const std::function<void(std::uint64_t)> reached = [&meter](std::uint64_t record) { meter.Set(record); };
    const double set = NanosecondsEach(count, [&] {
        for (unsigned long long i = 1; i <= count; ++i) reached(i);
    });
    const unsigned long long looks = count / 10;
    const double look = NanosecondsEach(looks, [&] {
        for (unsigned long long i = 0; i < looks; ++i) meter.ReportTo(port);
    });
    std::printf("record's Set through the pump's callback: %.2f ns each (%llu)\n", set, count);
    std::printf("a look after a server call (ReportTo, mostly within the interval): %.2f ns each (%llu)\n", look,
                looks);
    return port.shown == 0 ? 1 : 0;
}
