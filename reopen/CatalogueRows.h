#pragma once
// RDB$RELATIONS rows rebuilt for relations that own pages but lost their row: a user table's name
// from RDB$RELATION_FIELDS (the one name whose columns match its stored layout), its format and
// field counters from RDB$FORMATS, a system table's from the server's own definitions. The rows
// are written as the server writes them (format 0, the system transaction, packed) onto the
// damaged RDB$RELATIONS page itself, whose readable rows are kept, else into an existing page of
// that table with room. A relation whose name or format cannot be told is refused.

#include "FileReading.h"
#include "Mend.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reopen {

struct RelationRowValues {
    std::uint16_t id = 0;
    std::string name;
    bool system = false;
    std::uint16_t format = 0;   // RDB$FORMAT: the newest format's number
    std::uint16_t fieldId = 0;  // RDB$FIELD_ID: the next field id to hand out
    std::optional<std::string> owner;
    std::optional<std::int16_t> flags;  // RDB$FLAGS
    std::int16_t type = 0;              // RDB$RELATION_TYPE: 0 a stored table, 3 one the server computes
};

// The row's data laid out as RDB$RELATIONS' format 0 (unpacked); the fields not given are NULL.
// Empty when the name does not fit its field.
std::vector<std::uint8_t> RelationRecordData(const RelationRowValues& values);

std::vector<MendResult> MendCatalogueRows(const ondisk::FileReading& reading);

}  // namespace reopen
