#pragma once
// Generator pages (type 9): a generator's current value, by its id, from the page RDB$PAGES lists
// for its sequence: 64-bit values from byte 24, (page size − 24) / 8 per page.

#include <cstdint>
#include <optional>
#include <vector>

#include "Bytes.h"
#include "PageCheck.h"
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

// A page RDB$PAGES lists as the generator page of `sequence`, judged against that row: the type
// byte and the sequence @16 (garbage over the page past its header shows there first). The
// page's number is the page map's check.
PageCheck CheckGeneratorPage(Bytes page, std::uint32_t sequence);

struct GeneratorPageFinding {
    std::uint32_t page = 0;
    std::uint32_t sequence = 0;  // as RDB$PAGES gives it
    PageCheck check;
};

// Every generator page RDB$PAGES lists that is not what its row says, in the rows' order.
std::vector<GeneratorPageFinding> CheckGeneratorPages(const PageFile& file, std::uint32_t pageSize,
                                                      const std::vector<PagesRow>& rows);

// Whether generator `id` lives on a generator page of a sequence among `findings`.
bool OnDamagedGeneratorPage(std::uint32_t id, std::uint32_t pageSize,
                            const std::vector<GeneratorPageFinding>& findings);

}  // namespace ondisk
