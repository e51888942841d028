/*
 * Helpers that carry a mend's page images into a file and open a file for the page reader. Each
 * throws std::runtime_error on failure, so a test stops at the first I/O problem instead of
 * checking a half-written copy.
 */
#include "PageWrites.h"

#include <fstream>
#include <variant>
#include <stdexcept>

namespace reopentest {

void WritePages(const std::filesystem::path& path, const std::vector<reopen::PageWrite>& writes) {
    // The file is opened for both reading and writing so that it is not truncated and the pages
    // not written keep their bytes.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!file) throw std::runtime_error("cannot open " + path.string());
    for (const reopen::PageWrite& write : writes) {
        // The offset is the page number times the image's size: page 6 with a 1024-byte image
        // starts at byte 6144.
        file.seekp(static_cast<std::streamoff>(write.page) * static_cast<std::streamoff>(write.image.size()));
        file.write(reinterpret_cast<const char*>(write.image.data()), static_cast<std::streamsize>(write.image.size()));
        if (!file) throw std::runtime_error("cannot write page " + std::to_string(write.page) + " of " + path.string());
    }
}

std::vector<reopen::PageWrite> WritesOf(const std::vector<reopen::MendResult>& results) {
    std::vector<reopen::PageWrite> writes;
    for (const reopen::MendResult& result : results)
        if (const auto* mend = std::get_if<reopen::Mend>(&result))
            writes.insert(writes.end(), mend->writes.begin(), mend->writes.end());
    return writes;
}

ondisk::FileReading OpenReading(const std::filesystem::path& path) {
    auto opened = ondisk::OpenFileReading(path);
    // This throws its own error instead of letting std::get throw a bad_variant_access.
    if (!std::holds_alternative<ondisk::FileReading>(opened)) throw std::runtime_error("unreadable " + path.string());
    return std::move(std::get<ondisk::FileReading>(opened));
}

}  // namespace reopentest
