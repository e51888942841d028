// Every row of every user table read from a database file's own pages: RDB$PAGES, each table's
// pointer pages and the scan, the transaction inventory, then the rows (line index, streams,
// fragments, visibility, length checks). Timed over several runs (the file in the page cache after
// the first); the peak resident memory is the process's own.
//
//   bench_ondisk_rows FILE FORMATS [RUNS]      (default 3)
// FORMATS: one line per stored format, "relation format descriptor-as-hex" (RDB$FORMATS as the
// bench script selects it through the server; a file's own catalogue is read elsewhere).
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "BenchCommon.h"
#include "HeaderPage.h"
#include "PageMap.h"
#include "TablePages.h"
#include "TableReader.h"

namespace {

// The fields of a descriptor: count u16, then 12 bytes per field id (no defaults needed here).
ondisk::RecordFormat FieldsOf(const std::string& hex, std::uint16_t number) {
    std::vector<std::uint8_t> blob;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2)
        blob.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(at, 2), nullptr, 16)));
    const ondisk::Bytes bytes(blob);
    ondisk::RecordFormat format;
    format.number = number;
    const std::uint16_t count = ondisk::U16At(bytes, 0).value_or(0);
    for (std::size_t id = 0; id < count && 2 + 12 * (id + 1) <= blob.size(); ++id) {
        const std::size_t at = 2 + 12 * id;
        ondisk::FieldDescriptor field;
        field.dtype = blob[at];
        field.scale = static_cast<std::int8_t>(blob[at + 1]);
        field.length = *ondisk::U16At(bytes, at + 2);
        field.subType = static_cast<std::int16_t>(*ondisk::U16At(bytes, at + 4));
        field.flags = *ondisk::U16At(bytes, at + 6);
        field.offset = *ondisk::U32At(bytes, at + 8);
        format.fields.push_back(field);
    }
    return format;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_ondisk_rows FILE FORMATS [RUNS]\n");
        return 2;
    }
    const std::string path = argv[1];
    const int runs = argc > 3 ? std::atoi(argv[3]) : 3;
    std::map<std::uint16_t, ondisk::RelationFormats> formats;
    std::ifstream lines(argv[2]);
    for (unsigned relation, number; lines >> relation >> number;) {
        std::string hex;
        lines >> hex;
        formats[static_cast<std::uint16_t>(relation)].Add(FieldsOf(hex, static_cast<std::uint16_t>(number)));
    }

    std::vector<double> times;
    std::uint64_t rows = 0, lost = 0, bytes = 0, pages = 0;
    std::uint32_t pageSize = 0;
    for (int run = 0; run < runs; ++run) {
        const auto started = bench::Clock::now();
        auto opened = ondisk::PageFile::Open(path);
        if (!std::holds_alternative<ondisk::PageFile>(opened)) return 1;
        const auto& file = std::get<ondisk::PageFile>(opened);
        std::vector<std::uint8_t> buffer;
        if (!file.ReadAt(0, ondisk::kHeaderPageFixedSize, buffer)) return 1;
        const auto header = ondisk::ReadHeaderPage(buffer);
        if (!header) return 1;
        pageSize = header->pageSize;
        const auto map = ondisk::ReadPageMap(file, pageSize);
        if (!map) return 1;
        pages = map->pages.size();
        const auto pagesRows = ondisk::ReadPagesRows(file, *map, header->firstPagesPointer);
        const auto inventory = ondisk::ReadTransactionInventory(file, pageSize, ondisk::TransactionPagesOf(pagesRows));
        const ondisk::Visibility visibility{
            inventory ? ondisk::TransactionPolicy::Inventory : ondisk::TransactionPolicy::AllCommitted,
            inventory ? &*inventory : nullptr, header->oldestInteresting, header->nextTransaction};
        rows = lost = bytes = 0;
        for (const auto& [relation, relationFormats] : formats) {
            const auto table = ondisk::FindTablePages(file, *map, pagesRows, relation);
            const auto summary = ondisk::ReadTable(
                file, pageSize, table, relationFormats, visibility,
                [&](ondisk::Row&& row) { bytes += row.data.size(); }, [](ondisk::LostRecord&&) {});
            rows += summary.rows;
            lost += summary.lost;
        }
        times.push_back(bench::SecondsBetween(started, bench::Clock::now()));
    }
    const double megabytes = static_cast<double>(pages) * pageSize / 1e6;
    std::printf("file: %s, %.1f MB, %llu pages of %u bytes, %zu user tables\n", path.c_str(), megabytes,
                static_cast<unsigned long long>(pages), pageSize, formats.size());
    std::printf("rows read: %llu (%.1f MB unpacked), records lost: %llu\n", static_cast<unsigned long long>(rows),
                static_cast<double>(bytes) / 1e6, static_cast<unsigned long long>(lost));
    std::printf(
        "all tables read (page map included): median %.3f s of %d runs (first %.3f s), %.0f MB/s, %.0f rows/s\n",
        bench::Median(times), runs, times.front(), megabytes / bench::Median(times),
        static_cast<double>(rows) / bench::Median(times));
    std::printf("peak resident memory: %lld KiB\n", static_cast<long long>(bench::PeakResidentKiB()));
    return lost == 0 ? 0 : 1;
}
