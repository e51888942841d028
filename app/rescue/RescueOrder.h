#pragma once
// The order the pump reads its tables in: parents before children, so a child's rows find their
// parent rows already there when the new database's foreign keys hold.

#include <map>
#include <set>
#include <string>
#include <vector>

namespace tovanel {

// The tables of `pumped`, in `catalogue`'s order except that a table comes after every pumped
// parent it names in `parents` (child -> parent; a table its own parent is no constraint). Each
// round places every table whose parents are placed; when a round places none (a cycle), every
// table left comes in catalogue order. Names in `pumped` but not in `catalogue` are left out.
std::vector<std::string> ParentsFirst(const std::vector<std::string>& catalogue, const std::set<std::string>& pumped,
                                      const std::multimap<std::string, std::string>& parents);

}  // namespace tovanel
