/*
 * Maps each MendKind to its enumerator's own spelling; a value outside the enumeration falls past
 * the switch and is named "Unknown".
 */
#include "Mend.h"

namespace reopen {

const char* MendKindName(MendKind kind) {
    switch (kind) {
        case MendKind::Header: return "Header";
        case MendKind::TransactionInventory: return "TransactionInventory";
        case MendKind::PageInventory: return "PageInventory";
        case MendKind::PointerPage: return "PointerPage";
        case MendKind::RelationRows: return "RelationRows";
        case MendKind::FormatRows: return "FormatRows";
        case MendKind::IndexOff: return "IndexOff";
    }
    return "Unknown";
}

}  // namespace reopen
