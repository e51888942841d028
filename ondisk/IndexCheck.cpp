/*
 * Checks the index pages of each relation that has a known index root page. The root pages are
 * gathered into a map keyed by relation id, so findings come out in id order. Each root page is
 * read, and every active index on it has its b-tree walked by CheckIndexTree. A fault on a root
 * page stops only that relation, and each index adds at most one finding.
 */
#include "IndexCheck.h"

#include "IndexRootPage.h"
#include "IndexWalk.h"

#include <map>

namespace ondisk {

namespace {

void CheckRelation(const PageFile& file, std::uint32_t pageSize, BtreeLayout layout, std::uint16_t relation,
                   std::uint32_t rootPage, std::vector<IndexFinding>& findings) {
    std::vector<std::uint8_t> buffer;
    // A root page past the file's end is reported with its number as both the problem's page and
    // its value, and with no index slot.
    const auto bytes = file.ReadPage(rootPage, pageSize, buffer);
    if (!bytes) {
        findings.push_back({relation, std::nullopt, {IndexFault::PageOutsideFile, rootPage, rootPage, 0}});
        return;
    }
    auto root = ReadIndexRootPage(*bytes, relation);
    if (auto* problem = std::get_if<IndexProblem>(&root)) {
        // The reader's problem is stamped with this root page's number, so the finding says where
        // it lies.
        problem->page = rootPage;
        findings.push_back({relation, std::nullopt, *problem});
        return;
    }
    for (const IndexDescription& index : std::get<std::vector<IndexDescription>>(root)) {
        if (!index.active) continue;  // dropped, deactivated or being built: no tree to check
        const IndexTreeCheck check = CheckIndexTree(file, pageSize, relation, index, {}, layout);
        // Only a walk that did not complete is reported, with the problem it stopped on.
        if (!check.outcome.complete) findings.push_back({relation, index.id, check.problem});
    }
}

std::map<std::uint16_t, std::uint32_t> RootsListed(const std::vector<PagesRow>& pagesRows) {
    std::map<std::uint16_t, std::uint32_t> roots;
    for (const PagesRow& row : pagesRows)
        if (row.type == kPagesRowIndexRoot) roots.emplace(row.relation, row.page);
    return roots;
}

std::vector<IndexFinding> CheckRoots(const PageFile& file, std::uint32_t pageSize, BtreeLayout layout,
                                     const std::map<std::uint16_t, std::uint32_t>& roots) {
    std::vector<IndexFinding> findings;
    for (const auto& [relation, page] : roots) CheckRelation(file, pageSize, layout, relation, page, findings);
    return findings;
}

}  // namespace

std::vector<IndexFinding> CheckIndexPages(const PageFile& file, std::uint32_t pageSize,
                                          const std::vector<PagesRow>& pagesRows) {
    return CheckRoots(file, pageSize, BtreeLayout::JumpTableAlways, RootsListed(pagesRows));
}

std::vector<IndexFinding> CheckIndexPages(const FileReading& reading) {
    // ODS 10's root and b-tree pages have other shapes, which this check does not read.
    if (reading.map.layout.btree == BtreeLayout::NotRead) return {};
    // RDB$PAGES' word first; a relation it names no root page for, by the page the scan found.
    std::map<std::uint16_t, std::uint32_t> roots = RootsListed(reading.pagesRows);
    // insert adds only relations not yet in the map, so a root page the scan found never overrides
    // the one RDB$PAGES names.
    roots.insert(reading.map.indexRoots.begin(), reading.map.indexRoots.end());
    return CheckRoots(reading.file, reading.pageSize, reading.map.layout.btree, roots);
}

std::optional<std::vector<IndexFinding>> CheckIndexPages(const std::filesystem::path& path) {
    auto opened = OpenFileReading(path);
    const auto* reading = std::get_if<FileReading>(&opened);
    if (!reading) return std::nullopt;
    return CheckIndexPages(*reading);
}

std::string IndexFindingText(const IndexFinding& finding) {
    // The slot is shown counting from one: slot 2 reads as "índice 3".
    const std::string where = finding.index ? "índice " + std::to_string(*finding.index + 1) + ", página " +
                                                  std::to_string(finding.problem.page)
                                            : "página raiz de índices " + std::to_string(finding.problem.page);
    return where + ": " + IndexProblemText(finding.problem);
}

}  // namespace ondisk
