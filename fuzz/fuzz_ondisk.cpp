// The page reader over files of any bytes: the structure check, the page size search, the page
// map at every page size, and the header, inventory and data page readers on the first bytes.
// Nothing is read outside the file or its pages.
#include "IndexEvidence.h"
#include "Charsets.h"
#include "Blob.h"
#include "CatalogueReader.h"
#include "FileReading.h"
#include "DataPage.h"
#include "GeneratorPage.h"
#include "Format.h"
#include "PageCheck.h"
#include "HeaderPage.h"
#include "PageInventory.h"
#include "PageHeader.h"
#include "PageMap.h"
#include "Record.h"
#include "PageSearch.h"
#include "RowValues.h"
#include "PageSize.h"
#include "StructureCheck.h"
#include "SystemFormats.h"
#include "TablePages.h"
#include "TableReader.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <set>
#include <tuple>
#include <vector>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <variant>

namespace {

int g_fd = -1;
std::string g_path;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // One in-memory file, rewritten for every input, read back through its path as a real file.
    g_fd = memfd_create("ondisk-fuzz", 0);
    if (g_fd < 0) std::abort();
    g_path = "/proc/self/fd/" + std::to_string(g_fd);
    return 0;
}

// A record's header never claims more bytes than it had; unpacking never grows a record past its
// limit; a difference string never lengthens the record it is applied to.
// Each version's record header and packing scheme alike.
static void CheckRecordRules(ondisk::Bytes bytes) {
    for (const auto& [major, minor, firebird] :
         {std::tuple{10, 0, false}, std::tuple{11, 2, true}, std::tuple{12, 0, true}, std::tuple{13, 1, true}}) {
        const auto layout =
            ondisk::LayoutOf(static_cast<std::uint16_t>(major), static_cast<std::uint16_t>(minor), firebird);
        if (!layout) std::abort();
        if (const auto header = ondisk::ReadRecordHeader(bytes, *layout); header && header->size > bytes.size())
            std::abort();
    }
    const std::size_t limit = bytes.empty() ? 0 : bytes[0] * 16u;
    for (const auto compression : {ondisk::Compression::ShortRuns, ondisk::Compression::LongRuns}) {
        std::vector<std::uint8_t> record;
        (void)ondisk::Unpack(bytes, limit, record, compression);
        if (record.size() > limit) std::abort();
    }
    std::vector<std::uint8_t> newer(limit, 0x5A);
    const std::size_t before = newer.size();
    if (ondisk::ApplyDelta(bytes, newer) == ondisk::DeltaFault::None && newer.size() > before) std::abort();
}

