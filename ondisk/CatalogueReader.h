#pragma once
// The catalogue read from the file's own pages: RDB$RELATIONS, RDB$RELATION_FIELDS, RDB$FIELDS and
// RDB$FORMATS read as any table is (their format 0 is the server's own definition), the format
// descriptors from their blobs, and the relations the data pages carry; then put together as
// Catalogue.h says, each fact from wherever it survived.

#include <cstdint>
#include <string>
#include <vector>

#include "Catalogue.h"
#include "FileReading.h"

namespace ondisk {

struct SystemTableReading {
    std::uint16_t relation = 0;
    std::uint64_t rows = 0;
    std::uint64_t lost = 0;  // records of it that could not be read
    std::uint32_t pages = 0;
};

struct CatalogueReading {
    Catalogue catalogue;
    std::vector<SystemTableReading> systemTables;
    std::uint64_t formatsUnreadable = 0;  // RDB$FORMATS rows whose descriptor could not be read
};

CatalogueReading ReadCatalogue(const FileReading& reading);

// The catalogue's rows that could not be read, one line per system table that has some (and one
// for RDB$FORMATS rows whose descriptor is lost), as the operator reads them: "3 registros de
// RDB$RELATION_FIELDS ilegíveis". The server reads these rows whenever it validates the file or
// compiles a request on a table, so they are where its consistency checks come from.
struct LostCatalogueRows {
    std::uint16_t relation = 0;
    std::string text;
};
std::vector<LostCatalogueRows> LostCatalogueRowsOf(const CatalogueReading& read);

}  // namespace ondisk
