// The pump's order: parents before children, the catalogue's order otherwise, a cycle in the
// catalogue's order, only the pumped tables.

#include <gtest/gtest.h>

#include "RescueOrder.h"

namespace tovanel {
namespace {

// Each case gives the catalogue's order, the set of pumped tables and child-to-parent links. It
// expects the pumped tables back with every pumped parent ahead of its child, and catalogue order
// deciding everything else.
TEST(PumpOrder, ParentsComeBeforeTheirChildren) {
    struct Case {
        const char* name;
        std::vector<std::string> catalogue;
        std::set<std::string> pumped;
        std::multimap<std::string, std::string> parents;  // child -> parent
        std::vector<std::string> expected;
    } const cases[] = {
        {"no keys: catalogue order", {"C", "A", "B"}, {"A", "B", "C"}, {}, {"C", "A", "B"}},
        {"a child listed first waits for its parent",
         {"ITENS", "PEDIDOS"},
         {"ITENS", "PEDIDOS"},
         {{"ITENS", "PEDIDOS"}},
         {"PEDIDOS", "ITENS"}},
        {"a chain of three listed backwards",
         {"C", "B", "A"},
         {"A", "B", "C"},
         {{"C", "B"}, {"B", "A"}},
         {"A", "B", "C"}},
        {"a table its own parent is placed", {"ARVORE", "X"}, {"ARVORE", "X"}, {{"ARVORE", "ARVORE"}}, {"ARVORE", "X"}},
        {"a parent that is not pumped does not hold the child",
         {"FILHO", "PAI"},
         {"FILHO"},
         {{"FILHO", "PAI"}},
         {"FILHO"}},
        {"two parents", {"F", "P1", "P2"}, {"F", "P1", "P2"}, {{"F", "P2"}, {"F", "P1"}}, {"P1", "P2", "F"}},
        {"a cycle comes in catalogue order", {"B", "A"}, {"A", "B"}, {{"A", "B"}, {"B", "A"}}, {"B", "A"}},
        {"a cycle waits behind its free tables",
         {"X", "Y", "Z"},
         {"X", "Y", "Z"},
         {{"X", "Y"}, {"Y", "X"}, {"X", "Z"}},
         {"Z", "X", "Y"}},
        {"only the pumped tables", {"A", "B", "C"}, {"C", "A"}, {{"A", "C"}}, {"C", "A"}},
        {"a pumped name the catalogue lacks is left out", {"A"}, {"A", "FANTASMA"}, {{"A", "FANTASMA"}}, {"A"}},
        {"nothing pumped", {"A", "B"}, {}, {{"A", "B"}}, {}},
    };
    // SCOPED_TRACE tags any failure with the case's name. The cases show that a table's link to
    // itself is ignored, and so are links to tables that are not pumped or not catalogued. Tables
    // caught in a cycle come after the free tables, in catalogue order, so X and Y wait behind Z.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParentsFirst(c.catalogue, c.pumped, c.parents), c.expected);
    }
}

}  // namespace
}  // namespace tovanel
