/*
 * Folds parsed validation lines into one entry per table, keyed by the table's name as the line
 * spells it. An entry is made on a table's first problem, so Tables() also lists tables with index
 * damage only, whose dataDamage stays false.
 */
#include "DamageMap.h"

namespace tovanel {

void DamageMap::AddProblem(std::string_view line) { Add(ParseValidationProblem(line)); }

void DamageMap::Add(const ValidationProblem& problem) {
    // A line the parser found no table in leaves the map untouched.
    if (problem.table.empty()) return;
    TableDamage& damage = tables_[problem.table];
    if (problem.scope == ProblemScope::IndexOnly) {
        damage.indexDamage = true;
        return;
    }
    damage.dataDamage = true;
    // The online validation's summary says how many, not what: the table goes through the pump.
    if (problem.kind != ProblemKind::Table && problem.record) damage.records.insert(*problem.record);
}

bool DamageMap::NeedsPump(const std::string& table) const {
    const auto place = tables_.find(table);
    return place != tables_.end() && place->second.dataDamage;
}

bool DamageMap::RecordNamed(const std::string& table, std::uint64_t record) const {
    const auto place = tables_.find(table);
    return place != tables_.end() && place->second.records.count(record) > 0;
}

}  // namespace tovanel
