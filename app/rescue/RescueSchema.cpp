/*
 * Reads the source database's rdb$ system tables through one transaction into a `DatabaseSchema`:
 * the character set, the domains the carried tables use, their columns with defaults, collations
 * and identities, user indexes and generators with their current values. Everything the rebuild
 * will not make is gathered into `notCarried`. The rest of the file turns such a schema into DDL
 * text, from `CREATE DATABASE` to `SET GENERATOR`. `SchemaReader::Read` fixes the order:
 * collations come first because columns and domains turn collation ids into names, and domains
 * come before columns because `Describe` looks up each column's domain row.
 */
#include "RescueSchema.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <utility>

#include "IBSqlError.h"
#include "IBStatement.h"
#include "IBTransaction.h"
#include "RescueSql.h"
#include "StatementHelpers.h"

using namespace fbaccess;

namespace tovanel {
namespace {

using Row = const TSqlMessage&;

// System names are CHAR columns: the padding is not part of the name.
std::string Name(Row row, std::size_t index) { return TrimmedName(row, index); }

// Source texts (defaults) keep their inner spaces; only the ends go.
std::optional<std::string> Source(Row row, std::size_t index) {
    std::optional<std::string> text = row.GetText(index);
    if (!text) return std::nullopt;
    // On an all-blank text `find_last_not_of` gives npos, and npos + 1 wraps to 0, so the first
    // erase empties the string. The second erase then removes nothing and the empty check returns
    // `nullopt`.
    text->erase(text->find_last_not_of(" \t\r\n") + 1);
    text->erase(0, text->find_first_not_of(" \t\r\n"));
    if (text->empty()) return std::nullopt;
    return text;
}

// A null flag reads as 0 and counts as false; any nonzero value counts as true.
bool Flag(Row row, std::size_t index) { return row.GetInt16(index).value_or(0) != 0; }

// One natural scan of a system table (the statement names its plan).
void Scan(TIBTransaction& transaction, const std::string& sql, const std::function<void(Row)>& onRow) {
    TIBStatement statement(transaction, sql);
    statement.ForEachRow([&](Row row) {
        onRow(row);
        return true;
    });
}

// For example, `Natural("rdb$fields")` gives " plan (rdb$fields natural)", appended to the
// statement's end.
std::string Natural(const std::string& table) { return " plan (" + table + " natural)"; }

}  // namespace

// Keyed by (character set id, collation id); a null id reads as 0.
CollationNames ReadCollationNames(TIBTransaction& transaction) {
    CollationNames names;
    Scan(transaction,
         "select rdb$character_set_id, rdb$collation_id, rdb$collation_name from rdb$collations" +
             Natural("rdb$collations"),
         [&](Row row) {
             names[{row.GetInt16(0).value_or(0), row.GetInt16(1).value_or(0)}] = Name(row, 2);
         });
    return names;
}

namespace {

// The collation's name where it is not the character set's default (id 0).
std::string CollationOf(const CollationNames& names, const TColumnInfo& type, std::optional<int16_t> collation) {
    // Yields a name only for a nonzero collation on a column with a character set. For example,
    // set 4 with collation 3 gives the map's name for (4, 3); an unknown pair gives an empty
    // string.
    if (!collation || *collation == 0 || !type.characterSetId) return {};
    const auto found = names.find({*type.characterSetId, *collation});
    return found != names.end() ? found->second : std::string();
}

bool IsSystemName(const std::string& name) {
    // `rfind(prefix, 0) == 0` tests whether the name starts with the prefix.
    return name.rfind("RDB$", 0) == 0 || name.rfind("MON$", 0) == 0 || name.rfind("SEC$", 0) == 0;
}

// Names the server gives constraints and indexes itself: it gives them again in the new
// database, where the same name may already belong to another (a NOT NULL's INTEG_2).
bool IsServerMadeName(const std::string& name) { return IsSystemName(name) || name.rfind("INTEG_", 0) == 0; }

// One rdb$fields row, keyed by domain name in `domainRows_`. `user` is set only when the row is
// not system-flagged and its name has no system prefix.
struct DomainRow {
    std::optional<std::string> defaultSource;
    std::optional<int16_t> collation;
    bool notNull = false;
    bool checked = false;
    bool array = false;
    bool user = false;
};

// Holds references to the caller's transaction and tables, so it must not outlive them. `Read`
// moves `schema_` out, so each reader serves one read.
class SchemaReader {
public:
    SchemaReader(TIBTransaction& transaction, const std::vector<TTableInfo>& tables)
        : transaction_(transaction), tables_(tables) {}

