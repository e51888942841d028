#pragma once
// Reopening a working copy: its structural pages checked; where some are damaged, the mends
// planned and written into the copy in order (header, page inventory, transaction inventory,
// then from the file read again the pointer pages, then the catalogue's rows, then the damaged
// indexes switched off), and the copy
// checked again. A refused mend writes nothing; the others still go ahead.

#include "Mend.h"
#include "StructuralCheck.h"

#include <filesystem>
#include <string>
#include <vector>

namespace reopen {

struct ReopenOutcome {
    bool readable = true;  // the page reader could open the copy at all
    StructuralCheck before;
    std::vector<MendResult> results;  // in the order planned; mends here were written
    StructuralCheck after;            // as `before` when nothing was written
    std::string writeFailure;         // a write into the copy that failed: nothing after it was tried

    bool AnyMended() const;
    bool AnyRefused() const;
    // Mends were written and the copy now checks sound.
    bool Reopened() const { return readable && writeFailure.empty() && AnyMended() && after.Sound(); }
};

// Writes only into `copy`, the working copy: never give it a user's original file.
ReopenOutcome ReopenCopy(const std::filesystem::path& copy);

// The mends the copy as it is would get from each planner, without writing anything (a mend that
// depends on an earlier one is planned from the pages before it).
std::vector<MendResult> PlanMends(const ondisk::FileReading& reading);

}  // namespace reopen
