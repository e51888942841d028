/*
 * Builds byte-exact records and pages for the row reader's tests. RowData lays out a 20-byte row
 * of TestFormat, Pack wraps any bytes in literal runs, and Record puts a record header in front of
 * such a stream. RecordsPage places records on a data page whose line index LineOffset reads back.
 * PointerPageImage and PagesRecord give the pointer page and RDB$PAGES row that lead a reader to
 * those pages. TestIndex, IdKey and IdKeyOf give index evidence keyed by a row's id.
 */
#include "RowPages.h"

#include <algorithm>

namespace ondisktest {

ondisk::RecordFormat TestFormat(std::uint16_t number) {
    ondisk::RecordFormat format;
    format.number = number;
    // The last value is the field's offset, matching RowData: the id at 4, and the text's two
    // length bytes at 8 followed by up to 10 characters from 10, hence length 12.
    format.fields.push_back({ondisk::dtype::kLong, 0, 4, 0, 0, 4});
    format.fields.push_back({ondisk::dtype::kVarying, 0, 12, 0, 0, 8});
    return format;
}

ondisk::RelationFormats TestFormats() {
    ondisk::RelationFormats formats;
    formats.Add(TestFormat(1));
    return formats;
}

Bytes RowData(std::int32_t id, const std::string& text) {
    // Bytes 1 to 3 stay zero, and byte 9 is the length's high byte, which is zero because the
    // length never exceeds 10.
    Bytes data(20, 0);
    data[0] = 0xFC;  // the NULL bits past the two fields set, as the server's insert leaves them
    const auto value = static_cast<std::uint32_t>(id);
    // Little-endian: id 258 gives bytes 4 to 7 as 02 01 00 00, and a negative id keeps its
    // two's-complement bits.
    for (int i = 0; i < 4; ++i) data[4 + i] = static_cast<std::uint8_t>(value >> (8 * i));
    // Longer text is cut to 10 bytes, so the copy never runs past byte 19.
    const std::size_t length = std::min<std::size_t>(text.size(), 10);
    data[8] = static_cast<std::uint8_t>(length);
    std::copy_n(text.begin(), length, data.begin() + 10);
    return data;
}

std::int32_t IdOf(const std::vector<std::uint8_t>& data) {
    std::uint32_t value = 0;
    // Reads back the little-endian id RowData wrote; at() throws if the data is shorter than 8
    // bytes.
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(data.at(4 + i)) << (8 * i);
    return static_cast<std::int32_t>(value);
}

Bytes Pack(const Bytes& data) {
    Bytes stream;
    for (std::size_t at = 0; at < data.size();) {
        // Each run is at most 127 bytes so its count byte stays below 128. For example, 300 bytes
        // become runs of 127, 127 and 46, a 303-byte stream. Empty data gives an empty stream.
        const std::size_t run = std::min<std::size_t>(127, data.size() - at);
        stream.push_back(static_cast<std::uint8_t>(run));
        stream.insert(stream.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                      data.begin() + static_cast<std::ptrdiff_t>(at + run));
        at += run;
    }
    return stream;
}

Bytes Record(const RecordFields& fields) {
    // Flag bit 8 marks a fragmented head, which needs the larger header carrying the next
    // fragment's page and line.
    const bool incomplete = fields.flags & 8;
    // Bytes 13 to 15 of the longer header stay zero; the stream starts right after the header.
    Page record(incomplete ? 22 : 13, 0);
    PutU32(record, 0, fields.transaction);
    PutU32(record, 4, fields.backPage);
    PutU16(record, 8, fields.backLine);
    PutU16(record, 10, fields.flags);
    record[12] = fields.format;
    if (incomplete) {
        PutU32(record, 16, fields.nextPage);
        PutU16(record, 20, fields.nextLine);
    }
    record.insert(record.end(), fields.stream.begin(), fields.stream.end());
    return record;
}

Page RecordsPage(std::uint32_t pageSize, std::uint32_t number, std::uint32_t sequence, std::uint16_t relation,
                 std::uint8_t pageFlags, const std::vector<Bytes>& records) {
    Page page(pageSize, 0);
    page[0] = 5;
    page[1] = pageFlags;
    PutU32(page, 12, number);
    PutU32(page, 16, sequence);
    PutU16(page, 20, relation);
    // The line count includes empty lines, so their index slots stay zero but are still counted.
    PutU16(page, 22, static_cast<std::uint16_t>(records.size()));
    std::uint32_t top = pageSize;
    for (std::size_t line = 0; line < records.size(); ++line) {
        if (records[line].empty()) continue;
        // Records stack down from the page end, each start rounded down to a multiple of 4. On a
        // 4096-byte page, a 37-byte first record starts at 4059 & ~3 = 4056.
        top = (top - static_cast<std::uint32_t>(records[line].size())) & ~3u;
        // Each line index slot holds the offset then the length, 4 bytes per line from byte 24.
        PutU16(page, 24 + 4 * line, static_cast<std::uint16_t>(top));
        PutU16(page, 24 + 4 * line + 2, static_cast<std::uint16_t>(records[line].size()));
        std::copy(records[line].begin(), records[line].end(), page.begin() + top);
    }
    return page;
}

Page PointerPageImage(std::uint32_t pageSize, std::uint32_t number, std::uint32_t sequence, std::uint16_t relation,
                      const std::vector<std::uint32_t>& dataPages, std::uint32_t next) {
    Page page(pageSize, 0);
    page[0] = 4;
    PutU32(page, 12, number);
    PutU32(page, 16, sequence);
    // The next pointer page sits at 20, the slot count at 24 and the relation at 26; slots hold
    // 4-byte page numbers from 32.
    PutU32(page, 20, next);
    PutU16(page, 24, static_cast<std::uint16_t>(dataPages.size()));
    PutU16(page, 26, relation);
    for (std::size_t slot = 0; slot < dataPages.size(); ++slot) PutU32(page, 32 + 4 * slot, dataPages[slot]);
    return page;
}

Bytes PagesRecord(std::uint32_t page, std::uint16_t relation, std::uint32_t sequence, std::uint16_t type) {
    // Bytes 0 to 3 stay zero; the row is stored as a committed record of format 0 with transaction
    // 1.
    Page data(18, 0);
    PutU32(data, 4, page);
    PutU16(data, 8, relation);
    PutU32(data, 12, sequence);
    PutU16(data, 16, type);
    return Record({.transaction = 1, .stream = Pack(data), .format = 0});
}

std::uint16_t LineOffset(const Page& page, std::uint16_t line) {
    // Little-endian offset from the line's slot; at() throws for a line whose slot lies past the
    // page.
    return static_cast<std::uint16_t>(page.at(24 + 4 * line) | (page.at(25 + 4 * line) << 8));
}

ondisk::IndexEvidenceSource TestIndex(std::function<Bytes(const Bytes& data)> keyOf,
                                      std::vector<ondisk::IndexEntry> entries, bool complete) {
    ondisk::IndexEvidenceSource source;
    source.index.unique = true;
    source.index.segments = {{1, 0}};
    // The row's key is computed from its data alone, whatever the row's format or origin.
    source.keyOf = [keyOf](const ondisk::Row& row) -> std::optional<ondisk::IndexKey> { return keyOf(row.data); };
    // Entries are captured by value, so every call of walk replays the same entries in order. An
    // incomplete walk reports a fault text along with complete set to false.
    source.walk = [entries, complete](const std::function<void(ondisk::IndexEntry &&)>& onEntry) {
        for (ondisk::IndexEntry entry : entries) onEntry(std::move(entry));
        ondisk::IndexWalkOutcome outcome;
        outcome.complete = complete;
        if (!complete) outcome.fault = "folha ilegível";
        return outcome;
    };
    return source;
}

Bytes IdKey(std::int32_t id) {
    const auto bits = static_cast<std::uint32_t>(id);
    // Most significant byte first, so 258 gives 00 00 01 02, unlike the row's little-endian
    // storage.
    return {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
            static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
}

Bytes IdKeyOf(const Bytes& data) { return IdKey(IdOf(data)); }

}  // namespace ondisktest