    // The later steps depend on the earlier ones: columns need the domain rows, and `AddDomains`
    // needs the domains the columns used.
    DatabaseSchema Read() {
        collations_ = ReadCollationNames(transaction_);
        ReadDatabaseCharacterSet();
        ReadDomains();
        ReadColumns();
        ReadIndexes();
        ReadGenerators();
        ListWhatIsNotCarried();
        return std::move(schema_);
    }

private:
    void ReadDatabaseCharacterSet() {
        Scan(transaction_, "select rdb$character_set_name from rdb$database" + Natural("rdb$database"),
             [&](Row row) { schema_.characterSet = Name(row, 0); });
    }

    void ReadDomains() {
        Scan(transaction_,
             "select rdb$field_name, cast(rdb$default_source as varchar(8000)), rdb$collation_id, "
             "rdb$validation_source is not null, rdb$dimensions, coalesce(rdb$system_flag, 0), "
             "rdb$null_flag from rdb$fields" +
                 Natural("rdb$fields"),
             [&](Row row) {
                 DomainRow domain;
                 const std::string name = Name(row, 0);
                 domain.defaultSource = Source(row, 1);
                 domain.collation = row.GetInt16(2);
                 domain.checked = row.GetBoolean(3).value_or(false);
                 domain.array = Flag(row, 4);
                 domain.user = !Flag(row, 5) && !IsSystemName(name);
                 domain.notNull = Flag(row, 6);
                 domainRows_[name] = domain;
             });
    }

    // What rdb$relation_fields says of a column beyond its domain.
    struct OwnColumnRow {
        std::optional<std::string> defaultSource;
        std::optional<int16_t> collation;
        bool notNull = false;
        std::optional<std::string> identityGenerator;
    };
    using ColumnKey = std::pair<std::string, std::string>;  // table, column

    std::map<ColumnKey, OwnColumnRow> ReadOwnColumnRows() {
        std::map<ColumnKey, OwnColumnRow> rows;
        Scan(transaction_,
             "select rdb$relation_name, rdb$field_name, cast(rdb$default_source as varchar(8000)), "
             "rdb$collation_id, rdb$null_flag, rdb$identity_type is not null, rdb$generator_name "
             "from rdb$relation_fields" +
                 Natural("rdb$relation_fields"),
             [&](Row row) {
                 OwnColumnRow own{Source(row, 2), row.GetInt16(3), Flag(row, 4), std::nullopt};
                 // The generator name is kept only for identity columns, those with
                 // rdb$identity_type set.
                 if (row.GetBoolean(5).value_or(false)) own.identityGenerator = Name(row, 6);
                 rows[{Name(row, 0), Name(row, 1)}] = std::move(own);
             });
        return rows;
    }

    SchemaColumn Describe(const std::string& table, const TColumnInfo& column, const OwnColumnRow& own) {
        // `operator[]` inserts a default row for a domain not read, which then counts as not a
        // user domain.
        const DomainRow& domain = domainRows_[column.domain];
        SchemaColumn described;
        described.column = column;
        described.defaultSource = own.defaultSource;
        described.ownNotNull = own.notNull;
        described.array = domain.array;
        // The column is still described. `CreateTableSql` later refuses the whole table because of
        // it.
        if (domain.array) schema_.notCarried.push_back("coluna " + table + "." + column.name + " (matriz)");
        if (own.identityGenerator) described.identity = GeneratorValue(*own.identityGenerator);
        // A user domain is named as the column's type, and a collation is stated only where the
        // column's differs from the domain's.
        if (domain.user) {
            described.domain = column.domain;
            if (own.collation && own.collation != domain.collation)
                described.collation = CollationOf(collations_, column, own.collation);
        } else {
            // A domain the server made for this column alone: its default, NOT NULL and
            // collation are the column's.
            if (!described.defaultSource) described.defaultSource = domain.defaultSource;
            // For a server-made domain, the domain's default fills a missing column default, NOT
            // NULL comes from the column info, and the column's own collation is preferred over
            // the domain's.
            described.ownNotNull = column.notNull;
            described.collation = CollationOf(collations_, column, own.collation ? own.collation : domain.collation);
        }
        return described;
    }

