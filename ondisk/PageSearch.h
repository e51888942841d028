#pragma once
// Records whose line entry is lost, searched for in the body of a data page that looks wrong:
// at every 4-byte aligned offset outside the records already read by line index, a record
// header that is possible (known flags, a primary version, a known format, a transaction not past
// the next one) followed by a stream that unpacks to exactly its format's length. The head of a
// big record holds only the first part of its stream: it is taken when its fragment chain, read
// through the fragments' own line entries, and the head's stream together make up that length.
//
// Only on a page that looks wrong: on a healthy page the free space still holds stale copies of
// updated or deleted rows, and the search finds them. Even on a damaged page a row found so may be
// such a copy: checking its key and record number against the rows found by line index is the
// consumer's (the rescue's) task, not this reader's.

#include "Bytes.h"
#include "Format.h"
#include "Record.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace ondisk {

// Why a data page looks wrong; None: it looks healthy and is never searched.
enum class PageDoubt {
    None,
    NotADataPage,       // the type byte is not a data page's
    NumberDiffers,      // the page's own number is not its place in the file
    RelationDiffers,    // another relation than the one whose page it should be
    SequenceDiffers,    // another sequence than the pointer page or the scan gave it
    LineCountPastRoom,  // more lines than a page of this size can hold
    LineOutsidePage,    // a line entry pointing into the header, the line index or past the end
    LinesOverlap,       // two line entries covering the same bytes
};

const char* PageDoubtName(PageDoubt doubt);

struct PageExpectation {
    std::uint32_t page = 0;  // its place in the file
    std::uint16_t relation = 0;
    std::uint32_t sequence = 0;
    bool numbered = true;  // the page carries its own number (ODS 12 on)
};

// The first thing wrong with the page's header or line index, judged against what the page
// should be.
PageDoubt JudgeDataPage(Bytes page, const PageExpectation& expected);

// A byte range of the page a line entry still points at: [begin, end).
using ByteRange = std::pair<std::uint32_t, std::uint32_t>;

// The line entries of a page that lie inside its body, as ranges.
std::vector<ByteRange> LineRanges(Bytes page);

struct FoundRecord {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;  // header and stream, as a line entry would give it
    RecordHeader header;
    std::vector<std::uint8_t> data;     // unpacked: exactly its format's length
    std::optional<std::uint16_t> line;  // a line entry with exactly this offset and length, if one is left
};

// The unpacked bytes of a big record's fragment chain from its first fragment on, at most `limit`
// of them; nothing when the chain is broken (a page or line that is no fragment of the relation,
// a loop, a stream fault). Whether another head owns the chain is the caller's to judge.
using FragmentReader =
    std::function<std::optional<std::vector<std::uint8_t>>(const FragmentLink& first, std::size_t limit)>;

struct SearchLimits {
    const RelationFormats* formats = nullptr;
    std::uint64_t nextTransaction = 0;  // 0: unknown, no transaction is refused for it
    FragmentReader fragments;           // none: heads of big records are not taken
    // Also hand on what tells a row's history rather than a row: back versions of the format's
    // length, and deleted stubs (a header alone) where a line entry gives exactly their bytes.
    bool versionsToo = false;
};

// Unpacks `stream` until exactly `length` bytes came out; the stream bytes that took, or nothing
// when a run would pass `length` or the stream ends first.
std::optional<std::size_t> UnpackPrefix(Bytes stream, std::size_t length, std::vector<std::uint8_t>& record);

// Every record the search finds outside `covered`, in offset order. Finds may overlap: a stale
// copy overwritten in part by a later record can still unpack to its format's length through the
// later record's bytes, and skipping to its end would hide that record. A big record's head is taken only through
// `limits.fragments`: its own length is not written anywhere but in its lost line entry, so the
// fragments' bytes decide where the head's stream ends (each piece the server writes ends on a
// run boundary); a head whose stream does not end exactly there is refused.
void SearchPage(Bytes page, const SearchLimits& limits, const std::vector<ByteRange>& covered,
                const std::function<void(FoundRecord&&)>& found);

}  // namespace ondisk
