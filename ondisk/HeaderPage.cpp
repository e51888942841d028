#include "HeaderPage.h"

namespace ondisk {

namespace {

// Variable data: {kind u8, length u8, bytes} from the fixed part's end up to a kind 0 or the
// page's end; one kind names a further file of the database.
constexpr std::uint8_t kClumpletEnd = 0;

bool NamesFurtherFile(Bytes page, std::uint16_t end, const OdsLayout& layout) {
    const std::uint32_t fixedSize = layout.headerFixedSize;
    std::size_t limit = end > fixedSize && end <= page.size() ? end : page.size();
    std::size_t at = fixedSize;
    while (at + 2 <= limit) {
        const std::uint8_t kind = page[at];
        if (kind == kClumpletEnd) return false;
        if (kind == layout.headerFileClumplet) return true;
        at += 2 + static_cast<std::size_t>(page[at + 1]);
    }
    return false;
}

std::uint64_t Wide(std::uint32_t low, std::uint16_t high) { return (static_cast<std::uint64_t>(high) << 32) | low; }

}  // namespace

std::optional<HeaderPage> ReadHeaderPage(Bytes page) {
    if (page.size() < kHeaderPageFixedSize) return std::nullopt;
    HeaderPage header;
    header.type = page[0];
    header.pageNumber = *U32At(page, 12);
    header.pageSize = *U16At(page, 16);
    const std::uint16_t ods = *U16At(page, 18);
    header.odsMajor = ods & static_cast<std::uint16_t>(~kOdsFirebirdFlag);
    header.firebird = (ods & kOdsFirebirdFlag) != 0;
    header.odsMinor = *U16At(page, HeaderMinorAt(header.odsMajor, header.firebird));
    header.layout = LayoutOf(header.odsMajor, header.odsMinor, header.firebird);
    const OdsLayout& layout = header.layout ? *header.layout : Ods12Layout();
    header.firstPagesPointer = *U32At(page, 20);
    header.nextHeaderPage = *U32At(page, 24);
    header.flags = *U16At(page, 42);
    header.variableEnd = *U16At(page, 66);
    // High words in the order next, oldest interesting, oldest active, oldest snapshot.
    const auto high = [&](std::size_t index) -> std::uint16_t {
        return layout.headerTraHighAt == 0 ? 0 : *U16At(page, layout.headerTraHighAt + 2 * index);
    };
    header.nextTransaction = Wide(*U32At(page, 36), high(0));
    header.oldestInteresting = Wide(*U32At(page, 28), high(1));
    header.oldestActive = Wide(*U32At(page, 32), high(2));
    header.oldestSnapshot = Wide(*U32At(page, layout.headerSnapshotAt), high(3));
    header.continuationFile = NamesFurtherFile(page, header.variableEnd, layout);
    return header;
}

}  // namespace ondisk
