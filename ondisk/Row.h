#pragma once
// A row as the page reader hands it on: where it came from and its data unpacked in the layout of
// the format it was written with; and the values of a row in the relation's newest format.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Bytes.h"
#include "Format.h"

namespace ondisk {

enum class RowSource {
    LineIndex,   // a line of the page's index points at it
    PageSearch,  // found in a page's body whose line index is damaged, confirmed by an index (CandidateJudgement.h)
};

struct RowOrigin {
    std::uint32_t page = 0;
    std::uint16_t line = 0;  // the line it was found at or would have
    RowSource source = RowSource::LineIndex;
    std::uint64_t recordNumber = 0;  // page sequence × lines per page + line
    bool lineKnown = true;           // false: found by the page search where no line entry tells its place
    // The bytes of the page the search found it in: [foundAt, foundAt + foundLength).
    std::uint32_t foundAt = 0;
    std::uint32_t foundLength = 0;
};

// One field of a row in the newest format: NULL, or its bytes as records store that type (text
// padded to its length, varying with its u16 length first, blobs as an 8-byte id). A field the
// row's format lacks carries the later format's default, or NULL.
// What a consumer must not trust in one field's stored bytes.
enum class ValueFault {
    None,
    PastRecord,      // the field's place lies past the record's bytes
    VaryingTooLong,  // a varying length past its declared length (the bytes are cut to it)
};

struct FieldValue {
    bool null = true;
    FieldDescriptor descriptor;  // the newest format's
    std::vector<std::uint8_t> bytes;
    // Set where the row's own format holds the field in a type the newest format's cannot take
    // by a plain widening: `bytes` are laid out as this descriptor says, not as `descriptor`.
    std::optional<FieldDescriptor> ownDescriptor;
    ValueFault fault = ValueFault::None;

    // The layout `bytes` follow.
    const FieldDescriptor& Layout() const noexcept { return ownDescriptor ? *ownDescriptor : descriptor; }
};

struct Row {
    RowOrigin origin;
    std::uint64_t transaction = 0;   // that wrote the version read
    std::uint16_t format = 0;        // the version's own format
    bool fromBackVersion = false;    // the newest version was not committed: an older one was read
    std::vector<std::uint8_t> data;  // unpacked, the version's format's length exactly
};

// Why a record the page holds could not be made into a row.
enum class RecordLoss {
    HeaderTruncated,      // the line's bytes are fewer than its header
    BadCompression,       // the run-length stream overruns the record or itself
    WrongLength,          // unpacked, not the length its format has
    UnknownFormat,        // a format number the relation has no layout for
    BrokenFragmentChain,  // a fragment missing, of the wrong kind, or the chain loops
    BrokenBackVersion,    // the committed version lies behind a back version that cannot be read
    // The NULL bits past the last field neither all set nor all clear (genuine rows have them all
    // set as inserted, all clear when rewritten from an older format), or non-zero bytes between
    // the NULL bits and the first field (NullPaddingDirty).
    BadNullPadding,
    LineOutsidePage,  // the line entry points outside its page
    PageUnreadable,   // the page itself could not be read or is not this relation's
    LineGarbled,      // on a page that looks wrong, a line entry pointing at bytes no record header of it
};

struct LostRecord {
    RowOrigin origin;
    RecordLoss loss = RecordLoss::HeaderTruncated;
    std::string detail;  // what was seen, for the report
};

}  // namespace ondisk
