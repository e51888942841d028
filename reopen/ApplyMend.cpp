/*
 * Writes each page image of a mend into an existing copy at page number × page size, then syncs
 * the file once. Every image's size is checked before the file is touched. The first failure
 * returns its reason, and pages written before it stay written.
 */
#include "ApplyMend.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace reopen {

namespace {

// Owns the descriptor, so every early return closes it; copying is deleted, so it is closed only
// once.
class WritableFile {
public:
    explicit WritableFile(const std::filesystem::path& path) : fd_(::open(path.c_str(), O_WRONLY | O_CLOEXEC)) {}
    WritableFile(const WritableFile&) = delete;
    WritableFile& operator=(const WritableFile&) = delete;
    ~WritableFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    int Fd() const { return fd_; }

private:
    int fd_ = -1;
};

std::string SystemError(const std::string& what) { return what + ": " + std::strerror(errno); }

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes, off_t offset) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t written =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, offset + static_cast<off_t>(done));
        // An interrupted call is retried and a short write continues where it stopped. A zero
        // return counts as failure, so the loop cannot spin.
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return false;
        done += static_cast<std::size_t>(written);
    }
    return true;
}

}  // namespace

std::optional<std::string> ApplyMend(const std::filesystem::path& copy, const Mend& mend, std::uint32_t pageSize) {
    for (const PageWrite& write : mend.writes) {
        if (pageSize == 0 || write.image.size() != pageSize)
            return "imagem da página " + std::to_string(write.page) + " com tamanho diferente da página";
    }
    // Only a regular file that is there already: a mend never makes a file.
    struct stat status {};
    if (::stat(copy.c_str(), &status) != 0) return SystemError("a cópia " + copy.string() + " não pôde ser aberta");
    if (!S_ISREG(status.st_mode)) return "a cópia " + copy.string() + " não é um arquivo comum";
    // The file is opened without O_CREAT, so a path removed after stat fails here instead of
    // making a new file.
    WritableFile file(copy);
    if (file.Fd() < 0) return SystemError("a cópia " + copy.string() + " não pôde ser aberta para escrita");
    for (const PageWrite& write : mend.writes) {
        // The offset is computed in off_t: page 600000 of 8192-byte pages lies at 4915200000,
        // which is past 32 bits.
        if (!WriteAll(file.Fd(), write.image, static_cast<off_t>(write.page) * static_cast<off_t>(pageSize)))
            return SystemError("a página " + std::to_string(write.page) + " não pôde ser gravada");
    }
    if (::fsync(file.Fd()) != 0) return SystemError("a cópia não pôde ser sincronizada com o disco");
    return std::nullopt;
}

}  // namespace reopen
