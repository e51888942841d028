/*
 * Wraps a read-only file descriptor for page-sized reads. Open checks that the path names a
 * regular file and records its size once; the move operations hand the descriptor over so only one
 * PageFile closes it. ReadAt fills a caller's buffer with pread, and ReadPage builds on it,
 * refusing pages the file holds only in part.
 */
#include "PageFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace ondisk {

namespace {
FileError ErrorOf(int error) { return FileError{error, std::strerror(error)}; }
}  // namespace

std::variant<PageFile, FileError> PageFile::Open(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return ErrorOf(errno);
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        // errno is saved before close, which may change it.
        const int error = errno;
        ::close(fd);
        return ErrorOf(error);
    }
    if (!S_ISREG(status.st_mode)) {
        ::close(fd);
        // A directory reports EISDIR; any other file that is not regular reports EINVAL.
        return ErrorOf(S_ISDIR(status.st_mode) ? EISDIR : EINVAL);
    }
    return PageFile(fd, static_cast<std::uint64_t>(status.st_size));
}

PageFile::PageFile(PageFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), size_(std::exchange(other.size_, 0)) {}

PageFile& PageFile::operator=(PageFile&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

PageFile::~PageFile() {
    if (fd_ >= 0) ::close(fd_);
}

bool PageFile::ReadAt(std::uint64_t offset, std::size_t length, std::vector<std::uint8_t>& out) const {
    out.resize(length);
    std::size_t done = 0;
    while (done < length) {
        // pread may return fewer bytes than asked or be interrupted, so the loop retries until the
        // length is read or the file ends.
        const ssize_t got = ::pread(fd_, out.data() + done, length - done, static_cast<off_t>(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            out.resize(done);
            return false;
        }
        if (got == 0) break;  // end of file
        done += static_cast<std::size_t>(got);
    }
    out.resize(done);
    return true;
}

std::optional<Bytes> PageFile::ReadPage(std::uint64_t number, std::uint32_t pageSize,
                                        std::vector<std::uint8_t>& out) const {
    // Example: a 10000-byte file at 4096 bytes a page holds pages 0 and 1; page 2 is refused.
    if (pageSize == 0 || number >= PageCount(pageSize)) return std::nullopt;
    if (!ReadAt(number * pageSize, pageSize, out) || out.size() != pageSize) return std::nullopt;
    return Bytes(out.data(), out.size());
}

}  // namespace ondisk