// A relation's pages and rows read from any bytes: every row is its format's length exactly and
// comes from a page the relation's page list holds; every loss is counted once; the search never
// finds a record past its page; RDB$PAGES' rows and the transaction inventory read without harm.
static void CheckTableRules(const ondisk::PageFile& file, const ondisk::PageMap& map, ondisk::Bytes bytes) {
    ondisk::RelationFormats formats;
    for (std::uint16_t number = 0; number < 3; ++number) {
        ondisk::RecordFormat format;
        format.number = number;
        format.fields.push_back({ondisk::dtype::kLong, 0, 4, 0, 0, 4});
        format.fields.push_back({ondisk::dtype::kVarying, 0, static_cast<std::uint16_t>(12 + 40 * number), 0, 0, 8});
        formats.Add(format);
    }
    const auto rows = ondisk::ReadPagesRows(file, map, ondisk::U32At(bytes, 20).value_or(0));
    const auto inventory = ondisk::ReadTransactionInventory(file, map.pageSize, ondisk::TransactionPagesOf(rows));
    std::vector<std::uint16_t> relations{0, 128};
    for (const auto& [relation, contents] : map.relations)
        if (relations.size() < 6) relations.push_back(relation);
    for (const std::uint16_t relation : relations) {
        const ondisk::TablePages pages = ondisk::FindTablePages(file, map, rows, relation);
        std::set<std::uint32_t> listed;
        for (const auto& page : pages.pages) listed.insert(page.page);
        for (const auto policy : {ondisk::TransactionPolicy::Inventory, ondisk::TransactionPolicy::AllCommitted}) {
            const ondisk::Visibility visibility{policy, inventory ? &*inventory : nullptr, 5, 1000};
            std::uint64_t seen = 0;
            std::uint64_t lost = 0;
            std::uint64_t refused = 0;
            // An index whose leaves are the file's own bytes: any record number, any key, as a
            // damaged index might give them; the judgement takes them as evidence and nothing more.
            ondisk::IndexEvidenceSource index;
            index.keyOf = [](const ondisk::Row& row) -> std::optional<ondisk::IndexKey> {
                return ondisk::IndexKey(row.data.begin(), row.data.begin() + std::min<std::size_t>(8, row.data.size()));
            };
            index.walk = [&](const std::function<void(ondisk::IndexEntry &&)>& onEntry) {
                for (std::size_t at = 0; at + 12 <= bytes.size() && at < 4096 * 12; at += 12)
                    onEntry({ondisk::U32At(bytes, at).value_or(0) % 4096,
                             ondisk::IndexKey(bytes.begin() + static_cast<std::ptrdiff_t>(at + 4),
                                              bytes.begin() + static_cast<std::ptrdiff_t>(at + 12))});
                return ondisk::IndexWalkOutcome{bytes.size() % 2 == 0, "", 0, 0};
            };
            const ondisk::IndexEvidence indexes{index};
            ondisk::TableReadOptions options;
            options.indexes = &indexes;
            options.onRefused = [&](ondisk::RefusedCandidate&& candidate) {
                ++refused;
                if (candidate.fate == ondisk::CandidateFate::Confirmed) std::abort();
            };
            options.onLostKey = [&](ondisk::LostKey&& key) {
                (void)ondisk::KeyText({0, 0, false, bytes.size() % 3 == 0, true, {{1, 0}}}, key.key,
                                      [](std::uint16_t) { return std::string("ID"); });
                (void)ondisk::KeyText({0, 0, false, false, true, {{1, 1}}}, key.key,
                                      [](std::uint16_t) { return std::string("NOME"); });
            };
            const auto summary = ondisk::ReadTable(
                file, map.pageSize, pages, formats, visibility,
                [&](ondisk::Row&& row) {
                    ++seen;
                    const auto* format = formats.Find(row.format);
                    if (!format || row.data.size() != format->Length() || !listed.count(row.origin.page)) std::abort();
                },
                [&](ondisk::LostRecord&& record) {
                    ++lost;
                    if (!listed.count(record.origin.page)) std::abort();
                },
                options);
            if (summary.rows != seen || summary.lost != lost || summary.policy != policy) std::abort();
            if (summary.candidatesRefused != refused || summary.rowsFoundBySearch > summary.rows) std::abort();
        }
    }
    for (std::size_t at = 0; at + map.pageSize <= bytes.size(); at += map.pageSize) {
        const ondisk::Bytes page = bytes.subspan(at, map.pageSize);
        (void)ondisk::JudgeDataPage(page, {static_cast<std::uint32_t>(at / map.pageSize), 128, 0});
        // Fragment chains of any length, up to past the limit, from the file's own bytes: a head is
        // taken only with a stream that ends exactly where they begin.
        const auto fragments = [&](const ondisk::FragmentLink& first,
                                   std::size_t limit) -> std::optional<std::vector<std::uint8_t>> {
            const std::size_t length = std::min<std::size_t>(first.line, limit + 1);
            if (first.page % 3 == 0) return std::nullopt;
            const std::size_t from = std::min<std::size_t>(first.page % (bytes.size() + 1), bytes.size());
            std::vector<std::uint8_t> tail(bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.end());
            tail.resize(length, 0);
            return tail;
        };
        ondisk::SearchPage(page, {&formats, 1000, fragments}, ondisk::LineRanges(page),
                           [&](ondisk::FoundRecord&& found) {
                               if (found.offset + found.length > page.size() ||
                                   found.data.size() != formats.Find(found.header.format)->Length())
                                   std::abort();
                           });
    }
}

