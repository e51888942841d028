// The way each table takes: the backup for healthy tables, the pages for a table that leaves the
// backup or whose pages look wrong, the pump where the pages cannot carry it, with why.

#include <gtest/gtest.h>

#include "SalvageRoute.h"

namespace tovanel::testing {
namespace {

struct RouteCase {
    const char* name;
    RouteFacts facts;
    TableRoute route;
    const char* why;  // a part of the reason given; empty: none
};

// Facts of a table the reader can read: found, formats known, page map read.
RouteFacts Readable(bool leaves, bool wrong = false) {
    return {.leavesBackup = leaves,
            .readerBuiltIn = true,
            .pagesRead = true,
            .pagesWrong = wrong,
            .relationFound = true,
            .formatsKnown = true};
}

RouteFacts Without(RouteFacts facts, bool RouteFacts::*missing) {
    facts.*missing = false;
    return facts;
}

TEST(SalvageRoute, EachTableTakesTheWayItsFactsAllow) {
    const std::vector<RouteCase> cases = {
        {"healthy", Readable(false), TableRoute::Backup, ""},
        {"named_by_validation", Readable(true), TableRoute::Pages, ""},
        {"pages_wrong_alone", Readable(false, true), TableRoute::Pages, ""},
        {"no_page_map", Without(Readable(true), &RouteFacts::pagesRead), TableRoute::Pump, "páginas do arquivo"},
        {"formats_unknown", Without(Readable(true), &RouteFacts::formatsKnown), TableRoute::Pump, "formatos"},
        {"relation_not_found", Without(Readable(false, true), &RouteFacts::relationFound), TableRoute::Pump,
         "não foram encontradas"},
        // As the rescue gives them: no formats are read for a relation whose pages are not found.
        {"relation_not_found_formats_unread",
         Without(Without(Readable(true), &RouteFacts::relationFound), &RouteFacts::formatsKnown), TableRoute::Pump,
         "não foram encontradas"},
        {"healthy_with_formats_unknown", Without(Readable(false), &RouteFacts::formatsKnown), TableRoute::Backup, ""},
        {"no_reader_leaves", Without(Readable(true), &RouteFacts::readerBuiltIn), TableRoute::Pump, ""},
        {"no_reader_pages_wrong", Without(Readable(false, true), &RouteFacts::readerBuiltIn), TableRoute::Backup, ""},
    };
    for (const RouteCase& c : cases) {
        const RouteChoice choice = ChooseRoute(c.facts);
        EXPECT_EQ(choice.route, c.route) << c.name;
        if (*c.why == '\0')
            EXPECT_TRUE(choice.whyNotPages.empty()) << c.name << ": " << choice.whyNotPages;
        else
            EXPECT_NE(choice.whyNotPages.find(c.why), std::string::npos) << c.name << ": " << choice.whyNotPages;
    }
}

TEST(SalvageRoute, RelationsWithLinesOutsideTheirPageAreWrong) {
    PagesHeld pages;
    pages.read = true;
    pages.relations[128].badLines = 0;
    pages.relations[129].badLines = 3;
    pages.relations[131].badLines = 1;
    EXPECT_EQ(RelationsWithWrongPages(pages), (std::set<std::uint16_t>{129, 131}));
    EXPECT_TRUE(RelationsWithWrongPages(PagesHeld{}).empty());
}

}  // namespace
}  // namespace tovanel::testing
