/*
 * Orders the pumped tables parents first by repeated passes over the catalogue; a pass that places
 * nothing means a cycle, and everything still unplaced is then appended in catalogue order, so the
 * loop always ends.
 */
#include "RescueOrder.h"

namespace tovanel {

std::vector<std::string> ParentsFirst(const std::vector<std::string>& catalogue, const std::set<std::string>& pumped,
                                      const std::multimap<std::string, std::string>& parents) {
    std::vector<std::string> order;
    std::set<std::string> placed;
    std::size_t toPlace = 0;
    // The target is counted over distinct names, so a name listed twice in the catalogue is placed
    // once, and pumped names missing from the catalogue never count, which keeps the target
    // reachable.
    for (const std::string& table : std::set<std::string>(catalogue.begin(), catalogue.end()))
        toPlace += pumped.count(table);
    const auto ready = [&](const std::string& table) {
        for (auto [p, end] = parents.equal_range(table); p != end; ++p)
            if (p->second != table && pumped.count(p->second) > 0 && placed.count(p->second) == 0) return false;
        return true;
    };
    // Bounded: each round places at least one table, or the rest (a cycle) in catalogue order.
    while (order.size() < toPlace) {
        bool progress = false;
        // A table placed earlier in the same pass already counts as placed. With B a child of A
        // and A listed first, both go in one pass; listed B then A, B waits for the second pass.
        for (const std::string& table : catalogue) {
            if (pumped.count(table) == 0 || placed.count(table) > 0 || !ready(table)) continue;
            order.push_back(table);
            placed.insert(table);
            progress = true;
        }
        if (!progress)
            for (const std::string& table : catalogue)
                if (pumped.count(table) > 0 && placed.insert(table).second) order.push_back(table);
    }
    return order;
}

}  // namespace tovanel
