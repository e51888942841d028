#pragma once
// Which structural pages of a copy are damaged, read from its own pages: the header, the page
// inventory, the transaction inventory, RDB$PAGES' and the tables' pointer pages, and the
// catalogue's rows (tables that own pages but have no row, RDB$RELATIONS or RDB$FORMATS records
// that cannot be read). Each finding names the mend that answers it.

#include "FileReading.h"
#include "Mend.h"

#include <string>
#include <vector>

namespace reopen {

struct StructuralDamage {
    MendKind kind = MendKind::Header;  // the mend that answers it
    std::string what;                  // which page and what is wrong (Portuguese)
    std::uint16_t relation = 0;        // pointer pages and catalogue rows: the relation concerned
};

struct StructuralCheck {
    std::vector<StructuralDamage> damaged;
    bool Sound() const { return damaged.empty(); }
};

StructuralCheck CheckStructuralPages(const ondisk::FileReading& reading);

}  // namespace reopen
