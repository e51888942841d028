/*
 * Checks page sizes and reads the fixed fields at the start of any page.
 */
#include "PageHeader.h"

namespace ondisk {

bool IsPageSize(std::uint32_t size) {
    // Only powers of two give zero for size & (size − 1).
    return size >= kSmallestPageSize && size <= kLargestPageSize && (size & (size - 1)) == 0;
}

std::optional<PageHeader> ReadPageHeader(Bytes page) {
    if (page.size() < kPageHeaderSize) return std::nullopt;
    PageHeader header;
    header.type = page[0];
    header.flags = page[1];
    header.generation = *U32At(page, 4);
    header.scn = *U32At(page, 8);
    header.number = *U32At(page, 12);
    return header;
}

}  // namespace ondisk
