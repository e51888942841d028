#pragma once
// Record numbers as the server composes them: a data page's sequence in its relation times the
// lines a data page may hold, plus the line. A blob id and RDB$DB_KEY carry the same number, 40
// bits wide, split into a high byte and a low u32.

#include "Bytes.h"

#include <cstdint>
#include <optional>

namespace ondisk {

// The data page's own header (28 bytes with its first line entry) over what one line costs at
// least: a line entry (4 bytes) and a record header (13).
inline constexpr std::uint32_t LinesPerDataPage(std::uint32_t pageSize) {
    return pageSize > 28 ? (pageSize - 28) / 17 : 0;
}

inline constexpr std::uint64_t RecordNumberOf(std::uint32_t sequence, std::uint16_t line, std::uint32_t pageSize) {
    return static_cast<std::uint64_t>(sequence) * LinesPerDataPage(pageSize) + line;
}

struct RecordPlace {
    std::uint32_t sequence = 0;  // of the data page in the relation
    std::uint16_t line = 0;

    friend bool operator==(const RecordPlace&, const RecordPlace&) = default;
};

// Nothing for a page size that holds no line, or a number whose sequence would not fit 32 bits.
inline constexpr std::optional<RecordPlace> PlaceOfRecord(std::uint64_t number, std::uint32_t pageSize) {
    const std::uint32_t lines = LinesPerDataPage(pageSize);
    if (lines == 0) return std::nullopt;
    const std::uint64_t sequence = number / lines;
    if (sequence > UINT32_MAX) return std::nullopt;
    return RecordPlace{static_cast<std::uint32_t>(sequence), static_cast<std::uint16_t>(number % lines)};
}

inline constexpr std::size_t kBlobIdSize = 8;

// A stored blob id: relation u16, a reserved byte, the record number's high byte, its low u32.
struct BlobId {
    std::uint16_t relation = 0;
    std::uint64_t recordNumber = 0;  // 40 bits

    friend bool operator==(const BlobId&, const BlobId&) = default;
};

// Nothing when fewer than 8 bytes are given.
inline std::optional<BlobId> ReadBlobId(Bytes bytes) {
    const auto relation = U16At(bytes, 0);
    const auto high = U8At(bytes, 3);
    const auto low = U32At(bytes, 4);
    if (!relation || !high || !low) return std::nullopt;
    return BlobId{*relation, (static_cast<std::uint64_t>(*high) << 32) | *low};
}

// An all-zero id is a NULL blob (the server never stores a blob at record 0 of relation 0).
inline bool IsNullBlobId(const BlobId& id) { return id.relation == 0 && id.recordNumber == 0; }

}  // namespace ondisk
