#include "PageCheck.h"

#include "DataPage.h"
#include "PageHeader.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace ondisk {

namespace {

constexpr std::uint8_t kLastPageType = static_cast<std::uint8_t>(PageType::ScnInventory);

bool AllZero(Bytes page) {
    return std::all_of(page.begin(), page.end(), [](std::uint8_t byte) { return byte == 0; });
}

PageCheck Fault(PageFault fault, std::uint64_t value, std::uint64_t limit = 0) { return {fault, value, limit}; }

// The records the line index points at, each inside the page (lines outside it are counted by
// the line reader), must not share a byte.
std::optional<std::uint32_t> FirstOverlap(Bytes page, std::uint32_t lineCount) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> spans;  // [begin, end) and the line
    std::vector<std::uint32_t> lineOf;
    spans.reserve(lineCount);
    for (std::uint32_t line = 0; line < lineCount; ++line) {
        const std::size_t at = kDataPageLinesOffset + 4 * static_cast<std::size_t>(line);
        const auto offset = U16At(page, at);
        const auto length = U16At(page, at + 2);
        if (!offset || !length || *offset == 0 || *length == 0) continue;
        if (static_cast<std::size_t>(*offset) + *length > page.size()) continue;
        spans.emplace_back(*offset, *offset + *length);
        lineOf.push_back(line);
    }
    std::vector<std::size_t> order(spans.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return spans[a] < spans[b]; });
    std::optional<std::uint32_t> first;
    for (std::size_t i = 1; i < order.size(); ++i) {
        if (spans[order[i]].first < spans[order[i - 1]].second) {
            const std::uint32_t line = std::max(lineOf[order[i]], lineOf[order[i - 1]]);
            if (!first || line < *first) first = line;
        }
    }
    return first;
}

PageCheck CheckDataPage(Bytes page) {
    const auto header = ReadDataPageHeader(page);
    if (!header) return {};
    const DataPageLines lines = ReadDataPageLines(page);
    const std::uint64_t room = (page.size() - kDataPageLinesOffset) / 4;
    if (lines.countTooLarge) return Fault(PageFault::LineIndexPastPage, header->lineCount, room);
    if (lines.badLines > 0) return Fault(PageFault::LinesOutsidePage, lines.badLines);
    if (const auto line = FirstOverlap(page, header->lineCount)) return Fault(PageFault::LinesOverlap, *line);
    return {};
}

}  // namespace

PageCheck CheckPage(Bytes page, std::uint32_t number, const PageEntry& entry) {
    if (number == 0 || !entry.inUse || page.size() < kPageHeaderSize) return {};
    if (AllZero(page)) return Fault(PageFault::ZeroedInUse, 0);
    const auto header = ReadPageHeader(page);
    if (!header) return {};
    if (header->type == 0 || header->type > kLastPageType) return Fault(PageFault::UnknownType, header->type);
    if (header->number != number) return Fault(PageFault::NumberMismatch, header->number);
    // An encrypted page's body cannot be read here.
    if (header->type == static_cast<std::uint8_t>(PageType::Data) && (header->flags & kPageEncrypted) == 0)
        return CheckDataPage(page);
    return {};
}

const char* PageFaultName(PageFault fault) {
    switch (fault) {
        case PageFault::None: return "None";
        case PageFault::ZeroedInUse: return "ZeroedInUse";
        case PageFault::UnknownType: return "UnknownType";
        case PageFault::NumberMismatch: return "NumberMismatch";
        case PageFault::LineIndexPastPage: return "LineIndexPastPage";
        case PageFault::LinesOutsidePage: return "LinesOutsidePage";
        case PageFault::LinesOverlap: return "LinesOverlap";
    }
    return "?";
}

}  // namespace ondisk
