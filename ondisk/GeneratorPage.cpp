/*
 * Locates, reads and checks generator pages. Each page holds 64-bit values in 8-byte slots after
 * kGeneratorValuesOffset, and generator id maps to page sequence id / perPage, slot id % perPage.
 * GeneratorValue tries each generator row of that sequence, reusing one buffer and validating the
 * page before taking the slot. CheckGeneratorPages gives findings that OnDamagedGeneratorPage
 * matches against an id's sequence.
 */
#include "GeneratorPage.h"

#include "PageHeader.h"

#include <algorithm>

namespace ondisk {

namespace {
constexpr std::uint8_t kGeneratorPageType = static_cast<std::uint8_t>(PageType::Generators);
constexpr std::size_t kGeneratorSequence = 16;
}  // namespace

std::uint32_t GeneratorsPerPage(std::uint32_t pageSize) {
    // A page no larger than the values offset holds no slots; 0 makes callers give nothing rather
    // than divide by zero.
    return pageSize > kGeneratorValuesOffset ? (pageSize - kGeneratorValuesOffset) / 8 : 0;
}

std::optional<std::int64_t> ReadGeneratorValue(Bytes page, std::uint32_t number, std::uint32_t sequence,
                                               std::uint32_t slot) {
    // The page must carry the generator type at byte 0, its own page number at byte 12 and the
    // expected sequence at byte 16; a page too short for these reads gives nothing and fails here
    // too.
    if (U8At(page, 0) != kGeneratorPageType || U32At(page, 12) != number || U32At(page, 16) != sequence)
        return std::nullopt;
    if (slot >= GeneratorsPerPage(static_cast<std::uint32_t>(page.size()))) return std::nullopt;
    const std::size_t at = kGeneratorValuesOffset + std::size_t{slot} * 8;
    const auto low = U32At(page, at);
    const auto high = U32At(page, at + 4);
    if (!low || !high) return std::nullopt;
    // Stored as the low word, then the high word: high 1 and low 5 give 4294967301.
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(*high) << 32) | *low);
}

std::optional<std::int64_t> GeneratorValue(const PageFile& file, std::uint32_t pageSize,
                                           const std::vector<PagesRow>& rows, std::uint32_t id) {
    const std::uint32_t perPage = GeneratorsPerPage(pageSize);
    if (perPage == 0) return std::nullopt;
    // With 1000 slots per page, id 2500 lives on sequence 2 at slot 500.
    const std::uint32_t sequence = id / perPage;
    std::vector<std::uint8_t> buffer;
    for (const PagesRow& row : rows) {
        if (row.type != kPagesRowGenerators || row.sequence != sequence) continue;
        const auto page = file.ReadPage(row.page, pageSize, buffer);
        if (!page) continue;
        // An unreadable or mismatched page is skipped, so a later row with the same sequence can
        // still supply the value.
        if (const auto value = ReadGeneratorValue(*page, row.page, sequence, id % perPage)) return value;
    }
    return std::nullopt;
}

PageCheck CheckGeneratorPage(Bytes page, std::uint32_t sequence) {
    if (page.size() < kGeneratorValuesOffset)
        return {PageFault::GeneratorPageWrongType, page.empty() ? 0u : page[0], 0};
    if (page[0] != kGeneratorPageType) return {PageFault::GeneratorPageWrongType, page[0], 0};
    const std::uint32_t carried = *U32At(page, kGeneratorSequence);
    if (carried != sequence) return {PageFault::GeneratorSequenceWrong, carried, sequence};
    return {};
}

std::vector<GeneratorPageFinding> CheckGeneratorPages(const PageFile& file, std::uint32_t pageSize,
                                                      const std::vector<PagesRow>& rows) {
    std::vector<GeneratorPageFinding> findings;
    if (GeneratorsPerPage(pageSize) == 0) return findings;
    const std::uint64_t pageCount = file.PageCount(pageSize);
    std::vector<std::uint8_t> buffer;
    for (const PagesRow& row : rows) {
        if (row.type != kPagesRowGenerators) continue;
        PageCheck check;
        if (row.page >= pageCount) {
            check = {PageFault::GeneratorPagePastEnd, row.page, pageCount};
        } else if (const auto page = file.ReadPage(row.page, pageSize, buffer)) {
            check = CheckGeneratorPage(*page, row.sequence);
        } else {
            check = {PageFault::GeneratorPagePastEnd, row.page, pageCount};
        }
        if (check.fault != PageFault::None) findings.push_back({row.page, row.sequence, check});
    }
    return findings;
}

bool OnDamagedGeneratorPage(std::uint32_t id, std::uint32_t pageSize,
                            const std::vector<GeneratorPageFinding>& findings) {
    const std::uint32_t perPage = GeneratorsPerPage(pageSize);
    if (perPage == 0) return false;
    // Any finding on the id's sequence counts, whatever its fault.
    return std::any_of(findings.begin(), findings.end(),
                       [&](const GeneratorPageFinding& finding) { return finding.sequence == id / perPage; });
}

}  // namespace ondisk
