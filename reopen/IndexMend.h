#pragma once
// Damaged indexes switched off in a working copy, before the server validates or backs it up:
// the server walks every index it knows of when it validates, and follows one when it looks a key
// up, and a damaged b-tree page there stops it on an internal consistency check ("index
// inconsistent"). The copy's index root page gets the damaged index's slot as the server's own
// deletion of an index leaves it (no root page, no flags), so the server neither reads nor keeps
// that index; its definition in RDB$INDICES stays, and the new database builds it again from the
// rows. A root page that cannot be read at all is written afresh with no index in use. Only user
// tables' indexes are switched off: a system table's is the server's own, which no restore builds
// again (a copy whose system index is damaged takes the rescue's route around the server's backup).

#include "FileReading.h"
#include "Mend.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reopen {

struct DamagedIndex {
    std::uint16_t relation = 0;
    std::uint32_t rootPage = 0;         // the relation's index root page
    std::optional<std::uint16_t> slot;  // the index's slot; none: the root page itself is damaged
    std::string what;                   // what the page reader found (Portuguese)
};

// Every index whose root page entry or b-tree pages the page reader finds damaged, system tables'
// too.
std::vector<DamagedIndex> DamagedIndexesOf(const ondisk::FileReading& reading);

// Which index and what is wrong with it, as the log says it.
std::string DamagedIndexText(const DamagedIndex& index);

// One mend per user table's index root page holding a damaged index.
std::vector<MendResult> MendDamagedIndexes(const ondisk::FileReading& reading);

}  // namespace reopen