// Unpacking up to a length stops exactly there and never reads past the stream.
static void CheckUnpackPrefix(ondisk::Bytes bytes) {
    std::vector<std::uint8_t> record;
    const std::size_t length = bytes.empty() ? 0 : bytes[0];
    const auto consumed = ondisk::UnpackPrefix(bytes, length, record);
    if (consumed && (*consumed > bytes.size() || record.size() != length)) std::abort();
}

// Format descriptor blobs and a row's values: a format read from any bytes keeps every stored
// field inside a record and every default's value its descriptor's length; reading any bytes as a
// row of that format or of a system table's format 0 stays inside them, cuts varying values to
// their declared length, and every value has a text; text from UTF-8 stays well formed.
static void CheckFormatRules(ondisk::Bytes bytes) {
    // The version picks the blob's shape (counted from ODS 12, bare before) and format 0.
    const ondisk::OdsLayout versions[] = {*ondisk::LayoutOf(11, 2, true), ondisk::Ods12Layout(),
                                          *ondisk::LayoutOf(13, 1, true)};
    const ondisk::OdsLayout& version = versions[bytes.size() % 3];
    const auto read = ondisk::ReadFormatDescriptor(bytes, 1, version);
    ondisk::RelationFormats formats;
    if (const auto* format = std::get_if<ondisk::RecordFormat>(&read)) {
        for (const auto& field : format->fields) {
            if (field.Present() && field.offset != 0 &&
                (field.offset < format->NullBytes() || field.offset + std::uint64_t{field.length} > 65535))
                std::abort();
        }
        for (const auto& value : format->defaults) {
            if (value.value.size() != value.descriptor.length || value.field >= format->fields.size()) std::abort();
        }
        formats.Add(*format);
    }
    const ondisk::RecordFormat* system = ondisk::SystemFormat(bytes.empty() ? 0 : bytes[0] % 50, version);
    for (const ondisk::RecordFormat* own : {formats.Newest(), system}) {
        if (!own) continue;
        const auto values =
            ondisk::ValuesInNewestFormat(bytes, *own, formats.Newest() ? formats : ondisk::RelationFormats{});
        for (const auto& value : values) {
            const auto& layout = value.Layout();
            if (!value.null && !value.ownDescriptor && layout.dtype == ondisk::dtype::kVarying &&
                value.bytes.size() > layout.length)
                std::abort();
            (void)ondisk::ValueText(value);
        }
        (void)ondisk::NullPaddingDirty(bytes, *own);
    }
    // Formats that no blob reader checked (a catalogue rebuilt from other tables may make such):
    // descriptors of any type, length and place, read over the same bytes.
    if (bytes.size() > 2) {
        ondisk::RecordFormat loose;
        loose.number = 2;
        for (std::size_t at = 1; at + 5 <= bytes.size() && loose.fields.size() < 24; at += 5) {
            ondisk::FieldDescriptor field;
            field.dtype = static_cast<std::uint8_t>(bytes[at] % 24);
            field.scale = static_cast<std::int8_t>(bytes[at + 1]);
            field.length = static_cast<std::uint16_t>(bytes[at + 2] | ((bytes[at + 3] & 1) << 8));
            field.subType = bytes[at + 1];
            field.offset = bytes[at + 4];
            loose.fields.push_back(field);
        }
        ondisk::RelationFormats both = formats;
        both.Add(loose);
        for (const auto* own : {formats.Newest(), both.Find(2)}) {
            if (!own) continue;
            for (const auto& value : ondisk::ValuesInNewestFormat(bytes, *own, both)) (void)ondisk::ValueText(value);
        }
    }
    const std::string text = ondisk::TextToUtf8(bytes, ondisk::charset::kUtf8);
    if (ondisk::TextToUtf8(ondisk::Bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
                           ondisk::charset::kUtf8) != text)
        std::abort();
    (void)ondisk::TextToUtf8(bytes, bytes.empty() ? 0 : bytes[0]);
}

