#pragma once
// A relation's pointer pages rebuilt in place from its data pages: each data page carries its
// relation and sequence, so the slots, their count, the chain and the per-slot flags follow from
// the pages themselves. Only a chain that disagrees with its data pages is rewritten, and only
// where the evidence is plain: two pages claiming one sequence, a data page whose header is lost
// in the middle of the table, or a pointer page whose place nothing tells, refuse the mend.

#include "FileReading.h"
#include "Mend.h"

#include <vector>

namespace reopen {

// One result per relation whose pointer pages disagree with its data pages (RDB$PAGES, relation
// 0, included); empty when every chain agrees.
std::vector<MendResult> MendPointerPages(const ondisk::FileReading& reading);

}  // namespace reopen
