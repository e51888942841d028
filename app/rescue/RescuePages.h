#pragma once
// What the rescued file's own pages hold per user table, read before any server touches the
// working copy, and the rescue's result judged against it: a rescue that carried no table of a
// relation with rows, or fewer rows than the pages hold, has not fully succeeded.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "PageMap.h"
#include "RescueReport.h"

namespace tovanel {

struct PagesHeld {
    bool read = false;
    std::string note;  // why the pages could not be read, in Portuguese
    // User relations (ids from 128), by id.
    std::map<std::uint16_t, ondisk::RelationPages> relations;
};

// Reads the first of `paths` this account can read (the working copy, then the original,
// read-only both); the page size is the header's, or the one the pages agree on.
PagesHeld ReadPagesHeld(const std::vector<std::string>& paths);

// The same from a page map already read.
PagesHeld PagesHeldFrom(const ondisk::PageMap& map);

// Rows a relation's pages certainly hold: primary versions of committed transactions.
std::uint64_t CertainRecords(const ondisk::RelationPages& relation);

// Fills each table's records on pages and records missing (`relationIds`: table name to id, as
// the definitions read) and lists the relations with rows no table carried (`names`: what names
// are known by id).
void CompareWithPages(RescueReport& report, const std::map<std::string, std::uint16_t>& relationIds,
                      const PagesHeld& pages);

// When the new database received no row at all while the file's pages hold rows of user tables
// (of any transaction: with a damaged transaction inventory none may look committed), the failure
// text that says so; nothing otherwise.
std::optional<std::string> NothingKeptText(const RescueReport& report, const PagesHeld& pages);

// The failure text for relations not carried.
std::string RelationsNotCarriedText(const std::vector<RelationNotCarried>& relations);

}  // namespace tovanel
