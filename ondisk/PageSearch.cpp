#include "PageSearch.h"

#include "DataPage.h"
#include "PageHeader.h"
#include "RecordNumber.h"

#include <algorithm>

namespace ondisk {

namespace {

// Flags a record header can carry; any other bit set is garbage.
constexpr std::uint16_t kKnownFlags = 0x07FF;
// Flags of a version the search does not take: not a row's newest version, a deleted stub, a big
// record's head (but where its fragments can be read), a record the server's mend gave up on.
constexpr std::uint16_t kNotSearched = record_flag::kChain | record_flag::kFragment | record_flag::kBlob |
                                       record_flag::kDeleted | record_flag::kIncomplete | record_flag::kDamaged;

struct LineEntry {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
};

// The line entries the header's count announces, or nothing when they would not fit the page.
std::optional<std::vector<LineEntry>> Entries(Bytes page, std::uint16_t count) {
    const std::size_t room = LinesPerDataPage(static_cast<std::uint32_t>(page.size()));
    if (count > room || kDataPageLinesOffset + 4 * std::size_t{count} > page.size()) return std::nullopt;
    std::vector<LineEntry> entries;
    for (std::size_t line = 0; line < count; ++line) {
        const std::size_t at = kDataPageLinesOffset + 4 * line;
        entries.push_back({*U16At(page, at), *U16At(page, at + 2)});
    }
    return entries;
}

bool InsideBody(const LineEntry& entry, std::size_t indexEnd, std::size_t pageSize) {
    return entry.offset >= indexEnd && entry.length >= kRecordHeaderSize && entry.offset + entry.length <= pageSize;
}

bool Empty(const LineEntry& entry) { return entry.offset == 0 || entry.length == 0; }

std::uint32_t AlignUp(std::uint32_t value) { return (value + 3u) & ~3u; }

// A big record's head holds the record's first bytes. Whichever way the server splits a record
// (a new one packed into orphan pages from its end backwards, the rest packed afresh for the head;
// an update packing into the head what fits, the tail stored afresh), every piece is a stream of
// whole runs, at most with an empty run as filler. So the fragments' length says exactly
// how much the head's stream must unpack to. A head holding none of the record is not what the
// server writes, and a header followed by nothing is too easily garbage to trust on its chain.
std::optional<std::size_t> UnpackHead(Bytes stream, const FragmentLink& first, std::size_t length,
                                      const FragmentReader& fragments, std::vector<std::uint8_t>& record) {
    const auto tail = fragments(first, length);
    if (!tail || tail->size() >= length) return std::nullopt;
    const auto consumed = UnpackPrefix(stream, length - tail->size(), record);
    if (!consumed) return std::nullopt;
    record.insert(record.end(), tail->begin(), tail->end());
    return consumed;
}

// The first line entry, of all the page has room for, that points at `offset`: the line count
// may be garbage while the entries are not.
std::optional<std::uint16_t> LineAt(Bytes page, std::uint32_t offset) {
    const std::uint32_t lines = LinesPerDataPage(static_cast<std::uint32_t>(page.size()));
    for (std::uint32_t line = 0; line < lines; ++line) {
        const std::size_t at = kDataPageLinesOffset + 4 * std::size_t{line};
        if (at + 4 > page.size()) break;
        if (U16At(page, at) == offset) return static_cast<std::uint16_t>(line);
    }
    return std::nullopt;
}

std::uint32_t EntryLength(Bytes page, std::uint16_t line) {
    return U16At(page, kDataPageLinesOffset + 4 * std::size_t{line} + 2).value_or(0);
}

// A deleted row's primary version: the header alone, naming the version it replaced. Its
// bytes say too little to be told from garbage but where a line entry gives exactly them.
bool IsStub(const RecordHeader& header, std::uint32_t entryLength, const SearchLimits& limits) {
    constexpr std::uint16_t kNotAStub = record_flag::kChain | record_flag::kFragment | record_flag::kBlob |
                                        record_flag::kIncomplete | record_flag::kDamaged;
    return header.Has(record_flag::kDeleted) && (header.flags & ~kKnownFlags) == 0 && (header.flags & kNotAStub) == 0 &&
           header.backPage != 0 && entryLength == header.size &&
           (limits.nextTransaction == 0 || header.transaction <= limits.nextTransaction);
}

}  // namespace

const char* PageDoubtName(PageDoubt doubt) {
    switch (doubt) {
        case PageDoubt::None: return "none";
        case PageDoubt::NotADataPage: return "not a data page";
        case PageDoubt::NumberDiffers: return "page number differs";
        case PageDoubt::RelationDiffers: return "relation differs";
        case PageDoubt::SequenceDiffers: return "sequence differs";
        case PageDoubt::LineCountPastRoom: return "line count past the page's room";
        case PageDoubt::LineOutsidePage: return "line entry outside the page";
        case PageDoubt::LinesOverlap: return "line entries overlap";
    }
    return "?";
}

PageDoubt JudgeDataPage(Bytes page, const PageExpectation& expected) {
    const auto header = ReadDataPageHeader(page);
    if (!header || page[0] != static_cast<std::uint8_t>(PageType::Data)) return PageDoubt::NotADataPage;
    if (expected.numbered && U32At(page, 12) != expected.page) return PageDoubt::NumberDiffers;
    if (header->relation != expected.relation) return PageDoubt::RelationDiffers;
    if (header->sequence != expected.sequence) return PageDoubt::SequenceDiffers;
    const auto entries = Entries(page, header->lineCount);
    if (!entries) return PageDoubt::LineCountPastRoom;
    const std::size_t indexEnd = kDataPageLinesOffset + 4 * entries->size();
    std::vector<ByteRange> ranges;
    for (const LineEntry& entry : *entries) {
        if (Empty(entry)) continue;
        if (!InsideBody(entry, indexEnd, page.size())) return PageDoubt::LineOutsidePage;
        ranges.emplace_back(entry.offset, entry.offset + entry.length);
    }
    std::sort(ranges.begin(), ranges.end());
    for (std::size_t i = 1; i < ranges.size(); ++i)
        if (ranges[i].first < ranges[i - 1].second) return PageDoubt::LinesOverlap;
    return PageDoubt::None;
}

std::vector<ByteRange> LineRanges(Bytes page) {
    std::vector<ByteRange> ranges;
    const auto header = ReadDataPageHeader(page);
    if (!header) return ranges;
    const auto entries = Entries(page, header->lineCount);
    if (!entries) return ranges;
    const std::size_t indexEnd = kDataPageLinesOffset + 4 * entries->size();
    for (const LineEntry& entry : *entries)
        if (!Empty(entry) && InsideBody(entry, indexEnd, page.size()))
            ranges.emplace_back(entry.offset, entry.offset + entry.length);
    std::sort(ranges.begin(), ranges.end());
    return ranges;
}

std::optional<std::size_t> UnpackPrefix(Bytes stream, std::size_t length, std::vector<std::uint8_t>& record) {
    record.clear();
    std::size_t at = 0;
    while (record.size() < length) {
        if (at >= stream.size()) return std::nullopt;
        const int count = static_cast<std::int8_t>(stream[at++]);
        const std::size_t run = static_cast<std::size_t>(count < 0 ? -count : count);
        if (length - record.size() < run) return std::nullopt;
        if (count < 0) {
            if (at >= stream.size()) return std::nullopt;
            record.insert(record.end(), run, stream[at++]);
        } else {
            if (stream.size() - at < run) return std::nullopt;
            record.insert(record.end(), stream.begin() + static_cast<std::ptrdiff_t>(at),
                          stream.begin() + static_cast<std::ptrdiff_t>(at + run));
            at += run;
        }
    }
    return at;
}

void SearchPage(Bytes page, const SearchLimits& limits, const std::vector<ByteRange>& covered,
                const std::function<void(FoundRecord&&)>& found) {
    if (!limits.formats || page.size() < kDataPageLinesOffset) return;
    const auto pageSize = static_cast<std::uint32_t>(page.size());
    std::vector<std::uint8_t> data;
    std::uint32_t offset = kDataPageLinesOffset;
    while (offset + kRecordHeaderSize <= pageSize) {
        const auto inside = std::find_if(covered.begin(), covered.end(), [offset](const ByteRange& range) {
            return offset >= range.first && offset < range.second;
        });
        if (inside != covered.end()) {
            offset = std::max(offset + 4, AlignUp(inside->second));
            continue;
        }
        const Bytes rest = page.subspan(offset);
        const auto header = ReadRecordHeader(rest);
        const RecordFormat* format = header ? limits.formats->Find(header->format) : nullptr;
        const std::optional<std::uint16_t> line = header ? LineAt(page, offset) : std::nullopt;
        if (limits.versionsToo && header && line && IsStub(*header, EntryLength(page, *line), limits)) {
            found(FoundRecord{offset, static_cast<std::uint32_t>(header->size), *header, {}, line});
            offset += 4;
            continue;
        }
        const bool head = header && header->Has(record_flag::kIncomplete) && header->next && limits.fragments;
        auto refused = static_cast<std::uint16_t>(head ? kNotSearched & ~record_flag::kIncomplete : kNotSearched);
        if (limits.versionsToo) refused = static_cast<std::uint16_t>(refused & ~record_flag::kChain);
        const bool possible = header && format && (header->flags & ~kKnownFlags) == 0 &&
                              (header->flags & refused) == 0 &&
                              (limits.nextTransaction == 0 || header->transaction <= limits.nextTransaction);
        std::optional<std::size_t> consumed;
        if (possible && head)
            consumed = UnpackHead(rest.subspan(header->size), *header->next, format->Length(), limits.fragments, data);
        else if (possible)
            consumed = UnpackPrefix(rest.subspan(header->size), format->Length(), data);
        if (!consumed) {
            offset += 4;
            continue;
        }
        FoundRecord record;
        record.offset = offset;
        record.length = static_cast<std::uint32_t>(header->size + *consumed);
        record.header = *header;
        record.data = std::move(data);
        data = {};
        if (line && EntryLength(page, *line) == record.length) record.line = line;
        offset += 4;
        found(std::move(record));
    }
}

}  // namespace ondisk
