#pragma once
// Generator pages (type 9): a generator's current value, by its id, from the page RDB$PAGES lists
// for its sequence: 64-bit values from byte 24, (page size − 24) / 8 per page.

#include <cstdint>
#include <optional>
#include <vector>

#include "Bytes.h"
#include "PageFile.h"
#include "TablePages.h"

namespace ondisk {

inline constexpr std::uint16_t kPagesRowGenerators = 9;
inline constexpr std::uint32_t kGeneratorValuesOffset = 24;

std::uint32_t GeneratorsPerPage(std::uint32_t pageSize);

// The value at `slot` of a generator page; nothing when the bytes are not a generator page of
// that number and sequence, or too few.
std::optional<std::int64_t> ReadGeneratorValue(Bytes page, std::uint32_t number, std::uint32_t sequence,
                                               std::uint32_t slot);

// A generator's value from the file: its page found through RDB$PAGES' rows.
std::optional<std::int64_t> GeneratorValue(const PageFile& file, std::uint32_t pageSize,
                                           const std::vector<PagesRow>& rows, std::uint32_t id);

}  // namespace ondisk
