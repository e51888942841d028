#pragma once
// A database file opened for reading its tables from their pages: its page size (from the header,
// or found from the pages' own numbers when the header is damaged), the page map of one pass,
// RDB$PAGES' rows and the transaction inventory, and the policy that decides which versions count
// as committed (the inventory's word; every version, where no inventory can be read).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "HeaderPage.h"
#include "PageFile.h"
#include "PageMap.h"
#include "TablePages.h"
#include "TableReader.h"
#include "TransactionInventory.h"

namespace ondisk {

enum class FileReadingFault {
    Unopenable,      // the system refused the file (see FileError)
    NoPageSize,      // neither the header nor the pages tell a page size
    OtherStructure,  // the header names another on-disk structure than 12 (a file of another version)
    Encrypted,       // the header says the database is encrypted
};

struct FileReadingFailure {
    FileReadingFault fault = FileReadingFault::Unopenable;
    FileError error;
    std::uint16_t odsMajor = 0;
    std::uint16_t odsMinor = 0;
};

struct FileReading {
    explicit FileReading(PageFile opened) : file(std::move(opened)) {}

    PageFile file;
    std::uint32_t pageSize = 0;
    bool headerSound = false;  // page 0 is a header of this structure with a page size
    std::optional<HeaderPage> header;
    PageMap map;
    std::vector<PagesRow> pagesRows;
    std::optional<TransactionInventory> inventory;

    // Which versions count as committed; refers to this object's inventory: keep it where it is.
    Visibility VisibilityOf() const;
    // A relation's data pages, found both ways.
    TablePages PagesOf(std::uint16_t relation) const;
};

// Told now and then how many of the file's pages the map pass has read, of how many: for a
// progress shown on a large file. Plain numbers; the last call has read == total.
using PagesReadCounter = std::function<void(std::uint64_t read, std::uint64_t total)>;
inline constexpr std::uint64_t kPagesPerCount = 256;

// Which versions a caller takes: the mends and the server's own checks know Firebird 3's
// structure only; the rescue of another version's file reads its rows by that version's layout.
enum class VersionsTaken { Firebird3Only, AnyReadable };

std::variant<FileReading, FileReadingFailure> OpenFileReading(const std::filesystem::path& path,
                                                              const PagesReadCounter& pagesRead = {},
                                                              VersionsTaken versions = VersionsTaken::Firebird3Only);

// The page of a relation's data page sequence: one whose header fits, else one a pointer page lists.
std::optional<std::uint32_t> DataPageOf(const TablePages& pages, std::uint32_t sequence);

}  // namespace ondisk
