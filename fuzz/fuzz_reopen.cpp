// The structural check and the mends' planners over files of any bytes, and the reopening of a
// copy of them: every page image is a whole page, every write lands inside the file (a mend
// never grows the copy), and nothing is read outside the file.
#include "FileReading.h"
#include "Reopen.h"
#include "StructuralCheck.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <variant>

namespace {

int g_input = -1;
int g_copy = -1;
std::string g_inputPath;
std::string g_copyPath;

void Rewrite(int fd, const std::uint8_t* data, std::size_t size) {
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
}

off_t SizeOf(int fd) {
    struct stat status {};
    if (fstat(fd, &status) != 0) std::abort();
    return status.st_size;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    g_input = memfd_create("reopen-fuzz", 0);
    g_copy = memfd_create("reopen-fuzz-copy", 0);
    if (g_input < 0 || g_copy < 0) std::abort();
    g_inputPath = "/proc/self/fd/" + std::to_string(g_input);
    g_copyPath = "/proc/self/fd/" + std::to_string(g_copy);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Rewrite(g_input, data, size);
    auto opened = ondisk::OpenFileReading(g_inputPath);
    if (const auto* reading = std::get_if<ondisk::FileReading>(&opened)) {
        (void)reopen::CheckStructuralPages(*reading);
        const std::uint64_t pageCount = reading->file.PageCount(reading->pageSize);
        for (const reopen::MendResult& result : reopen::PlanMends(*reading)) {
            const auto* mend = std::get_if<reopen::Mend>(&result);
            if (!mend) continue;
            for (const reopen::PageWrite& write : mend->writes) {
                if (write.image.size() != reading->pageSize) std::abort();
                if (write.page >= pageCount) std::abort();
            }
        }
    }
    Rewrite(g_copy, data, size);
    (void)reopen::ReopenCopy(g_copyPath);
    if (SizeOf(g_copy) != static_cast<off_t>(size)) std::abort();
    return 0;
}
