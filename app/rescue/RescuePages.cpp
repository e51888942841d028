/*
 * Reads a file's pages directly to learn how many records each user relation holds, and checks the
 * rescue report against those counts. ReadPagesHeld takes the first path that yields a page map.
 * CompareWithPages fills each table's on-page, given-up and missing counts and lists relations
 * with certain records that no table carried. RelationsNotCarriedText and NothingKeptText turn
 * those results into failure texts.
 */
#include "RescuePages.h"

#include <algorithm>
#include <variant>

#include "HeaderPage.h"
#include "PageFile.h"
#include "PageHeader.h"
#include "PageSize.h"

namespace tovanel {

namespace {

// The header page's size is used when the header parses, is typed Header and names a valid size.
// Otherwise FindPageSize infers one from the pages, and the result is nothing when both fail.
std::optional<std::uint32_t> PageSizeOf(const ondisk::PageFile& file) {
    std::vector<std::uint8_t> buffer;
    if (file.ReadAt(0, ondisk::kHeaderPageFixedSize, buffer))
        if (const auto header = ondisk::ReadHeaderPage(buffer);
            header && header->type == static_cast<std::uint8_t>(ondisk::PageType::Header) &&
            ondisk::IsPageSize(header->pageSize))
            return header->pageSize;
    if (const auto guess = ondisk::FindPageSize(file)) return guess->pageSize;
    return std::nullopt;
}

// What the pages the pump left hold beyond the records it found unreadable on them.
std::uint64_t LeftOnPagesGivenUp(const TableRescue& table, const ondisk::RelationPages& relation) {
    std::uint64_t left = 0;
    for (const PageGivenUp& page : table.givenUpPages) {
        // A sequence above 32 bits cannot be a key of primaryRecordsBySequence, so such a page
        // adds nothing.
        if (page.sequence > UINT32_MAX) continue;
        const auto held = relation.primaryRecordsBySequence.find(static_cast<std::uint32_t>(page.sequence));
        // A page holding 10 primary records with 3 counted unreadable leaves 7. When unreadable is
        // at least the held count, nothing is added and the unsigned subtraction never wraps.
        if (held != relation.primaryRecordsBySequence.end() && held->second > page.unreadable)
            left += held->second - page.unreadable;
    }
    return left;
}

}  // namespace

PagesHeld ReadPagesHeld(const std::vector<std::string>& paths) {
    PagesHeld held;
    // The note gives only the last path's failure; with an empty path list it gives this default.
    std::string why = "nenhum arquivo";
    for (const std::string& path : paths) {
        auto opened = ondisk::PageFile::Open(path);
        if (const auto* error = std::get_if<ondisk::FileError>(&opened)) {
            why = error->text;
            continue;
        }
        const auto& file = std::get<ondisk::PageFile>(opened);
        const auto pageSize = PageSizeOf(file);
        if (!pageSize) {
            why = "tamanho de página desconhecido";
            continue;
        }
        const auto map = ondisk::ReadPageMap(file, *pageSize);
        if (!map) {
            why = "erro de leitura";
            continue;
        }
        // The first readable map wins, and later paths are not tried.
        return PagesHeldFrom(*map);
    }
    held.note =
        "As páginas do arquivo não puderam ser lidas (" + why + "): o resultado do resgate não foi conferido com elas.";
    return held;
}

PagesHeld PagesHeldFrom(const ondisk::PageMap& map) {
    PagesHeld held;
    held.read = true;
    for (const auto& [id, relation] : map.relations)
        if (id >= ondisk::kFirstUserRelation) held.relations.emplace(id, relation);
    return held;
}

std::uint64_t CertainRecords(const ondisk::RelationPages& relation) {
    // Encrypted pages cannot be counted here: nothing is certain of such a relation.
    if (relation.encryptedPages > 0) return 0;
    // The min keeps the unsigned subtraction from wrapping: 5 primary and 8 uncertain give 0, not
    // a huge count.
    return relation.primaryRecords - std::min(relation.uncertainRecords, relation.primaryRecords);
}

std::optional<std::string> NothingKeptText(const RescueReport& report, const PagesHeld& pages) {
    if (!pages.read) return std::nullopt;
    std::uint64_t onPages = 0;
    for (const auto& [id, relation] : pages.relations) onPages += relation.primaryRecords;
    std::uint64_t kept = 0;
    for (const TableRescue& table : report.tables) kept += table.RecordsKept();
    // Nothing is returned when the pages hold no user rows or any table kept at least one row.
    if (onPages == 0 || kept > 0) return std::nullopt;
    return "O resgate não salvou nenhum registro, embora as páginas do arquivo guardem " + std::to_string(onPages) +
           " registros de tabelas de usuário.";
}

void CompareWithPages(RescueReport& report, const std::map<std::string, std::uint16_t>& relationIds,
                      const PagesHeld& pages) {
    report.pagesCompared = pages.read;
    if (!pages.read) return;
    std::map<std::uint16_t, const TableRescue*> carried;
    for (TableRescue& table : report.tables) {
        const auto id = relationIds.find(table.name);
        if (id == relationIds.end()) continue;  // a quarantine table, made by the rescue
        const auto relation = pages.relations.find(id->second);
        // A table read from its pages has its own ledger: the lines its pages give, lost ones too
        // (a page whose line index is garbage gives the map few); the map's count still holds
        // where the reader met fewer pages than the file has.
        const std::uint64_t mapped = relation == pages.relations.end() ? 0 : CertainRecords(relation->second);
        // A table read from its pages keeps the larger of its own count and the map's. If it
        // counted 40 while the map is certain of 25, it gets 40; a pumped table gets 25.
        const bool ownLedger = table.carriedBy == CarriedBy::Pages && table.recordsOnPages;
        const std::uint64_t onPages = ownLedger ? std::max(*table.recordsOnPages, mapped) : mapped;
        table.recordsOnPages = onPages;
        if (relation != pages.relations.end())
            table.recordsLeftOnPagesGivenUp = LeftOnPagesGivenUp(table, relation->second);
        // With 40 records on pages and 36 accounted for, 4 are missing; more accounted than on
        // pages gives 0, never a negative.
        table.recordsMissing = onPages > table.RecordsAccountedFor() ? onPages - table.RecordsAccountedFor() : 0;
        // Relations reached by a carried table are excluded from the not-carried list below.
        if (table.carriedBy != CarriedBy::NotCarried) carried[id->second] = &table;
    }
    std::map<std::uint16_t, std::string> names;
    for (const auto& [name, id] : relationIds) names[id] = name;
    for (const auto& [id, relation] : pages.relations) {
        const std::uint64_t records = CertainRecords(relation);
        // Relations with no certain records, or already carried by a table, are skipped.
        if (records == 0 || carried.count(id) > 0) continue;
        const auto name = names.find(id);
        // The name is empty when relationIds has no entry for the id, and the text then shows only
        // the relation number.
        report.relationsNotCarried.push_back({id, name == names.end() ? std::string() : name->second, records});
        // A table the new database does not hold shows no loss of its own: the failure names it.
        for (TableRescue& table : report.tables)
            if (name != names.end() && table.name == name->second) table.recordsMissing = 0;
    }
}

std::string RelationsNotCarriedText(const std::vector<RelationNotCarried>& relations) {
    // The noun agrees with the count: one relation gives the singular form, any other count the
    // plural.
    std::string text = "Não foi possível ler " + std::to_string(relations.size()) +
                       (relations.size() == 1 ? " tabela cujas páginas guardam registros: "
                                              : " tabelas cujas páginas guardam registros: ");
    for (std::size_t i = 0; i < relations.size(); ++i) {
        const RelationNotCarried& relation = relations[i];
        if (i > 0) text += ", ";
        text += relation.name.empty() ? "relação " + std::to_string(relation.relationId)
                                      : relation.name + " (relação " + std::to_string(relation.relationId) + ")";
        text += " com " + std::to_string(relation.recordsOnPages) + " registros";
    }
    return text + ".";
}

}  // namespace tovanel
