/*
 * Reads a data page's fixed header, then walks its line index of four bytes per line (a 16-bit
 * offset, then a 16-bit length). Each line is counted as empty, out of bounds, a non-primary
 * record or a primary version, and the writing transaction is kept for each primary version. Every
 * offset and length is checked against the page before the record header is read, so a damaged
 * page gives counts instead of reads past its end.
 */
#include "DataPage.h"

namespace ondisk {

std::optional<DataPageHeader> ReadDataPageHeader(Bytes page) {
    // A page shorter than the 24-byte fixed header yields nothing, so the U32At and U16At
    // dereferences below only ever run on pages that hold those fields.
    if (page.size() < kDataPageLinesOffset) return std::nullopt;
    DataPageHeader header;
    header.flags = page[1];
    header.sequence = *U32At(page, 16);
    header.relation = *U16At(page, 20);
    header.lineCount = *U16At(page, 22);
    return header;
}

DataPageLines ReadDataPageLines(Bytes page, const OdsLayout& layout) {
    DataPageLines lines;
    const auto header = ReadDataPageHeader(page);
    if (!header) return lines;
    const std::size_t indexEnd = kDataPageLinesOffset + 4 * static_cast<std::size_t>(header->lineCount);
    std::uint32_t count = header->lineCount;
    if (indexEnd > page.size()) {
        lines.countTooLarge = true;
        // Only the lines that fit are read. For example, a 4096-byte page that claims 2000 lines
        // has an index ending at 8024, so it reads (4096-24)/4 = 1018 lines.
        count = static_cast<std::uint32_t>((page.size() - kDataPageLinesOffset) / 4);
    }
    const std::size_t recordsStart = kDataPageLinesOffset + 4 * static_cast<std::size_t>(count);
    constexpr std::uint16_t notPrimary = kRecordDeleted | kRecordChain | kRecordFragment | kRecordBlob;
    for (std::uint32_t line = 0; line < count; ++line) {
        const std::size_t at = kDataPageLinesOffset + 4 * static_cast<std::size_t>(line);
        const std::uint16_t offset = *U16At(page, at);
        const std::uint16_t length = *U16At(page, at + 2);
        if (offset == 0 || length == 0) {
            ++lines.emptyLines;
            continue;
        }
        // A record may not start inside the line index, and it must hold a full 13-byte header
        // before its flags at offset 10 and transaction at offset 0 are read.
        if (offset < recordsStart || length < kRecordHeaderSize ||
            static_cast<std::size_t>(offset) + length > page.size()) {
            ++lines.badLines;
            continue;
        }
        const Bytes record = page.subspan(offset, length);
        const std::uint16_t flags = *U16At(record, 10);
        if ((flags & notPrimary) != 0) {
            ++lines.otherRecords;
            continue;
        }
        ++lines.primaryRecords;
        std::uint64_t transaction = *U32At(record, 0);
        if (layout.longTransactions && (flags & kRecordLongTransaction) != 0)
            transaction |= static_cast<std::uint64_t>(U16At(record, 14).value_or(0)) << 32;
        lines.primaryTransactions.push_back(transaction);
    }
    return lines;
}

}  // namespace ondisk
