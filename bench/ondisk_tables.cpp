// The page reader over a whole database: the catalogue from the system tables' pages, then every
// user table's rows (the newest committed version, its values in the newest format) and every
// blob those rows name, each blob handed through a sink that only counts. What the rescue does
// for a table it takes from the pages, less the writing. Timed over several runs; the peak
// resident memory is the process's own.
//
//   bench_ondisk_tables FILE [RUNS]      (default 3)
#include <cstdio>
#include <cstdlib>
#include <string>
#include <variant>
#include <vector>

#include "BenchCommon.h"
#include "Blob.h"
#include "CatalogueReader.h"
#include "FileReading.h"
#include "RecordNumber.h"
#include "RowValues.h"

namespace {

// blobsLost counts blobs whose header was not found and blobs whose data ended incomplete.
struct Totals {
    std::uint64_t rows = 0, lost = 0, blobs = 0, blobBytes = 0, blobsLost = 0, tables = 0, pages = 0;
};

// Reads the catalogue, then each table that has a format: its pages and rows, each row's values
// converted to the newest format, and every non-null blob id among them read through to its data.
Totals ReadEverything(const ondisk::FileReading& reading) {
    Totals totals;
    const ondisk::CatalogueReading catalogue = ondisk::ReadCatalogue(reading);
    const ondisk::Visibility visibility = reading.VisibilityOf();
    for (const auto& [id, table] : catalogue.catalogue.tables) {
        const ondisk::RecordFormat* newest = table.formats.Newest();
        // A table with no stored format is skipped and is not counted in tables.
        if (!newest) continue;
        ++totals.tables;
        const ondisk::TablePages pages = reading.PagesOf(id);
        totals.pages += pages.pages.size();
        // Resolves a blob id's data page sequence through this table's own pages; it captures
        // pages by reference, so it lives only for this table's iteration.
        const ondisk::DataPageLookup lookup = [&](std::uint32_t sequence) {
            return ondisk::DataPageOf(pages, sequence);
        };
        ondisk::ReadTable(
            reading.file, reading.pageSize, pages, table.formats, visibility,
            [&](ondisk::Row&& row) {
                ++totals.rows;
                const ondisk::RecordFormat* own = table.formats.Find(row.format);
                // A row whose format the table does not list is still counted, but its blobs are
                // not followed.
                if (!own) return;
                for (const ondisk::FieldValue& value : ondisk::ValuesInNewestFormat(row.data, *own, table.formats)) {
                    if (value.null || value.Layout().dtype != ondisk::dtype::kBlob) continue;
                    const auto blob = ondisk::ReadBlobId(value.bytes);
                    // Ids that do not parse and null blob ids are neither counted nor read.
                    if (!blob || ondisk::IsNullBlobId(*blob)) continue;
                    ++totals.blobs;
                    const auto header = ondisk::ReadBlobHeader(reading.file, reading.pageSize, *blob, lookup);
                    const auto* found = std::get_if<ondisk::BlobHeader>(&header);
                    if (!found) {
                        ++totals.blobsLost;
                        continue;
                    }
                    const auto outcome =
                        ondisk::ReadBlobData(reading.file, reading.pageSize, *found,
                                             [&](ondisk::Bytes piece) { totals.blobBytes += piece.size(); });
                    // A blob that starts but ends early counts in both blobs and blobsLost, and
                    // the bytes it delivered stay in blobBytes.
                    if (!outcome.Complete()) ++totals.blobsLost;
                }
            },
            [&](ondisk::LostRecord&&) { ++totals.lost; });
    }
    return totals;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_ondisk_tables FILE [RUNS]\n");
        return 2;
    }
    const std::string path = argv[1];
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    std::vector<double> times;
    Totals totals;
    std::uint64_t fileBytes = 0;
    for (int run = 0; run < runs; ++run) {
        const auto started = bench::Clock::now();
        // Opening happens inside the timed span, so its cost is part of every run's time.
        auto opened = ondisk::OpenFileReading(path);
        const auto* reading = std::get_if<ondisk::FileReading>(&opened);
        if (!reading) {
            std::fprintf(stderr, "not readable as a database\n");
            return 1;
        }
        fileBytes = reading->file.Size();
        // totals is overwritten on each run, so the printed counts are the last run's.
        totals = ReadEverything(*reading);
        times.push_back(bench::SecondsBetween(started, bench::Clock::now()));
    }
    std::printf("file: %s, %.1f MB\n", path.c_str(), static_cast<double>(fileBytes) / 1e6);
    std::printf("tables %llu, data pages %llu, rows %llu, records lost %llu, blobs %llu (%.1f MB), blobs lost %llu\n",
                static_cast<unsigned long long>(totals.tables), static_cast<unsigned long long>(totals.pages),
                static_cast<unsigned long long>(totals.rows), static_cast<unsigned long long>(totals.lost),
                static_cast<unsigned long long>(totals.blobs), static_cast<double>(totals.blobBytes) / 1e6,
                static_cast<unsigned long long>(totals.blobsLost));
    // Throughput is the whole file's size over the median time, whatever share of the pages the
    // tables use.
    std::printf("read everything: median %.3f s of %d runs (first %.3f s), %.0f MB/s\n", bench::Median(times), runs,
                times.front(), static_cast<double>(fileBytes) / 1e6 / bench::Median(times));
    std::printf("peak resident memory: %lld KiB\n", static_cast<long long>(bench::PeakResidentKiB()));
    // Returns 0 even when records or blobs were lost; those counts appear only in the output.
    return 0;
}
