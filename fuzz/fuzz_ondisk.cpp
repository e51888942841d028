// The page reader over files of any bytes: the structure check, the page size search, the page
// map at every page size, and the header, inventory and data page readers on the first bytes.
// Nothing is read outside the file or its pages.
#include "DataPage.h"
#include "PageCheck.h"
#include "HeaderPage.h"
#include "PageInventory.h"
#include "PageHeader.h"
#include "PageMap.h"
#include "Record.h"
#include "PageSize.h"
#include "StructureCheck.h"

#include <cstdint>
#include <cstdlib>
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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (ftruncate(g_fd, 0) != 0 || (size > 0 && pwrite(g_fd, data, size, 0) != static_cast<ssize_t>(size)))
        std::abort();

    const ondisk::Bytes bytes(data, size);
    (void)ondisk::ReadHeaderPage(bytes);
    CheckRecordRules(bytes);
    (void)ondisk::ReadDataPageLines(bytes);
    // Any bytes as a page in use: a verdict, and nothing read past them.
    (void)ondisk::CheckPage(bytes, 1, ondisk::PageEntry{}, 1000);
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
    }
    return 0;
}
