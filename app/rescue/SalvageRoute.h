#pragma once
// Which way a table's rows reach the new database. The server's backup carries the healthy
// tables; a table the validation names, that stops the backup, or whose pages the page map
// finds wrong leaves it, and is read from the working copy's own pages, so the server is never
// asked for a damaged record. Where the pages cannot be read for it (no page map, formats
// unknown, its pages not found), the server's pump reads it instead, and the report says why.

#include <cstdint>
#include <set>
#include <string>

#include "RescuePages.h"

namespace tovanel {

enum class TableRoute { Backup, Pages, Pump };

struct RouteFacts {
    bool leavesBackup = false;   // named by the validation, stopped the backup, or every table goes row by row
    bool readerBuiltIn = false;  // the rescue reads tables from pages at all
    bool pagesRead = false;      // the working copy's page map was read
    bool pagesWrong = false;     // the page map found lines outside their page, or pages out of place
    bool relationFound = false;  // its relation's data pages are in the page map
    bool formatsKnown = false;   // its record formats were read
};

struct RouteChoice {
    TableRoute route = TableRoute::Backup;
    std::string whyNotPages;  // a table that left the backup and that the pages could not carry
};

RouteChoice ChooseRoute(const RouteFacts& facts);

// Relations whose pages the page map finds wrong: lines pointing outside their page.
std::set<std::uint16_t> RelationsWithWrongPages(const PagesHeld& pages);

}  // namespace tovanel
