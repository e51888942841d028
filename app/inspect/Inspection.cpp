#include "Inspection.h"

#include "IndexMend.h"
#include "InspectionReport.h"
#include "Reopen.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <set>
#include <variant>

#include "CatalogueReader.h"
#include "DataPage.h"
#include "FileReading.h"
#include "GeneratorPage.h"
#include "HeaderPage.h"
#include "IndexEvidence.h"
#include "PageFile.h"
#include "PageHeader.h"
#include "PageMap.h"
#include "TablePages.h"
#include "TableReader.h"
#include "TransactionInventory.h"

namespace tovanel {

namespace {

constexpr std::uint16_t kFirebird3Ods = 12;
// Page sizes any version has written, up to Firebird 4's 32 KB: enough to tell a header of
// another version from random bytes.
const ondisk::OdsLayout kAnyVersionsLayout = *ondisk::LayoutOf(13, 0, true);
// How often the reading asks whether the operator wants it stopped.
constexpr std::uint32_t kPagesPerStopCheck = 256;
constexpr std::size_t kTipNext = 16;
constexpr std::uint8_t kTransactionInventoryType = static_cast<std::uint8_t>(ondisk::PageType::TransactionInventory);

Inspection Unreadable(Inspection inspection, UnreadableKind kind, std::string systemError = {}) {
    inspection.verdict = InspectionVerdict::Unreadable;
    inspection.unreadable = kind;
    inspection.systemError = std::move(systemError);
    return inspection;
}

// What the header says, when page 0 is a header page at all. Answers a reason the file cannot be
// read as a Firebird 3 database, or none.
std::optional<UnreadableKind> ReadHeader(const ondisk::PageFile& file, Inspection& inspection) {
    std::vector<std::uint8_t> buffer;
    if (!file.ReadAt(0, ondisk::kHeaderPageFixedSize, buffer)) return UnreadableKind::FileError;
    const auto header = ondisk::ReadHeaderPage(buffer);
    if (!header || header->type != static_cast<std::uint8_t>(ondisk::PageType::Header)) return std::nullopt;
    const bool validSize = header->layout ? ondisk::IsPageSize(*header->layout, header->pageSize)
                                          : ondisk::IsPageSize(kAnyVersionsLayout, header->pageSize);
    if (!header->layout) {
        // A header of a version this reader does not read names it; random bytes that start like
        // a header do not.
        if (!validSize) return std::nullopt;
        inspection.ods = OdsVersion{header->odsMajor, header->odsMinor};
        inspection.odsFirebird = header->firebird;
        inspection.pageSize = header->pageSize;
        inspection.pageSizeFromHeader = true;
        inspection.pageCount = file.PageCount(header->pageSize);
        return UnreadableKind::OtherOds;
    }
    inspection.ods = OdsVersion{header->odsMajor, header->odsMinor};
    inspection.odsFirebird = header->firebird;
    inspection.transactions = TransactionCounters{header->nextTransaction, header->oldestInteresting,
                                                  header->oldestActive, header->oldestSnapshot};
    if (header->layout->encryption && (header->flags & (ondisk::kHeaderEncrypted | ondisk::kHeaderCryptProcess)) != 0)
        return UnreadableKind::Encrypted;
    if (validSize) {
        inspection.pageSize = header->pageSize;
        inspection.pageSizeFromHeader = true;
    }
    return std::nullopt;
}

// The layout the page map reads the file with: the header's version's where it names one this reader
// reads, else Firebird 3's.
ondisk::OdsLayout LayoutOfFile(const ondisk::PageFile& file) {
    std::vector<std::uint8_t> buffer;
    if (file.ReadAt(0, ondisk::kHeaderPageFixedSize, buffer))
        if (const auto header = ondisk::ReadHeaderPage(buffer);
            header && header->type == static_cast<std::uint8_t>(ondisk::PageType::Header) && header->layout)
            return *header->layout;
    return ondisk::Ods12Layout();
}

PageProblem ProblemOf(std::uint32_t number, ondisk::Bytes page, const ondisk::PageCheck& check) {
    PageProblem problem;
    problem.page = number;
    problem.fault = check.fault;
    problem.value = check.value;
    problem.limit = check.limit;
    problem.type = page.empty() ? 0 : page[0];
    if (check.fault == ondisk::PageFault::ZeroedInUse) return problem;
    if (problem.type == static_cast<std::uint8_t>(ondisk::PageType::Data)) {
        if (const auto header = ondisk::ReadDataPageHeader(page)) problem.relation = header->relation;
    } else if (problem.type == static_cast<std::uint8_t>(ondisk::PageType::Pointer)) {
        if (const auto pointer = ondisk::ReadPointerPage(page)) problem.relation = pointer->relation;
    }
    return problem;
}

// The catalogue's user tables whose pages the map found none of: empty tables are tables too.
void TakeEmptyTables(const ondisk::Catalogue& catalogue, Inspection& inspection) {
    for (const auto& [id, table] : catalogue.tables) {
        if (id < ondisk::kFirstUserRelation) continue;
        const bool listed = std::any_of(inspection.tables.begin(), inspection.tables.end(),
                                        [id](const TableInspection& known) { return known.relationId == id; });
        if (listed) continue;
        TableInspection empty;
        empty.relationId = id;
        inspection.tables.push_back(empty);
    }
    std::stable_sort(inspection.tables.begin(), inspection.tables.end(),
                     [](const TableInspection& a, const TableInspection& b) { return a.relationId < b.relationId; });
}

void TakeTables(const ondisk::PageMap& map, Inspection& inspection) {
    for (const auto& [relation, pages] : map.relations) {
        TableInspection table;
        table.relationId = relation;
        table.dataPages = pages.dataPages.size();
        table.recordsFound = pages.primaryRecords;
        table.uncertainRecords = pages.uncertainRecords;
        table.linesUnreadable = pages.badLines;
        table.encryptedPages = pages.encryptedPages;
        table.pagesWithProblems = static_cast<std::uint64_t>(
            std::count_if(inspection.problems.begin(), inspection.problems.end(),
                          [relation](const PageProblem& problem) { return problem.relation == relation; }));
        inspection.tables.push_back(table);
    }
}

bool InventoryFault(ondisk::StructureFault fault) {
    switch (fault) {
        case ondisk::StructureFault::None:
        case ondisk::StructureFault::FileTooShort:
        case ondisk::StructureFault::HeaderType:
        case ondisk::StructureFault::HeaderPageSize:
        case ondisk::StructureFault::HeaderOds: return false;
        default: return true;
    }
}

// Pointer pages are checked once every page's type, relation and sequence is known.
void CheckPointers(const std::vector<ondisk::PointerSlots>& pointers, const ondisk::PageMap& map,
                   Inspection& inspection) {
    for (const ondisk::PointerSlots& pointer : pointers) {
        const ondisk::PageCheck check = ondisk::CheckPointerSlots(pointer, map.pages, map.pageSize, map.layout);
        if (check.fault == ondisk::PageFault::None) continue;
        PageProblem problem;
        problem.page = pointer.page;
        problem.fault = check.fault;
        problem.value = check.value;
        problem.limit = check.limit;
        problem.type = static_cast<std::uint8_t>(ondisk::PageType::Pointer);
        problem.relation = pointer.relation;
        inspection.problems.push_back(problem);
    }
}

// A transaction inventory page as the pass met it, kept for the check once all are known.
struct TipPage {
    std::uint32_t next = 0;  // the next page of the chain @16
    std::vector<std::uint8_t> bytes;
};

// The inventory's pages in their chain's order; nothing when they make no one chain (the map
// says so already).
std::vector<std::pair<std::uint32_t, const TipPage*>> Chained(const std::map<std::uint32_t, TipPage>& pages) {
    std::set<std::uint32_t> pointedAt;
    for (const auto& [number, page] : pages)
        if (page.next != 0) pointedAt.insert(page.next);
    std::vector<std::pair<std::uint32_t, const TipPage*>> chain;
    std::optional<std::uint32_t> at;
    for (const auto& [number, page] : pages) {
        if (pointedAt.count(number)) continue;
        if (at) return {};  // two heads
        at = number;
    }
    while (at && chain.size() < pages.size()) {
        const auto found = pages.find(*at);
        if (found == pages.end()) return {};
        chain.emplace_back(*at, &found->second);
        at = found->second.next ? std::optional<std::uint32_t>(found->second.next) : std::nullopt;
    }
    return chain.size() == pages.size() && !at ? chain : decltype(chain){};
}

// Garbage over the inventory's state bits shows past the last transaction begun, where every
// state must still be active (zero).
void CheckTransactionStates(const std::map<std::uint32_t, TipPage>& tips, Inspection& inspection) {
    if (!inspection.transactions || inspection.transactions->next == 0) return;
    const std::uint64_t next = inspection.transactions->next;
    const std::uint64_t perPage = ondisk::TransactionsPerInventoryPage(inspection.pageSize);
    const auto chain = Chained(tips);
    for (std::size_t sequence = 0; sequence < chain.size(); ++sequence) {
        const std::uint64_t first = sequence * perPage;
        const auto past = ondisk::FirstStatePastNext(chain[sequence].second->bytes, first, next);
        if (!past) continue;
        PageProblem problem;
        problem.page = chain[sequence].first;
        problem.fault = ondisk::PageFault::TransactionStatePastNext;
        problem.value = *past;
        problem.limit = next;
        problem.type = static_cast<std::uint8_t>(ondisk::PageType::TransactionInventory);
        inspection.problems.push_back(problem);
    }
}

// An inventory that cannot be trusted says nothing about which pages are in use: a zeroed page
// is then no fault of its own.
void DropZeroedWhereInventoryUntrusted(Inspection& inspection) {
    if (inspection.inventoryRead && !(inspection.structure.outcome == ondisk::StructureOutcome::Damaged &&
                                      InventoryFault(inspection.structure.fault)))
        return;
    std::erase_if(inspection.problems,
                  [](const PageProblem& problem) { return problem.fault == ondisk::PageFault::ZeroedInUse; });
}

// The file as the row reader takes it, put together from the map just made (reading it anew
// would read every page a second time): as the file reading does, a damaged header's pointer is
// not followed.
ondisk::FileReading ReadingOf(ondisk::PageFile file, ondisk::PageMap map) {
    ondisk::FileReading reading(std::move(file));
    std::vector<std::uint8_t> buffer;
    if (reading.file.ReadAt(0, ondisk::kHeaderPageFixedSize, buffer)) reading.header = ondisk::ReadHeaderPage(buffer);
    const auto& header = reading.header;
    reading.headerSound = header && header->type == static_cast<std::uint8_t>(ondisk::PageType::Header) &&
                          header->layout && ondisk::IsPageSize(*header->layout, header->pageSize) &&
                          (!header->layout->pageNumbered || header->pageNumber == 0);
    reading.pageSize = map.pageSize;
    reading.map = std::move(map);
    reading.pagesRows =
        ondisk::ReadPagesRows(reading.file, reading.map, reading.headerSound ? header->firstPagesPointer : 0);
    reading.inventory = ondisk::ReadTransactionInventory(
        reading.file, reading.pageSize, ondisk::TransactionPagesOf(reading.pagesRows), reading.map.layout);
    return reading;
}

// The generator pages RDB$PAGES lists, each against its row: garbage past the page header keeps
// the type and number the map's pass looks at. A page that pass found wrong already is not listed
// twice.
void AddGeneratorPageProblems(const ondisk::FileReading& reading, Inspection& inspection) {
    bool added = false;
    for (const ondisk::GeneratorPageFinding& finding :
         ondisk::CheckGeneratorPages(reading.file, reading.pageSize, reading.pagesRows)) {
        if (std::any_of(inspection.problems.begin(), inspection.problems.end(),
                        [&](const PageProblem& problem) { return problem.page == finding.page; }))
            continue;
        PageProblem problem;
        problem.page = finding.page;
        problem.fault = finding.check.fault;
        problem.value = finding.check.value;
        problem.limit = finding.check.limit;
        problem.type = finding.check.fault == ondisk::PageFault::GeneratorPageWrongType
                           ? static_cast<std::uint8_t>(finding.check.value)
                           : static_cast<std::uint8_t>(ondisk::PageType::Generators);
        inspection.problems.push_back(problem);
        added = true;
    }
    if (!added) return;
    std::stable_sort(inspection.problems.begin(), inspection.problems.end(),
                     [](const PageProblem& a, const PageProblem& b) { return a.page < b.page; });
    inspection.verdict = InspectionVerdict::ProblemsFound;
}

// The names the file's own system tables still give; a name made up where none survived is left
// out, the relation id says as much. Naming is a courtesy: a catalogue that cannot be read leaves
// the tables by id and changes no finding.
std::optional<ondisk::CatalogueReading> CatalogueOf(const ondisk::FileReading& reading) {
    try {
        return ondisk::ReadCatalogue(reading);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::map<std::uint16_t, std::string> NamesIn(const ondisk::Catalogue& catalogue) {
    std::map<std::uint16_t, std::string> names;
    for (const auto& [id, table] : catalogue.tables)
        if (table.nameSource != ondisk::NameSource::MadeUp) names[id] = table.name;
    return names;
}

// The column a field id names, for a lost row's key.
std::string ColumnOfField(const ondisk::CatalogueTable& table, std::uint16_t field) {
    for (const ondisk::CatalogueColumn& column : table.columns)
        if (column.id == field) return column.name;
    return "campo " + std::to_string(field);
}

// The table read as the rescue reads it from its pages, its search's candidates judged by its
// indexes as there; a row of a format the table does not have is lost as the rescue loses it.
CarriedRows RowsOf(const ondisk::FileReading& reading, const ondisk::Visibility& visibility,
                   const ondisk::CatalogueTable& table) {
    CarriedRows carried;
    const auto lose = [&](ondisk::RecordLoss loss) {
        ++carried.recordsLost;
        ++carried.lostWhy[loss];
    };
    const ondisk::TableIndexes indexes = ondisk::IndexEvidenceOf(reading, table.id, table.formats);
    ondisk::TableReadOptions options;
    options.indexes = &indexes.indexes;
    options.onRefused = [&](ondisk::RefusedCandidate&&) { ++carried.candidatesRefused; };
    options.onLostKey = [&](ondisk::LostKey&& lost) {
        const auto text =
            ondisk::KeyText(lost.index, lost.key, [&](std::uint16_t field) { return ColumnOfField(table, field); });
        carried.lostKeys.push_back(text ? *text : "registro " + std::to_string(lost.recordNumber));
    };
    ondisk::ReadTable(
        reading.file, reading.pageSize, reading.PagesOf(table.id), table.formats, visibility,
        [&](ondisk::Row&& row) {
            if (table.formats.Find(row.format))
                ++carried.rowsReadable;
            else
                lose(ondisk::RecordLoss::UnknownFormat);
        },
        [&](ondisk::LostRecord&& lost) { lose(lost.loss); }, options);
    return carried;
}

// The transactions' states as the rescue reads them: where it would rewrite a damaged inventory
// in its working copy, every transaction up to the next counts as committed, as there.
ondisk::Visibility VisibilityForTheRescue(const ondisk::FileReading& reading, const Inspection& inspection) {
    ondisk::Visibility visibility = reading.VisibilityOf();
    if (std::any_of(inspection.structural.begin(), inspection.structural.end(), [](const StructuralFinding& finding) {
            return finding.mendable && OfTheTransactionInventory(finding);
        }))
        visibility.policy = ondisk::TransactionPolicy::AllCommitted;
    return visibility;
}

// Per user table, what a rescue would carry; the operator may stop between two tables.
bool ReadRows(const ondisk::FileReading& reading, const ondisk::Catalogue& catalogue, Inspection& inspection,
              const std::function<bool()>& stopRequested) {
    const ondisk::Visibility visibility = VisibilityForTheRescue(reading, inspection);
    for (TableInspection& table : inspection.tables) {
        if (table.System()) continue;
        const auto known = catalogue.tables.find(table.relationId);
        if (known == catalogue.tables.end() || !known->second.hasFormats) continue;
        if (stopRequested && stopRequested()) return false;
        try {
            table.carried = RowsOf(reading, visibility, known->second);
        } catch (const std::exception&) {
            table.carried.reset();  // said as not read; the page findings stand
        }
    }
    return true;
}

Inspection ReadPages(const ondisk::PageFile& file, Inspection inspection, const std::function<bool()>& stopRequested,
                     const ondisk::PagesReadCounter& pagesRead, std::optional<ondisk::PageMap>& kept) {
    const std::uint64_t total = inspection.pageCount;
    bool stopped = false;
    std::vector<ondisk::PointerSlots> pointers;
    std::map<std::uint32_t, TipPage> tips;
    const std::uint64_t next = inspection.transactions ? inspection.transactions->next : 0;
    const ondisk::OdsLayout layout = LayoutOfFile(file);
    auto map = ondisk::ReadPageMap(
        file, inspection.pageSize, [&](std::uint32_t number, ondisk::Bytes page, const ondisk::PageEntry& entry) {
            ++inspection.pagesByType[entry.type];
            if (const ondisk::PageCheck check = ondisk::CheckPage(page, number, entry, next, layout);
                check.fault != ondisk::PageFault::None)
                inspection.problems.push_back(ProblemOf(number, page, check));
            else if (entry.inUse && entry.numberMatches && entry.type == kTransactionInventoryType)
                tips[number] = TipPage{ondisk::U32At(page, kTipNext).value_or(0), {page.begin(), page.end()}};
            else if (entry.inUse && entry.numberMatches)
                if (auto pointer = ondisk::ReadPointerSlots(page, number, layout))
                    pointers.push_back(std::move(*pointer));
            if (const std::uint64_t read = std::uint64_t{number} + 1;
                pagesRead && (read % ondisk::kPagesPerCount == 0 || read == total))
                pagesRead(read, total);
            if (number % kPagesPerStopCheck == 0 && stopRequested && stopRequested()) {
                stopped = true;
                return false;
            }
            return true;
        });
    if (stopped) {
        inspection.verdict = InspectionVerdict::Stopped;
        return inspection;
    }
    if (!map) return Unreadable(std::move(inspection), UnreadableKind::FileError, "erro de leitura do arquivo");
    inspection.inventoryRead = map->inventoryRead;
    inspection.transactionsRead = map->transactionsRead;
    CheckPointers(pointers, *map, inspection);
    CheckTransactionStates(tips, inspection);
    std::stable_sort(inspection.problems.begin(), inspection.problems.end(),
                     [](const PageProblem& a, const PageProblem& b) { return a.page < b.page; });
    DropZeroedWhereInventoryUntrusted(inspection);
    TakeTables(*map, inspection);
    inspection.verdict = inspection.AnyProblem() ? InspectionVerdict::ProblemsFound : InspectionVerdict::Sound;
    kept = std::move(map);
    return inspection;
}

Inspection Inspect(const std::string& path, const std::function<bool()>& stopRequested,
                   const ondisk::PagesReadCounter& pagesRead) {
    Inspection inspection;
    inspection.database = path;
    auto opened = ondisk::PageFile::Open(std::filesystem::path(path));
    if (const auto* error = std::get_if<ondisk::FileError>(&opened))
        return Unreadable(std::move(inspection), UnreadableKind::FileError, error->text);
    const ondisk::PageFile& file = std::get<ondisk::PageFile>(opened);
    inspection.fileBytes = file.Size();

    if (const auto refused = ReadHeader(file, inspection))
        return Unreadable(std::move(inspection), *refused,
                          *refused == UnreadableKind::FileError ? "erro de leitura do arquivo" : "");
    // More pages than a page number can name: no database of the server's, and a map of them
    // would not fit in memory.
    if (inspection.pageSize != 0 && file.PageCount(inspection.pageSize) > UINT32_MAX)
        return Unreadable(std::move(inspection), UnreadableKind::FileError,
                          "o arquivo tem " + std::to_string(file.PageCount(inspection.pageSize)) +
                              " páginas, mais do que os números de página de um banco de dados alcançam");
    inspection.structure = ondisk::CheckStructureOfAnyVersion(file);
    if (inspection.structure.outcome == ondisk::StructureOutcome::Unreadable)
        return Unreadable(std::move(inspection), UnreadableKind::FileError, inspection.structure.error.text);
    // A damaged header: the size the pages' own numbers agree on, found by the check.
    if (inspection.pageSize == 0) inspection.pageSize = inspection.structure.pageSize;
    if (inspection.pageSize == 0) return Unreadable(std::move(inspection), UnreadableKind::NotDatabase);
    inspection.pageCount = file.PageCount(inspection.pageSize);
    if (inspection.pageCount > UINT32_MAX)
        return Unreadable(std::move(inspection), UnreadableKind::FileError,
                          "o arquivo tem " + std::to_string(inspection.pageCount) +
                              " páginas, mais do que os números de página de um banco de dados alcançam");
    std::optional<ondisk::PageMap> map;
    inspection = ReadPages(file, std::move(inspection), stopRequested, pagesRead, map);
    if (!map) return inspection;
    std::optional<ondisk::FileReading> reading;
    try {
        reading.emplace(ReadingOf(std::get<ondisk::PageFile>(std::move(opened)), std::move(*map)));
    } catch (const std::exception&) {
        return inspection;  // the tables stay by id, the page findings stand
    }
    AddGeneratorPageProblems(*reading, inspection);
    // The structural findings from the same reading: the file is not read again for them. The
    // mends planned are Firebird 3's: a file of another version gets none.
    if (reading->map.layout.major == kFirebird3Ods) {
        try {
            inspection.structural = StructuralFindingsOf(*reading);
            // Listed among the pages with problems already.
            std::erase_if(inspection.structural, OfTheGeneratorPages);
        } catch (const std::bad_alloc&) {
            // The findings are left out; the pages' diagnosis stands.
        }
    }
    const auto read = CatalogueOf(*reading);
    if (read)
        for (ondisk::LostCatalogueRows& lost : ondisk::LostCatalogueRowsOf(*read))
            inspection.catalogueRows.push_back(std::move(lost.text));
    try {
        inspection.indexes = ondisk::CheckIndexPages(*reading);
    } catch (const std::bad_alloc&) {
        // As above: the indexes go unjudged, the rest stands.
    }
    if (inspection.AnyProblem()) inspection.verdict = InspectionVerdict::ProblemsFound;
    if (!read) return inspection;
    const ondisk::Catalogue& catalogue = read->catalogue;
    TakeEmptyTables(catalogue, inspection);
    NameTables(inspection, NamesIn(catalogue));
    if (!ReadRows(*reading, catalogue, inspection, stopRequested)) {
        inspection.verdict = InspectionVerdict::Stopped;
        return inspection;
    }
    inspection.verdict = inspection.AnyProblem() ? InspectionVerdict::ProblemsFound : InspectionVerdict::Sound;
    return inspection;
}

constexpr const char* kGeneratorPageKind = "GeneratorPage";

// A damaged generator page among the structural findings, worded as the diagnosis words it.
void AddGeneratorPageFindings(const ondisk::FileReading& reading, std::vector<StructuralFinding>& findings) {
    for (const ondisk::GeneratorPageFinding& damaged :
         ondisk::CheckGeneratorPages(reading.file, reading.pageSize, reading.pagesRows)) {
        PageProblem problem;
        problem.page = damaged.page;
        problem.fault = damaged.check.fault;
        problem.value = damaged.check.value;
        problem.limit = damaged.check.limit;
        findings.push_back({kGeneratorPageKind,
                            "página " + std::to_string(damaged.page) + ": " + DescribePageProblem(problem),
                            false,
                            {}});
    }
}

}  // namespace

bool TableInspection::System() const noexcept { return relationId < ondisk::kFirstUserRelation; }

bool Inspection::AnyProblem() const noexcept {
    // A damaged index shows among the structural findings and the index check's.
    if (structure.outcome == ondisk::StructureOutcome::Damaged || !problems.empty() || !catalogueRows.empty() ||
        !indexes.empty() || std::any_of(structural.begin(), structural.end(), OfAnIndex) || !pageSizeFromHeader ||
        !inventoryRead || !transactionsRead)
        return true;
    return std::any_of(tables.begin(), tables.end(), [](const TableInspection& table) {
        return table.linesUnreadable > 0 || (table.carried && table.carried->recordsLost > 0);
    });
}

bool OfTheTransactionInventory(const StructuralFinding& finding) {
    return finding.kind == reopen::MendKindName(reopen::MendKind::TransactionInventory);
}

bool OfAnIndex(const StructuralFinding& finding) {
    return finding.kind == reopen::MendKindName(reopen::MendKind::IndexOff);
}

std::vector<StructuralFinding> StructuralFindingsOf(const std::string& path) {
    auto opened = ondisk::OpenFileReading(path);
    const auto* reading = std::get_if<ondisk::FileReading>(&opened);
    return reading ? StructuralFindingsOf(*reading) : std::vector<StructuralFinding>{};
}

PageReaderFindings PageReaderFindingsOf(const std::string& path) {
    PageReaderFindings findings;
    auto opened = ondisk::OpenFileReading(path);
    const auto* reading = std::get_if<ondisk::FileReading>(&opened);
    if (!reading) return findings;
    findings.structural = StructuralFindingsOf(*reading);
    try {
        for (ondisk::LostCatalogueRows& lost : ondisk::LostCatalogueRowsOf(ondisk::ReadCatalogue(*reading)))
            findings.catalogueRows.push_back(std::move(lost.text));
    } catch (const std::exception&) {
        // A catalogue the reader cannot take at all names no rows; the server is asked as before.
    }
    for (const reopen::DamagedIndex& index : reopen::DamagedIndexesOf(*reading))
        if (index.relation < ondisk::kFirstUserRelation)
            findings.systemIndexes.push_back(reopen::DamagedIndexText(index));
    return findings;
}

bool PageReaderFindings::KeepsServerAway() const noexcept {
    return !catalogueRows.empty() || !systemIndexes.empty() ||
           std::any_of(structural.begin(), structural.end(), OfAnIndex);
}

bool OfTheGeneratorPages(const StructuralFinding& finding) { return finding.kind == kGeneratorPageKind; }

std::vector<StructuralFinding> StructuralFindingsOf(const ondisk::FileReading& reading) {
    std::vector<StructuralFinding> findings;
    const reopen::StructuralCheck check = reopen::CheckStructuralPages(reading);
    if (check.Sound()) {
        AddGeneratorPageFindings(reading, findings);
        return findings;
    }
    const std::vector<reopen::MendResult> plan = reopen::PlanMends(reading);
    for (const reopen::StructuralDamage& damage : check.damaged) {
        StructuralFinding finding{reopen::MendKindName(damage.kind), damage.what, false, {}};
        for (const reopen::MendResult& result : plan) {
            if (const auto* mend = std::get_if<reopen::Mend>(&result)) {
                if (mend->kind == damage.kind && (damage.relation == 0 || mend->relation == damage.relation))
                    finding.mendable = true;
            } else if (const auto& refused = std::get<reopen::MendRefused>(result);
                       refused.kind == damage.kind && finding.refused.empty()) {
                finding.refused = refused.why;
            }
        }
        if (finding.mendable) finding.refused.clear();
        findings.push_back(std::move(finding));
    }
    AddGeneratorPageFindings(reading, findings);
    return findings;
}

Inspection InspectFile(const std::string& path, const std::function<bool()>& stopRequested,
                       const ondisk::PagesReadCounter& pagesRead) {
    const auto started = std::chrono::steady_clock::now();
    Inspection inspection;
    try {
        inspection = Inspect(path, stopRequested, pagesRead);
    } catch (const std::bad_alloc&) {
        // A file of billions of pages (a sparse one the server grew without end, say) needs more
        // memory for its map than the machine gives: said as a reading that failed, never a crash.
        inspection = Inspection{};
        inspection.database = path;
        inspection = Unreadable(std::move(inspection), UnreadableKind::FileError,
                                "memória insuficiente para o mapa das páginas do arquivo");
    }
    inspection.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    return inspection;
}

void NameTables(Inspection& inspection, const std::map<std::uint16_t, std::string>& names) {
    for (TableInspection& table : inspection.tables)
        if (const auto found = names.find(table.relationId); found != names.end()) table.name = found->second;
}

}  // namespace tovanel
