#include "RescueCatalogue.h"

#include "IBErrors.h"
#include "IBStatement.h"
#include "IBTransaction.h"
#include "IBMetadata.h"

namespace tovanel {

namespace {

std::string Quoted(const std::string& text) {
    std::string literal = "'";
    for (const char c : text) literal += c == '\'' ? std::string("''") : std::string(1, c);
    return literal + "'";
}

std::string Trimmed(std::string name) {
    name.erase(name.find_last_not_of(' ') + 1);
    return name;
}

}  // namespace

void RunDdlOn(TIBDatabase& database, const std::string& sql) {
    TIBTransaction ddl(database, TTransactionOptions::WriteTarget());
    TIBStatement statement(ddl, sql);
    statement.Execute();
    ddl.Commit();
}

std::vector<std::string> TargetCatalogue::Names(const std::string& sql) {
    std::vector<std::string> names;
    run_([&] {
        names.clear();
        TIBTransaction read(target_, TTransactionOptions::WriteTarget());
        TIBStatement statement(read, sql);
        statement.ForEachRow([&](const TSqlMessage& row) {
            names.push_back(Trimmed(row.GetText(0).value_or(std::string())));
            return true;
        });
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
        parents.clear();
        TIBTransaction read(target_, TTransactionOptions::WriteTarget());
        TIBStatement statement(read,
                               "select c.rdb$relation_name, p.rdb$relation_name from rdb$relation_constraints c "
                               "join rdb$ref_constraints r on r.rdb$constraint_name = c.rdb$constraint_name "
                               "join rdb$relation_constraints p on p.rdb$constraint_name = r.rdb$const_name_uq");
        statement.ForEachRow([&](const TSqlMessage& row) {
            parents.emplace(Trimmed(row.GetText(0).value_or("")), Trimmed(row.GetText(1).value_or("")));
            return true;
        });
        read.Commit();
    });
    return parents;
}

TurnedOff TargetCatalogue::TurnOffForLoad(const std::string& table) {
    const std::string name = Quoted(table);
    TurnedOff off;
    off.triggers = Names("select rdb$trigger_name from rdb$triggers where rdb$relation_name = " + name +
                         " and coalesce(rdb$trigger_inactive, 0) = 0 and coalesce(rdb$system_flag, 0) = 0");
    off.indexes = Names("select i.rdb$index_name from rdb$indices i where i.rdb$relation_name = " + name +
                        " and coalesce(i.rdb$index_inactive, 0) = 0 and coalesce(i.rdb$system_flag, 0) = 0 and not exists "
                        "(select 1 from rdb$relation_constraints c where c.rdb$index_name = i.rdb$index_name)");
    for (const auto& trigger : off.triggers) RunDdl("alter trigger " + QuoteIdentifier(trigger) + " inactive");
    for (const auto& index : off.indexes) RunDdl("alter index " + QuoteIdentifier(index) + " inactive");
    return off;
}

void TargetCatalogue::TurnOnAfterLoad(const std::string& table, const TurnedOff& off,
                                      std::vector<std::string>& notActivated) {
    for (const auto& index : off.indexes)
        RunOrNote("alter index " + QuoteIdentifier(index) + " active", table + ": índice " + index, notActivated);
    for (const auto& trigger : off.triggers)
        RunOrNote("alter trigger " + QuoteIdentifier(trigger) + " active", table + ": gatilho " + trigger, notActivated);
}

void TargetCatalogue::RunOrNote(const std::string& sql, const std::string& what, std::vector<std::string>& notActivated) {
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
        TIBStatement count(read, "select count(*) from " + QuoteIdentifier(table));
        count.Execute();
        if (count.Fetch()) rows = static_cast<std::uint64_t>(count.Columns().GetInt64(0).value_or(0));
        count.CloseCursor();
        read.Commit();
    });
    return rows;
}

}  // namespace tovanel
