// A row's values in its relation's newest format, the per-row step of reading a table from its
// pages once a record is unpacked: rows written in the newest format, and rows of an older format
// (two fields added since, one with a default; a smallint grown to an integer). Then the values
// as text, the step reports and comparisons take. Records are made in memory: this measures the
// decoding alone, apart from the disk.
//
//   bench_row_values [ROWS] [RUNS]      (defaults 1000000, 5)
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "BenchCommon.h"
#include "Format.h"
#include "RowValues.h"

namespace {

using ondisk::FieldDescriptor;
namespace dtype = ondisk::dtype;

// The fields of a table like the benchmark database's: key, names, amounts, dates, a note blob.
std::vector<FieldDescriptor> Fields(bool newest) {
    std::vector<FieldDescriptor> fields = {
        {dtype::kLong, 0, 4},  {dtype::kVarying, 0, 62, 53}, {dtype::kText, 0, 30, 53}, {dtype::kInt64, -2, 8},
        {dtype::kShort, 0, 2}, {dtype::kTimestamp, 0, 8},    {dtype::kSqlDate, 0, 4},   {dtype::kBoolean, 0, 1},
        {dtype::kBlob, 0, 8},  {dtype::kDouble, 0, 8},       {dtype::kInt64, 0, 8},     {dtype::kVarying, 0, 12, 53},
    };
    if (newest) {
        fields[4] = {dtype::kLong, 0, 4};
    } else {
        fields.resize(10);
    }
    return fields;
}

ondisk::RecordFormat LayOut(std::uint16_t number, std::vector<FieldDescriptor> fields) {
    ondisk::RecordFormat format;
    format.number = number;
    std::uint32_t offset = 4;
    for (FieldDescriptor& field : fields) {
        const std::uint32_t align = field.dtype == dtype::kText      ? 1
                                    : field.dtype == dtype::kVarying ? 2
                                                                     : std::min<std::uint32_t>(field.length, 8);
        offset = (offset + align - 1) / align * align;
        field.offset = offset;
        offset += field.length;
    }
    format.fields = std::move(fields);
    return format;
}

// A record of `format` for row `n`: every field set, text of a plausible length.
std::vector<std::uint8_t> Record(const ondisk::RecordFormat& format, std::uint32_t n) {
    std::vector<std::uint8_t> data(format.Length(), 0);
    for (const FieldDescriptor& field : format.fields) {
        std::uint8_t* at = data.data() + field.offset;
        if (field.dtype == dtype::kVarying) {
            const std::uint16_t length = static_cast<std::uint16_t>(field.length / 2);
            std::memcpy(at, &length, 2);
            std::memset(at + 2, 'a' + n % 26, length);
        } else if (field.dtype == dtype::kText) {
            std::memset(at, 'b', field.length);
        } else {
            for (std::uint16_t i = 0; i < field.length; ++i) at[i] = static_cast<std::uint8_t>(n >> (i % 4 * 8));
        }
    }
    return data;
}

}  // namespace

int main(int argc, char** argv) {
    const std::uint32_t rows = argc > 1 ? static_cast<std::uint32_t>(std::atol(argv[1])) : 1000000;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;

    ondisk::RelationFormats formats;
    formats.Add(LayOut(1, Fields(false)));
    ondisk::RecordFormat newest = LayOut(2, Fields(true));
    ondisk::FieldDefault fallback;
    fallback.field = 10;
    fallback.descriptor = {dtype::kInt64, 0, 8};
    fallback.value = std::vector<std::uint8_t>(8, 0);
    newest.defaults.push_back(fallback);
    formats.Add(newest);

    // A thousand distinct records of each format, read round-robin (a table's rows differ).
    std::vector<std::vector<std::uint8_t>> older, current;
    for (std::uint32_t n = 0; n < 1000; ++n) {
        older.push_back(Record(*formats.Find(1), n));
        current.push_back(Record(*formats.Find(2), n));
    }

    std::vector<double> newestTimes, olderTimes, textTimes;
    std::size_t checksum = 0;
    for (int run = 0; run < runs; ++run) {
        for (const bool old : {false, true}) {
            const auto& records = old ? older : current;
            const ondisk::RecordFormat& own = *formats.Find(old ? 1 : 2);
            const auto started = bench::Clock::now();
            for (std::uint32_t n = 0; n < rows; ++n) {
                const auto values = ondisk::ValuesInNewestFormat(records[n % 1000], own, formats);
                checksum += values[3].bytes.size() + values[10].null;
            }
            (old ? olderTimes : newestTimes).push_back(bench::SecondsBetween(started, bench::Clock::now()));
        }
        const auto started = bench::Clock::now();
        for (std::uint32_t n = 0; n < rows / 10; ++n) {
            for (const auto& value : ondisk::ValuesInNewestFormat(current[n % 1000], *formats.Find(2), formats))
                checksum += ondisk::ValueText(value).size();
        }
        textTimes.push_back(bench::SecondsBetween(started, bench::Clock::now()));
    }
    const double newestMedian = bench::Median(newestTimes), olderMedian = bench::Median(olderTimes);
    const double textMedian = bench::Median(textTimes);
    std::printf("rows: %u of 12 fields per run, %d runs (checksum %zu)\n", rows, runs, checksum);
    std::printf("values, rows in the newest format: %.3f s median (%.0f rows/s)\n", newestMedian, rows / newestMedian);
    std::printf("values, rows of the older format:  %.3f s median (%.0f rows/s)\n", olderMedian, rows / olderMedian);
    std::printf("values and their text, %u rows:   %.3f s median (%.0f rows/s)\n", rows / 10, textMedian,
                rows / 10 / textMedian);
    std::printf("peak resident memory: %.1f MiB\n", bench::PeakResidentKiB() / 1024.0);
    return 0;
}
