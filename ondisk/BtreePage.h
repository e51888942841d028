#pragma once
// One b-tree page (type 7) read from its bytes: its header, its jump table and its nodes with
// prefix compression undone into whole keys. Every offset and length is checked against the page
// and against the header's length of data; garbage gives a fault, never a read past the page.

#include "Bytes.h"
#include "IndexFault.h"
#include "OdsLayout.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ondisk {

// btree_page: right sibling u32 @16, left sibling u32 @20, prefix total s32 @24, relation u16 @28,
// length of data u16 @32... see BtreePage.cpp; the jump table starts at 39, the nodes after it
// (ODS 11: at 34 where the page has no jump table).
inline constexpr std::uint32_t kBtreeHeaderSize = 39;

struct BtreePageHeader {
    std::uint32_t rightSibling = 0;
    std::uint32_t leftSibling = 0;
    std::int32_t prefixTotal = 0;
    std::uint16_t relation = 0;
    std::uint16_t length = 0;  // bytes of the page in use: header, jump table and nodes
    std::uint8_t index = 0;    // the index's slot on the root page (its id, low byte)
    std::uint8_t level = 0;    // 0: leaves
    std::uint16_t jumpInterval = 0;
    std::uint8_t jumpCount = 0;
    std::uint32_t nodesStart = kBtreeHeaderSize;  // the first node's offset: the jump table ends there
};

// Nothing when the page is shorter than the header.
std::optional<BtreePageHeader> ReadBtreePageHeader(Bytes page, BtreeLayout layout = BtreeLayout::JumpTableAlways);

struct BtreeNode {
    std::uint32_t offset = 0;  // on the page
    std::uint64_t recordNumber = 0;
    std::uint32_t childPage = 0;  // upper levels: the page below
    std::vector<std::uint8_t> key;
    bool endOfPage = false;   // the last node of a page with a right sibling: the next page's first key
    bool endOfLevel = false;  // the last node of a level's last page: no key
};

struct BtreePage {
    BtreePageHeader header;
    std::vector<BtreeNode> nodes;  // up to the fault, the end marker included
    IndexProblem problem;          // the first fault; None when the page reads whole

    bool Sound() const noexcept { return problem.fault == IndexFault::None; }
    // The nodes that name a record or a page: all but the end marker.
    std::size_t EntryCount() const noexcept;
};

// Reads the page's nodes; the problem's page is left 0 for the caller to set.
BtreePage ReadBtreePage(Bytes page, BtreeLayout layout = BtreeLayout::JumpTableAlways);

}  // namespace ondisk
