#pragma once
// The catalogue read from the file's own pages: RDB$RELATIONS, RDB$RELATION_FIELDS, RDB$FIELDS and
// RDB$FORMATS read as any table is (their format 0 is the server's own definition), the format
// descriptors from their blobs, and the relations the data pages carry; then put together as
// Catalogue.h says, each fact from wherever it survived.

#include <cstdint>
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

}  // namespace ondisk
