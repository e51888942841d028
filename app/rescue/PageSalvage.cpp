/*
 * Carries a table from the working copy's pages into the new database without the server reading
 * its rows. CopyPages opens the file once and holds the page map, the transaction inventory and
 * the visibility drawn from them. ReadRelationFormats fetches the record formats through the
 * server, and PageBlobs answers blob ids from the same pages. SalvageTable ties these together:
 * ReadTable hands it each row, the row is converted to the newest format and passed to a
 * SalvageWriter, and every record that cannot be kept is counted as lost. The copy must be opened
 * and the formats read before a table is salvaged.
 */
#include "PageSalvage.h"

#include <chrono>

#include "Blob.h"
#include "IBBlob.h"
#include "IBStatement.h"
#include "IndexEvidence.h"
#include "PageHeader.h"
#include "PumpNotes.h"
#include "RecordNumber.h"
#include "RowValues.h"
#include "SalvageWriter.h"

using namespace fbaccess;

namespace tovanel {
namespace {

// RDB$FORMATS' descriptors are a few KB; anything larger is no descriptor.
constexpr std::size_t kDescriptorLimit = 1u << 20;
// Rows read between two looks at the guard.
constexpr std::uint64_t kRowsPerLook = 512;

// Ends the reading of a table from inside the reader's row callback.
struct ReadingEnded {
    // The guard's reason, thrown out of ReadTable so the reading stops mid-table; SalvageTable
    // catches it and still closes the writer.
    std::string why;
};

// The column a field id names, for a lost row's key.
std::string ColumnOfField(const PageSalvageInput& input, std::uint16_t field) {
    // Field ids and columns are matched by position, up to the shorter list. A field no column
    // maps to is named by its number, such as "campo 7".
    for (std::size_t c = 0; c < input.fieldIds.size() && c < input.table.columns.size(); ++c)
        if (input.fieldIds[c] == field) return input.table.columns[c].name;
    return "campo " + std::to_string(field);
}

std::string Described(const ondisk::BlobOutcome& outcome) {
    // Joins the fault's text, the page it happened on and any detail, as in "<fault> (página 120:
    // <detail>)".
    std::string text = std::string(ondisk::BlobFaultText(outcome.fault)) + " (página " + std::to_string(outcome.page);
    if (!outcome.detail.empty()) text += ": " + outcome.detail;
    return text + ")";
}

}  // namespace

CopyPages::CopyPages(Key, ondisk::FileReading reading)
    : reading_(std::move(reading)), visibility_(reading_.VisibilityOf()) {}

std::variant<std::unique_ptr<CopyPages>, std::string> CopyPages::Open(const std::string& path, bool inventoryRequired,
                                                                      const ondisk::PagesReadCounter& pagesRead) {
    auto opened = ondisk::OpenFileReading(path, pagesRead, ondisk::VersionsTaken::AnyReadable);
    if (const auto* failure = std::get_if<ondisk::FileReadingFailure>(&opened)) {
        switch (failure->fault) {
            case ondisk::FileReadingFault::Unopenable: return failure->error.text;
            case ondisk::FileReadingFault::NoPageSize: return std::string("página de cabeçalho ilegível");
            case ondisk::FileReadingFault::OtherStructure: return std::string("estrutura de outra versão");
            case ondisk::FileReadingFault::Encrypted: return std::string("banco de dados criptografado");
        }
        // Reached only for a fault value outside the listed cases; it is reported as an unreadable
        // header.
        return std::string("página de cabeçalho ilegível");
    }
    auto& reading = std::get<ondisk::FileReading>(opened);
    // Where the inventory is required but unreadable, the copy is refused rather than read with
    // every version taken as committed.
    if (inventoryRequired && !reading.inventory) return std::string("inventário de transações ilegível");
    return std::make_unique<CopyPages>(Key(), std::move(reading));
}

bool CopyPages::HasRelation(std::uint16_t relation) const {
    const auto found = reading_.map.relations.find(relation);
    // A relation the map knows but with no data pages counts as absent.
    return found != reading_.map.relations.end() && !found->second.dataPages.empty();
}

ondisk::TablePages CopyPages::PagesOf(std::uint16_t relation) const { return reading_.PagesOf(relation); }

std::variant<ondisk::RelationFormats, std::string> ReadRelationFormats(TIBTransaction& transaction,
                                                                       std::uint16_t relation) {
    ondisk::RelationFormats formats;
    std::string fault;
    TIBStatement select(transaction, "select rdb$format, rdb$descriptor from rdb$formats where rdb$relation_id = ?");
    select.Params().SetInt64(0, relation);
    select.ForEachRow([&](const TSqlMessage& row) {
        const auto number = row.GetInt32(0);
        const auto id = row.GetBlobId(1);
        // A missing value or a format number outside 0..65535 stops the scan: returning false ends
        // ForEachRow, and the fault is reported instead of a partial set of formats.
        if (!number || !id || *number < 0 || *number > UINT16_MAX) {
            fault = "linha de RDB$FORMATS incompleta";
            return false;
        }
        // The descriptor is read with kDescriptorLimit as its bound; whatever ReadFormatDescriptor
        // cannot parse stops the scan, naming that format's number.
        const std::string bytes = ReadBlob(transaction, *id, kDescriptorLimit).bytes;
        auto read = ondisk::ReadFormatDescriptor(
            ondisk::Bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()),
            static_cast<std::uint16_t>(*number));
        if (auto* format = std::get_if<ondisk::RecordFormat>(&read)) {
            formats.Add(std::move(*format));
            return true;
        }
        fault = "formato " + std::to_string(*number) + " ilegível em RDB$FORMATS";
        return false;
    });
    if (!fault.empty()) return fault;
    // No rows at all is also a failure, since records can only be converted with a newest format.
    if (!formats.Newest()) return std::string("nenhum formato em RDB$FORMATS");
    return formats;
}

