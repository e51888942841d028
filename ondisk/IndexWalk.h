#pragma once
// An index's leaf level read from the file: from its root page down the first child of each
// level to the leaves, then along the right siblings, each page checked before it is trusted
// (a b-tree page of this relation and index, at the level expected, never visited before).

#include "IndexFault.h"
#include "IndexRootPage.h"
#include "OdsLayout.h"
#include "PageFile.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ondisk {

struct IndexEntry {
    std::uint64_t recordNumber = 0;
    std::vector<std::uint8_t> key;  // whole, prefix compression undone
};

struct IndexWalkOutcome {
    bool complete = false;
    std::string fault;  // Portuguese; empty when complete
    std::uint32_t faultPage = 0;
    std::uint32_t pagesRead = 0;
};

// Hands each leaf entry of `index` to `onEntry` in the index's order. Entries of pages read before
// a fault are handed on; the outcome names the first fault and its page.
IndexWalkOutcome WalkIndexLeaves(const PageFile& file, std::uint32_t pageSize, std::uint16_t relation,
                                 const IndexDescription& index, const std::function<void(IndexEntry&&)>& onEntry,
                                 BtreeLayout layout = BtreeLayout::JumpTableAlways);

// The same walk, its fault also as a value for reports (its code and numbers).
struct IndexTreeCheck {
    IndexWalkOutcome outcome;
    IndexProblem problem;  // None when complete
};
IndexTreeCheck CheckIndexTree(const PageFile& file, std::uint32_t pageSize, std::uint16_t relation,
                              const IndexDescription& index, const std::function<void(IndexEntry&&)>& onEntry = {},
                              BtreeLayout layout = BtreeLayout::JumpTableAlways);

}  // namespace ondisk
