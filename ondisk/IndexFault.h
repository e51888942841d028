#pragma once
// What can be wrong with a relation's index pages (its index root page and the b-tree pages of
// its indexes), decided by the readers of those pages and worded here once, in Portuguese, for
// the diagnosis, the verification and the rescue alike.

#include <cstdint>
#include <string>

namespace ondisk {

enum class IndexFault {
    None,
    // The index root page.
    RootNotIndexRoot,        // not an index root page (value: its type byte)
    RootOtherRelation,       // another relation's (value: the relation it names, limit: the one expected)
    RootCountPastPage,       // more index slots than the page holds (value: count, limit: room)
    RootSegmentCount,        // an index in use with no segment or more than a key may have (value: count)
    RootDescriptorPastPage,  // an index's segment descriptors outside the page (value: their offset)
    RootFlags,               // flags no index has (value: them)
    // A b-tree page on its own.
    NotBtree,        // not a b-tree page (value: its type byte)
    BtreeLength,     // the length of its nodes outside the page (value: length, limit: page size)
    JumpTable,       // its jump table outside the nodes or naming no node (value: offset on the page)
    NodePastLength,  // a node running past the page's data (value: its offset)
    NodeKind,        // a node of a kind no writer makes (value: its offset)
    PrefixPastKey,   // a prefix longer than the key before it (value: offset, limit: that key's length)
    KeyTooLong,      // a key longer than the page size allows (value: its length, limit: the most)
    KeysOutOfOrder,  // a key below the one before it (value: the node's offset)
    NoEndMarker,     // nodes ending without an end-of-page or end-of-level marker (value: offset)
    // A page in its place in the tree.
    PageOutsideFile,     // a page number past the file's end (value: it)
    OtherRelation,       // a b-tree page of another relation (value: its relation, limit: expected)
    OtherIndex,          // a b-tree page of another index (value: its index, limit: expected)
    WrongLevel,          // a level other than the one its place needs (value: its level, limit: expected)
    PageSeenTwice,       // a page met twice: the sibling or child links loop (value: the page)
    LeftSiblingDiffers,  // its left sibling is not the page before it (value: the left link, limit: expected)
    EndMarkerDisagrees,  // an end-of-level marker with a right sibling, or an end-of-page one without
    ChildDiffers,        // the page above names another page at this place (value: this page, limit: named)
    ChildUnnamed,        // a page in a level's chain that no page above names (value: it)
    ChildMissing,        // pages above name more pages than the level holds (value: the first missing)
    UpperPageEmpty,      // a page above the leaves naming no page below
    NoRootPage,          // the index has no root page (dropped, inactive or being built)
};

struct IndexProblem {
    IndexFault fault = IndexFault::None;
    std::uint32_t page = 0;
    std::uint64_t value = 0;
    std::uint64_t limit = 0;
};

// The problem in words, without the page's number (callers say where): "o nível da página é 2,
// esperado 0".
std::string IndexProblemText(const IndexProblem& problem);

// The fault's name in the code ("WrongLevel"), for reports and tests.
const char* IndexFaultName(IndexFault fault);

}  // namespace ondisk