    void ReadColumns() {
        const std::map<ColumnKey, OwnColumnRow> own = ReadOwnColumnRows();
        std::map<std::string, TColumnInfo> usedDomains;  // a column of each, for its type
        for (const TTableInfo& table : tables_) {
            SchemaTable rebuilt{table.name, {}, table.keys};
            for (const TColumnInfo& column : table.columns) {
                const auto found = own.find({table.name, column.name});
                rebuilt.columns.push_back(
                    Describe(table.name, column, found != own.end() ? found->second : OwnColumnRow{}));
                // Only user-domain columns set `domain`. `emplace` keeps the first column seen for
                // each domain as the source of its type.
                if (!rebuilt.columns.back().domain.empty()) usedDomains.emplace(column.domain, column);
            }
            schema_.tables.push_back(std::move(rebuilt));
        }
        AddDomains(usedDomains);
    }

    // Only the domains the carried tables use: their type as the columns read it.
    void AddDomains(const std::map<std::string, TColumnInfo>& used) {
        // The map's order puts the domains in name order. Each domain's NOT NULL comes from its
        // own row, not from the column that supplied the type.
        for (const auto& [name, type] : used) {
            const DomainRow& row = domainRows_[name];
            SchemaDomain domain{name, type, row.defaultSource, CollationOf(collations_, type, row.collation)};
            domain.type.notNull = row.notNull;
            schema_.domains.push_back(std::move(domain));
            if (row.checked) schema_.notCarried.push_back("verificação (CHECK) do domínio " + name);
        }
    }

    // Three scans: constraint-backed indexes are collected so they are skipped (the table keys
    // carry them), segments are gathered per index, and rdb$indices is filtered. Foreign keys and
    // CHECKs are listed as not carried.
    void ReadIndexes() {
        std::set<std::string> tableNames;
        for (const TTableInfo& table : tables_) tableNames.insert(table.name);
        std::set<std::string> ofConstraints;
        Scan(transaction_,
             "select rdb$index_name, rdb$constraint_type, rdb$constraint_name, rdb$relation_name "
             "from rdb$relation_constraints" +
                 Natural("rdb$relation_constraints"),
             [&](Row row) {
                 ofConstraints.insert(Name(row, 0));
                 const std::string type = Name(row, 1);
                 if (type == "FOREIGN KEY" || type == "CHECK")
                     schema_.notCarried.push_back(
                         (type == "CHECK" ? "restrição de verificação " : "chave estrangeira ") + Name(row, 2) +
                         " (tabela " + Name(row, 3) + ")");
             });
        std::map<std::string, std::vector<std::pair<int16_t, std::string>>> segments;
        Scan(transaction_,
             "select rdb$index_name, rdb$field_name, rdb$field_position from rdb$index_segments" +
                 Natural("rdb$index_segments"),
             [&](Row row) { segments[Name(row, 0)].emplace_back(row.GetInt16(2).value_or(0), Name(row, 1)); });
        Scan(transaction_,
             "select rdb$index_name, rdb$relation_name, rdb$unique_flag, rdb$index_type, rdb$index_inactive, "
             "rdb$expression_source is not null, coalesce(rdb$system_flag, 0) from rdb$indices" +
                 Natural("rdb$indices"),
             [&](Row row) {
                 // The flags are read in the order unique, descending (index type nonzero) and
                 // inactive.
                 SchemaIndex index{Name(row, 0), Name(row, 1), Flag(row, 2), Flag(row, 3), Flag(row, 4), {}};
                 // System indexes, constraint indexes and indexes on tables not carried are
                 // dropped silently.
                 if (Flag(row, 6) || ofConstraints.count(index.name) > 0 || tableNames.count(index.table) == 0) return;
                 if (row.GetBoolean(5).value_or(false)) {
                     schema_.notCarried.push_back("índice por expressão " + index.name + " (tabela " + index.table +
                                                  ")");
                     return;
                 }
                 auto parts = segments[index.name];
                 // The (position, column) pairs are sorted by position. For example, (1, B) and
                 // (0, A) give columns A, B. An index with no segments ends up with no columns.
                 std::sort(parts.begin(), parts.end());
                 for (auto& part : parts) index.columns.push_back(std::move(part.second));
                 schema_.indexes.push_back(std::move(index));
             });
    }

