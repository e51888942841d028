// The page reader's blob reading on one large blob: a file of 4 KB pages holding a level 2 stream
// blob and a level 2 segmented blob (segments of 64 KB) of SIZE_MB each, laid out as the server
// lays them out, written page by page. Each blob is read through a sink that only counts bytes,
// timed over several runs (the file in the page cache after the first); the peak resident memory
// is the process's own, to show a blob is never held whole.
//
//   bench_ondisk_blob [SIZE_MB [RUNS [FILE]]]      (defaults 100, 3, $TMPDIR/ondisk-blob.fdb)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "BenchCommon.h"
#include "Blob.h"

namespace {

constexpr std::uint32_t kPageSize = 4096;
// The data bytes of a blob page: all that follows its 28-byte header, written from offset 28 on.
constexpr std::uint32_t kChunk = kPageSize - 28;
// The 4-byte page numbers that fit one pointer page's data area: 4068 / 4 = 1017.
constexpr std::uint32_t kPerPointer = (kPageSize - 28) / 4;
// Written into the blob header page and used in both blob ids that main reads back.
constexpr std::uint16_t kRelation = 128;

using Page = std::vector<std::uint8_t>;

// Low byte first; only the low 16 bits of value are stored.
void Put16(Page& page, std::size_t at, std::uint32_t value) {
    page[at] = static_cast<std::uint8_t>(value);
    page[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void Put32(Page& page, std::size_t at, std::uint32_t value) {
    Put16(page, at, value & 0xFFFF);
    Put16(page, at + 2, value >> 16);
}

// The layout of one blob. stored adds the 2-byte length in front of each segment, pages are data
// pages in a run from firstPage, and the pointer pages come straight after them.
struct Plan {
    bool stream = true;
    std::uint64_t length = 0;  // data bytes
    std::uint64_t stored = 0;  // with the segments' lengths
    std::uint32_t segments = 0;
    std::uint32_t firstPage = 0;
    std::uint32_t pages = 0;
    std::uint32_t pointerPages = 0;
};

Plan PlanBlob(bool stream, std::uint64_t length, std::uint32_t firstPage) {
    Plan plan{stream, length, length, 0, firstPage, 0, 0};
    if (!stream) {
        // Segments hold at most 65535 bytes, so the count rounds up: 100,000,000 bytes give 1526
        // segments and 3052 length bytes.
        plan.segments = static_cast<std::uint32_t>((length + 65534) / 65535);
        plan.stored += 2ull * plan.segments;
    }
    // Ceiling divisions: the default segmented blob stores 100,003,052 bytes in 24,583 pages,
    // listed on 25 pointer pages; the stream blob also needs 24,583 pages.
    plan.pages = static_cast<std::uint32_t>((plan.stored + kChunk - 1) / kChunk);
    plan.pointerPages = (plan.pages + kPerPointer - 1) / kPerPointer;
    return plan;
}

// The byte at `offset` of the stored form: segment lengths where the segments start.
std::uint8_t StoredByte(const Plan& plan, std::uint64_t offset) {
    if (plan.stream) return static_cast<std::uint8_t>(offset * 7);
    // Each stored segment spans 65537 bytes, two length bytes and then 65535 data bytes, so offset
    // 65537 opens the second segment.
    const std::uint64_t segment = offset / 65537;
    const std::uint64_t within = offset % 65537;
    // Every segment holds 65535 bytes except the last, which holds what remains; its two length
    // bytes give that shorter length, low byte first.
    const std::uint64_t length = std::min<std::uint64_t>(65535, plan.length - segment * 65535);
    if (within < 2) return static_cast<std::uint8_t>(length >> (8 * within));
    // Data bytes restart the offset*7 pattern in each segment, so the reader's output cannot be
    // confused with the length bytes.
    return static_cast<std::uint8_t>((within - 2) * 7);
}

// 28 fixed bytes and then one 4-byte page number per pointer page: the default 100 MB blobs with
// 25 pointer pages give 128 bytes each.
Page Header(const Plan& plan) {
    Page header(28, 0);
    Put32(header, 0, plan.firstPage);
    Put32(header, 4, plan.pages - 1);
    Put16(header, 8, plan.stream ? 0 : 65535);
    Put16(header, 10, 16 | 64 | (plan.stream ? 32 : 0));
    header[12] = 2;
    Put32(header, 16, plan.segments);
    Put32(header, 20, static_cast<std::uint32_t>(plan.length));
    // Lists the pointer pages in the order WriteBlobPages writes them, directly after the data
    // pages.
    for (std::uint32_t p = 0; p < plan.pointerPages; ++p) {
        header.resize(header.size() + 4);
        Put32(header, header.size() - 4, plan.firstPage + plan.pages + p);
    }
    return header;
}

void WriteBlobPages(std::ofstream& out, const Plan& plan) {
    Page page(kPageSize);
    for (std::uint32_t s = 0; s < plan.pages; ++s) {
        // Zeroed on every pass so that the short last page carries nothing over from the page
        // before.
        std::fill(page.begin(), page.end(), 0);
        page[0] = 8;
        Put32(page, 12, plan.firstPage + s);
        Put32(page, 16, plan.firstPage);
        Put32(page, 20, s);
        const std::uint64_t from = std::uint64_t{s} * kChunk;
        // Only the last page is partial: of 100,003,052 stored bytes, 3,476 are left for sequence
        // 24,582.
        const std::uint32_t length = static_cast<std::uint32_t>(std::min<std::uint64_t>(kChunk, plan.stored - from));
        Put16(page, 24, length);
        for (std::uint32_t i = 0; i < length; ++i) page[28 + i] = StoredByte(plan, from + i);
        out.write(reinterpret_cast<const char*>(page.data()), kPageSize);
    }
    for (std::uint32_t p = 0; p < plan.pointerPages; ++p) {
        std::fill(page.begin(), page.end(), 0);
        page[0] = 8;
        // Pointer pages share type 8 with the data pages and differ from them in this byte.
        page[1] = 1;
        Put32(page, 12, plan.firstPage + plan.pages + p);
        Put32(page, 16, plan.firstPage);
        // The last pointer page lists the remainder: 24,583 − 24 × 1017 = 175 page numbers.
        const std::uint32_t count = std::min(kPerPointer, plan.pages - p * kPerPointer);
        Put16(page, 24, count * 4);
        for (std::uint32_t i = 0; i < count; ++i) Put32(page, 28 + 4 * i, plan.firstPage + p * kPerPointer + i);
        out.write(reinterpret_cast<const char*>(page.data()), kPageSize);
    }
}

// Page 0 is the header page and page 1 holds both blob headers; the stream blob's pages and then
// the segmented blob's follow, matching the firstPage values that main plans.
bool WriteFile(const std::string& path, const Plan& stream, const Plan& segmented) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    Page page(kPageSize, 0);
    page[0] = 1;
    Put16(page, 16, kPageSize);
    Put16(page, 18, 0x800C);
    out.write(reinterpret_cast<const char*>(page.data()), kPageSize);
    std::fill(page.begin(), page.end(), 0);
    page[0] = 5;
    page[1] = 4;
    Put32(page, 12, 1);
    Put16(page, 20, kRelation);
    Put16(page, 22, 2);
    std::uint32_t top = kPageSize;
    int line = 0;
    for (const Plan* plan : {&stream, &segmented}) {
        const Page header = Header(*plan);
        // Headers are packed downward from the page end, each start rounded down to a multiple of
        // 4: 4096 − 128 = 3968 for the stream blob, then 3840. The slot at 24 + 4·line holds the
        // offset and the length.
        top = (top - static_cast<std::uint32_t>(header.size())) & ~3u;
        Put16(page, 24 + 4 * line, top);
        Put16(page, 26 + 4 * line, static_cast<std::uint32_t>(header.size()));
        std::copy(header.begin(), header.end(), page.begin() + top);
        ++line;
    }
    out.write(reinterpret_cast<const char*>(page.data()), kPageSize);
    WriteBlobPages(out, stream);
    WriteBlobPages(out, segmented);
    // flush returns the stream, whose state shows whether every write before it succeeded.
    return static_cast<bool>(out.flush());
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint64_t megabytes = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 100;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string path = argc > 3 ? argv[3] : bench::EnvOr("TMPDIR", "/tmp") + "/ondisk-blob.fdb";
    // Decimal megabytes, so SIZE_MB 100 means exactly 100,000,000 data bytes.
    const std::uint64_t length = megabytes * 1'000'000;
    // Pages 0 and 1 are taken by WriteFile's header page and blob header page, so the stream blob
    // starts at 2 and the segmented blob after its pointer pages.
    const Plan stream = PlanBlob(true, length, 2);
    const Plan segmented = PlanBlob(false, length, 2 + stream.pages + stream.pointerPages);
    if (!WriteFile(path, stream, segmented)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return 1;
    }
    // Measured after the file is written and before it is opened, as the baseline for the peak
    // printed at the end.
    const std::int64_t residentBefore = bench::ResidentKiB();
    auto opened = ondisk::PageFile::Open(path);
    if (!std::holds_alternative<ondisk::PageFile>(opened)) return 1;
    const ondisk::PageFile& file = std::get<ondisk::PageFile>(opened);
    // Only sequence 0 resolves, to page 1, where WriteFile placed both headers; any other sequence
    // finds no page.
    const ondisk::DataPageLookup lookup = [](std::uint32_t sequence) {
        return sequence == 0 ? std::optional<std::uint32_t>(1) : std::nullopt;
    };
    std::printf("file: %s, %.1f MB, 4 KB pages; each blob %llu bytes at level 2\n", path.c_str(),
                static_cast<double>(file.Size()) / 1e6, static_cast<unsigned long long>(length));
    for (std::uint16_t line : {0, 1}) {
        std::vector<double> seconds;
        std::uint64_t bytes = 0, pieces = 0;
        for (int run = 0; run < runs; ++run) {
            // Reset on every run, so the printed counts come from the last run.
            bytes = pieces = 0;
            const auto started = bench::Clock::now();
            auto header = ondisk::ReadBlobHeader(file, kPageSize, ondisk::BlobId{kRelation, line}, lookup);
            if (!std::holds_alternative<ondisk::BlobHeader>(header)) return 1;
            const auto outcome =
                ondisk::ReadBlobData(file, kPageSize, std::get<ondisk::BlobHeader>(header), [&](ondisk::Bytes piece) {
                    bytes += piece.size();
                    ++pieces;
                });
            seconds.push_back(bench::SecondsBetween(started, bench::Clock::now()));
            // Both blobs must deliver exactly length bytes, so for the segmented blob the 2-byte
            // segment lengths must not reach the sink.
            if (!outcome.Complete() || bytes != length) {
                std::fprintf(stderr, "blob %u: %s %s\n", line, ondisk::BlobFaultText(outcome.fault),
                             outcome.detail.c_str());
                return 1;
            }
        }
        std::printf("%s: %llu bytes in %llu pieces, median %.3f s of %d runs (first %.3f s), %.0f MB/s\n",
                    line == 0 ? "stream" : "segmented", static_cast<unsigned long long>(bytes),
                    static_cast<unsigned long long>(pieces), bench::Median(seconds), runs, seconds.front(),
                    static_cast<double>(length) / 1e6 / bench::Median(seconds));
    }
    std::printf("resident memory before reading: %lld KiB; peak: %lld KiB\n", static_cast<long long>(residentBefore),
                static_cast<long long>(bench::PeakResidentKiB()));
    // Reached only when every run succeeds; the early returns leave the file in place.
    bench::RemoveIfPresent(path);
    return 0;
}
