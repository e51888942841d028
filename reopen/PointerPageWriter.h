#pragma once
// A pointer page written whole as the server keeps one: page header (type 4, the last page of the
// chain flagged), sequence @16, next @20, slots in use @24, relation @26, lowest slot with room
// @28, the data page numbers from @32 and after all of the page's slots one flag byte per slot.

#include <cstdint>
#include <vector>

namespace reopen {

// Per-slot flag bytes, as the server mirrors a data page's own flags into its pointer page.
namespace slot_flag {
inline constexpr std::uint8_t kFull = 0x01;
inline constexpr std::uint8_t kLarge = 0x02;
inline constexpr std::uint8_t kSwept = 0x04;
inline constexpr std::uint8_t kSecondary = 0x08;
inline constexpr std::uint8_t kEmpty = 0x10;
}  // namespace slot_flag

inline constexpr std::uint8_t kPointerPageLast = 0x01;

// The slot byte for a data page with these page flags and this many lines.
std::uint8_t SlotFlagsOf(std::uint8_t dataPageFlags, std::uint16_t lineCount);

struct PointerSlot {
    std::uint32_t page = 0;  // 0: a gap the server left when it released the page
    std::uint8_t flags = 0;
};

struct PointerPageContent {
    std::uint32_t number = 0;  // the page's own place, written into its header
    std::uint32_t generation = 0;
    std::uint32_t scn = 0;
    std::uint32_t sequence = 0;
    std::uint32_t next = 0;  // 0: the last of its relation's chain
    std::uint16_t relation = 0;
    std::vector<PointerSlot> slots;  // by slot; trailing gaps are not kept
};

// The page image; empty when the slots do not fit a page of `pageSize` bytes.
std::vector<std::uint8_t> WritePointerPage(std::uint32_t pageSize, const PointerPageContent& content);

}  // namespace reopen
