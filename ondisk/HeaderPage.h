#pragma once
// Page 0, the database header: what a reader needs before it can read any other page.

#include "Bytes.h"
#include "OdsLayout.h"

#include <cstdint>
#include <optional>

namespace ondisk {

inline constexpr std::uint16_t kOdsFirebirdFlag = 0x8000;
// Bytes a reader takes from page 0 to read its header: the largest fixed part (Firebird 3's),
// up to its variable data.
inline constexpr std::uint32_t kHeaderPageFixedSize = 132;

struct HeaderPage {
    std::uint8_t type = 0;
    std::uint32_t pageNumber = 0;  // the page's own number @12
    std::uint16_t pageSize = 0;
    std::uint16_t odsMajor = 0;           // without the Firebird flag
    std::uint16_t odsMinor = 0;           // where this version keeps it
    bool firebird = false;                // the flag's high bit: written by Firebird, not by another server
    std::uint32_t firstPagesPointer = 0;  // first pointer page of RDB$PAGES
    std::uint32_t nextHeaderPage = 0;     // of a database in several files
    std::uint16_t flags = 0;
    // 48-bit transaction numbers: the low 32 bits in the fixed fields, the high 16 in a table.
    std::uint64_t oldestInteresting = 0;
    std::uint64_t oldestActive = 0;
    std::uint64_t nextTransaction = 0;
    std::uint64_t oldestSnapshot = 0;
    std::uint16_t variableEnd = 0;  // where the variable data (clumplets) ends
    bool continuationFile = false;  // names a further file of the same database
    // The layout of a version this reader reads; nothing for another's (the fields past the
    // version are then read as Firebird 3 places them, for what they are worth).
    std::optional<OdsLayout> layout;
};

// Header flags this reader looks at.
inline constexpr std::uint16_t kHeaderEncrypted = 0x40;
inline constexpr std::uint16_t kHeaderCryptProcess = 0x4;

// Reads the fields where the header's own version places them; nothing when fewer bytes than
// Firebird 3's fixed part. Judges no value: a damaged
// header reads as what its bytes say.
std::optional<HeaderPage> ReadHeaderPage(Bytes page);

}  // namespace ondisk
