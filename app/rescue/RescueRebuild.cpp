#include "RescueRebuild.h"

#include <algorithm>

#include "IBDatabase.h"
#include "IBMetadata.h"
#include "IBTransaction.h"
#include "PageSchema.h"

using namespace fbaccess;

namespace tovanel {

namespace {

class Rebuild {
public:
    Rebuild(TIBDatabase& ddl, const ServerCallRunner& run, const std::function<void(const EIBError&)>& endIfServerGone,
            std::vector<std::string>& notCarriedOver)
        : ddl_(ddl), run_(run), endIfServerGone_(endIfServerGone), notCarriedOver_(notCarriedOver) {}

    // Runs one statement of the rebuild; false (and noted) when it has none or the server refuses it.
    bool Step(const std::optional<std::string>& sql, const std::string& what) {
        if (!sql) {
            notCarriedOver_.push_back(what + " (tipo de dado não suportado)");
            return false;
        }
        try {
            run_([&] { RunDdlOn(ddl_, *sql); });
            return true;
        } catch (const EIBError& failure) {
            endIfServerGone_(failure);
            notCarriedOver_.push_back(what + " (" + failure.what() + ")");
            return false;
        }
    }

private:
    TIBDatabase& ddl_;
    const ServerCallRunner& run_;
    const std::function<void(const EIBError&)>& endIfServerGone_;
    std::vector<std::string>& notCarriedOver_;
};

bool NeedsNaming(const DatabaseSchema& schema) {
    return !schema.domainCollationIds.empty() ||
           std::any_of(schema.tables.begin(), schema.tables.end(), [](const SchemaTable& table) {
               return std::any_of(table.columns.begin(), table.columns.end(),
                                  [](const SchemaColumn& column) { return column.collationId.has_value(); });
           });
}

// The schema with its collations named by the new database (a user's own declared in it first).
DatabaseSchema NamedCollations(const DatabaseSchema& schema, TIBDatabase& ddl, const ServerCallRunner& run,
                               const std::function<void(const EIBError&)>& endIfServerGone, Rebuild& rebuild) {
    DatabaseSchema named = schema;
    if (!NeedsNaming(named)) return named;
    CollationNames known;
    try {
        run([&] {
            TIBTransaction read(ddl, TTransactionOptions::WriteTarget());
            known = ReadCollationNames(read);
            read.Commit();
        });
    } catch (const EIBError& failure) {
        endIfServerGone(failure);  // unnamed, each collation is said not carried below
    }
    NameCollations(named, known, [&](const SchemaCollation& collation) {
        return rebuild.Step(CreateCollationSql(collation), "ordenação " + collation.name);
    });
    return named;
}

}  // namespace

void CreateFromSchema(const DatabaseSchema& schema, const RebuildTarget& target, const ServerCallRunner& run,
                      const std::function<void(const EIBError&)>& endIfServerGone,
                      std::vector<std::string>& notCarriedOver,
                      const std::function<void(const std::string&)>& leaveOut) {
    TIBDatabase ddl;
    run([&] {
        TIBDatabase created;
        created.CreateDatabase(CreateDatabaseSql(target.path, target.login.user, target.login.password, target.pageSize,
                                                 schema.characterSet));
        created.Close();
        // The system tables' texts (defaults, names) are UTF-8: the definitions go through a
        // connection that says so, so a default's accents reach its column's character set.
        ddl.Params().SetValue("lc_ctype", "UTF8");
        OpenDatabase(ddl, target.path, target.login);
    });
    Rebuild rebuild(ddl, run, endIfServerGone, notCarriedOver);
    const DatabaseSchema named = NamedCollations(schema, ddl, run, endIfServerGone, rebuild);
    // The schema's own items were said when it was read; only the naming's are new.
    notCarriedOver.insert(notCarriedOver.end(),
                          named.notCarried.begin() + static_cast<std::ptrdiff_t>(schema.notCarried.size()),
                          named.notCarried.end());
    // A table of a domain that could not be made fails on its own below.
    for (const SchemaDomain& domain : named.domains) rebuild.Step(CreateDomainSql(domain), "domínio " + domain.name);
    for (const SchemaTable& table : named.tables)
        if (!rebuild.Step(CreateTableSql(table), "tabela " + table.name)) leaveOut(table.name);
    for (const SchemaGenerator& generator : schema.generators)
        if (rebuild.Step(CreateGeneratorSql(generator), "gerador " + generator.name))
            rebuild.Step(SetGeneratorSql(generator), "valor do gerador " + generator.name);
    run([&] { ddl.Close(); });
}

void ActivateRebuiltKeys(const DatabaseSchema& schema, const std::set<std::string>& pumped, TargetCatalogue& catalogue,
                         std::vector<std::string>& notActivated) {
    for (const SchemaTable& table : schema.tables) {
        if (pumped.count(table.name) == 0) continue;
        for (const TKeyInfo& key : table.keys)
            catalogue.RunOrNote(AddKeySql(table.name, key), table.name + ": chave " + key.name, notActivated);
    }
    for (const SchemaIndex& index : schema.indexes) {
        if (pumped.count(index.table) == 0) continue;
        const std::string what = index.table + ": índice " + index.name;
        catalogue.RunOrNote(CreateIndexSql(index), what, notActivated);
        // An index the user had made inactive stays so.
        if (index.inactive)
            catalogue.RunOrNote("alter index " + QuoteIdentifier(index.name) + " inactive", what, notActivated);
    }
}

}  // namespace tovanel
