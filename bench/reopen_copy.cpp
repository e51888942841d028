// The reopening of a working copy as the rescue runs it before the server is given the copy: the
// structural check, and where pages are damaged the mends planned, written and the copy checked
// again. Each run works on a fresh copy of FILE (made before the clock starts; FILE itself is
// only read); the peak resident memory is the process's own.
//
//   bench_reopen_copy FILE [RUNS]      (default 5)
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "BenchCommon.h"
#include "Reopen.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_reopen_copy FILE [RUNS]\n");
        return 2;
    }
    const std::filesystem::path original = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    const std::filesystem::path copy = original.string() + ".reopen-run";
    std::vector<double> seconds;
    reopen::ReopenOutcome last;
    for (int run = 0; run < runs; ++run) {
        std::filesystem::copy_file(original, copy, std::filesystem::copy_options::overwrite_existing);
        const auto started = bench::Clock::now();
        last = reopen::ReopenCopy(copy);
        seconds.push_back(bench::SecondsBetween(started, bench::Clock::now()));
    }
    std::filesystem::remove(copy);
    std::size_t mends = 0, refused = 0, pages = 0;
    for (const reopen::MendResult& result : last.results) {
        if (const auto* mend = std::get_if<reopen::Mend>(&result)) {
            ++mends;
            pages += mend->writes.size();
        } else {
            ++refused;
        }
    }
    std::printf("file: %s, %.1f MB\n", original.c_str(),
                static_cast<double>(std::filesystem::file_size(original)) / 1e6);
    std::printf("findings before: %zu, mends: %zu (%zu pages), refused: %zu, reopened: %s, findings after: %zu\n",
                last.before.damaged.size(), mends, pages, refused, last.Reopened() ? "yes" : "no",
                last.after.damaged.size());
    for (const reopen::StructuralDamage& damage : last.before.damaged)
        std::printf("  found: %s\n", damage.what.c_str());
    std::printf("reopening: median %.3f s of %d runs (first %.3f s)\n", bench::Median(seconds), runs, seconds.front());
    std::printf("peak resident memory: %lld KiB\n", static_cast<long long>(bench::PeakResidentKiB()));
    return 0;
}
