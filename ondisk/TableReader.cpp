#include "TableReader.h"

#include "DataPage.h"
#include "PageHeader.h"
#include "PageSearch.h"
#include "Record.h"
#include "RecordNumber.h"

#include <algorithm>
#include <set>
#include <string>
#include <variant>

namespace ondisk {

namespace {

struct Failure {
    RecordLoss loss;
    std::string detail;
};

struct NoRow {};  // deleted, or never committed: nothing to hand on and nothing lost

using LineOutcome = std::variant<NoRow, Row, Failure>;

std::string At(std::uint32_t page, std::uint32_t line) {
    return "page " + std::to_string(page) + " line " + std::to_string(line);
}

class Reader {
public:
    Reader(const PageFile& file, std::uint32_t pageSize, std::uint16_t relation, const OdsLayout& layout,
           const RelationFormats& formats, const Visibility& visibility, const TableReadOptions& options)
        : file_(file),
          pageSize_(pageSize),
          relation_(relation),
          layout_(layout),
          formats_(formats),
          visibility_(visibility),
          options_(options) {}

    // The bytes line `line` of `page` points at, when they lie in the page's body.
    static std::variant<Bytes, Failure> LineOf(Bytes page, std::uint32_t number, std::uint32_t line) {
        const auto header = ReadDataPageHeader(page);
        if (!header || line >= header->lineCount)
            return Failure{RecordLoss::LineOutsidePage, At(number, line) + ": past the line count"};
        const std::size_t at = kDataPageLinesOffset + 4 * std::size_t{line};
        const auto offset = U16At(page, at);
        const auto length = U16At(page, at + 2);
        const std::size_t indexEnd = kDataPageLinesOffset + 4 * std::size_t{header->lineCount};
        if (!offset || !length || *offset < indexEnd || *length == 0 || std::size_t{*offset} + *length > page.size())
            return Failure{RecordLoss::LineOutsidePage, At(number, line) + ": offset " +
                                                            std::to_string(offset.value_or(0)) + " length " +
                                                            std::to_string(length.value_or(0))};
        return page.subspan(*offset, *length);
    }

    // Another data page of this relation: its own number in place, its relation this one.
    std::optional<Bytes> RelationPage(std::uint32_t number, std::vector<std::uint8_t>& buffer) const {
        const auto page = file_.ReadPage(number, pageSize_, buffer);
        if (!page || (*page)[0] != static_cast<std::uint8_t>(PageType::Data) ||
            (layout_.pageNumbered && U32At(*page, 12) != number) || U16At(*page, 20) != relation_)
            return std::nullopt;
        return page;
    }

    // A version's data: its own stream, then for a big record each fragment's stream in chain order.
    std::optional<Failure> Assemble(Bytes record, const RecordHeader& header, std::size_t limit,
                                    std::vector<std::uint8_t>& out) const {
        out.clear();
        if (const UnpackFault fault = UnpackData(record.subspan(header.size), header.flags, layout_, limit, out);
            fault != UnpackFault::None)
            return Failure{RecordLoss::BadCompression, "stream fault " + std::to_string(static_cast<int>(fault))};
        return Fragments(header.Has(record_flag::kIncomplete) ? header.next : std::nullopt, limit, out);
    }

    // Each fragment's stream from `next` on, in chain order, appended to `out`.
    std::optional<Failure> Fragments(std::optional<FragmentLink> next, std::size_t limit,
                                     std::vector<std::uint8_t>& out) const {
        std::set<std::pair<std::uint32_t, std::uint16_t>> seen;
        std::vector<std::uint8_t> buffer;
        while (next) {
            const std::string where = "fragment at " + At(next->page, next->line);
            if (seen.size() >= options_.maxChain || !seen.emplace(next->page, next->line).second)
                return Failure{RecordLoss::BrokenFragmentChain, where + ": the chain loops"};
            // Fragments lie on orphan pages, but an update that makes a record big stores the
            // first one through the ordinary page search: it may share a page with other records.
            const auto page = RelationPage(next->page, buffer);
            if (!page) return Failure{RecordLoss::BrokenFragmentChain, where + ": not a data page of this relation"};
            const auto line = LineOf(*page, next->page, next->line);
            if (const auto* failure = std::get_if<Failure>(&line))
                return Failure{RecordLoss::BrokenFragmentChain, where + ": " + failure->detail};
            const Bytes bytes = std::get<Bytes>(line);
            const auto fragment = ReadRecordHeader(bytes, layout_);
            if (!fragment || !fragment->Has(record_flag::kFragment))
                return Failure{RecordLoss::BrokenFragmentChain, where + ": not a fragment"};
            if (const UnpackFault fault =
                    UnpackData(bytes.subspan(fragment->size), fragment->flags, layout_, limit, out);
                fault != UnpackFault::None)
                return Failure{RecordLoss::BadCompression,
                               where + ": stream fault " + std::to_string(static_cast<int>(fault))};
            next = fragment->Has(record_flag::kIncomplete) ? fragment->next : std::nullopt;
        }
        return std::nullopt;
    }

