#pragma once
// The new database made from the working copy's system tables, when the server's backup could not
// carry even the definitions: domains, tables and generators first (every row then goes in through
// the pump), keys and indexes once the rows are in.

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "IBErrors.h"
#include "RescueCatalogue.h"
#include "RescuePump.h"
#include "RescueSchema.h"

namespace tovanel {

using fbaccess::EIBError;

struct RebuildTarget {
    std::string path;  // the new database, created afresh
    ServerLogin login;
    int32_t pageSize = 4096;
};

// Creates the new database and its domains, tables and generators, each statement through `run`.
// What could not be made is added to `notCarriedOver` as it happens; a table whose definition the
// new database refused goes to `leaveOut`. A statement the server refuses is noted, unless
// `endIfServerGone` (asked with its failure) raises because the server is gone with it.
void CreateFromSchema(const DatabaseSchema& schema, const RebuildTarget& target, const ServerCallRunner& run,
                      const std::function<void(const EIBError&)>& endIfServerGone,
                      std::vector<std::string>& notCarriedOver,
                      const std::function<void(const std::string&)>& leaveOut);

// The keys and indexes of the pumped tables; an index the user had made inactive stays so.
void ActivateRebuiltKeys(const DatabaseSchema& schema, const std::set<std::string>& pumped, TargetCatalogue& catalogue,
                         std::vector<std::string>& notActivated);

}  // namespace tovanel
