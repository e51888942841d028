/*
 * Opens a database file and builds, in a fixed order, what reading its tables needs. It reads the
 * header page, then either refuses the file (another structure this caller does not take, or
 * encryption) or settles a page size from the header or from scanning the pages. It then makes one
 * page-map pass with optional progress calls, reads RDB$PAGES' rows, and from those rows reads the
 * transaction inventory. Each step reads what the earlier ones stored in the FileReading, so the
 * order cannot change. VisibilityOf and PagesOf later answer from those stored results, and
 * DataPageOf picks one page per sequence from what PagesOf returns.
 */
#include "FileReading.h"

#include "PageSize.h"
#include "PageHeader.h"

namespace ondisk {

namespace {

constexpr std::uint8_t kHeaderPageType = static_cast<std::uint8_t>(PageType::Header);
constexpr std::uint16_t kOds = 12;

}  // namespace

Visibility FileReading::VisibilityOf() const {
    Visibility visibility;
    if (inventory) {
        visibility.policy = TransactionPolicy::Inventory;
        visibility.inventory = &*inventory;
    } else {
        visibility.policy = TransactionPolicy::AllCommitted;
    }
    // The transaction counters of a damaged header are not trusted; the Visibility keeps its
    // defaults for them.
    if (headerSound && header) {
        visibility.oldestInteresting = header->oldestInteresting;
        visibility.nextTransaction = header->nextTransaction;
    }
    return visibility;
}

TablePages FileReading::PagesOf(std::uint16_t relation) const { return FindTablePages(file, map, pagesRows, relation); }

std::variant<FileReading, FileReadingFailure> OpenFileReading(const std::filesystem::path& path,
                                                              const PagesReadCounter& pagesRead,
                                                              VersionsTaken versions) {
    auto opened = PageFile::Open(path);
    if (auto* error = std::get_if<FileError>(&opened)) {
        return FileReadingFailure{FileReadingFault::Unopenable, *error, 0, 0};
    }
    FileReading reading(std::move(std::get<PageFile>(opened)));

    std::vector<std::uint8_t> buffer;
    if (reading.file.ReadAt(0, kHeaderPageFixedSize, buffer)) reading.header = ReadHeaderPage(buffer);
    const std::optional<HeaderPage>& header = reading.header;
    // This is a header of the right page type whose major structure number is neither 12 nor 0. It
    // is refused only when its page size is valid, so a header with an implausible size falls
    // through as unsound and the size is found by scanning instead.
    const bool otherVersion =
        header && header->type == kHeaderPageType && header->odsMajor != kOds && header->odsMajor != 0;
    if (otherVersion && (versions == VersionsTaken::Firebird3Only || !header->layout) &&
        (IsPageSize(header->pageSize) || (header->layout && IsPageSize(*header->layout, header->pageSize)))) {
        return FileReadingFailure{FileReadingFault::OtherStructure, {}, header->odsMajor, header->odsMinor};
    }
    // A file of another version is read by its own layout. Its header is sound when the size fits
    // that layout and, where that layout numbers its pages, page 0 says it is page 0.
    if (otherVersion && header->layout)
        reading.headerSound =
            IsPageSize(*header->layout, header->pageSize) && (!header->layout->pageNumbered || header->pageNumber == 0);
    else
        reading.headerSound = header && header->type == kHeaderPageType && header->odsMajor == kOds &&
                              IsPageSize(header->pageSize) && header->pageNumber == 0;
    // The encrypted bit is consulted unless a layout is known that carries no encryption flag.
    const bool encryptionFlagged = !header || !header->layout || header->layout->encryption;
    if (reading.headerSound && encryptionFlagged && (header->flags & kHeaderEncrypted) != 0) {
        return FileReadingFailure{FileReadingFault::Encrypted, {}, header->odsMajor, header->odsMinor};
    }
    if (reading.headerSound) {
        reading.pageSize = header->pageSize;
    } else if (const auto guess = FindPageSize(reading.file)) {
        reading.pageSize = guess->pageSize;
    } else {
        return FileReadingFailure{FileReadingFault::NoPageSize, {}, 0, 0};
    }

    const std::uint64_t total = reading.file.PageCount(reading.pageSize);
    PageVisitor counter;
    if (pagesRead)
        counter = [&](std::uint32_t number, Bytes, const PageEntry&) {
            const std::uint64_t read = std::uint64_t{number} + 1;
            if (read % kPagesPerCount == 0 || read == total) pagesRead(read, total);
            return true;
        };
    auto map = ReadPageMap(reading.file, reading.pageSize, counter);
    // A failed page-map pass is reported as NoPageSize as well.
    if (!map) return FileReadingFailure{FileReadingFault::NoPageSize, {}, 0, 0};
    reading.map = std::move(*map);
    // A damaged header's pointer is not followed: RDB$PAGES' data pages are found by the scan.
    reading.pagesRows = ReadPagesRows(reading.file, reading.map, reading.headerSound ? header->firstPagesPointer : 0);
    reading.inventory = ReadTransactionInventory(reading.file, reading.pageSize, TransactionPagesOf(reading.pagesRows),
                                                 reading.map.layout);
    return reading;
}

std::optional<std::uint32_t> DataPageOf(const TablePages& pages, std::uint32_t sequence) {
    std::optional<std::uint32_t> listed;
    for (const TableDataPage& page : pages.pages) {
        if (page.sequence != sequence) continue;
        // Every entry for the sequence is scanned. The first entry whose header fits wins at once,
        // even when a listed entry came before it; the first listed entry is only kept as the
        // fallback.
        if (page.headerFits) return page.page;
        if (page.listed && !listed) listed = page.page;
    }
    return listed;
}

}  // namespace ondisk
