#pragma once
// A data page's line index and the record headers it points at, bounds-checked against the page.

#include "Bytes.h"
#include "OdsLayout.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ondisk {

inline constexpr std::uint32_t kDataPageLinesOffset = 24;
inline constexpr std::uint32_t kRecordHeaderSize = 13;

// Record header flags.
inline constexpr std::uint16_t kRecordDeleted = 1;
inline constexpr std::uint16_t kRecordChain = 2;               // an older version
inline constexpr std::uint16_t kRecordFragment = 4;            // the tail of a big record
inline constexpr std::uint16_t kRecordBlob = 16;               // a blob, not a row
inline constexpr std::uint16_t kRecordLongTransaction = 1024;  // the transaction's high 16 bits @14

struct DataPageHeader {
    std::uint32_t sequence = 0;  // in the relation
    std::uint16_t relation = 0;
    std::uint16_t lineCount = 0;
    std::uint8_t flags = 0;
};

std::optional<DataPageHeader> ReadDataPageHeader(Bytes page);

struct DataPageLines {
    std::uint32_t primaryRecords = 0;  // lines holding a row's newest version
    std::uint32_t otherRecords = 0;    // older versions, fragments, blobs, deleted stubs
    std::uint32_t emptyLines = 0;
    std::uint32_t badLines = 0;  // lines pointing outside the page or too short for a header
    bool countTooLarge = false;  // the line index would run past the page
    // The transaction that wrote each primary version, in line order.
    std::vector<std::uint64_t> primaryTransactions;
};

// Reads the line index of a data page: lines with a length whose record header flags have none
// of deleted, chain, fragment, blob are primary versions.
DataPageLines ReadDataPageLines(Bytes page, const OdsLayout& layout = Ods12Layout());

}  // namespace ondisk
