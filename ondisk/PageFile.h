#pragma once
// A database file opened read-only: nothing here can write to it. Pages are read by number with
// bounds checks; a page the file holds only in part reads as absent.

#include "Bytes.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ondisk {

// Why a file could not be opened or read: the system's error number and its text.
struct FileError {
    int error = 0;
    std::string text;
};

class PageFile {
public:
    // Opens `path` with O_RDONLY; a directory or anything but a regular file is refused.
    static std::variant<PageFile, FileError> Open(const std::filesystem::path& path);

    PageFile(PageFile&& other) noexcept;
    PageFile& operator=(PageFile&& other) noexcept;
    PageFile(const PageFile&) = delete;
    PageFile& operator=(const PageFile&) = delete;
    ~PageFile();

    // The file's length in bytes when it was opened.
    std::uint64_t Size() const { return size_; }
    // Whole pages of `pageSize` bytes the file holds.
    std::uint64_t PageCount(std::uint32_t pageSize) const { return pageSize ? size_ / pageSize : 0; }

    // Up to `length` bytes at `offset` into `out` (resized to what was read); false on a read error.
    bool ReadAt(std::uint64_t offset, std::size_t length, std::vector<std::uint8_t>& out) const;
    // Page `number` of `pageSize` bytes into `out`; nothing when the file does not hold all of it
    // or the read fails.
    std::optional<Bytes> ReadPage(std::uint64_t number, std::uint32_t pageSize, std::vector<std::uint8_t>& out) const;

private:
    PageFile(int fd, std::uint64_t size) : fd_(fd), size_(size) {}
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace ondisk