// Blobs whose header lies on page 1 of 1 KB pages, at every line a data page there may hold: what is
// handed on never exceeds the header's length (nor, segment by segment, its longest segment), the
// count of bytes handed on is what the sink received, and a complete read delivered the whole length.
static void CheckBlobRules(const ondisk::PageFile& file) {
    constexpr std::uint32_t pageSize = 1024;
    std::vector<std::uint8_t> buffer;
    const auto page = file.ReadPage(1, pageSize, buffer);
    if (!page) return;
    const std::uint16_t relation = ondisk::U16At(*page, 20).value_or(0);
    const std::uint32_t sequence = ondisk::U32At(*page, 16).value_or(0);
    const ondisk::DataPageLookup onPageOne = [](std::uint32_t) { return std::optional<std::uint32_t>(1); };
    for (std::uint16_t line = 0; line < 8; ++line) {
        const ondisk::BlobId id{relation, ondisk::RecordNumberOf(sequence, line, pageSize)};
        auto header = ondisk::ReadBlobHeader(file, pageSize, id, onPageOne);
        const auto* found = std::get_if<ondisk::BlobHeader>(&header);
        if (!found) continue;
        std::uint64_t received = 0;
        const auto outcome = ondisk::ReadBlobData(file, pageSize, *found, [&](ondisk::Bytes piece) {
            if (!found->facts.Stream() && piece.size() > found->facts.maxSegment) std::abort();
            if (found->facts.Stream() && piece.size() > pageSize) std::abort();
            received += piece.size();
        });
        if (received != outcome.bytesDelivered || received > found->facts.length) std::abort();
        if (outcome.Complete() && received != found->facts.length) std::abort();
    }
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (ftruncate(g_fd, 0) != 0 || (size > 0 && pwrite(g_fd, data, size, 0) != static_cast<ssize_t>(size)))
        std::abort();

    const ondisk::Bytes bytes(data, size);
    // A header of any version: its layout, where it has one, is of the version it names.
    if (const auto header = ondisk::ReadHeaderPage(bytes);
        header && header->layout &&
        (header->layout->major != header->odsMajor || header->layout->minor != header->odsMinor))
        std::abort();
    CheckRecordRules(bytes);
    CheckUnpackPrefix(bytes);
    CheckFormatRules(bytes);
    (void)ondisk::ReadDataPageLines(bytes);
    // Any bytes as a page in use: a verdict, and nothing read past them.
    (void)ondisk::CheckPage(bytes, 1, ondisk::PageEntry{}, 1000);
    if (const auto past = ondisk::FirstStatePastNext(bytes, 4000, 4100);
        past && (*past <= 4100 || *past - 4000 >= 4 * size))
        std::abort();
    if (const auto pointer = ondisk::ReadPointerSlots(bytes, 1)) {
        if (pointer->pagesNamed.size() > ondisk::DataPagesPerPointerPage(static_cast<std::uint32_t>(size)))
            std::abort();
        (void)ondisk::CheckPointerSlots(*pointer, std::vector<ondisk::PageEntry>(4), 1024);
    }
    if (const auto inventory = ondisk::ReadInventoryPage(bytes)) {
        (void)ondisk::HighestInUse(*inventory);
        (void)ondisk::ContinuesToNextRange(*inventory);
    }

    const auto verdict = ondisk::CheckStructure(std::filesystem::path(g_path));
    if (verdict.outcome == ondisk::StructureOutcome::Unreadable) std::abort();

    auto opened = ondisk::PageFile::Open(g_path);
    if (!std::holds_alternative<ondisk::PageFile>(opened)) std::abort();
    const auto& file = std::get<ondisk::PageFile>(opened);
    (void)ondisk::FindPageSize(file);
    CheckBlobRules(file);
    // The catalogue of any bytes: every system table read as its pages allow, nothing outside them.
    // The map pass's count of pages read rises, never past the file's pages, and ends at them.
    std::uint64_t lastRead = 0;
    std::uint64_t lastTotal = 0;
    const ondisk::PagesReadCounter counted = [&](std::uint64_t read, std::uint64_t total) {
        if (read <= lastRead || read > total || (lastTotal != 0 && total != lastTotal)) std::abort();
        lastRead = read;
        lastTotal = total;
    };
    if (auto reading = ondisk::OpenFileReading(g_path, counted);
        auto* readable = std::get_if<ondisk::FileReading>(&reading)) {
        if (lastRead != readable->map.pages.size()) std::abort();
        // A generator page the check finds wrong gives no value to the reader; a finding is never
        // one of a page RDB$PAGES does not list as a generator page.
        std::vector<std::uint8_t> generatorPage;
        for (const auto& finding :
             ondisk::CheckGeneratorPages(readable->file, readable->pageSize, readable->pagesRows)) {
            if (finding.check.fault == ondisk::PageFault::None) std::abort();
            const bool listed = std::any_of(
                readable->pagesRows.begin(), readable->pagesRows.end(),
                [&](const auto& row) { return row.type == ondisk::kPagesRowGenerators && row.page == finding.page; });
            if (!listed) std::abort();
            if (const auto page = readable->file.ReadPage(finding.page, readable->pageSize, generatorPage);
                page && ondisk::ReadGeneratorValue(*page, finding.page, finding.sequence, 0))
                std::abort();
        }
        // A text type is a byte of character set and a byte of collation: nothing read is past them.
        const ondisk::Catalogue catalogue = ondisk::ReadCatalogue(*readable).catalogue;
        const auto byte = [](std::int16_t value) { return value >= 0 && value <= 0xFF; };
        for (const ondisk::CollationRow& collation : catalogue.collations) {
            if (collation.system || !byte(collation.characterSet) || !byte(collation.id)) std::abort();
        }
        for (const auto& [id, table] : catalogue.tables) {
            for (const ondisk::CatalogueColumn& column : table.columns) {
                if (column.ownCollation && !byte(*column.ownCollation)) std::abort();
            }
        }
        // The definitions are the user's, each named; a source said lost has no text.
        const auto sound = [](const ondisk::SourceText& source) { return !(source.lost && source.text); };
        for (const ondisk::ViewDefinition& view : catalogue.views) {
            if (view.name.empty() || !sound(view.source)) std::abort();
        }
        for (const ondisk::ProcedureRow& procedure : catalogue.procedures) {
            if (procedure.system || procedure.packaged || procedure.name.empty() || !sound(procedure.source))
                std::abort();
            for (const ondisk::ParameterRow& parameter : procedure.parameters) {
                if (parameter.procedure != procedure.name) std::abort();
            }
        }
        for (const ondisk::TriggerRow& trigger : catalogue.triggers) {
            if (trigger.system || trigger.name.empty() || !sound(trigger.source)) std::abort();
        }
        for (const ondisk::ExceptionRow& exception : catalogue.exceptions) {
            if (exception.system || exception.name.empty()) std::abort();
        }
    }
    for (std::uint32_t pageSize = ondisk::kSmallestPageSize; pageSize <= ondisk::kLargestPageSize; pageSize *= 2) {
        std::uint64_t visited = 0;
        const auto map = ondisk::ReadPageMap(
            file, pageSize, [&](std::uint32_t number, ondisk::Bytes page, const ondisk::PageEntry& entry) {
                if (number != visited++ || page.size() != pageSize) std::abort();
                (void)ondisk::CheckPage(page, number, entry);
                return true;
            });
        if (!map || map->pages.size() != size / pageSize || visited != map->pages.size()) std::abort();
        std::uint64_t pages = 0;
        for (const auto& [relation, contents] : map->relations) pages += contents.dataPages.size();
        if (pages > map->pages.size()) std::abort();
        CheckTableRules(file, *map, bytes);
    }
    return 0;
}
