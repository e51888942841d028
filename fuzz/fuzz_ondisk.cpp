// The page reader over files of any bytes: the structure check, the page size search, the page
// map at every page size, and the header, inventory and data page readers on the first bytes.
// Nothing is read outside the file or its pages.
#include "DataPage.h"
#include "HeaderPage.h"
#include "PageInventory.h"
#include "PageHeader.h"
#include "PageMap.h"
#include "Record.h"
#include "PageSearch.h"
#include "PageSize.h"
#include "StructureCheck.h"
#include "TablePages.h"
#include "TableReader.h"

#include <cstdint>
#include <cstdlib>
#include <set>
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
static void CheckRecordRules(ondisk::Bytes bytes) {
    if (const auto header = ondisk::ReadRecordHeader(bytes); header && header->size > bytes.size()) std::abort();
    const std::size_t limit = bytes.empty() ? 0 : bytes[0] * 16u;
    std::vector<std::uint8_t> record;
    (void)ondisk::Unpack(bytes, limit, record);
    if (record.size() > limit) std::abort();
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
                });
            if (summary.rows != seen || summary.lost != lost || summary.policy != policy) std::abort();
        }
    }
    for (std::size_t at = 0; at + map.pageSize <= bytes.size(); at += map.pageSize) {
        const ondisk::Bytes page = bytes.subspan(at, map.pageSize);
        (void)ondisk::JudgeDataPage(page, {static_cast<std::uint32_t>(at / map.pageSize), 128, 0});
        ondisk::SearchPage(page, {&formats, 1000}, ondisk::LineRanges(page), [&](ondisk::FoundRecord&& found) {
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (ftruncate(g_fd, 0) != 0 || (size > 0 && pwrite(g_fd, data, size, 0) != static_cast<ssize_t>(size)))
        std::abort();

    const ondisk::Bytes bytes(data, size);
    (void)ondisk::ReadHeaderPage(bytes);
    CheckRecordRules(bytes);
    CheckUnpackPrefix(bytes);
    (void)ondisk::ReadDataPageLines(bytes);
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
    for (std::uint32_t pageSize = ondisk::kSmallestPageSize; pageSize <= ondisk::kLargestPageSize; pageSize *= 2) {
        const auto map = ondisk::ReadPageMap(file, pageSize);
        if (!map || map->pages.size() != size / pageSize) std::abort();
        std::uint64_t pages = 0;
        for (const auto& [relation, contents] : map->relations) pages += contents.dataPages.size();
        if (pages > map->pages.size()) std::abort();
        CheckTableRules(file, *map, bytes);
    }
    return 0;
}
