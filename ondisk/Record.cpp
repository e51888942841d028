/*
 * Reads a record version's header, whose size grows from 13 to 16 to 22 bytes as its flags call
 * for a high transaction word and a fragment link. It unpacks run-length streams under either run
 * scheme, or copies stored-as-is data while checking its padding. It also rebuilds an older
 * version by applying a difference string to a copy of the newer data. These paths share no state.
 */
#include "Record.h"

#include <algorithm>

namespace ondisk {

namespace {

// 13 bytes hold transaction, back page, back line, flags and format. 16 adds the high transaction
// word at 14. 22 adds the next fragment's page at 16 and its line at 20.
constexpr std::size_t kShortHeader = 13;
constexpr std::size_t kLongHeader = 16;
constexpr std::size_t kFragmentedHeader = 22;

}  // namespace

std::optional<RecordHeader> ReadRecordHeader(Bytes line, const OdsLayout& layout) {
    const auto transaction = U32At(line, 0);
    const auto backPage = U32At(line, 4);
    const auto backLine = U16At(line, 8);
    const auto flags = U16At(line, 10);
    const auto format = U8At(line, 12);
    // A field that cannot be read refuses the whole header, rather than returning one partly
    // filled.
    if (!transaction || !backPage || !backLine || !flags || !format) return std::nullopt;
    RecordHeader header;
    header.transaction = *transaction;
    header.backPage = *backPage;
    header.backLine = *backLine;
    header.flags = *flags;
    header.format = *format;
    header.size = kShortHeader;
    // A big record's head always has the long layout: room for the high transaction bits, then
    // the link. The bits count only under the long transaction flag, as the server reads them:
    // without it the server leaves those two bytes as they were, often not zero.
    // Before ODS 12 the flag means nothing and the bytes up to the link are padding.
    const bool incomplete = header.Has(record_flag::kIncomplete);
    const bool longTransaction = layout.longTransactions && header.Has(record_flag::kLongTransaction);
    // A head reads the word at 14 even without the long flag, only so that a header cut short
    // before it is refused.
    if (incomplete || longTransaction) {
        const auto high = U16At(line, 14);
        if (!high) return std::nullopt;
        // Low word 16 with high word 1 gives 4294967312.
        if (longTransaction) header.transaction |= static_cast<std::uint64_t>(*high) << 32;
        header.size = kLongHeader;
    }
    if (incomplete) {
        const auto page = U32At(line, 16);
        const auto nextLine = U16At(line, 20);
        if (!page || !nextLine) return std::nullopt;
        header.next = FragmentLink{*page, *nextLine};
        header.size = kFragmentedHeader;
    }
    return header;
}

// The record is appended to, not cleared, and `limit` counts the bytes it already holds. A
// positive count copies that many literal bytes, and a negative one repeats the next byte. So
// {3,'a','b','c',-3,'x'} gives "abcxxx".
UnpackFault Unpack(Bytes stream, std::size_t limit, std::vector<std::uint8_t>& record, Compression compression) {
    std::size_t at = 0;
    while (at < stream.size()) {
        const int count = static_cast<std::int8_t>(stream[at++]);
        if (count < 0) {
            std::size_t run = static_cast<std::size_t>(-count);
            // Under long runs the repeat count comes from the following 2 or 4 bytes, and the byte
            // to repeat still follows them.
            if (compression == Compression::LongRuns && (count == -1 || count == -2)) {
                const std::size_t width = count == -1 ? 2 : 4;
                if (stream.size() - at < width) return UnpackFault::RunWithoutByte;
                run = width == 2 ? *U16At(stream, at) : *U32At(stream, at);
                at += width;
            }
            if (at >= stream.size()) return UnpackFault::RunWithoutByte;
            // Checking `record.size() > limit` first keeps `limit - record.size()` from wrapping
            // when the record is already past its limit.
            if (record.size() > limit || limit - record.size() < run) return UnpackFault::PastRecord;
            record.insert(record.end(), run, stream[at++]);
        } else {
            const std::size_t run = static_cast<std::size_t>(count);
            if (stream.size() - at < run) return UnpackFault::LiteralPastEnd;
            if (record.size() > limit || limit - record.size() < run) return UnpackFault::PastRecord;
            record.insert(record.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                          stream.begin() + static_cast<std::ptrdiff_t>(at + run));
            at += run;
        }
    }
    return UnpackFault::None;
}

UnpackFault UnpackData(Bytes data, std::uint16_t flags, const OdsLayout& layout, std::size_t limit,
                       std::vector<std::uint8_t>& record) {
    if (layout.compression != Compression::LongRuns || (flags & record_flag::kNotPacked) == 0)
        return Unpack(data, limit, record, layout.compression);
    // Room is clamped to zero once the record has reached its limit. With limit 10, an empty
    // record and 12 data bytes, 10 are copied, and the last 2 must be zeros.
    const std::size_t room = record.size() < limit ? limit - record.size() : 0;
    const std::size_t taken = std::min(room, data.size());
    if (std::any_of(data.begin() + static_cast<std::ptrdiff_t>(taken), data.end(),
                    [](std::uint8_t byte) { return byte != 0; }))
        return UnpackFault::PastRecord;
    record.insert(record.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(taken));
    return UnpackFault::None;
}

// `written` is the position in the newer record. Skips only move it forward, and the loop stops
// once it reaches the record's end. Record 10 bytes with {-4,2,'p','q'}: 4 kept, "pq" written at 4
// and 5, and the result is resized to 6.
DeltaFault ApplyDelta(Bytes differences, std::vector<std::uint8_t>& record) {
    if (differences.size() > kMaxDifferences) return DeltaFault::TooLong;
    std::size_t at = 0;
    std::size_t written = 0;
    while (at < differences.size() && written < record.size()) {
        const int count = static_cast<std::int8_t>(differences[at++]);
        if (count > 0) {
            const std::size_t run = static_cast<std::size_t>(count);
            if (record.size() - written < run) return DeltaFault::PastRecord;
            if (differences.size() - at < run) return DeltaFault::LiteralPastEnd;
            std::copy_n(differences.begin() + static_cast<std::ptrdiff_t>(at), run,
                        record.begin() + static_cast<std::ptrdiff_t>(written));
            at += run;
            written += run;
        } else {
            written += static_cast<std::size_t>(-count);
        }
    }
    // Skips are not bounds-checked inside the loop, so a large skip can carry `written` past the
    // end; that is caught here.
    if (written > record.size()) return DeltaFault::PastRecord;
    if (at < differences.size()) return DeltaFault::Unused;
    record.resize(written);
    return DeltaFault::None;
}

}  // namespace ondisk
