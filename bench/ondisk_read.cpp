// The page reader on one database file: the structure check the jobs run before the server
// validates a file, and the page map with rows per relation the rescue reads from its working
// copy. Each is timed over several runs (the file in the page cache after the first); the peak
// resident memory is the process's own.
//
//   bench_ondisk_read FILE [RUNS]      (default 5)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "BenchCommon.h"
#include "HeaderPage.h"
#include "PageMap.h"
#include "StructureCheck.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_ondisk_read FILE [RUNS]\n");
        return 2;
    }
    const std::string path = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::vector<double> check, map;
    ondisk::StructureVerdict verdict;
    std::uint64_t rows = 0, pages = 0, relations = 0;
    for (int run = 0; run < runs; ++run) {
        auto started = bench::Clock::now();
        verdict = ondisk::CheckStructure(std::filesystem::path(path));
        check.push_back(bench::SecondsBetween(started, bench::Clock::now()));

        started = bench::Clock::now();
        auto opened = ondisk::PageFile::Open(path);
        if (!std::holds_alternative<ondisk::PageFile>(opened)) return 1;
        const auto read = ondisk::ReadPageMap(std::get<ondisk::PageFile>(opened), verdict.pageSize);
        map.push_back(bench::SecondsBetween(started, bench::Clock::now()));
        if (!read) return 1;
        pages = read->pages.size();
        rows = 0;
        relations = 0;
        for (const auto& [id, relation] : read->relations) {
            if (id < ondisk::kFirstUserRelation) continue;
            rows += relation.primaryRecords;
            ++relations;
        }
    }
    const double megabytes = static_cast<double>(pages) * verdict.pageSize / 1e6;
    std::printf("file: %s, %.1f MB, %llu pages of %u bytes\n", path.c_str(), megabytes,
                static_cast<unsigned long long>(pages), verdict.pageSize);
    std::printf("structure check: %s, median %.3f ms of %d runs (first %.3f ms)\n", ondisk::FaultName(verdict.fault),
                1000 * bench::Median(check), runs, 1000 * check.front());
    std::printf("page map: %llu rows in %llu user relations, median %.3f s of %d runs (first %.3f s), %.0f MB/s\n",
                static_cast<unsigned long long>(rows), static_cast<unsigned long long>(relations), bench::Median(map),
                runs, map.front(), megabytes / bench::Median(map));
    std::printf("peak resident memory: %lld KiB\n", static_cast<long long>(bench::PeakResidentKiB()));
    return 0;
}
