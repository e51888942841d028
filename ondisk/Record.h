#pragma once
// One record version as a data page's line holds it: its header (the transaction that wrote it,
// its back version, its flags and format, and for the head of a big record where its next
// fragment lies), the run-length stream its data is packed in, and the difference string a delta
// back version holds. Every byte comes from the file: a stream that would write past the record,
// read past its own end or skip past the newer version is refused with its reason, never followed.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "Bytes.h"
#include "OdsLayout.h"

namespace ondisk {

namespace record_flag {
inline constexpr std::uint16_t kDeleted = 1;
inline constexpr std::uint16_t kChain = 2;  // a back version
inline constexpr std::uint16_t kFragment = 4;
inline constexpr std::uint16_t kIncomplete = 8;  // the head of a big record: a fragment follows
inline constexpr std::uint16_t kBlob = 16;       // a blob header, not a record
inline constexpr std::uint16_t kDelta = 32;      // its back version is a difference string
inline constexpr std::uint16_t kLarge = 64;
inline constexpr std::uint16_t kDamaged = 128;  // marked by the server's mend
inline constexpr std::uint16_t kLongTransaction = 1024;
inline constexpr std::uint16_t kNotPacked = 2048;  // ODS 13.1: the data stored as is
}  // namespace record_flag

struct FragmentLink {
    std::uint32_t page = 0;
    std::uint16_t line = 0;
};

struct RecordHeader {
    std::uint64_t transaction = 0;  // with its high bits where the header has them
    std::uint32_t backPage = 0;     // 0: no back version
    std::uint16_t backLine = 0;
    std::uint16_t flags = 0;
    std::uint8_t format = 0;
    std::optional<FragmentLink> next;  // the next fragment, for a record's head
    std::size_t size = 0;              // bytes before the packed data: 13, 16 or 22

    bool Has(std::uint16_t flag) const noexcept { return (flags & flag) != 0; }
    // A row's newest version: neither a back version, nor a fragment, nor a blob.
    bool IsPrimary() const noexcept {
        return !Has(record_flag::kChain) && !Has(record_flag::kFragment) && !Has(record_flag::kBlob);
    }
};

// The header at the start of a line's bytes; nothing when they are too few for the header its
// own flags call for. Before ODS 12 no flag calls for a transaction's high word.
std::optional<RecordHeader> ReadRecordHeader(Bytes line, const OdsLayout& layout = Ods12Layout());

enum class UnpackFault {
    None,
    RunWithoutByte,  // a repeat count is the stream's last byte (or, for a long run, its count is cut)
    LiteralPastEnd,  // a literal run longer than the bytes left in the stream
    PastRecord,      // the data would grow past the length the record may have
};

// Appends the unpacked `stream` to `record`, which may not grow past `limit` bytes in all (the
// format's record length: a stream that would pass it is damaged). Long runs: a count of -1 or
// -2 is followed by a 2- or 4-byte repeat count (ODS 13.1); before, they repeat 1 or 2 times.
UnpackFault Unpack(Bytes stream, std::size_t limit, std::vector<std::uint8_t>& record,
                   Compression compression = Compression::ShortRuns);

// A record's or fragment's data as its version and flags store it: as is under flag 2048 from
// ODS 13.1 (zeros past the record's length are padding, anything else there is damage), else
// unpacked by the version's scheme.
UnpackFault UnpackData(Bytes data, std::uint16_t flags, const OdsLayout& layout, std::size_t limit,
                       std::vector<std::uint8_t>& record);

enum class DeltaFault {
    None,
    TooLong,         // longer than the server ever writes one (1,024 bytes)
    LiteralPastEnd,  // a literal run longer than the bytes left in the difference string
    PastRecord,      // a run or a skip past the newer version's end
    Unused,          // bytes left over once the newer version's end was reached
};

// The server's longest difference string.
inline constexpr std::size_t kMaxDifferences = 1024;

// Turns `record`, a copy of the newer version's data, into the older version the difference string
// describes: positive counts copy that many bytes from the string, negative ones keep that many of
// the newer version's; the record ends where the string ends.
DeltaFault ApplyDelta(Bytes differences, std::vector<std::uint8_t>& record);

}  // namespace ondisk
