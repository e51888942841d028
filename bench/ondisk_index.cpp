// The index check on one database file: every relation's index root page and every index's tree
// read level by level, as the diagnosis does after its page map; and the leaf walk alone, entries
// handed on per second. Each is timed over several runs (the file in the page cache after the
// first); the peak resident memory is the process's own.
//
//   bench_ondisk_index FILE [RUNS]      (default 5)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "BenchCommon.h"
#include "FileReading.h"
#include "IndexCheck.h"
#include "IndexRootPage.h"
#include "IndexWalk.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_ondisk_index FILE [RUNS]\n");
        return 2;
    }
    const std::string path = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    auto opened = ondisk::OpenFileReading(path);
    auto* reading = std::get_if<ondisk::FileReading>(&opened);
    if (!reading) return 1;

    std::vector<double> check, walk;
    std::size_t findings = 0;
    std::uint64_t entries = 0, pagesRead = 0, indexes = 0;
    for (int run = 0; run < runs; ++run) {
        auto started = bench::Clock::now();
        findings = ondisk::CheckIndexPages(*reading).size();
        check.push_back(bench::SecondsBetween(started, bench::Clock::now()));

        started = bench::Clock::now();
        entries = pagesRead = indexes = 0;
        for (const auto& [relation, root] : reading->map.indexRoots) {
            if (relation < ondisk::kFirstUserRelation) continue;
            std::vector<std::uint8_t> buffer;
            const auto page = reading->file.ReadPage(root, reading->pageSize, buffer);
            if (!page) continue;
            auto read = ondisk::ReadIndexRoot(*page, relation);
            if (!std::holds_alternative<std::vector<ondisk::IndexDescription>>(read)) continue;
            for (const auto& index : std::get<std::vector<ondisk::IndexDescription>>(read)) {
                if (!index.active) continue;
                ++indexes;
                pagesRead += ondisk::WalkIndexLeaves(reading->file, reading->pageSize, relation, index,
                                                     [&](ondisk::IndexEntry&&) { ++entries; })
                                 .pagesRead;
            }
        }
        walk.push_back(bench::SecondsBetween(started, bench::Clock::now()));
    }
    const double megabytes = static_cast<double>(reading->map.pages.size()) * reading->pageSize / 1e6;
    std::printf("file: %s, %.1f MB, %zu pages of %u bytes\n", path.c_str(), megabytes, reading->map.pages.size(),
                reading->pageSize);
    std::printf("index check (every relation): %zu finding(s), median %.3f s of %d runs (first %.3f s)\n", findings,
                bench::Median(check), runs, check.front());
    std::printf(
        "leaf walk of %llu user indexes: %llu entries, %llu pages, median %.3f s of %d runs, %.2f M entries/s\n",
        static_cast<unsigned long long>(indexes), static_cast<unsigned long long>(entries),
        static_cast<unsigned long long>(pagesRead), bench::Median(walk), runs,
        static_cast<double>(entries) / bench::Median(walk) / 1e6);
    std::printf("peak resident memory: %lld KiB\n", static_cast<long long>(bench::PeakResidentKiB()));
    return 0;
}
