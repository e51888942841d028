/*
 * Reads the new database's catalogue and runs DDL on it, every call wrapped in the
 * ServerCallRunner it was given. Each query runs in a transaction of its own that is committed
 * before it returns. TurnOffForLoad and TurnOnAfterLoad form a pair: the names the first returns
 * are what the second turns back on.
 */
#include "RescueCatalogue.h"

#include "IBErrors.h"
#include "IBStatement.h"
#include "IBTransaction.h"
#include "IBMetadata.h"
#include "StatementHelpers.h"

using namespace fbaccess;

namespace tovanel {

void RunDdlOn(TIBDatabase& database, const std::string& sql) { ExecuteDdl(database, sql); }

std::vector<std::string> TargetCatalogue::Names(const std::string& sql,
                                                std::initializer_list<std::string_view> parameters) {
    std::vector<std::string> names;
    // The transaction is opened inside the call, so the whole read, begin to commit, goes through
    // run_.
    run_([&] {
        TIBTransaction read(target_, TTransactionOptions::WriteTarget());
        names = FetchNames(read, sql, parameters);
        read.Commit();
    });
    return names;
}

std::set<std::string> TargetCatalogue::RelationNames() {
    const auto names = Names("select rdb$relation_name from rdb$relations");
    return std::set<std::string>(names.begin(), names.end());
}

std::multimap<std::string, std::string> TargetCatalogue::Parents() {
    std::multimap<std::string, std::string> parents;
    run_([&] {
        // Cleared inside the call so that the map holds only one pass's rows should run_ invoke it
        // more than once.
        parents.clear();
        TIBTransaction read(target_, TTransactionOptions::WriteTarget());
        // Each foreign-key constraint is joined through rdb$ref_constraints to the unique or
        // primary constraint it refers to, yielding child then parent; a table with several
        // foreign keys gets one entry per key, even for the same parent.
        TIBStatement statement(read,
                               "select c.rdb$relation_name, p.rdb$relation_name from rdb$relation_constraints c "
                               "join rdb$ref_constraints r on r.rdb$constraint_name = c.rdb$constraint_name "
                               "join rdb$relation_constraints p on p.rdb$constraint_name = r.rdb$const_name_uq");
        statement.ForEachRow([&](const TSqlMessage& row) {
            parents.emplace(TrimmedName(row, 0), TrimmedName(row, 1));
            return true;
        });
        read.Commit();
    });
    return parents;
}

TurnedOff TargetCatalogue::TurnOffForLoad(const std::string& table) {
    TurnedOff off;
    // Only active, non-system triggers are listed, so one already inactive before the load stays
    // inactive after it.
    off.triggers = Names(
        "select rdb$trigger_name from rdb$triggers where rdb$relation_name = ? and "
        "coalesce(rdb$trigger_inactive, 0) = 0 and coalesce(rdb$system_flag, 0) = 0",
        {table});
    // Indexes that back a constraint are left out and stay active during the load.
    off.indexes = Names(
        "select i.rdb$index_name from rdb$indices i where i.rdb$relation_name = ? and "
        "coalesce(i.rdb$index_inactive, 0) = 0 and coalesce(i.rdb$system_flag, 0) = 0 and not exists "
        "(select 1 from rdb$relation_constraints c where c.rdb$index_name = i.rdb$index_name)",
        {table});
    // Triggers go off before indexes, each in its own DDL; a refusal here throws and leaves the
    // ones before it turned off.
    for (const auto& trigger : off.triggers) RunDdl("alter trigger " + QuoteIdentifier(trigger) + " inactive");
    for (const auto& index : off.indexes) RunDdl("alter index " + QuoteIdentifier(index) + " inactive");
    return off;
}

void TargetCatalogue::TurnOnAfterLoad(const std::string& table, const TurnedOff& off,
                                      std::vector<std::string>& notActivated) {
    // Indexes come back before triggers; a refusal is noted and the loop goes on, so one failure
    // does not keep the others off.
    for (const auto& index : off.indexes)
        RunOrNote("alter index " + QuoteIdentifier(index) + " active", table + ": índice " + index, notActivated);
    for (const auto& trigger : off.triggers)
        RunOrNote("alter trigger " + QuoteIdentifier(trigger) + " active", table + ": gatilho " + trigger,
                  notActivated);
}

void TargetCatalogue::RunOrNote(const std::string& sql, const std::string& what,
                                std::vector<std::string>& notActivated) {
    try {
        RunDdl(sql);
    } catch (const EIBError& failure) {
        notActivated.push_back(what + " (" + failure.what() + ")");
    }
}

void TargetCatalogue::RunDdl(const std::string& sql) {
    run_([&] { RunDdlOn(target_, sql); });
}

std::uint64_t TargetCatalogue::CountRows(const std::string& table) {
    std::uint64_t rows = 0;
    run_([&] {
        TIBTransaction read(target_, TTransactionOptions::WriteTarget());
        // A count that yields no value is taken as zero rows.
        rows = static_cast<std::uint64_t>(
            FetchInteger(read, "select count(*) from " + QuoteIdentifier(table)).value_or(0));
        read.Commit();
    });
    return rows;
}

}  // namespace tovanel
