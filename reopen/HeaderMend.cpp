/*
 * Rebuilds the header page (page 0) when the reading found it unsound, from evidence in the other
 * pages. RDB$PAGES' first pointer page is taken from the page map. The next transaction is one
 * past the highest seen in records or in the transaction inventory. The result is a single page-0
 * write with its descriptions. It refuses when that pointer page is missing or ambiguous, when
 * RDB$PAGES' rows give no inventory places, or when the next transaction lies beyond the
 * inventory's room.
 */
#include "HeaderMend.h"

#include "PageHeader.h"
#include "PageImage.h"
#include "PageSize.h"
#include "TransactionsSeen.h"

namespace reopen {

namespace {

// Compared with each page map entry's type byte.
constexpr auto kPointerType = static_cast<std::uint8_t>(ondisk::PageType::Pointer);

constexpr std::uint16_t kOds = 12 | 0x8000;  // ODS 12, written by Firebird
constexpr std::uint16_t kDialect3 = 0x10;
// Where the server looks for the platform it was written on; these are what Firebird 3 on
// Linux amd64 writes (and accepts: any little-endian platform of the same word size).
constexpr std::uint8_t kCpuAmd64 = 1;
constexpr std::uint8_t kOsLinux = 1;
constexpr std::uint8_t kCompilerGcc = 1;
constexpr std::uint16_t kFixedPartEnd = 132;  // the variable part holds only its end mark

// Byte offsets within the header page for the fields HeaderImage writes; highWords starts four
// 16-bit upper halves of the transaction counters.
struct Offset {
    static constexpr std::size_t pageSize = 16, ods = 18, pagesPointer = 20, oldestInteresting = 28, oldestActive = 32,
                                 next = 36, flags = 42, cpu = 60, os = 61, compiler = 62, odsMinor = 64, end = 66,
                                 oldestSnapshot = 72, highWords = 124;
};

// The pointer pages of relation 0, sequence 0, in their place: RDB$PAGES' first.
std::vector<std::uint32_t> PagesPointerCandidates(const ondisk::PageMap& map) {
    std::vector<std::uint32_t> found;
    // Starts at 1 because page 0 is the header itself; numberMatches requires the page's stored
    // number to agree with its place in the file.
    for (std::size_t number = 1; number < map.pages.size(); ++number) {
        const ondisk::PageEntry& entry = map.pages[number];
        if (entry.type == kPointerType && entry.numberMatches && entry.relation == 0 && entry.sequence == 0)
            found.push_back(static_cast<std::uint32_t>(number));
    }
    return found;
}

// Every refusal from this file is of kind Header.
MendRefused Refused(std::string why) { return MendRefused{MendKind::Header, std::move(why), 0}; }

}  // namespace

std::vector<std::uint8_t> HeaderImage(std::uint32_t pageSize, std::uint32_t pagesPointer, std::uint64_t next) {
    PageImage image(pageSize, static_cast<std::uint8_t>(ondisk::PageType::Header), 0);
    image.U16(Offset::pageSize, static_cast<std::uint16_t>(pageSize));
    image.U16(Offset::ods, kOds);
    image.U32(Offset::pagesPointer, pagesPointer);
    // The 64-bit next is split: for next 0x100000005 the low part is 5 and the high part is 1.
    // Only bits 32 to 47 reach the high words.
    const auto low = static_cast<std::uint32_t>(next);
    const auto high = static_cast<std::uint16_t>(next >> 32);
    // Oldest interesting, oldest active, next and oldest snapshot all get the same value.
    for (const std::size_t at : {Offset::oldestInteresting, Offset::oldestActive, Offset::next, Offset::oldestSnapshot})
        image.U32(at, low);
    // High words in the order next, oldest interesting, oldest active, oldest snapshot: all alike.
    for (std::size_t word = 0; word < 4; ++word) image.U16(Offset::highWords + word * 2, high);
    image.U16(Offset::flags, kDialect3);
    image.U8(Offset::cpu, kCpuAmd64);
    image.U8(Offset::os, kOsLinux);
    image.U8(Offset::compiler, kCompilerGcc);
    image.U16(Offset::odsMinor, 0);
    image.U16(Offset::end, kFixedPartEnd);
    return image.Take();
}

std::optional<MendResult> MendHeader(const ondisk::FileReading& reading) {
    // A sound header needs no mend.
    if (reading.headerSound) return std::nullopt;
    const std::vector<std::uint32_t> candidates = PagesPointerCandidates(reading.map);
    if (candidates.empty())
        return Refused("nenhuma página de ponteiros de RDB$PAGES (relação 0, sequência 0) foi achada");
    // Only the first two of several candidates are named in the message.
    if (candidates.size() > 1)
        return Refused("duas páginas se dizem a primeira página de ponteiros de RDB$PAGES: " +
                       std::to_string(candidates[0]) + " e " + std::to_string(candidates[1]));
    const InventoryPlaces places = InventoryPlacesOf(reading.pagesRows);
    // A non-empty refused string means the inventory's pages could not be placed.
    if (!places.refused.empty()) return Refused(places.refused);
    const TransactionsSeen seen = FindTransactionsSeen(reading, places.places);
    // E.g. highest in records 41 and in the inventory 57 gives next 58.
    const std::uint64_t next = std::max(seen.highestInRecords, seen.highestInInventory) + 1;
    // The server finds the state of every transaction up to the next in the inventory's pages.
    if (next >= seen.room)
        return Refused("a transação " + std::to_string(next - 1) + " vista nas páginas passa do inventário de " +
                       "transações que RDB$PAGES indica (" + std::to_string(seen.room) + " transações)");

    Mend mend;
    mend.kind = MendKind::Header;
    // The one candidate is known to exist here, since both the empty and the multiple cases
    // returned above.
    mend.writes.push_back({0, HeaderImage(reading.pageSize, candidates[0], next)});
    mend.what = "Cabeçalho reconstruído a partir das páginas: páginas de " + std::to_string(reading.pageSize) +
                " bytes, ODS 12.0, RDB$PAGES na página " + std::to_string(candidates[0]) + ", próxima transação " +
                std::to_string(next) + ", dialeto 3";
    std::string sizeEvidence = "o tamanho de página pelos números das próprias páginas";
    // FindPageSize may find nothing; the sample counts are added to the evidence only when it
    // does.
    if (const auto guess = ondisk::FindPageSize(reading.file))
        sizeEvidence +=
            " (" + std::to_string(guess->agreeing) + " de " + std::to_string(guess->sampled) + " páginas amostradas)";
    mend.evidence = sizeEvidence + "; a única página de ponteiros da relação 0 de sequência 0 é a " +
                    std::to_string(candidates[0]) + "; maior transação num registro " +
                    std::to_string(seen.highestInRecords) + ", no inventário de transações " +
                    std::to_string(seen.highestInInventory);
    mend.broughtBack = "as versões de transações anteriores à " + std::to_string(next) +
                       " são tidas como confirmadas (a mais antiga de interesse igualada à próxima): trabalho não "
                       "confirmado delas, se houver, volta como confirmado";
    return mend;
}

}  // namespace reopen
