// The mends of a working copy's pointer pages and catalogue rows over files of any bytes: every
// page they would write is a whole page inside the file (or, for rows, an existing page of the
// table), and a rebuilt pointer page lists only the relation's own data pages. Nothing is read
// outside the file or its pages.
#include "CatalogueRows.h"
#include "DataPage.h"
#include "FileReading.h"
#include "Mend.h"
#include "PointerPages.h"
#include "TablePages.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <variant>

namespace {

int g_fd = -1;
std::string g_path;

void CheckPointerMend(const ondisk::FileReading& reading, const reopen::Mend& mend) {
    if (mend.kind != reopen::MendKind::PointerPage || mend.writes.empty() || mend.what.empty()) std::abort();
    for (const reopen::PageWrite& write : mend.writes) {
        if (write.image.size() != reading.pageSize || write.page >= reading.map.pages.size()) std::abort();
        const auto pointer = ondisk::ReadPointerPage(write.image);
        if (!pointer || pointer->relation != mend.relation || pointer->countPastRoom) std::abort();
        for (const std::uint32_t page : pointer->dataPages) {
            if (page == 0) continue;
            if (page >= reading.map.pages.size()) std::abort();
            const ondisk::PageEntry& entry = reading.map.pages[page];
            if (entry.type != 5 || entry.relation != mend.relation || !entry.numberMatches) std::abort();
        }
    }
}

// Rows (RDB$RELATIONS' or RDB$FORMATS') go only onto the table's own pages, rewritten whole, every line inside the page.
void CheckRowsMend(const ondisk::FileReading& reading, const reopen::Mend& mend) {
    const bool relations = mend.kind == reopen::MendKind::RelationRows;
    if ((!relations && mend.kind != reopen::MendKind::FormatRows) || mend.writes.empty() || mend.what.empty())
        std::abort();
    const std::uint16_t table = relations ? 6 : 8;
    for (const reopen::PageWrite& write : mend.writes) {
        if (write.image.size() != reading.pageSize || write.page >= reading.map.pages.size()) std::abort();
        const ondisk::PageEntry& entry = reading.map.pages[write.page];
        const auto header = ondisk::ReadDataPageHeader(write.image);
        if (!header || write.image[0] != 5 || header->relation != table || entry.relation != table || entry.type != 5)
            std::abort();
        const auto lines = ondisk::ReadDataPageLines(write.image);
        if (lines.badLines != 0 || lines.countTooLarge) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // One in-memory file, rewritten for every input, read back through its path as a real file.
    g_fd = memfd_create("mend-fuzz", 0);
    if (g_fd < 0) std::abort();
    g_path = "/proc/self/fd/" + std::to_string(g_fd);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (ftruncate(g_fd, 0) != 0 || (size > 0 && pwrite(g_fd, data, size, 0) != static_cast<ssize_t>(size)))
        std::abort();
    auto opened = ondisk::OpenFileReading(std::filesystem::path(g_path));
    const auto* reading = std::get_if<ondisk::FileReading>(&opened);
    if (!reading) return 0;
    for (const reopen::MendResult& result : reopen::MendPointerPages(*reading)) {
        if (const auto* mend = std::get_if<reopen::Mend>(&result))
            CheckPointerMend(*reading, *mend);
        else if (std::get<reopen::MendRefused>(result).why.empty())
            std::abort();
    }
    for (const reopen::MendResult& result : reopen::MendCatalogueRows(*reading)) {
        if (const auto* mend = std::get_if<reopen::Mend>(&result))
            CheckRowsMend(*reading, *mend);
        else if (std::get<reopen::MendRefused>(result).why.empty())
            std::abort();
    }
    return 0;
}
