#include "PointerPages.h"

#include "DataPage.h"
#include "PageHeader.h"
#include "PointerPageWriter.h"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>

namespace reopen {

namespace {

using ondisk::FileReading;
using ondisk::PageDisagreementKind;
using ondisk::PageEntry;
using ondisk::PageType;
using ondisk::TablePages;

constexpr std::uint8_t kPointerType = static_cast<std::uint8_t>(PageType::Pointer);

std::string Number(std::uint64_t value) { return std::to_string(value); }

MendRefused Refuse(std::uint16_t relation, std::string why) {
    return MendRefused{MendKind::PointerPage, std::move(why), relation};
}

bool IsPointerOf(const PageEntry& entry, std::uint16_t relation, std::uint32_t sequence) {
    return entry.type == kPointerType && entry.numberMatches && entry.inUse && entry.relation == relation &&
           entry.sequence == sequence;
}

// Whether the disagreements are the chain's own: a data page whose header is damaged is not
// mended by rewriting the pointer page that lists it.
bool ChainDisagrees(const TablePages& table, const ondisk::PageMap& map) {
    for (const auto& disagreement : table.disagreements) {
        switch (disagreement.kind) {
            case PageDisagreementKind::PointerPageUnreadable:
            case PageDisagreementKind::SlotSequenceDiffers:
            case PageDisagreementKind::NotInPointerPages: return true;
            case PageDisagreementKind::SlotNotThisRelations:
                // A slot naming past the file or an intact page of something else is garbled.
                if (disagreement.page >= map.pages.size() || map.pages[disagreement.page].numberMatches) return true;
                break;
            case PageDisagreementKind::SequenceClaimedTwice: break;
        }
    }
    return false;
}

// Whether `page` holds something else than the pointer page to be written there: the header or
// RDB$PAGES give it to another relation, sequence or use, or it is an intact page of another type.
// A pointer page nothing else names is taken as this one with its fields garbled.
bool HoldsAnotherPage(const FileReading& reading, std::uint32_t page, std::uint16_t relation, std::uint32_t sequence) {
    const bool pagesPointer = reading.headerSound && reading.header && reading.header->firstPagesPointer == page;
    if (pagesPointer && (relation != 0 || sequence != 0)) return true;
    for (const auto& row : reading.pagesRows)
        if (row.page == page &&
            (row.type != ondisk::kPagesRowPointer || row.relation != relation || row.sequence != sequence))
            return true;
    const PageEntry& entry = reading.map.pages[page];
    if (!entry.numberMatches || entry.type == 0) return false;
    if (entry.type != kPointerType) return true;
    if (entry.relation == relation && entry.sequence == sequence) return false;
    return false;
}

struct Place {
    std::uint32_t page = 0;
    const char* source = "";
};

// Where pointer page `sequence` of `relation` lives: where the server will look for it (the
// header for RDB$PAGES' first, RDB$PAGES' rows for the others), else the one page of that type
// the scan found. Refused when these name two pages or none.
std::variant<Place, MendRefused> PlaceOf(const FileReading& reading, std::uint16_t relation, std::uint32_t sequence) {
    std::set<std::uint32_t> told;
    const char* source = "";
    if (relation == 0 && sequence == 0 && reading.headerSound && reading.header &&
        reading.header->firstPagesPointer != 0) {
        told.insert(reading.header->firstPagesPointer);
        source = "cabeçalho";
    }
    for (const auto& row : reading.pagesRows) {
        if (row.type == ondisk::kPagesRowPointer && row.relation == relation && row.sequence == sequence) {
            told.insert(row.page);
            source = "RDB$PAGES";
        }
    }
    if (told.empty()) {
        for (std::uint32_t page = 0; page < reading.map.pages.size(); ++page)
            if (IsPointerOf(reading.map.pages[page], relation, sequence)) told.insert(page);
        source = "página de ponteiros encontrada na varredura";
    }
    const std::string which = "a página de ponteiros " + Number(sequence) + " da relação " + Number(relation);
    if (told.empty())
        return Refuse(relation,
                      "O lugar d" + which + " não se sabe: nem o RDB$PAGES nem página alguma do arquivo o indicam.");
    if (told.size() > 1)
        return Refuse(relation, "O lugar d" + which + " é ambíguo: as páginas " + Number(*told.begin()) + " e " +
                                    Number(*std::next(told.begin())) + " são ambas indicadas.");
    const std::uint32_t page = *told.begin();
    if (page >= reading.map.pages.size())
        return Refuse(relation, "O lugar d" + which + " (página " + Number(page) + ") fica além do fim do arquivo.");
    if (HoldsAnotherPage(reading, page, relation, sequence))
        return Refuse(relation, "O lugar d" + which + " (página " + Number(page) +
                                    ") guarda uma página íntegra de outro tipo ou relação.");
    return Place{page, source};
}

struct Rebuilt {
    std::vector<PageWrite> writes;
    std::string what;
};

// Whether the page already at `number` lists what the rebuilt one would.
bool AlreadyAgrees(ondisk::Bytes old, std::uint32_t number, const PointerPageContent& content) {
    if (ondisk::U32At(old, 12) != number) return false;
    const auto pointer = ondisk::ReadPointerPage(old);
    if (!pointer || pointer->countPastRoom || pointer->relation != content.relation ||
        pointer->sequence != content.sequence || pointer->next != content.next)
        return false;
    std::vector<std::uint32_t> pages;
    for (const PointerSlot& slot : content.slots) pages.push_back(slot.page);
    while (!pages.empty() && pages.back() == 0) pages.pop_back();
    return pointer->dataPages == pages;
}

// Nothing when the chain already lists what the pages say.
std::optional<MendResult> MendRelation(const FileReading& reading, const TablePages& table) {
    const std::uint16_t relation = table.relation;
    const ondisk::PageMap& map = reading.map;
    const std::uint32_t perPointer = ondisk::SlotsPerPointerPage(reading.pageSize);
    const std::string of = " da relação " + Number(relation);

    for (const auto& disagreement : table.disagreements)
        if (disagreement.kind == PageDisagreementKind::SequenceClaimedTwice)
            return Refuse(relation, "As páginas " + Number(disagreement.page) + " e " + Number(disagreement.other) +
                                        " dizem ambas ser a sequência " + Number(disagreement.sequence) + of + ".");

    std::map<std::uint32_t, std::uint32_t> bySequence;  // data page sequence -> page
    for (const auto& page : table.pages) {
        if (!page.headerFits)
            return Refuse(relation, "A página " + Number(page.page) + ", listada na sequência " +
                                        Number(page.sequence) + of +
                                        ", tem o cabeçalho danificado: não se sabe se ainda é dela.");
        bySequence.emplace(page.sequence, page.page);
    }

    // A gap the server leaves when it releases a page is fine; a gap inside an extent whose
    // middle page is in use but unreadable was a data page that lost its header.
    for (auto it = bySequence.begin(); it != bySequence.end(); ++it) {
        const auto next = std::next(it);
        if (next == bySequence.end() || next->first != it->first + 2 || next->second != it->second + 2) continue;
        const std::uint32_t middle = it->second + 1;
        if (middle < map.pages.size() && map.pages[middle].inUse && !map.pages[middle].numberMatches)
            return Refuse(relation, "Falta a sequência " + Number(it->first + 1) + of + " entre as páginas " +
                                        Number(it->second) + " e " + Number(next->second) + "; a página " +
                                        Number(middle) + ", entre elas, está em uso e danificada.");
    }

    std::uint32_t pointerCount = bySequence.empty() ? 1 : bySequence.rbegin()->first / perPointer + 1;
    for (const auto& row : reading.pagesRows)
        if (row.type == ondisk::kPagesRowPointer && row.relation == relation)
            pointerCount = std::max(pointerCount, row.sequence + 1);
    for (const PageEntry& entry : map.pages)
        if (entry.type == kPointerType && entry.numberMatches && entry.inUse && entry.relation == relation)
            pointerCount = std::max(pointerCount, entry.sequence + 1);
    if (pointerCount > map.pages.size())
        return Refuse(relation, "O arquivo não tem páginas que cheguem para " + Number(pointerCount) +
                                    " páginas de ponteiros" + of + ".");

    std::vector<Place> places;
    for (std::uint32_t sequence = 0; sequence < pointerCount; ++sequence) {
        auto place = PlaceOf(reading, relation, sequence);
        if (auto* refused = std::get_if<MendRefused>(&place)) return std::move(*refused);
        places.push_back(std::get<Place>(place));
    }

    Mend mend;
    mend.kind = MendKind::PointerPage;
    mend.relation = relation;
    std::vector<std::uint8_t> buffer;
    std::string pagesWritten;
    for (std::uint32_t sequence = 0; sequence < pointerCount; ++sequence) {
        PointerPageContent content;
        content.number = places[sequence].page;
        content.sequence = sequence;
        content.relation = relation;
        content.next = sequence + 1 < pointerCount ? places[sequence + 1].page : 0;
        const std::uint64_t first = std::uint64_t{sequence} * perPointer;
        for (auto it = bySequence.lower_bound(static_cast<std::uint32_t>(first));
             it != bySequence.end() && it->first < first + perPointer; ++it) {
            const auto page = reading.file.ReadPage(it->second, reading.pageSize, buffer);
            const auto header = page ? ondisk::ReadDataPageHeader(*page) : std::nullopt;
            if (!header) return Refuse(relation, "A página de dados " + Number(it->second) + " não pôde ser lida.");
            content.slots.resize(static_cast<std::size_t>(it->first - first) + 1);
            content.slots.back() = PointerSlot{it->second, SlotFlagsOf(header->flags, header->lineCount)};
        }
        const auto old = reading.file.ReadPage(content.number, reading.pageSize, buffer);
        if (old && AlreadyAgrees(*old, content.number, content)) continue;
        // The page's header, where it is still the pointer page's own, keeps its counters.
        if (old && (*old)[0] == kPointerType && ondisk::U32At(*old, 12) == content.number) {
            content.generation = *ondisk::U32At(*old, 4);
            content.scn = *ondisk::U32At(*old, 8);
        }
        auto image = WritePointerPage(reading.pageSize, content);
        if (image.empty()) return Refuse(relation, "A página de ponteiros " + Number(sequence) + of + " não cabe.");
        std::size_t listed = 0;
        for (const PointerSlot& slot : content.slots) listed += slot.page != 0;
        if (!pagesWritten.empty()) pagesWritten += "; ";
        pagesWritten += "página " + Number(content.number) + " (sequência " + Number(sequence) + ", " + Number(listed) +
                        " páginas de dados, próxima " + Number(content.next) + ", lugar pelo " +
                        places[sequence].source + ")";
        mend.writes.push_back(PageWrite{content.number, std::move(image)});
    }
    if (mend.writes.empty()) return std::nullopt;

    std::size_t gaps = 0;
    if (!bySequence.empty()) gaps = bySequence.rbegin()->first + 1 - bySequence.size();
    mend.what =
        "Páginas de ponteiros" + of + " reconstruídas a partir das suas páginas de dados: " + pagesWritten + ".";
    mend.evidence = Number(bySequence.size()) + " páginas de dados" + of +
                    " dizem a sua relação e sequência no próprio cabeçalho, nenhuma sequência reclamada duas vezes, " +
                    Number(gaps) + " lacunas (páginas que o servidor libertou); " + Number(table.disagreements.size()) +
                    " divergências entre as páginas de ponteiros e as de dados.";
    return mend;
}

}  // namespace

std::vector<MendResult> MendPointerPages(const FileReading& reading) {
    const ondisk::PageMap& map = reading.map;
    std::set<std::uint16_t> relations;
    for (const auto& [relation, pages] : map.relations) relations.insert(relation);
    for (const auto& row : reading.pagesRows)
        if (row.type == ondisk::kPagesRowPointer) relations.insert(row.relation);
    // A pointer page that neither RDB$PAGES nor any data page calls for is never read by the
    // server: its relation field may be garbage. RDB$PAGES' own is named by the header alone.
    if (reading.headerSound) relations.insert(0);

    std::vector<MendResult> results;
    for (const std::uint16_t relation : relations) {
        const TablePages table = reading.PagesOf(relation);
        if (!ChainDisagrees(table, map)) continue;
        if (auto result = MendRelation(reading, table)) results.push_back(std::move(*result));
    }
    return results;
}

}  // namespace reopen
