#pragma once
// The structure check of a file's index pages: every relation's index root page that RDB$PAGES
// names, and the b-tree of each index it holds, read level by level. The findings are what the
// diagnosis lists and what the verification may ask for; nothing is written.

#include "FileReading.h"
#include "IndexFault.h"
#include "PageFile.h"
#include "TablePages.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ondisk {

struct IndexFinding {
    std::uint16_t relation = 0;
    std::optional<std::uint16_t> index;  // its slot; nothing for a fault of the index root page itself
    IndexProblem problem;                // its page: the page the fault is on
};

// Relations in id order; per relation the root page's fault, or each index's first fault.
std::vector<IndexFinding> CheckIndexPages(const PageFile& file, std::uint32_t pageSize,
                                          const std::vector<PagesRow>& pagesRows);
// The same, by the file's own version's layout, with the relations RDB$PAGES names no index root
// page for checked at the one the page map's scan found. Nothing for ODS 10, whose index pages
// are not read.
std::vector<IndexFinding> CheckIndexPages(const FileReading& reading);
// The file at `path` read for it (one pass for the page map and RDB$PAGES' rows); nothing when it
// cannot be read as a database of this structure.
std::optional<std::vector<IndexFinding>> CheckIndexPages(const std::filesystem::path& path);

// "índice 3 (RDB$INDEX_ID), página 412: o nível da página de índice é 2, esperado 0", or for the
// root page "página raiz de índices 98: ..."; the table is for the caller to name.
std::string IndexFindingText(const IndexFinding& finding);

}  // namespace ondisk
