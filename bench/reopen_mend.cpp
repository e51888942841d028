// The mends of a working copy's pointer pages and RDB$RELATIONS rows on one damaged file: the
// file opened for reading from its pages (the page map, RDB$PAGES, the inventory), then each mend
// planned. Each is timed over several runs (the file in the page cache after the first); the peak
// resident memory is the process's own. Nothing is written.
//
//   bench_reopen_mend FILE [RUNS]      (default 5)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "BenchCommon.h"
#include "CatalogueRows.h"
#include "FileReading.h"
#include "PointerPages.h"

namespace {

struct Counted {
    std::size_t mends = 0;
    std::size_t refused = 0;
    std::size_t pages = 0;
};

Counted Count(const std::vector<reopen::MendResult>& results) {
    Counted counted;
    for (const auto& result : results) {
        if (const auto* mend = std::get_if<reopen::Mend>(&result)) {
            ++counted.mends;
            counted.pages += mend->writes.size();
        } else {
            ++counted.refused;
        }
    }
    return counted;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_reopen_mend FILE [RUNS]\n");
        return 2;
    }
    const std::string path = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::vector<double> open, pointers, rows;
    Counted pointerCount, rowCount;
    std::uint64_t pages = 0;
    std::uint32_t pageSize = 0;
    for (int run = 0; run < runs; ++run) {
        auto started = bench::Clock::now();
        auto opened = ondisk::OpenFileReading(path);
        open.push_back(bench::SecondsBetween(started, bench::Clock::now()));
        const auto* reading = std::get_if<ondisk::FileReading>(&opened);
        if (!reading) return 1;
        pages = reading->map.pages.size();
        pageSize = reading->pageSize;

        started = bench::Clock::now();
        pointerCount = Count(reopen::MendPointerPages(*reading));
        pointers.push_back(bench::SecondsBetween(started, bench::Clock::now()));

        started = bench::Clock::now();
        rowCount = Count(reopen::MendCatalogueRows(*reading));
        rows.push_back(bench::SecondsBetween(started, bench::Clock::now()));
    }
    std::printf("file: %s, %.1f MB, %llu pages of %u bytes\n", path.c_str(),
                static_cast<double>(pages) * pageSize / 1e6, static_cast<unsigned long long>(pages), pageSize);
    std::printf("opened for reading: median %.3f s of %d runs (first %.3f s)\n", bench::Median(open), runs,
                open.front());
    std::printf("pointer pages: %zu mends (%zu pages), %zu refused, median %.3f s (first %.3f s)\n", pointerCount.mends,
                pointerCount.pages, pointerCount.refused, bench::Median(pointers), pointers.front());
    std::printf("RDB$RELATIONS rows: %zu mends (%zu pages), %zu refused, median %.3f s (first %.3f s)\n",
                rowCount.mends, rowCount.pages, rowCount.refused, bench::Median(rows), rows.front());
    std::printf("peak resident memory: %lld KiB\n", static_cast<long long>(bench::PeakResidentKiB()));
    return 0;
}
