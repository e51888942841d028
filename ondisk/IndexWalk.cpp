#include "IndexWalk.h"

#include "BtreePage.h"

#include <set>

namespace ondisk {

namespace {

// The tree is read a level at a time, from the root's down: each level along its right siblings
// from the page the first node above names. Every page must be a b-tree page of this relation and
// index, at the level expected, never met before, its left link naming the page before it, and in
// the place the level above gives it; an end-of-level marker only on a level's last page.
class TreeWalk {
public:
    TreeWalk(const PageFile& file, std::uint32_t pageSize, std::uint16_t relation, const IndexDescription& index,
             const std::function<void(IndexEntry&&)>& onEntry, BtreeLayout layout)
        : file_(file), pageSize_(pageSize), relation_(relation), index_(index), onEntry_(onEntry), layout_(layout) {}

    const IndexProblem& Problem() const { return problem_; }

    IndexWalkOutcome Run() {
        if (index_.rootPage == 0) return Failed(IndexProblem{IndexFault::NoRootPage, 0, 0, 0});
        std::vector<std::uint32_t> children{index_.rootPage};  // the pages the level above names
        std::optional<std::uint8_t> level;
        while (true) {
            std::vector<std::uint32_t> below;
            if (auto problem = WalkLevel(children, level, below)) return Failed(*problem);
            if (*level == 0) break;
            children = std::move(below);
            level = static_cast<std::uint8_t>(*level - 1);
        }
        outcome_.complete = true;
        return outcome_;
    }

private:
    IndexWalkOutcome Failed(const IndexProblem& problem) {
        outcome_.complete = false;
        outcome_.fault = IndexProblemText(problem);
        outcome_.faultPage = problem.page;
        problem_ = problem;
        return outcome_;
    }

    static IndexProblem At(std::uint32_t page, IndexFault fault, std::uint64_t value = 0, std::uint64_t limit = 0) {
        return IndexProblem{fault, page, value, limit};
    }

    // The page's own checks and its place; the root fixes the level the tree starts at.
    std::optional<IndexProblem> CheckPlace(std::uint32_t number, const BtreePage& page,
                                           std::optional<std::uint8_t>& level, std::uint32_t left) const {
        const BtreePageHeader& header = page.header;
        if (header.relation != relation_) return At(number, IndexFault::OtherRelation, header.relation, relation_);
        if (header.index != static_cast<std::uint8_t>(index_.id))
            return At(number, IndexFault::OtherIndex, header.index, index_.id);
        if (!level) level = header.level;
        if (header.level != *level) return At(number, IndexFault::WrongLevel, header.level, *level);
        if (header.leftSibling != left) return At(number, IndexFault::LeftSiblingDiffers, header.leftSibling, left);
        if (!page.Sound()) {
            IndexProblem problem = page.problem;
            problem.page = number;
            return problem;
        }
        const BtreeNode& last = page.nodes.back();
        if (last.endOfLevel != (header.rightSibling == 0))
            return At(number, IndexFault::EndMarkerDisagrees, header.rightSibling);
        return std::nullopt;
    }

    // One level: from the first page the level above names along the right siblings, each page
    // where the level above says it is. Upper levels give the pages the next one must hold.
    std::optional<IndexProblem> WalkLevel(const std::vector<std::uint32_t>& expected,
                                          std::optional<std::uint8_t>& level, std::vector<std::uint32_t>& below) {
        std::uint32_t left = 0;
        std::size_t place = 0;
        for (std::uint32_t number = expected.front(); number != 0; ++place) {
            if (place >= expected.size()) return At(number, IndexFault::ChildUnnamed, number);
            if (expected[place] != number) return At(number, IndexFault::ChildDiffers, number, expected[place]);
            if (!seen_.insert(number).second) return At(number, IndexFault::PageSeenTwice, number);
            const auto bytes = file_.ReadPage(number, pageSize_, buffer_);
            if (!bytes) return At(number, IndexFault::PageOutsideFile, number);
            ++outcome_.pagesRead;
            const BtreePage page = ReadBtreePage(*bytes, layout_);
            if (page.problem.fault == IndexFault::NotBtree) {
                IndexProblem problem = page.problem;
                problem.page = number;
                return problem;
            }
            if (auto problem = CheckPlace(number, page, level, left)) return problem;
            if (*level == 0) {
                HandOn(page);
            } else {
                const std::size_t before = below.size();
                for (const BtreeNode& node : page.nodes)
                    if (!node.endOfPage && !node.endOfLevel) below.push_back(node.childPage);
                if (below.size() == before) return At(number, IndexFault::UpperPageEmpty);
            }
            left = number;
            number = page.header.rightSibling;
        }
        if (place < expected.size()) return At(expected[place], IndexFault::ChildMissing, expected[place]);
        return std::nullopt;
    }

    void HandOn(const BtreePage& page) {
        if (!onEntry_) return;
        for (const BtreeNode& node : page.nodes)
            if (!node.endOfPage && !node.endOfLevel) onEntry_(IndexEntry{node.recordNumber, node.key});
    }

    const PageFile& file_;
    std::uint32_t pageSize_;
    std::uint16_t relation_;
    const IndexDescription& index_;
    const std::function<void(IndexEntry&&)>& onEntry_;
    BtreeLayout layout_;
    std::set<std::uint32_t> seen_;
    std::vector<std::uint8_t> buffer_;
    IndexWalkOutcome outcome_;
    IndexProblem problem_;
};

}  // namespace

IndexWalkOutcome WalkIndexLeaves(const PageFile& file, std::uint32_t pageSize, std::uint16_t relation,
                                 const IndexDescription& index, const std::function<void(IndexEntry&&)>& onEntry,
                                 BtreeLayout layout) {
    return TreeWalk(file, pageSize, relation, index, onEntry, layout).Run();
}

IndexTreeCheck CheckIndexTree(const PageFile& file, std::uint32_t pageSize, std::uint16_t relation,
                              const IndexDescription& index, const std::function<void(IndexEntry&&)>& onEntry,
                              BtreeLayout layout) {
    TreeWalk walk(file, pageSize, relation, index, onEntry, layout);
    IndexTreeCheck check;
    check.outcome = walk.Run();
    check.problem = walk.Problem();
    return check;
}

}  // namespace ondisk
