/*
 * Finds damaged indexes with the page reader's index check and turns them into mends of the
 * working copy's index root pages. DamagedIndexesOf pairs each finding with its relation's root
 * page from the RDB$PAGES rows. MendDamagedIndexes keeps user relations only, groups the findings
 * by root page and yields one result per page. A page whose root itself is damaged (a finding with
 * no slot) is replaced by WholeRootPage with a fresh page that has no slots. Otherwise SlotsOff
 * reads the page back and clears each damaged slot. A short read, or a slot beyond the page,
 * refuses that page's mend.
 */
#include "IndexMend.h"

#include "IndexCheck.h"
#include "IndexRootPage.h"
#include "PageHeader.h"
#include "PageImage.h"

#include <algorithm>
#include <map>
#include <set>
#include <variant>

namespace reopen {

namespace {

// The index root page's layout (ods.h): its relation and slot count after the page header, then
// per slot the root page (4 bytes), a transaction (4), the key descriptions' offset (2), the key
// count (1) and the flags (1).
constexpr std::size_t kRelationOffset = 16;
constexpr std::size_t kCountOffset = 18;
constexpr std::size_t kFirstSlot = 20;
// Twelve bytes per slot: root page 4, transaction 4, key offset 2, key count 1, flags 1, so the
// flags sit at byte 11; slot 2 starts at 20 + 2 × 12 = 44 and its flags are at 55.
constexpr std::size_t kSlotSize = 12;
constexpr std::size_t kSlotFlags = 11;

constexpr std::uint8_t kIndexRootType = static_cast<std::uint8_t>(ondisk::PageType::IndexRoot);

std::string Number(std::uint64_t value) { return std::to_string(value); }

// The server numbers an index as its slot plus one ("Index 1 (RDB$PRIMARY1)").
std::string IndexNumber(std::uint16_t slot) { return Number(std::uint32_t{slot} + 1); }

// A zeroed page of the index root type carries only the relation and a slot count of 0, so every
// slot the old page held, sound or not, is dropped.
Mend WholeRootPage(const ondisk::FileReading& reading, const DamagedIndex& damaged) {
    PageImage image(reading.pageSize, kIndexRootType, damaged.rootPage);
    image.U16(kRelationOffset, damaged.relation);
    image.U16(kCountOffset, 0);
    Mend mend;
    mend.kind = MendKind::IndexOff;
    mend.relation = damaged.relation;
    mend.writes.push_back({damaged.rootPage, image.Take()});
    mend.what = "Página raiz de índices " + Number(damaged.rootPage) + " da relação " + Number(damaged.relation) +
                " reescrita na cópia sem índices em uso: o servidor não lê os índices desta tabela, e o novo banco "
                "os cria de novo a partir das linhas.";
    mend.evidence = "a página raiz de índices " + Number(damaged.rootPage) + ": " + damaged.what;
    return mend;
}

// Expects a non-empty group that shares one root page and relation, each entry with a slot; the
// caller sends slotless entries to WholeRootPage instead.
MendResult SlotsOff(const ondisk::FileReading& reading, const std::vector<DamagedIndex>& indexes) {
    const DamagedIndex& first = indexes.front();
    std::vector<std::uint8_t> buffer;
    const auto bytes = reading.file.ReadPage(first.rootPage, reading.pageSize, buffer);
    if (!bytes || bytes->size() != reading.pageSize)
        return MendRefused{MendKind::IndexOff,
                           "a página raiz de índices " + Number(first.rootPage) + " não pôde ser lida", first.relation};
    std::vector<std::uint8_t> image(bytes->begin(), bytes->end());
    Mend mend;
    mend.kind = MendKind::IndexOff;
    mend.relation = first.relation;
    std::string numbers;
    for (const DamagedIndex& index : indexes) {
        // Slot 3 starts at 20 + 3 × 12 = 56.
        const std::size_t at = kFirstSlot + std::size_t{*index.slot} * kSlotSize;
        // One slot outside the page refuses the whole page's mend, so none of its other slots is
        // cleared.
        if (at + kSlotSize > image.size())
            return MendRefused{MendKind::IndexOff,
                               "o índice " + IndexNumber(*index.slot) + " está além da página raiz de índices " +
                                   Number(first.rootPage),
                               first.relation};
        // As the server's own deletion of an index leaves its slot: no root page, no flags.
        for (std::size_t byte = 0; byte < 4; ++byte) image[at + byte] = 0;
        // The transaction, key offset and key count bytes stay as they were.
        image[at + kSlotFlags] = 0;
        numbers += (numbers.empty() ? "" : ", ") + IndexNumber(*index.slot);
        mend.evidence +=
            std::string(mend.evidence.empty() ? "" : "; ") + "índice " + IndexNumber(*index.slot) + ": " + index.what;
    }
    mend.writes.push_back({first.rootPage, std::move(image)});
    mend.what = (indexes.size() == 1 ? "Índice " : "Índices ") + numbers + " da relação " + Number(first.relation) +
                (indexes.size() == 1 ? " desligado" : " desligados") + " na cópia (página raiz de índices " +
                Number(first.rootPage) + "): o servidor não o lê, e o novo banco o cria de novo a partir das linhas.";
    return mend;
}

}  // namespace

std::vector<DamagedIndex> DamagedIndexesOf(const ondisk::FileReading& reading) {
    // The page reader's one index check judges; this only says where each mend would write.
    std::vector<DamagedIndex> damaged;
    for (const ondisk::IndexFinding& finding :
         ondisk::CheckIndexPages(reading.file, reading.pageSize, reading.pagesRows)) {
        // A root page past the file's end is the structure's to say.
        if (finding.problem.fault == ondisk::IndexFault::PageOutsideFile && !finding.index) continue;
        const auto root = ondisk::IndexRootPageOf(reading.pagesRows, finding.relation);
        // With no root page known from the RDB$PAGES rows there is nowhere to write, so the
        // finding is dropped.
        if (!root) continue;
        damaged.push_back({finding.relation, *root, finding.index, ondisk::IndexProblemText(finding.problem)});
    }
    return damaged;
}

std::string DamagedIndexText(const DamagedIndex& index) {
    // A slotless finding names the root page, because no single index is to blame.
    const std::string where =
        index.slot ? "índice " + IndexNumber(*index.slot) + " da relação " + Number(index.relation) + " danificado"
                   : "página raiz de índices " + Number(index.rootPage) + " da relação " + Number(index.relation) +
                         " danificada";
    return where + ": " + index.what;
}

std::vector<MendResult> MendDamagedIndexes(const ondisk::FileReading& reading) {
    std::map<std::uint32_t, std::vector<DamagedIndex>> byRootPage;
    for (DamagedIndex& index : DamagedIndexesOf(reading))
        if (index.relation >= ondisk::kFirstUserRelation) byRootPage[index.rootPage].push_back(std::move(index));
    std::vector<MendResult> mends;
    for (const auto& [page, indexes] : byRootPage) {
        // A single slotless finding in a group makes the whole page be rewritten, which replaces
        // any slot-by-slot mend for that page.
        const auto whole = std::find_if(indexes.begin(), indexes.end(),
                                        [](const DamagedIndex& index) { return !index.slot.has_value(); });
        mends.push_back(whole != indexes.end() ? MendResult(WholeRootPage(reading, *whole))
                                               : SlotsOff(reading, indexes));
    }
    return mends;
}

}  // namespace reopen
