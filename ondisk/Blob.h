#pragma once
// A blob read from the file by its id: the header record on a data page of its relation, then
// its data from the header itself (level 0), from the blob pages the header names (level 1) or
// from the blob pages named by the pointer pages the header names (level 2). The data is handed
// on as it is read, a segment or a page's worth at a time, never the whole blob at once. Every
// page is checked against the header before a byte of it is handed on; the first fault ends the
// read with its reason, the page it is on and how much was handed on before it.

#include "Bytes.h"
#include "PageFile.h"
#include "RecordNumber.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ondisk {

inline constexpr std::uint32_t kBlobHeaderSize = 28;  // before level 0 data or the page vector
inline constexpr std::uint32_t kBlobPageDataOffset = 28;
inline constexpr std::uint16_t kBlobStream = 32;        // header flag: raw bytes, no segments
inline constexpr std::uint8_t kBlobPointerPage = 0x01;  // blob page flag: holds page numbers

// What the header tells before any data is read: enough to create the blob elsewhere.
struct BlobFacts {
    std::uint32_t leadPage = 0;     // the first blob page (levels 1 and 2)
    std::uint32_t maxSequence = 0;  // the last blob page's sequence
    std::uint16_t maxSegment = 0;   // the longest segment
    std::uint16_t flags = 0;
    std::uint8_t level = 0;
    std::uint32_t segmentCount = 0;
    std::uint32_t length = 0;  // data bytes, segment lengths not counted
    std::int16_t subType = 0;
    std::uint8_t charset = 0;

    bool Stream() const noexcept { return (flags & kBlobStream) != 0; }
};

enum class BlobFault {
    None,
    DataPageUnknown,      // no data page of the relation at the id's sequence
    PageUnreadable,       // a page the file does not hold whole
    NotRelationDataPage,  // the header's page is no data page of the id's relation and sequence
    PageEncrypted,
    HeaderMissing,     // the line is past the page's lines, empty, or points outside the page
    NotBlobHeader,     // the record there has no blob flag
    MarkedDamaged,     // the server's mend marked the header damaged
    LevelUnknown,      // not 0, 1 or 2
    VectorTooShort,    // fewer page numbers than the header's pages
    TooManyPages,      // more pages than the file holds
    WrongPageType,     // a blob page that is not one, or a pointer page that is a data page
    WrongLeadPage,     // a blob page of another blob
    WrongSequence,     // a blob page out of its place
    LengthPastPage,    // a blob page's length runs past the page
    Loop,              // a page named twice
    TooFewBytes,       // the pages end before the header's length
    TooManyBytes,      // the pages hold more than the header's length
    SegmentTooLong,    // a segment longer than the header's longest or past the blob's length
    SegmentCountWrong  // the segments read are not the header's count
};

// The outcome of a read: complete, or the first fault with the page it lies on.
struct BlobOutcome {
    BlobFault fault = BlobFault::None;
    std::uint32_t page = 0;
    std::uint64_t bytesDelivered = 0;  // data bytes handed on before the fault
    std::string detail;                // what was seen, for a report

    bool Complete() const noexcept { return fault == BlobFault::None; }
};

// Gives the page number of the relation's data page of a sequence, or nothing.
using DataPageLookup = std::function<std::optional<std::uint32_t>(std::uint32_t sequence)>;

// A blob's header as found: its facts, where it lies, and what follows it in the record (the
// level 0 data, or the vector of page numbers).
struct BlobHeader {
    BlobId id;
    BlobFacts facts;
    std::uint32_t page = 0;
    std::uint16_t line = 0;
    std::vector<std::uint8_t> body;
};

// The data as it is read: each segment whole (a segmented blob), or each run of bytes as the
// pages hold them (a stream blob).
using BlobSink = std::function<void(Bytes)>;

std::variant<BlobHeader, BlobOutcome> ReadBlobHeader(const PageFile& file, std::uint32_t pageSize, const BlobId& id,
                                                     const DataPageLookup& dataPages);

BlobOutcome ReadBlobData(const PageFile& file, std::uint32_t pageSize, const BlobHeader& header, const BlobSink& sink);

// For reports.
const char* BlobFaultText(BlobFault fault);

}  // namespace ondisk
