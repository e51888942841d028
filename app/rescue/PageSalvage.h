#pragma once
// A damaged table read from the working copy's own pages instead of through the server: its data
// pages found by its pointer pages and by the page map, every row the newest committed version
// of its record in the table's newest format (the formats read through the server from
// RDB$FORMATS), written into the new database by SalvageWriter with its blobs read from the
// pages too. Records that cannot be read are counted with their page and why.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "FileReading.h"
#include "Format.h"
#include "HeaderPage.h"
#include "IBDatabase.h"
#include "IBMetadata.h"
#include "IBTransaction.h"
#include "PageFile.h"
#include "PageMap.h"
#include "RescuePump.h"
#include "RescueReport.h"
#include "SalvageBlobs.h"
#include "TablePages.h"
#include "TableReader.h"

namespace tovanel {

using fbaccess::TIBDatabase;
using fbaccess::TIBTransaction;
using fbaccess::TTableInfo;

// The working copy's pages, read once for every table taken from them: the page map, RDB$PAGES'
// rows and what the transaction inventory says is committed.
class CopyPages {
public:
    // The copy's pages, or why they cannot be read (in Portuguese). `inventoryRequired`: a copy the
    // server attached keeps the inventory the server went by, and a reading without it would
    // differ from the server's; a copy the server cannot open is read with every version taken as
    // committed where the inventory is lost.
    static std::variant<std::unique_ptr<CopyPages>, std::string> Open(const std::string& path,
                                                                      bool inventoryRequired = true,
                                                                      const ondisk::PagesReadCounter& pagesRead = {});
    // Made by Open only (its key is private).
    class Key {
        friend class CopyPages;
        Key() = default;
    };
    CopyPages(Key, ondisk::FileReading reading);
    CopyPages(const CopyPages&) = delete;
    CopyPages& operator=(const CopyPages&) = delete;

    // The whole reading, for the catalogue read from the same pages.
    const ondisk::FileReading& Reading() const noexcept { return reading_; }
    const ondisk::PageFile& File() const noexcept { return reading_.file; }
    std::uint32_t PageSize() const noexcept { return reading_.pageSize; }
    const ondisk::Visibility& Visibility() const noexcept { return visibility_; }
    // Whether the page map found data pages of the relation.
    bool HasRelation(std::uint16_t relation) const;
    ondisk::TablePages PagesOf(std::uint16_t relation) const;

private:
    ondisk::FileReading reading_;
    ondisk::Visibility visibility_;  // refers to reading_'s inventory: this object is never moved
};

// The relation's record formats from RDB$FORMATS, read through the server (system tables the
// server reads where it refuses a damaged user table); or why they cannot be used.
std::variant<ondisk::RelationFormats, std::string> ReadRelationFormats(TIBTransaction& transaction,
                                                                       std::uint16_t relation);

// A relation's blobs read from the copy's pages by the ids its records hold.
class PageBlobs : public BlobSource {
public:
    PageBlobs(const CopyPages& pages, const ondisk::TablePages& table);
    std::optional<std::string> Deliver(const BlobIdBytes& id, BlobSink& sink) override;

private:
    const CopyPages& pages_;
    std::uint16_t relation_;
    std::map<std::uint32_t, std::uint32_t> dataPages_;  // by sequence
};

// What reading a table from its pages needs besides the new database.
struct PageSalvageInput {
    const CopyPages& pages;
    const ondisk::RelationFormats& formats;
    const TTableInfo& table;
    std::vector<std::optional<std::uint16_t>> fieldIds;  // per column, its id in the formats
};

// Reads the table from its pages into the new database (its definition already there, empty).
// `guard` is asked every so many rows: a reason ends the reading there, the table cut short.
TableRescue SalvageTable(const PageSalvageInput& input, TIBDatabase& target, const std::set<std::string>& tablesTaken,
                         const PumpSettings& settings, const PumpProgress& progress, const PumpGuard& guard = {});

}  // namespace tovanel
