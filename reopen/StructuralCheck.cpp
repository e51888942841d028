/*
 * Builds the list of damaged structural pages for one reading by running six checks in a fixed
 * order: header, page inventory, transaction inventory, pointer pages, catalogue rows and user
 * indexes. Each check appends findings tagged with the mend kind that answers them and, for
 * pointer pages, catalogue rows and indexes, with the relation concerned. ReopenCopy uses this
 * list both to decide whether to mend at all and to judge the copy afterwards, so any finding left
 * standing keeps Reopened false.
 */
#include "StructuralCheck.h"

#include "CatalogueReader.h"
#include "IndexMend.h"
#include "StructureCheck.h"
#include "SystemFormats.h"
#include "TransactionInventoryMend.h"

#include <set>

namespace reopen {

namespace {

using ondisk::PageDisagreementKind;
using ondisk::StructureFault;

// What is wrong with the page inventory, in the operator's words.
const char* InventoryFaultText(StructureFault fault) {
    // The header and file-length kinds, and None, have no text of their own here and fall through
    // to the generic unreadable text.
    switch (fault) {
        case StructureFault::InventoryType: return "a página é de outro tipo";
        case StructureFault::InventoryNumber: return "a página traz o número de outra página";
        case StructureFault::InventoryCounter: return "um contador de páginas livres está fora do seu alcance";
        case StructureFault::InventoryPastEnd: return "marca páginas em uso além do fim do arquivo";
        case StructureFault::InventoryFreesItself: return "marca como livre uma página sempre em uso";
        case StructureFault::UncoveredPages: return "há páginas com dados além do último inventário";
        case StructureFault::FileShorterThanInventory: return "o arquivo termina antes dela";
        case StructureFault::None:
        case StructureFault::FileTooShort:
        case StructureFault::HeaderType:
        case StructureFault::HeaderPageSize:
        case StructureFault::HeaderOds: break;
    }
    return "ilegível";
}

// How a relation's pointer pages disagree with its data pages, in the operator's words.
const char* DisagreementText(PageDisagreementKind kind) {
    switch (kind) {
        case PageDisagreementKind::PointerPageUnreadable: return "uma página de ponteiros ilegível";
        case PageDisagreementKind::SlotNotThisRelations:
            return "uma posição aponta para uma página que não é de dados desta tabela";
        case PageDisagreementKind::SlotSequenceDiffers: return "uma posição e sua página discordam da sequência";
        case PageDisagreementKind::SequenceClaimedTwice: return "duas páginas de dados dizem ter a mesma sequência";
        case PageDisagreementKind::NotInPointerPages:
            return "uma página de dados que nenhuma página de ponteiros lista";
    }
    return "divergência";
}

void CheckHeader(const ondisk::FileReading& reading, StructuralCheck& check) {
    // A sound header gives no finding. Otherwise the report names the parsed page type, or says
    // the header is unreadable when none was parsed.
    if (reading.headerSound) return;
    const std::string type = reading.header ? std::to_string(reading.header->type) : std::string("ilegível");
    check.damaged.push_back({MendKind::Header, "página de cabeçalho (0) danificada: tipo " + type, 0});
}

void CheckPageInventory(const ondisk::FileReading& reading, StructuralCheck& check) {
    const ondisk::StructureVerdict verdict = ondisk::CheckInventoryAt(reading.file, reading.pageSize);
    // Only a Damaged verdict gives a finding; every other outcome is passed over.
    if (verdict.outcome != ondisk::StructureOutcome::Damaged) return;
    check.damaged.push_back({MendKind::PageInventory,
                             "inventário de páginas danificado na página " + std::to_string(verdict.page) + ": " +
                                 InventoryFaultText(verdict.fault),
                             0});
}

void CheckTransactionInventory(const ondisk::FileReading& reading, StructuralCheck& check) {
    const std::vector<std::string> faults = InventoryPageFaults(reading);
    for (const std::string& fault : faults)
        check.damaged.push_back({MendKind::TransactionInventory, "inventário de transações danificado: " + fault, 0});
    // The broken-chain finding is added only when no single page was already blamed, the header is
    // sound and no inventory was parsed.
    if (faults.empty() && reading.headerSound && !reading.inventory)
        check.damaged.push_back({MendKind::TransactionInventory,
                                 "inventário de transações ilegível: suas páginas não formam uma cadeia", 0});
}

// A relation's pointer pages disagree with its data pages in a way only damage makes (a sequence
// claimed by two pages is a finding too: no mend may choose between them).
void CheckPointerPages(const ondisk::FileReading& reading, StructuralCheck& check) {
    std::set<std::uint16_t> relations;
    // Relations are gathered from the page map and from the pointer rows of RDB$PAGES, so a
    // relation known to only one of these is still checked; relation 0 is always added. The set
    // removes duplicates and visits relations in ascending order.
    for (const auto& [relation, pages] : reading.map.relations) relations.insert(relation);
    for (const ondisk::PagesRow& row : reading.pagesRows)
        if (row.type == ondisk::kPagesRowPointer) relations.insert(row.relation);
    relations.insert(0);
    for (const std::uint16_t relation : relations) {
        const ondisk::TablePages pages = reading.PagesOf(relation);
        if (pages.disagreements.empty()) continue;
        // Each relation gives one finding: it describes the first disagreement with its page
        // number and only counts the rest.
        const ondisk::PageDisagreement& first = pages.disagreements.front();
        const std::string whose =
            relation == 0 ? std::string("de RDB$PAGES") : "da relação " + std::to_string(relation);
        check.damaged.push_back({MendKind::PointerPage,
                                 "páginas de ponteiros " + whose + " danificadas: " + DisagreementText(first.kind) +
                                     " (página " + std::to_string(first.page) + "; " +
                                     std::to_string(pages.disagreements.size()) + " divergência(s))",
                                 relation});
    }
}

void CheckCatalogueRows(const ondisk::FileReading& reading, StructuralCheck& check) {
    const ondisk::CatalogueReading read = ondisk::ReadCatalogue(reading);
    // Only the rows a mend answers: RDB$RELATIONS' and RDB$FORMATS'.
    for (const ondisk::LostCatalogueRows& lost : ondisk::LostCatalogueRowsOf(read)) {
        // Lost rows of other system tables have no mend here, so they give no finding.
        if (lost.relation != ondisk::system_relation::kRelations && lost.relation != ondisk::system_relation::kFormats)
            continue;
        const MendKind kind =
            lost.relation == ondisk::system_relation::kRelations ? MendKind::RelationRows : MendKind::FormatRows;
        check.damaged.push_back({kind, lost.text, lost.relation});
    }
    for (const auto& [id, table] : read.catalogue.tables) {
        // A table whose name did not come from RDB$RELATIONS owns pages but has no row there; the
        // same RelationRows mend answers it.
        if (table.nameSource == ondisk::NameSource::Relations) continue;
        check.damaged.push_back({MendKind::RelationRows,
                                 "a relação " + std::to_string(id) + " tem páginas e nenhuma linha em RDB$RELATIONS",
                                 id});
    }
}

// A user table's index whose root page entry or b-tree pages are damaged: the server meets them
// whenever it validates the file or looks a key up through that index.
void CheckIndexes(const ondisk::FileReading& reading, StructuralCheck& check) {
    // Indexes of system relations below kFirstUserRelation are left out; only user tables' indexes
    // are reported.
    for (const DamagedIndex& index : DamagedIndexesOf(reading))
        if (index.relation >= ondisk::kFirstUserRelation)
            check.damaged.push_back({MendKind::IndexOff, DamagedIndexText(index), index.relation});
}

}  // namespace

// The order of these calls fixes the order of the findings, with the header first.
StructuralCheck CheckStructuralPages(const ondisk::FileReading& reading) {
    StructuralCheck check;
    CheckHeader(reading, check);
    CheckPageInventory(reading, check);
    CheckTransactionInventory(reading, check);
    CheckPointerPages(reading, check);
    CheckCatalogueRows(reading, check);
    CheckIndexes(reading, check);
    return check;
}

}  // namespace reopen
