/*
 * Packs a row's data into the signed run-length stream and puts the fixed record header in front
 * of it, so WriteRecord returns a complete line image. Compress alternates literal stretches and
 * runs, and WriteRecord lays out the header fields least significant byte first before appending
 * the packed data.
 */
#include "RecordWriter.h"

#include <algorithm>

namespace reopen {

std::vector<std::uint8_t> Compress(ondisk::Bytes data) {
    std::vector<std::uint8_t> out;
    std::size_t at = 0;
    const std::size_t end = data.size();
    // Each pass emits the literal bytes before the next run of three or more equal bytes, then
    // that run. For "AAAAB", the probe hits at 0, so literal is 0 and a run of 4 gives 0xFC 'A';
    // the next pass finds no triple in "B" and emits 0x01 'B'.
    while (at < end) {
        // Bytes up to the first run of three equal ones go literally, 127 at most per control byte.
        const std::size_t start = at;
        std::size_t literal = end - at;
        for (std::size_t probe = at; probe + 2 < end; ++probe) {
            if (data[probe] == data[probe + 1] && data[probe] == data[probe + 2]) {
                literal = probe - start;
                break;
            }
        }
        at = start + literal;
        while (literal > 0) {
            const std::size_t take = std::min<std::size_t>(literal, 127);
            out.push_back(static_cast<std::uint8_t>(take));
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(at - literal),
                       data.begin() + static_cast<std::ptrdiff_t>(at - literal + take));
            literal -= take;
        }
        // Then the run, 128 at most per control byte.
        if (end - at >= 3) {
            const std::uint8_t value = data[at];
            std::size_t run = 0;
            while (run < 128 && at + run < end && data[at + run] == value) ++run;
            out.push_back(static_cast<std::uint8_t>(-static_cast<int>(run)));
            out.push_back(value);
            at += run;
        }
    }
    return out;
}

std::vector<std::uint8_t> WriteRecord(const RecordHeaderFields& header, ondisk::Bytes data) {
    // Header offsets are 0–3 for the transaction, 4–7 for the back page, 8–9 for the back line,
    // 10–11 for the flags and 12 for the format, each least significant byte first.
    std::vector<std::uint8_t> record(13, 0);
    for (std::size_t i = 0; i < 4; ++i) {
        record[i] = static_cast<std::uint8_t>(header.transaction >> (8 * i));
        record[4 + i] = static_cast<std::uint8_t>(header.backPage >> (8 * i));
    }
    record[8] = static_cast<std::uint8_t>(header.backLine);
    record[9] = static_cast<std::uint8_t>(header.backLine >> 8);
    record[10] = static_cast<std::uint8_t>(header.flags);
    record[11] = static_cast<std::uint8_t>(header.flags >> 8);
    record[12] = header.format;
    const auto packed = Compress(data);
    record.insert(record.end(), packed.begin(), packed.end());
    return record;
}

}  // namespace reopen