    std::optional<Failure> Check(const RecordFormat& format, const std::vector<std::uint8_t>& data) const {
        if (data.size() != format.Length())
            return Failure{RecordLoss::WrongLength, "unpacked " + std::to_string(data.size()) + " bytes, format " +
                                                        std::to_string(format.number) + " has " +
                                                        std::to_string(format.Length())};
        // The server's insert starts from NULL bits all set (Record::nullify) and clears a field's
        // bit as it is given a value, so the bits past the last field are all set; a record made
        // another way may have them all clear. Mixed bits there are not the server's.
        const std::size_t fields = format.fields.size();
        if (fields % 8 != 0 && !data.empty()) {
            const auto padding = static_cast<std::uint8_t>(0xFFu << (fields % 8));
            const std::uint8_t bits = data[fields / 8] & padding;
            if (bits != 0 && bits != padding)
                return Failure{RecordLoss::BadNullPadding,
                               "NULL bits past " + std::to_string(fields) + " fields neither all set nor all clear"};
        }
        return std::nullopt;
    }

    // The newest committed version of the row whose primary version is `record`.
    LineOutcome ReadRow(Bytes record, RecordHeader header, const RowOrigin& origin) const {
        std::set<std::pair<std::uint32_t, std::uint16_t>> seen{{origin.page, origin.line}};
        std::vector<std::uint8_t> buffers[2];
        std::vector<std::uint8_t> newer;
        bool againstNewer = false;  // this version is a difference against `newer`
        for (std::uint32_t depth = 0;; ++depth) {
            const bool committed = visibility_.Committed(header.transaction);
            if (committed && header.Has(record_flag::kDeleted)) return NoRow{};
            const bool backIsDelta = header.Has(record_flag::kDelta) && header.backPage != 0;
            std::vector<std::uint8_t> data;
            if (committed || backIsDelta) {
                const RecordFormat* format = formats_.Find(header.format);
                if (!format)
                    return Failure{RecordLoss::UnknownFormat,
                                   "format " + std::to_string(header.format) + (depth ? " of a back version" : "")};
                if (againstNewer) {
                    std::vector<std::uint8_t> differences;
                    if (auto failure = Assemble(record, header, kMaxDifferences, differences)) return *failure;
                    data = newer;
                    if (const DeltaFault fault = ApplyDelta(differences, data); fault != DeltaFault::None)
                        return Failure{RecordLoss::BrokenBackVersion,
                                       "delta fault " + std::to_string(static_cast<int>(fault))};
                } else if (auto failure = Assemble(record, header, format->Length(), data)) {
                    return *failure;
                }
                if (committed) {
                    if (auto failure = Check(*format, data)) {
                        if (depth) failure->detail += " (back version)";
                        return *failure;
                    }
                    Row row;
                    row.origin = origin;
                    row.transaction = header.transaction;
                    row.format = header.format;
                    row.fromBackVersion = depth > 0;
                    row.data = std::move(data);
                    return row;
                }
            }
            if (header.backPage == 0) return NoRow{};  // an insert never committed
            const std::string where = "back version at " + At(header.backPage, header.backLine);
            if (depth + 1 >= options_.maxChain || !seen.emplace(header.backPage, header.backLine).second)
                return Failure{RecordLoss::BrokenBackVersion, where + ": the chain loops"};
            const auto page = RelationPage(header.backPage, buffers[depth % 2]);
            if (!page) return Failure{RecordLoss::BrokenBackVersion, where + ": not a data page of this relation"};
            const auto line = LineOf(*page, header.backPage, header.backLine);
            if (const auto* failure = std::get_if<Failure>(&line))
                return Failure{RecordLoss::BrokenBackVersion, where + ": " + failure->detail};
            const auto back = ReadRecordHeader(std::get<Bytes>(line), layout_);
            if (!back || !back->Has(record_flag::kChain))
                return Failure{RecordLoss::BrokenBackVersion, where + ": not a back version"};
            againstNewer = backIsDelta;
            newer = std::move(data);
            record = std::get<Bytes>(line);
            header = *back;
        }
    }

