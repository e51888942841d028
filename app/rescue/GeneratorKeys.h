#pragma once
// The generators of the new database set against the keys already in it: a generator that fills a
// column (an identity column's own, or one a trigger assigns to a NEW column) must not hand out a
// key the table holds, and one whose page in the file was damaged carries no value to trust.

#include <cstdint>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "IBDatabase.h"
#include "RescueReport.h"
#include "ServerCalls.h"

namespace tovanel {

// One column a generator fills, as the catalogue says.
struct GeneratorColumn {
    std::string generator;
    std::string table;
    std::string column;
    std::string via;  // "identidade", or "gatilho <name>"
    bool identity = false;
};

// A generator assigned to a NEW column in a trigger's source, where it says so plainly:
// `NEW.ID = GEN_ID(G_X, 1);` or `new.id = next value for g_x;` (names as the catalogue spells
// them: unquoted ones upper-cased). Anything less plain names nothing.
struct TriggerAssignment {
    std::string column;
    std::string generator;
    bool operator==(const TriggerAssignment&) const = default;
};
std::vector<TriggerAssignment> GeneratorAssignments(std::string_view source);

// The line the log and the report give it (Portuguese).
std::string AdjustmentLine(const GeneratorAdjustment& adjustment);

// The value a generator gets: with its page damaged, the largest key of its columns; otherwise
// that key where the carried value is below it. None: it stays as carried.
std::optional<std::int64_t> ValueFor(std::optional<std::int64_t> carried, std::optional<std::int64_t> largestKey,
                                     bool pageDamaged);

// The generators whose page in the file was damaged, as the file's catalogue names them: user
// generators by name, identity columns by table and column (a restore names their generators
// anew).
struct DamagedGenerators {
    std::set<std::string> generators;
    std::set<std::pair<std::string, std::string>> identityColumns;
    bool Any() const { return !generators.empty() || !identityColumns.empty(); }
};

// Reads the new database's identity columns and triggers, and sets each generator that fills a
// column no lower than that column's largest key; those in `damaged` from their keys. A damaged
// generator that fills no column is reported with the value it was carried with.
std::vector<GeneratorAdjustment> AlignGenerators(fbaccess::TIBDatabase& target, const ServerCallRunner& run,
                                                 const DamagedGenerators& damaged);

}  // namespace tovanel
