#pragma once
// A relation's index root page (type 6): per index slot its root b-tree page, its flags and the
// fields its key is built from. Read from the bytes alone; every count and offset is checked
// against the page, so a damaged page gives a fault, never a read past it.

#include "Bytes.h"
#include "IndexFault.h"
#include "TablePages.h"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ondisk {

inline constexpr std::uint16_t kPagesRowIndexRoot = 6;

// Index flags as the root page stores them per slot.
namespace index_flag {
inline constexpr std::uint8_t kUnique = 1;
inline constexpr std::uint8_t kDescending = 2;
inline constexpr std::uint8_t kInProgress = 4;  // being built: the slot holds a transaction, no root
inline constexpr std::uint8_t kForeign = 8;
inline constexpr std::uint8_t kPrimary = 16;
inline constexpr std::uint8_t kExpression = 32;  // keys are computed from an expression, not fields
}  // namespace index_flag

// Key types of a segment (how a field's value becomes key bytes).
namespace key_type {
inline constexpr std::uint16_t kNumeric = 0;  // a double, made sortable
inline constexpr std::uint16_t kString = 1;   // the bytes themselves
inline constexpr std::uint16_t kByteArray = 3;
inline constexpr std::uint16_t kMetadata = 4;
inline constexpr std::uint16_t kSqlDate = 5;
inline constexpr std::uint16_t kSqlTime = 6;
inline constexpr std::uint16_t kTimestamp = 7;
inline constexpr std::uint16_t kNumeric2 = 8;  // 64-bit integers: the INT64 key form
inline constexpr std::uint16_t kBoolean = 9;
inline constexpr std::uint16_t kFirstIntl = 64;  // text keyed by a collation: 64 + charset/collation
}  // namespace key_type

struct IndexSegment {
    std::uint16_t field = 0;    // field id in the relation's formats
    std::uint16_t keyType = 0;  // key_type
};

struct IndexDescription {
    std::uint16_t id = 0;  // the slot on the root page
    std::uint32_t rootPage = 0;
    bool unique = false;
    bool descending = false;
    bool active = true;  // a root page is set (a dropped or deactivated index leaves it 0)
    std::vector<IndexSegment> segments;
    std::uint8_t flags = 0;  // index_flag, as stored
};

// Index slots at most on a page of `pageSize`: the slots start at byte 20, 12 bytes each.
std::uint32_t IndexSlotsPerRootPage(std::uint32_t pageSize);

// The index root page of `relation`: its indexes in slot order (a slot an index left keeps its
// place, inactive, with no segments), or the first fault met.
std::variant<std::vector<IndexDescription>, IndexProblem> ReadIndexRootPage(Bytes page, std::uint16_t relation);

// The same, the fault in words (Portuguese, for the operator).
std::variant<std::vector<IndexDescription>, std::string> ReadIndexRoot(Bytes page, std::uint16_t relation);

// Where the relation's index root page is, from RDB$PAGES' rows as ReadPagesRows gives them;
// nothing when they name none.
std::optional<std::uint32_t> IndexRootPageOf(const std::vector<PagesRow>& rows, std::uint16_t relation);

}  // namespace ondisk
