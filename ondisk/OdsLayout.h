#pragma once
// What differs between the on-disk structures Firebird 1.0 to 5 write (ODS 10.0 to 13.1): one table
// of per-version facts, read from the server's source at each release tag (docs/ODS-VERSIONS.md).
// Pages hang together the same way in all of them; the reader asks this table where a field sits
// or how wide a vector is, never which release wrote the file.

#include <cstdint>
#include <optional>

namespace ondisk {

// How a record's data is packed: runs of -1 and -2 carry a 2- or 4-byte count from ODS 13.1 on.
enum class Compression : std::uint8_t { ShortRuns, LongRuns };

// How a b-tree page lays out its nodes. ODS 10 has one-byte prefixes and lengths with 4-byte
// numbers and no jump nodes (not read here); ODS 11 has today's nodes, and its jump table only
// where the page's flag 64 says so, with the first node's offset @34 and the interval @36
// (btn.cpp at R2_5_9); from ODS 12 every page has the table, its interval @34 and size @36.
enum class BtreeLayout { NotRead, JumpTableByFlag, JumpTableAlways };

struct OdsLayout {
    std::uint16_t major = 12;
    std::uint16_t minor = 0;
    // Header page: where the minor version, the oldest snapshot and the transactions' high words
    // sit, and where the variable data begins. No high words before ODS 12 (traHighAt 0).
    std::uint32_t headerMinorAt = 64;
    std::uint32_t headerSnapshotAt = 72;
    std::uint32_t headerTraHighAt = 124;
    std::uint32_t headerFixedSize = 132;
    std::uint8_t headerFileClumplet = 2;  // the variable data's kind naming a further file
    // Every page carries its own number @12 from ODS 12 on; before, those bytes were the write-ahead
    // log's offset or unused.
    bool pageNumbered = true;
    std::uint32_t inventoryBitsAt = 28;  // page inventory: the bits after pip_min (and extent, used)
    // Pointer page: bits per data page (a 4-byte number and 2 or 8 bits of flags), and whether the
    // slots are rounded down to whole extents of 8.
    std::uint32_t pointerBitsPerSlot = 40;
    bool pointerSlotsInExtents = true;
    bool longTransactions = true;  // record flag 1024: a 16-bit high word @14
    Compression compression = Compression::ShortRuns;
    std::uint16_t metadataNameBytes = 31;  // RDB$ names: CHAR(31) before ODS 13, 63 × 4 bytes from it
    std::uint32_t largestPageSize = 16384;
    std::uint32_t generatorValuesAt = 24;  // the 8-byte values of a generator page
    bool blobCharset = true;               // blob header byte @26 (from ODS 11.1 on)
    // Header flags 0x40 (encrypted) and 0x4 (encryption under way) from ODS 12 on; before, those
    // bits were the shared cache's and short-term journalling's.
    bool encryption = true;
    // An RDB$FORMATS descriptor blob: from ODS 12 a count, the descriptors, then the defaults;
    // before, the 12-byte descriptors alone (dfw.epp and met.epp at R2_5_9).
    bool formatBlobCounted = true;
    // The header flag of a dialect 3 database: 0x100 before ODS 12, 0x10 from it (ods.h).
    std::uint16_t headerDialect3Flag = 0x10;
    BtreeLayout btree = BtreeLayout::JumpTableAlways;
    // The largest alignment of a field in a system table's record: 8 from ODS 11 on; before, the
    // writing build's own, 4 in Firebird 1.x's builds for x86 (met.epp's MET_align, config.h.in
    // and autoconfig_msvc.h at R1_5_6).
    std::uint32_t systemFieldAlignment = 8;
};

// The SQL dialect the header's flags give: 3 where the flag is set, else 1.
int SqlDialectOf(const OdsLayout& layout, std::uint16_t headerFlags);

// The layout of a structure this reader reads; nothing for any other: InterBase's own later
// structures (major 11 and up without the Firebird flag), versions before 10 or after 13.1.
std::optional<OdsLayout> LayoutOf(std::uint16_t major, std::uint16_t minor, bool firebird);

// The layout of Firebird 3's files: the reader's default where no header says otherwise.
const OdsLayout& Ods12Layout();

// Whether a Firebird 3 server opens a file of this structure: ODS 12.0 and 12.2 (12.1 was a
// snapshot builds' minor, never released; ods.cpp isSupported at v3.0.10). Any other is a file
// of another version, read from its pages alone.
bool Firebird3Opens(std::uint16_t major, std::uint16_t minor);

// Where a header page keeps its minor version, by the raw version word @18: the layout of ODS 10
// (shared by Firebird 1.x and 2.x and kept by InterBase) @62, Firebird 3 and later @64.
std::uint32_t HeaderMinorAt(std::uint16_t major, bool firebird);

std::uint32_t SlotsPerPointerPage(const OdsLayout& layout, std::uint32_t pageSize);
std::uint32_t PagesPerInventory(const OdsLayout& layout, std::uint32_t pageSize);
bool IsPageSize(const OdsLayout& layout, std::uint32_t size);

}  // namespace ondisk
