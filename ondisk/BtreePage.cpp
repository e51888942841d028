#include "BtreePage.h"

#include "PageHeader.h"

#include <algorithm>
#include <set>

namespace ondisk {

namespace {

// btree_page: right sibling u32 @16, left sibling u32 @20, prefix total s32 @24, relation u16
// @28, length u16 @30, index id u8 @32, level u8 @33, jump interval u16 @34, jump table size u16
// @36, jump node count u8 @38; jump nodes from @39, the nodes after them. ODS 11 pages flagged
// with a jump table keep the first node's offset @34 and the interval @36 instead; unflagged ones
// have their nodes from @34.
constexpr std::size_t kRightSibling = 16;
constexpr std::size_t kLeftSibling = 20;
constexpr std::size_t kPrefixTotal = 24;
constexpr std::size_t kRelation = 28;
constexpr std::size_t kLength = 30;
constexpr std::size_t kIndex = 32;
constexpr std::size_t kLevel = 33;
constexpr std::size_t kJumpInterval = 34;
constexpr std::size_t kJumpSize = 36;
constexpr std::size_t kJumpCount = 38;
constexpr std::size_t kOds11FirstNode = 34;
constexpr std::size_t kOds11NodesWithoutJumps = 34;
constexpr std::uint8_t kOds11JumpFlag = 64;  // pag_flags' btr_jump_info

// A node's first byte: its kind in the top 3 bits (0: a plain node), the record number's low 5 bits below.
constexpr std::uint8_t kNodeEndLevel = 1;
constexpr std::uint8_t kNodeEndBucket = 2;
constexpr std::uint8_t kNodeZeroPrefixZeroLength = 3;
constexpr std::uint8_t kNodeZeroLength = 4;
constexpr std::uint8_t kNodeOneLength = 5;

// Bytes of one page read forward up to a limit; a read past it fails and leaves the cursor spent.
class Cursor {
public:
    Cursor(Bytes page, std::size_t at, std::size_t end) : page_(page), at_(at), end_(std::min(end, page.size())) {}
    std::size_t At() const { return at_; }
    std::optional<std::uint8_t> Byte() {
        if (at_ >= end_) return std::nullopt;
        return page_[at_++];
    }
    std::optional<Bytes> Take(std::size_t length) {
        if (at_ > end_ || end_ - at_ < length) return std::nullopt;
        const Bytes taken = page_.subspan(at_, length);
        at_ += length;
        return taken;
    }
    // Seven bits a byte, low first, the top bit saying another follows; at most `bytes` of them,
    // the last one's bits cut by `lastMask`.
    std::optional<std::uint64_t> Varint(int bytes, int shift, std::uint8_t lastMask = 0x7F) {
        std::uint64_t number = 0;
        for (int i = 0; i < bytes; ++i) {
            const auto byte = Byte();
            if (!byte) return std::nullopt;
            const std::uint8_t bits = (i == bytes - 1) ? (*byte & lastMask) : (*byte & 0x7F);
            number |= static_cast<std::uint64_t>(bits) << shift;
            shift += 7;
            if (*byte < 0x80) break;
        }
        return number;
    }

private:
    Bytes page_;
    std::size_t at_;
    std::size_t end_;
};

IndexProblem Fault(IndexFault fault, std::uint64_t value, std::uint64_t limit = 0) {
    return IndexProblem{fault, 0, value, limit};
}

struct RawNode {
    std::uint8_t kind = 0;
    std::uint64_t recordNumber = 0;
    std::uint32_t childPage = 0;
    std::uint16_t prefix = 0;
    std::uint16_t length = 0;  // of the key's bytes past the prefix, which follow
};

// One node's fields as IndexNode::readNode lays them out: the kind and the record number's low
// bits, the rest of the record number (up to 40 bits), the page below on upper levels, then the
// prefix and the length (each omitted where the kind says zero or one). The key's bytes follow.
// A kind no writer makes is returned as soon as it is seen.
std::optional<RawNode> ReadNodeFields(Cursor& cursor, bool leaf) {
    RawNode node;
    const auto first = cursor.Byte();
    if (!first) return std::nullopt;
    node.kind = *first >> 5;
    node.recordNumber = *first & 0x1F;
    if (node.kind == kNodeEndLevel || node.kind > kNodeOneLength) return node;
    const auto high = cursor.Varint(5, 5);
    if (!high) return std::nullopt;
    node.recordNumber |= *high;
    if (!leaf) {
        const auto child = cursor.Varint(5, 0, 0x0F);
        if (!child) return std::nullopt;
        node.childPage = static_cast<std::uint32_t>(*child);
    }
    if (node.kind != kNodeZeroPrefixZeroLength) {
        const auto prefix = cursor.Varint(2, 0);
        if (!prefix) return std::nullopt;
        node.prefix = static_cast<std::uint16_t>(*prefix);
    }
    if (node.kind == kNodeOneLength) {
        node.length = 1;
    } else if (node.kind != kNodeZeroLength && node.kind != kNodeZeroPrefixZeroLength) {
        const auto length = cursor.Varint(2, 0);
        if (!length) return std::nullopt;
        node.length = static_cast<std::uint16_t>(*length);
    }
    return node;
}

// The jump table: per jump node a prefix and a length (1-2 bytes each), the offset of the node it
// names (u16) and its key bytes; all inside the table, each naming a place among the nodes.
std::optional<IndexProblem> CheckJumpTable(Bytes page, const BtreePageHeader& header,
                                           const std::set<std::uint32_t>& nodeOffsets) {
    Cursor cursor(page, kBtreeHeaderSize, header.nodesStart);
    for (unsigned n = 0; n < header.jumpCount; ++n) {
        const std::size_t at = cursor.At();
        const auto prefix = cursor.Varint(2, 0);
        const auto length = prefix ? cursor.Varint(2, 0) : std::nullopt;
        const auto offset = length ? cursor.Take(2) : std::nullopt;
        if (!offset || !cursor.Take(*length)) return Fault(IndexFault::JumpTable, at);
        const std::uint16_t target = static_cast<std::uint16_t>((*offset)[0] | ((*offset)[1] << 8));
        if (!nodeOffsets.count(target)) return Fault(IndexFault::JumpTable, at);
    }
    return std::nullopt;
}

bool IsEnd(const RawNode& node) { return node.kind == kNodeEndLevel || node.kind == kNodeEndBucket; }

}  // namespace

std::optional<BtreePageHeader> ReadBtreePageHeader(Bytes page, BtreeLayout layout) {
    if (page.size() < kBtreeHeaderSize) return std::nullopt;
    BtreePageHeader header;
    header.rightSibling = *U32At(page, kRightSibling);
    header.leftSibling = *U32At(page, kLeftSibling);
    header.prefixTotal = static_cast<std::int32_t>(*U32At(page, kPrefixTotal));
    header.relation = *U16At(page, kRelation);
    header.length = *U16At(page, kLength);
    header.index = page[kIndex];
    header.level = page[kLevel];
    header.jumpCount = page[kJumpCount];
    if (layout == BtreeLayout::JumpTableAlways) {
        header.jumpInterval = *U16At(page, kJumpInterval);
        header.nodesStart = kBtreeHeaderSize + std::uint32_t{*U16At(page, kJumpSize)};
    } else if (page[1] & kOds11JumpFlag) {
        // The first node's offset stands where a later page's interval does; one inside the header
        // is for the caller to refuse.
        header.nodesStart = *U16At(page, kOds11FirstNode);
        header.jumpInterval = *U16At(page, kJumpSize);
    } else {
        header.nodesStart = kOds11NodesWithoutJumps;
        header.jumpCount = 0;
    }
    return header;
}

std::size_t BtreePage::EntryCount() const noexcept {
    return static_cast<std::size_t>(
        std::count_if(nodes.begin(), nodes.end(), [](const BtreeNode& n) { return !n.endOfPage && !n.endOfLevel; }));
}

BtreePage ReadBtreePage(Bytes page, BtreeLayout layout) {
    BtreePage read;
    const std::uint8_t type = page.empty() ? 0 : page[0];
    const auto header = ReadBtreePageHeader(page, layout);
    if (type != static_cast<std::uint8_t>(PageType::BTree) || !header) {
        read.problem = Fault(IndexFault::NotBtree, type);
        return read;
    }
    read.header = *header;
    const std::size_t nodesStart = header->nodesStart;
    const bool jumpTable = layout == BtreeLayout::JumpTableAlways || (page[1] & kOds11JumpFlag) != 0;
    if (jumpTable && nodesStart < kBtreeHeaderSize) {
        read.problem = Fault(IndexFault::JumpTable, kOds11FirstNode);
        return read;
    }
    if (header->length > page.size() || nodesStart > header->length) {
        read.problem = Fault(IndexFault::BtreeLength, header->length, page.size());
        return read;
    }
    // Keys are shorter than a quarter of the page (the server refuses longer ones).
    const std::size_t longestKey = page.size() / 4;
    const bool leaf = header->level == 0;
    Cursor cursor(page, nodesStart, header->length);
    std::vector<std::uint8_t> key;
    std::set<std::uint32_t> offsets;
    bool ended = false;
    while (!ended) {
        const std::size_t at = cursor.At();
        if (at >= header->length) {
            read.problem = Fault(IndexFault::NoEndMarker, at);
            return read;
        }
        const auto raw = ReadNodeFields(cursor, leaf);
        if (!raw) {
            read.problem = Fault(IndexFault::NodePastLength, at);
            return read;
        }
        if (raw->kind > kNodeOneLength) {
            read.problem = Fault(IndexFault::NodeKind, at);
            return read;
        }
        if (raw->prefix > key.size()) {
            read.problem = Fault(IndexFault::PrefixPastKey, at, key.size());
            return read;
        }
        if (std::size_t{raw->prefix} + raw->length > longestKey) {
            read.problem = Fault(IndexFault::KeyTooLong, std::size_t{raw->prefix} + raw->length, longestKey);
            return read;
        }
        const auto data = cursor.Take(raw->length);
        if (!data) {
            read.problem = Fault(IndexFault::NodePastLength, at);
            return read;
        }
        // Past the shared prefix, a key's first byte may not be below the previous key's there.
        if (!data->empty() && raw->prefix < key.size() && (*data)[0] < key[raw->prefix]) {
            read.problem = Fault(IndexFault::KeysOutOfOrder, at);
            return read;
        }
        key.resize(raw->prefix);
        key.insert(key.end(), data->begin(), data->end());
        BtreeNode node;
        node.offset = static_cast<std::uint32_t>(at);
        node.recordNumber = raw->recordNumber;
        node.childPage = raw->childPage;
        node.endOfPage = raw->kind == kNodeEndBucket;
        node.endOfLevel = raw->kind == kNodeEndLevel;
        if (!node.endOfLevel) node.key = key;
        offsets.insert(node.offset);
        read.nodes.push_back(std::move(node));
        ended = IsEnd(*raw);
    }
    // The end marker is the last thing the length covers.
    if (cursor.At() != header->length) {
        read.problem = Fault(IndexFault::EndMarkerNotLast, cursor.At(), header->length);
        return read;
    }
    if (const auto jump = CheckJumpTable(page, *header, offsets)) read.problem = *jump;
    return read;
}

}  // namespace ondisk