    void ReadGenerators() {
        Scan(transaction_,
             "select rdb$generator_name from rdb$generators where coalesce(rdb$system_flag, 0) = 0" +
                 Natural("rdb$generators"),
             [&](Row row) {
                 // Values start at 0 and are read after the listing scan has finished, with one
                 // query per generator.
                 schema_.generators.push_back({Name(row, 0), 0});
             });
        for (SchemaGenerator& generator : schema_.generators) generator.value = GeneratorValue(generator.name);
    }

    // The generator's current value; 0, and said, when the server cannot read it (a failure that
    // leaves the attachment unusable is raised).
    std::int64_t GeneratorValue(const std::string& name) {
        std::int64_t value = 0;
        // A failure that leaves the attachment usable yields 0 plus a not-carried note. Any other
        // failure propagates to the caller.
        try {
            Scan(transaction_, "select gen_id(" + QuoteIdentifier(name) + ", 0) from rdb$database",
                 [&](Row row) { value = row.GetInt64(0).value_or(0); });
        } catch (const EIBSqlError& failure) {
            if (!failure.AttachmentUsable()) throw;
            schema_.notCarried.push_back("valor do gerador " + name + " (" + failure.what() + ")");
        }
        return value;
    }

    // Each user object of a kind the rebuild does not make, by name.
    void ListUserObjects(const std::string& what, const std::string& sql) {
        Scan(transaction_, sql, [&](Row row) { schema_.notCarried.push_back(what + " " + Name(row, 0)); });
    }

    // Lists by name every view, external or temporary table, procedure, trigger, exception,
    // function and role that is not system-flagged. Grants to others follow, then each carried
    // table that has computed columns.
    void ListWhatIsNotCarried() {
        ListUserObjects("visão",
                        "select rdb$relation_name from rdb$relations where rdb$view_blr is not null and "
                        "coalesce(rdb$system_flag, 0) = 0" +
                            Natural("rdb$relations"));
        ListUserObjects("tabela externa ou temporária",
                        "select rdb$relation_name from rdb$relations where rdb$view_blr is null and "
                        "coalesce(rdb$system_flag, 0) = 0 and (rdb$external_file is not null or "
                        "coalesce(rdb$relation_type, 0) <> 0)" +
                            Natural("rdb$relations"));
        ListUserObjects("procedimento",
                        "select rdb$procedure_name from rdb$procedures where "
                        "coalesce(rdb$system_flag, 0) = 0" +
                            Natural("rdb$procedures"));
        ListUserObjects("gatilho", "select rdb$trigger_name from rdb$triggers where coalesce(rdb$system_flag, 0) = 0" +
                                       Natural("rdb$triggers"));
        ListUserObjects("exceção",
                        "select rdb$exception_name from rdb$exceptions where "
                        "coalesce(rdb$system_flag, 0) = 0" +
                            Natural("rdb$exceptions"));
        ListUserObjects("função", "select rdb$function_name from rdb$functions where coalesce(rdb$system_flag, 0) = 0" +
                                      Natural("rdb$functions"));
        ListUserObjects("papel (ROLE)", "select rdb$role_name from rdb$roles where coalesce(rdb$system_flag, 0) = 0" +
                                            Natural("rdb$roles"));
        ListGrants();
        for (const TTableInfo& table : tables_)
            if (ReadsComputed(table.name)) schema_.notCarried.push_back("colunas calculadas da tabela " + table.name);
    }