PageBlobs::PageBlobs(const CopyPages& pages, const ondisk::TablePages& table)
    : pages_(pages), relation_(table.relation) {
    // Where two pages claim a sequence, the one whose header fits it.
    for (const ondisk::TableDataPage& page : table.pages) {
        // emplace keeps the first page seen for a sequence. A later claimant replaces it only if
        // its header fits, so among several fitting pages the last one read wins.
        const auto [at, added] = dataPages_.emplace(page.sequence, page.page);
        if (!added && page.headerFits) at->second = page.page;
    }
}

std::optional<std::string> PageBlobs::Deliver(const BlobIdBytes& id, BlobSink& sink) {
    const auto blobId = ondisk::ReadBlobId(ondisk::Bytes(id.data(), id.size()));
    // The id must name this relation, because dataPages_ maps sequences only to this table's
    // pages.
    if (!blobId) return std::string("identificador de blob ilegível");
    if (blobId->relation != relation_)
        return "identificador de blob de outra relação (" + std::to_string(blobId->relation) + ")";
    // The header reader resolves data-page sequences through this table's map; an unknown sequence
    // yields nullopt.
    const ondisk::DataPageLookup lookup = [this](std::uint32_t sequence) -> std::optional<std::uint32_t> {
        const auto found = dataPages_.find(sequence);
        if (found == dataPages_.end()) return std::nullopt;
        return found->second;
    };
    const auto header = ondisk::ReadBlobHeader(pages_.File(), pages_.PageSize(), *blobId, lookup);
    if (const auto* refused = std::get_if<ondisk::BlobOutcome>(&header)) return Described(*refused);
    const auto& found = std::get<ondisk::BlobHeader>(header);
    BlobFacts facts;
    facts.length = found.facts.length;
    facts.segments = found.facts.segmentCount;
    facts.maxSegment = found.facts.maxSegment;
    facts.stream = found.facts.Stream();
    // The sink learns the length and segment layout before any bytes arrive. A read that stops
    // partway leaves the segments already delivered in the sink and returns the fault.
    sink.Facts(facts);
    const auto outcome = ondisk::ReadBlobData(pages_.File(), pages_.PageSize(), found, [&](ondisk::Bytes piece) {
        sink.Segment(std::string_view(reinterpret_cast<const char*>(piece.data()), piece.size()));
    });
    if (!outcome.Complete()) return Described(outcome);
    return std::nullopt;
}

