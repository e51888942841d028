#include "GeneratorPage.h"

#include "PageHeader.h"

namespace ondisk {

namespace {
constexpr std::uint8_t kGeneratorPageType = static_cast<std::uint8_t>(PageType::Generators);
}

std::uint32_t GeneratorsPerPage(std::uint32_t pageSize) {
    return pageSize > kGeneratorValuesOffset ? (pageSize - kGeneratorValuesOffset) / 8 : 0;
}

std::optional<std::int64_t> ReadGeneratorValue(Bytes page, std::uint32_t number, std::uint32_t sequence,
                                               std::uint32_t slot) {
    if (U8At(page, 0) != kGeneratorPageType || U32At(page, 12) != number || U32At(page, 16) != sequence)
        return std::nullopt;
    if (slot >= GeneratorsPerPage(static_cast<std::uint32_t>(page.size()))) return std::nullopt;
    const std::size_t at = kGeneratorValuesOffset + std::size_t{slot} * 8;
    const auto low = U32At(page, at);
    const auto high = U32At(page, at + 4);
    if (!low || !high) return std::nullopt;
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(*high) << 32) | *low);
}

std::optional<std::int64_t> GeneratorValue(const PageFile& file, std::uint32_t pageSize,
                                           const std::vector<PagesRow>& rows, std::uint32_t id) {
    const std::uint32_t perPage = GeneratorsPerPage(pageSize);
    if (perPage == 0) return std::nullopt;
    const std::uint32_t sequence = id / perPage;
    std::vector<std::uint8_t> buffer;
    for (const PagesRow& row : rows) {
        if (row.type != kPagesRowGenerators || row.sequence != sequence) continue;
        const auto page = file.ReadPage(row.page, pageSize, buffer);
        if (!page) continue;
        if (const auto value = ReadGeneratorValue(*page, row.page, sequence, id % perPage)) return value;
    }
    return std::nullopt;
}

}  // namespace ondisk