    const Visibility& visibility() const { return visibility_; }

private:
    const PageFile& file_;
    std::uint32_t pageSize_;
    std::uint16_t relation_;
    const OdsLayout& layout_;
    const RelationFormats& formats_;
    const Visibility& visibility_;
    const TableReadOptions& options_;
};

// A header the server could have written: known flags, a transaction not past the next one.
bool Plausible(const RecordHeader& header, std::uint64_t nextTransaction) {
    constexpr std::uint16_t kKnownFlags = 0x07FF;
    return (header.flags & ~kKnownFlags) == 0 && (nextTransaction == 0 || header.transaction <= nextTransaction);
}

// Whether `offset` lies inside a record read by another line: no record starts there.
bool InsideAnother(const std::vector<ByteRange>& records, std::uint32_t offset) {
    return std::any_of(records.begin(), records.end(),
                       [offset](const ByteRange& range) { return offset > range.first && offset < range.second; });
}

std::uint64_t LinkKey(const FragmentLink& link) { return (std::uint64_t{link.page} << 16) | link.line; }

RowOrigin OriginOf(std::uint32_t page, std::uint32_t sequence, std::uint16_t line, std::uint32_t pageSize) {
    RowOrigin origin;
    origin.page = page;
    origin.line = line;
    origin.recordNumber = RecordNumberOf(sequence, line, pageSize);
    return origin;
}

}  // namespace

bool Visibility::Committed(std::uint64_t transaction) const {
    // Transaction 0 is the server's own system transaction: what it writes is committed at once
    // (the database's creation writes the system tables' first rows so), whatever the inventory's
    // first bits say; with a damaged header no oldest interesting covers it.
    if (policy == TransactionPolicy::AllCommitted || transaction == 0 || transaction < oldestInteresting) return true;
    return inventory && inventory->StateOf(transaction) == TransactionState::Committed;
}

namespace {

// A searched page's candidates, with the first fragment of each big record's head among them.
struct PageFinds {
    SearchedPage page;
    std::vector<std::optional<std::uint64_t>> heads;  // per candidate
};

// A found head may be a stale copy naming the chain of a head read by its line on a later page,
// or another found head's chain: each chain goes to a line-read head, else to one found head.
void RefuseHeadsOfTakenChains(std::vector<PageFinds>& finds, std::vector<std::uint64_t>& headsByLine,
                              std::vector<RefusedCandidate>& refused) {
    std::sort(headsByLine.begin(), headsByLine.end());
    std::set<std::uint64_t> taken;
    for (PageFinds& found : finds) {
        std::vector<Row> kept;
        for (std::size_t c = 0; c < found.page.candidates.size(); ++c) {
            const auto& head = found.heads[c];
            if (head &&
                (std::binary_search(headsByLine.begin(), headsByLine.end(), *head) || !taken.insert(*head).second))
                refused.push_back({std::move(found.page.candidates[c]), CandidateFate::Stale});
            else
                kept.push_back(std::move(found.page.candidates[c]));
        }
        found.page.candidates = std::move(kept);
    }
}

}  // namespace

TableReadSummary ReadTable(const PageFile& file, std::uint32_t pageSize, const TablePages& pages,
                           const RelationFormats& formats, const Visibility& visibility, const RowSink& onRow,
                           const LossSink& onLost, const TableReadOptions& options) {
    TableReadSummary summary;
    summary.policy = visibility.policy;
    const Reader reader(file, pageSize, pages.relation, pages.layout, formats, visibility, options);
    const auto lose = [&](RowOrigin origin, RecordLoss loss, std::string detail) {
        ++summary.lost;
        onLost(LostRecord{origin, loss, std::move(detail)});
    };
    std::vector<std::uint8_t> buffer;
    // The first fragment of every big record read by its line (8 bytes each, kept for the whole
    // table: any of them may be named by a stale head the search finds).
    std::vector<std::uint64_t> headsByLine;
    std::vector<PageFinds> finds;
    // Lines lost on pages read without a search: the indexes may still name their rows.
    std::vector<RowOrigin> lostUnsearched;
    for (const TableDataPage& listed : pages.pages) {
        const auto page = file.ReadPage(listed.page, pageSize, buffer);
        if (!page) {
            lose(OriginOf(listed.page, listed.sequence, 0, pageSize), RecordLoss::PageUnreadable, "not in the file");
            continue;
        }
        ++summary.pagesRead;
        // The flags of a page whose header does not fit are as likely garbage as the rest of it.
        if (listed.headerFits && ((*page)[1] & kPageEncrypted)) {
            lose(OriginOf(listed.page, listed.sequence, 0, pageSize), RecordLoss::PageUnreadable, "encrypted");
            continue;
        }
        const PageDoubt doubt =
            JudgeDataPage(*page, {listed.page, pages.relation, listed.sequence, pages.layout.pageNumbered});
        const bool searched = doubt != PageDoubt::None && options.searchWrongPages;
        PageFinds found;
        found.page.page = listed.page;
        found.page.sequence = listed.sequence;
        found.page.linesKnown = listed.headerFits && doubt != PageDoubt::LineCountPastRoom;
        // A searched page's lost lines wait for its candidates: one of them may fill a line.
        const auto loseLine = [&](RowOrigin origin, RecordLoss loss, std::string detail) {
            if (searched) {
                found.page.lostLines.push_back(LostRecord{origin, loss, std::move(detail)});
                return;
            }
            lostUnsearched.push_back(origin);
            lose(origin, loss, std::move(detail));
        };
        std::vector<ByteRange> covered;
        // Lines passed over (not a primary version, or no row of a committed transaction): on a
        // searched page, one that starts inside a record read by another line is no record.
        std::vector<std::pair<RowOrigin, std::uint32_t>> passedOver;
        if (found.page.linesKnown) {
            const std::uint16_t count = *U16At(*page, 22);
            for (std::uint16_t line = 0; line < count; ++line) {
                const RowOrigin origin = OriginOf(listed.page, listed.sequence, line, pageSize);
                const std::size_t at = kDataPageLinesOffset + 4 * std::size_t{line};
                if (U16At(*page, at).value_or(0) == 0 || U16At(*page, at + 2).value_or(0) == 0) continue;
                const auto bytes = Reader::LineOf(*page, listed.page, line);
                if (const auto* failure = std::get_if<Failure>(&bytes)) {
                    loseLine(origin, failure->loss, failure->detail);
                    continue;
                }
                const auto header = ReadRecordHeader(std::get<Bytes>(bytes), pages.layout);
                if (!header) {
                    loseLine(origin, RecordLoss::HeaderTruncated, At(listed.page, line));
                    continue;
                }
                // On a page that looks wrong, an entry may point at bytes that are no record: a
                // header no server writes is a line lost, not a version to pass over.
                const auto offset = static_cast<std::uint32_t>(std::get<Bytes>(bytes).data() - page->data());
                if (searched && !Plausible(*header, visibility.nextTransaction)) {
                    loseLine(origin, RecordLoss::LineGarbled, At(listed.page, line) + ": no record header");
                    continue;
                }
                if (searched) found.page.linesSeen.push_back(origin.recordNumber);
                if (!header->IsPrimary()) {
                    passedOver.emplace_back(origin, offset);
                    continue;
                }
                if (header->Has(record_flag::kIncomplete) && header->next)
                    headsByLine.push_back(LinkKey(*header->next));
                auto outcome = reader.ReadRow(std::get<Bytes>(bytes), *header, origin);
                if (auto* row = std::get_if<Row>(&outcome)) {
                    if (doubt != PageDoubt::None)
                        covered.emplace_back(offset,
                                             offset + static_cast<std::uint32_t>(std::get<Bytes>(bytes).size()));
                    ++summary.rows;
                    onRow(std::move(*row));
                } else if (auto* failure = std::get_if<Failure>(&outcome)) {
                    loseLine(origin, failure->loss, At(listed.page, line) + ": " + failure->detail);
                } else {
                    passedOver.emplace_back(origin, offset);
                }
            }
            // Only what was read as a row is left alone: a garbled entry may point into a record
            // that only the search can find, and the search takes nothing but primary versions.
            std::sort(covered.begin(), covered.end());
            if (searched)
                for (const auto& [origin, offset] : passedOver)
                    if (InsideAnother(covered, offset))
                        loseLine(origin, RecordLoss::LineGarbled,
                                 At(listed.page, origin.line) + ": inside the record of another line");
        }
        if (!searched) continue;
        ++summary.pagesSearched;
        // A found head's fragments are read as a line-read head's are.
        const auto fragments = [&](const FragmentLink& first,
                                   std::size_t limit) -> std::optional<std::vector<std::uint8_t>> {
            std::vector<std::uint8_t> tail;
            if (reader.Fragments(first, limit, tail)) return std::nullopt;
            return tail;
        };
        SearchPage(*page, {&formats, visibility.nextTransaction, fragments, true}, covered, [&](FoundRecord&& record) {
            if (record.header.Has(record_flag::kDeleted)) {
                // A committed deletion its line entry still points at: that line held no live row.
                if (record.line && visibility.Committed(record.header.transaction))
                    found.page.linesSeen.push_back(
                        OriginOf(listed.page, listed.sequence, *record.line, pageSize).recordNumber);
                return;
            }
            const RecordFormat* format = formats.Find(record.header.format);
            const bool replaced = record.header.Has(record_flag::kChain);
            if ((!replaced && !visibility.Committed(record.header.transaction)) || !format ||
                reader.Check(*format, record.data))
                return;
            Row row;
            row.origin = OriginOf(listed.page, listed.sequence, record.line.value_or(0), pageSize);
            row.origin.source = RowSource::PageSearch;
            row.origin.lineKnown = record.line.has_value();
            row.origin.foundAt = record.offset;
            row.origin.foundLength = record.length;
            if (!record.line) row.origin.recordNumber = 0;
            row.transaction = record.header.transaction;
            row.format = record.header.format;
            row.data = std::move(record.data);
            if (replaced) {
                found.page.replaced.push_back(std::move(row));
                return;
            }
            const bool head = record.header.Has(record_flag::kIncomplete) && record.header.next;
            found.heads.push_back(head ? std::optional(LinkKey(*record.header.next)) : std::nullopt);
            found.page.candidates.push_back(std::move(row));
        });
        finds.push_back(std::move(found));
    }
    if (options.onLostKey && options.indexes && !lostUnsearched.empty())
        for (LostKey& key : KeysOfLostRecords(lostUnsearched, *options.indexes)) options.onLostKey(std::move(key));
    if (finds.empty()) return summary;
    // Every line-read row is handed on before any candidate: a stale copy never goes first.
    std::vector<RefusedCandidate> refused;
    RefuseHeadsOfTakenChains(finds, headsByLine, refused);
    std::vector<SearchedPage> searchedPages;
    for (PageFinds& found : finds) searchedPages.push_back(std::move(found.page));
    finds.clear();
    static const IndexEvidence kNoIndexes;
    CandidateJudgement judgement =
        JudgeCandidates(std::move(searchedPages), options.indexes ? *options.indexes : kNoIndexes, pageSize);
    for (Row& row : judgement.confirmed) {
        ++summary.rows;
        ++summary.rowsFoundBySearch;
        onRow(std::move(row));
    }
    for (LostRecord& lost : judgement.lost) {
        ++summary.lost;
        onLost(std::move(lost));
    }
    for (RefusedCandidate& candidate : judgement.refused) refused.push_back(std::move(candidate));
    summary.candidatesRefused = refused.size();
    if (options.onRefused)
        for (RefusedCandidate& candidate : refused) options.onRefused(std::move(candidate));
    if (options.onLostKey)
        for (LostKey& key : judgement.lostKeys) options.onLostKey(std::move(key));
    if (options.onIndexFault)
        for (const std::string& fault : judgement.indexFaults) options.onIndexFault(fault);
    return summary;
}

}  // namespace ondisk
