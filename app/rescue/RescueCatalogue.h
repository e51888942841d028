#pragma once
// The new database's catalogue as the rescue uses it: the names it holds, the parents of each
// table, a table's triggers and plain indexes turned off for the load and on again after it, and
// the rows a table holds. Every statement goes through the rescue's way of waiting for the server.

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <initializer_list>
#include <vector>

#include "IBDatabase.h"
#include "ServerCalls.h"

namespace tovanel {

using fbaccess::TIBDatabase;

// What a table's load turned off: its active user triggers and its plain indexes (those of no
// constraint), by name.
struct TurnedOff {
    std::vector<std::string> triggers;
    std::vector<std::string> indexes;
};

class TargetCatalogue {
public:
    TargetCatalogue(TIBDatabase& target, ServerCallRunner run) : target_(target), run_(std::move(run)) {}

    // Every relation's name, the system's too (a quarantine table's name must clash with none).
    std::set<std::string> RelationNames();
    // Child -> parent, by the foreign keys.
    std::multimap<std::string, std::string> Parents();
    // The rows go in as they were: no trigger may change them, and plain indexes are built once
    // after the load.
    TurnedOff TurnOffForLoad(const std::string& table);
    // Each one turned on again; one the server refuses is named in `notActivated`, with why.
    void TurnOnAfterLoad(const std::string& table, const TurnedOff& off, std::vector<std::string>& notActivated);
    // One statement of its own transaction; one the server refuses is named in `notActivated`.
    void RunOrNote(const std::string& sql, const std::string& what, std::vector<std::string>& notActivated);
    void RunDdl(const std::string& sql);
    std::uint64_t CountRows(const std::string& table);

private:
    std::vector<std::string> Names(const std::string& sql, std::initializer_list<std::string_view> parameters = {});

    TIBDatabase& target_;
    ServerCallRunner run_;
};

// One DDL statement in a transaction of its own, committed.
void RunDdlOn(TIBDatabase& database, const std::string& sql);

}  // namespace tovanel