TableRescue SalvageTable(const PageSalvageInput& input, TIBDatabase& target, const std::set<std::string>& tablesTaken,
                         const PumpSettings& settings, const PumpProgress& progress, const PumpGuard& guard) {
    const auto started = std::chrono::steady_clock::now();
    TableRescue report;
    report.name = input.table.name;
    report.carriedBy = CarriedBy::Pages;
    const ondisk::TablePages pages = input.pages.PagesOf(static_cast<std::uint16_t>(input.table.relationId));
    PageBlobs blobs(input.pages, pages);
    SalvageWriter writer(target, input.table, input.fieldIds, blobs, tablesTaken, settings, report, progress);
    // Opened before reading and closed after it, even when the guard cuts the reading short.
    writer.Open();
    std::uint64_t rows = 0;
    const ondisk::RowSink onRow = [&](ondisk::Row&& row) {
        // With a guard, rows are counted and the guard is asked on every 512th row: first at 512,
        // then at 1024. Without a guard, rows is never incremented. A reason throws ReadingEnded
        // out of ReadTable.
        if (guard && ++rows % kRowsPerLook == 0)
            if (auto why = guard()) throw ReadingEnded{*why};
        // Progress gets the record number plus one, and only for rows whose line number is known.
        if (settings.reached && row.origin.lineKnown) settings.reached(row.origin.recordNumber + 1);
        const ondisk::RecordFormat* own = input.formats.Find(row.format);
        if (!own) {
            // A row whose format is missing from RDB$FORMATS cannot be decoded, so it is counted
            // as lost with that format's number.
            report.CountLost({row.origin, ondisk::RecordLoss::UnknownFormat, "formato " + std::to_string(row.format)});
            return;
        }
        writer.Add({row.origin, ondisk::ValuesInNewestFormat(ondisk::Bytes(row.data), *own, input.formats)});
    };
    const ondisk::LossSink onLost = [&](ondisk::LostRecord&& lost) { report.CountLost(lost); };
    const auto relation = static_cast<std::uint16_t>(input.table.relationId);
    // Index evidence comes from the same reading before any row is read. A fault in gathering it
    // is recorded, and the reading goes on with whatever indexes it returned.
    const ondisk::TableIndexes indexes = ondisk::IndexEvidenceOf(input.pages.Reading(), relation, input.formats);
    if (!indexes.fault.empty()) report.indexFaults.push_back(indexes.fault);
    ondisk::TableReadOptions options;
    options.indexes = &indexes.indexes;
    // Records refused as rows but found as index candidates go to the writer with a doubt:
    // StaleCandidate for a Stale fate, UnconfirmedCandidate for any other.
    options.onRefused = [&](ondisk::RefusedCandidate&& candidate) {
        const ondisk::RecordFormat* own = input.formats.Find(candidate.row.format);
        if (!own) return;  // the search takes no record of a format the table lacks
        writer.AddCandidate(
            {candidate.row.origin,
             ondisk::ValuesInNewestFormat(ondisk::Bytes(candidate.row.data), *own, input.formats)},
            candidate.fate == ondisk::CandidateFate::Stale ? Doubt::StaleCandidate : Doubt::UnconfirmedCandidate);
    };
    options.onLostKey = [&](ondisk::LostKey&& lost) {
        const auto text =
            ondisk::KeyText(lost.index, lost.key, [&](std::uint16_t field) { return ColumnOfField(input, field); });
        // A key that cannot be rendered as text is named by its record number and page instead.
        report.lostKeys.push_back(text ? *text
                                       : "registro " + std::to_string(lost.recordNumber) + " (página " +
                                             std::to_string(lost.page) + ")");
    };
    options.onIndexFault = [&](const std::string& fault) { report.indexFaults.push_back(fault); };
    try {
        const auto summary = ondisk::ReadTable(input.pages.File(), input.pages.PageSize(), pages, input.formats,
                                               input.pages.Visibility(), onRow, onLost, options);
        if (summary.pagesSearched > 0)
            NoteOnce(report, std::to_string(summary.pagesSearched) +
                                 " páginas com aparência danificada foram vasculhadas em busca de registros");
        // The ledger: every line the pages give is a row kept or a record lost.
        report.recordsOnPages = summary.rows + summary.lost;
    } catch (const ReadingEnded& ended) {
        // recordsOnPages is not set on this path, since the ledger holds only for a complete read.
        report.cutShort = ended.why;
    }
    writer.Close();
    report.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return report;
}

}  // namespace tovanel