    // Grants on user tables, views and procedures to others than their owner (the owner's own
    // come with the object).
    void ListGrants() {
        // Owners of user relations and procedures are collected first. A privilege on any other
        // object, or one held by the owner, is skipped.
        std::map<std::string, std::string> owners;
        const auto owner = [&](Row row) { owners[Name(row, 0)] = Name(row, 1); };
        Scan(transaction_,
             "select rdb$relation_name, rdb$owner_name from rdb$relations where coalesce(rdb$system_flag, 0) = 0" +
                 Natural("rdb$relations"),
             owner);
        Scan(transaction_,
             "select rdb$procedure_name, rdb$owner_name from rdb$procedures where coalesce(rdb$system_flag, 0) = 0" +
                 Natural("rdb$procedures"),
             owner);
        // A set collapses several privileges to the same user into one entry and sorts them. For
        // example, SELECT and UPDATE on T to U give the single entry "T para U".
        std::set<std::string> grants;
        Scan(transaction_,
             "select rdb$user, rdb$relation_name, rdb$privilege from rdb$user_privileges" +
                 Natural("rdb$user_privileges"),
             [&](Row row) {
                 const std::string user = Name(row, 0);
                 const std::string object = Name(row, 1);
                 const auto found = owners.find(object);
                 if (found == owners.end() || found->second == user) return;
                 grants.insert(object + " para " + user);
             });
        for (const std::string& grant : grants) schema_.notCarried.push_back("permissão (GRANT) sobre " + grant);
    }

    // True when at least one column of the table is based on a domain with computed BLR.
    bool ReadsComputed(const std::string& table) {
        return !FetchNames(transaction_,
                           "select rf.rdb$field_name from rdb$relation_fields rf join rdb$fields f on "
                           "f.rdb$field_name = rf.rdb$field_source where rf.rdb$relation_name = ? and "
                           "f.rdb$computed_blr is not null plan join (rf natural, f natural)",
                           {table})
                    .empty();
    }

