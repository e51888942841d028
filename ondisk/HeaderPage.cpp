#include "HeaderPage.h"

namespace ondisk {

namespace {

// Variable data: {kind u8, length u8, bytes} from the fixed part's end up to a kind 0 or the
// page's end; kind 2 names a further file of the database.
constexpr std::uint8_t kClumpletEnd = 0;
constexpr std::uint8_t kClumpletFile = 2;

bool NamesFurtherFile(Bytes page, std::uint16_t end) {
    std::size_t limit = end > kHeaderPageFixedSize && end <= page.size() ? end : page.size();
    std::size_t at = kHeaderPageFixedSize;
    while (at + 2 <= limit) {
        const std::uint8_t kind = page[at];
        if (kind == kClumpletEnd) return false;
        if (kind == kClumpletFile) return true;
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
    header.firstPagesPointer = *U32At(page, 20);
    header.nextHeaderPage = *U32At(page, 24);
    header.flags = *U16At(page, 42);
    header.odsMinor = *U16At(page, 64);
    header.variableEnd = *U16At(page, 66);
    // High words in the order next, oldest interesting, oldest active, oldest snapshot.
    header.nextTransaction = Wide(*U32At(page, 36), *U16At(page, 124));
    header.oldestInteresting = Wide(*U32At(page, 28), *U16At(page, 126));
    header.oldestActive = Wide(*U32At(page, 32), *U16At(page, 128));
    header.oldestSnapshot = Wide(*U32At(page, 72), *U16At(page, 130));
    header.continuationFile = NamesFurtherFile(page, header.variableEnd);
    return header;
}

}  // namespace ondisk