    TIBTransaction& transaction_;
    const std::vector<TTableInfo>& tables_;
    CollationNames collations_;
    std::map<std::string, DomainRow> domainRows_;
    DatabaseSchema schema_;
};

// Doubles single quotes, so O'Brien becomes 'O''Brien'.
std::string Quoted(const std::string& text) {
    std::string literal = "'";
    for (const char c : text) literal += c == '\'' ? std::string("''") : std::string(1, c);
    return literal + "'";
}

// " DEFAULT ..." and " COLLATE ..." as the source wrote them; NOT NULL between them.
std::string Tail(const std::optional<std::string>& defaultSource, bool notNull, const std::string& collation) {
    std::string tail;
    // The stored default source already carries its DEFAULT keyword. For example, ("DEFAULT 0",
    // true, "PT_BR") gives " DEFAULT 0 NOT NULL COLLATE PT_BR".
    if (defaultSource) tail += " " + *defaultSource;
    if (notNull) tail += " NOT NULL";
    if (!collation.empty()) tail += " COLLATE " + collation;
    return tail;
}

}  // namespace

DatabaseSchema ReadDatabaseSchema(TIBTransaction& transaction, const std::vector<TTableInfo>& tables) {
    // A new reader per call, so no state carries over between reads.
    return SchemaReader(transaction, tables).Read();
}

std::string CreateDatabaseSql(const std::string& path, const std::string& user, const std::string& password,
                              int pageSize, const std::string& characterSet) {
    // The path is prefixed with "localhost:" and quoted along with the user and password. For
    // example, a page size of 8192 adds "PAGE_SIZE 8192". The character set is appended unquoted.
    std::string sql = "CREATE DATABASE " + Quoted("localhost:" + path) + " USER " + Quoted(user) + " PASSWORD " +
                      Quoted(password) + " PAGE_SIZE " + std::to_string(pageSize);
    if (!characterSet.empty()) sql += " DEFAULT CHARACTER SET " + characterSet;
    return sql;
}

// Gives nothing when `ColumnTypeSql` cannot express the domain's type.
std::optional<std::string> CreateDomainSql(const SchemaDomain& domain) {
    const std::optional<std::string> type = ColumnTypeSql(domain.type);
    if (!type) return std::nullopt;
    return "CREATE DOMAIN " + QuoteIdentifier(domain.name) + " AS " + *type +
           Tail(domain.defaultSource, domain.type.notNull, domain.collation);
}

// Gives nothing when any column is an array, any type cannot be expressed, or the table has no
// columns. User-domain columns are typed by the domain's quoted name.
std::optional<std::string> CreateTableSql(const SchemaTable& table) {
    std::string columns;
    for (const SchemaColumn& column : table.columns) {
        if (column.array) return std::nullopt;
        const std::optional<std::string> type =
            column.domain.empty() ? ColumnTypeSql(column.column) : QuoteIdentifier(column.domain);
        if (!type) return std::nullopt;
        // An identity's next value follows its START WITH value, as the original's followed its
        // generator's current one.
        const std::optional<std::string> defaultOrIdentity =
            column.identity ? "GENERATED BY DEFAULT AS IDENTITY (START WITH " + std::to_string(*column.identity) + ")"
                            : column.defaultSource;
        columns += (columns.empty() ? "" : ", ") + QuoteIdentifier(column.column.name) + " " + *type +
                   Tail(defaultOrIdentity, column.ownNotNull, column.collation);
    }
    if (columns.empty()) return std::nullopt;
    return "CREATE TABLE " + QuoteIdentifier(table.name) + " (" + columns + ")";
}

std::string AddKeySql(const std::string& table, const TKeyInfo& key) {
    std::string sql = "ALTER TABLE " + QuoteIdentifier(table) + " ADD ";
    // Server-made names are left out so the new database names them afresh. An INTEG_ key backed
    // by an RDB$ index gives a plain ADD PRIMARY KEY or UNIQUE with no CONSTRAINT or USING INDEX
    // clause.
    if (!IsServerMadeName(key.name)) sql += "CONSTRAINT " + QuoteIdentifier(key.name) + " ";
    sql += (key.primary ? "PRIMARY KEY (" : "UNIQUE (") + QuoteIdentifiers(key.columns) + ")";
    if (!key.index.empty() && !IsServerMadeName(key.index)) sql += " USING INDEX " + QuoteIdentifier(key.index);
    return sql;
}

std::string CreateIndexSql(const SchemaIndex& index) {
    // UNIQUE comes before DESCENDING, as the statement requires. The columns keep the order set by
    // their segment positions.
    return std::string("CREATE ") + (index.unique ? "UNIQUE " : "") + (index.descending ? "DESCENDING " : "") +
           "INDEX " + QuoteIdentifier(index.name) + " ON " + QuoteIdentifier(index.table) + " (" +
           QuoteIdentifiers(index.columns) + ")";
}

// Every attribute said outright: the base's own are not taken over from elsewhere, and the
// specific attributes as stored are already the base's and the collation's together.
std::string CreateCollationSql(const SchemaCollation& collation) {
    std::string sql = "CREATE COLLATION " + QuoteIdentifier(collation.name) + " FOR " + collation.characterSet;
    if (!collation.base.empty()) sql += " FROM EXTERNAL (" + Quoted(collation.base) + ")";
    // Bit 1 means pad space, bit 2 case-insensitive and bit 4 accent-insensitive. For example,
    // attributes 6 give NO PAD CASE INSENSITIVE ACCENT INSENSITIVE.
    sql += (collation.attributes & 1) ? " PAD SPACE" : " NO PAD";
    sql += (collation.attributes & 2) ? " CASE INSENSITIVE" : " CASE SENSITIVE";
    sql += (collation.attributes & 4) ? " ACCENT INSENSITIVE" : " ACCENT SENSITIVE";
    if (collation.specificAttributes) sql += " " + Quoted(*collation.specificAttributes);
    return sql;
}

std::string CreateGeneratorSql(const SchemaGenerator& generator) {
    return "CREATE SEQUENCE " + QuoteIdentifier(generator.name);
}

std::string SetGeneratorSql(const SchemaGenerator& generator) {
    // The value is the one `GeneratorValue` read, 0 where it could not be read.
    return "SET GENERATOR " + QuoteIdentifier(generator.name) + " TO " + std::to_string(generator.value);
}

}  // namespace tovanel
