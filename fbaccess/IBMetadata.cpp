/*
 * Reads a database's user tables from its system tables, with each table's stored columns and its
 * primary and unique keys, and counts a table's records. Every query runs on the caller's
 * transaction through Scan, which visits every row. ReadUserTables reads the tables first, then
 * the domains and character sets that describe column types, then the columns, then the index
 * segments that give each key its columns. It joins these by trimmed names in maps, so the result
 * is ordered by table name. QuoteIdentifier builds the double-quoted name that the record count
 * uses.
 */
#include "IBMetadata.h"

#include "IBSqlError.h"
#include "IBStatement.h"
#include "StatementHelpers.h"

#include <algorithm>
#include <map>
#include <functional>

namespace fbaccess {

namespace {

// System names are CHAR columns: the padding is not part of the name.
std::string Name(const TSqlMessage& row, std::size_t index) { return TrimmedName(row, index); }

// Callers supply a default with value_or when the value is empty.
std::optional<int16_t> Small(const TSqlMessage& row, std::size_t index) { return row.GetInt16(index); }

void Scan(TIBTransaction& transaction, std::string_view sql, const std::function<void(const TSqlMessage&)>& onRow) {
    TIBStatement statement(transaction, sql);
    // The callback returns true after each row, so the scan runs to the last row.
    statement.ForEachRow([&](const TSqlMessage& row) {
        onRow(row);
        return true;
    });
}

struct TDomain {
    int16_t fieldType = 0;
    int16_t subType = 0;
    int16_t length = 0;
    int16_t scale = 0;
    std::optional<int16_t> precision;
    std::optional<int16_t> characterSetId;
    std::optional<int16_t> characterLength;
    bool notNull = false;
    bool computed = false;
};

// Keyed by trimmed domain name; a repeated name keeps the later row. Column 9 is the truth value
// of "rdb$computed_blr is not null", which marks computed fields.
std::map<std::string, TDomain> ReadDomains(TIBTransaction& transaction) {
    std::map<std::string, TDomain> domains;
    Scan(transaction,
         "select rdb$field_name, rdb$field_type, rdb$field_sub_type, rdb$field_length, rdb$field_scale, "
         "rdb$field_precision, rdb$character_set_id, rdb$character_length, rdb$null_flag, "
         "rdb$computed_blr is not null from rdb$fields plan (rdb$fields natural)",
         [&](const TSqlMessage& row) {
             TDomain domain;
             domain.fieldType = Small(row, 1).value_or(0);
             domain.subType = Small(row, 2).value_or(0);
             domain.length = Small(row, 3).value_or(0);
             domain.scale = Small(row, 4).value_or(0);
             domain.precision = Small(row, 5);
             domain.characterSetId = Small(row, 6);
             domain.characterLength = Small(row, 7);
             // Any non-zero null flag counts as NOT NULL; an empty flag counts as nullable.
             domain.notNull = Small(row, 8).value_or(0) != 0;
             domain.computed = row.GetBoolean(9).value_or(false);
             domains[Name(row, 0)] = domain;
         });
    return domains;
}

bool IsText(int16_t fieldType) noexcept {
    return fieldType == fieldtype::Text || fieldType == fieldtype::Varying || fieldType == fieldtype::Cstring ||
           fieldType == fieldtype::Blob;
}

}  // namespace

// Wraps the name in double quotes and doubles each quote inside it: a"b becomes "a""b".
std::string QuoteIdentifier(std::string_view name) {
    std::string quoted = "\"";
    for (char c : name) {
        quoted += c;
        if (c == '"') quoted += '"';
    }
    return quoted + "\"";
}

std::string QuoteIdentifiers(const std::vector<std::string>& names) {
    std::string list;
    // Joins the quoted names with ", ": {A, b} gives "A", "b". An empty list gives an empty text.
    for (const std::string& name : names) list += (list.empty() ? "" : ", ") + QuoteIdentifier(name);
    return list;
}

std::vector<std::string> ColumnNames(const TTableInfo& table) {
    std::vector<std::string> names;
    for (const TColumnInfo& column : table.columns) names.push_back(column.name);
    return names;
}

std::vector<TTableInfo> ReadUserTables(TIBTransaction& transaction) {
    std::map<std::string, TTableInfo> tables;
    // Rows with view BLR, a non-zero system flag, a non-zero relation type or an external file are
    // left out.
    Scan(transaction,
         "select rdb$relation_name, rdb$relation_id from rdb$relations "
         "where rdb$view_blr is null and coalesce(rdb$system_flag, 0) = 0 and coalesce(rdb$relation_type, 0) = 0 "
         "and rdb$external_file is null plan (rdb$relations natural)",
         [&](const TSqlMessage& row) {
             TTableInfo table;
             table.name = Name(row, 0);
             table.relationId = Small(row, 1).value_or(0);
             // Keyed by trimmed name so that later queries can find the table; the map also orders
             // the result by name.
             tables[table.name] = table;
         });
    const std::map<std::string, TDomain> domains = ReadDomains(transaction);
    std::map<int16_t, std::string> characterSets;
    Scan(transaction,
         "select rdb$character_set_id, rdb$character_set_name from rdb$character_sets "
         "plan (rdb$character_sets natural)",
         [&](const TSqlMessage& row) { characterSets[Small(row, 0).value_or(0)] = Name(row, 1); });
    Scan(transaction,
         "select rdb$relation_name, rdb$field_name, rdb$field_source, rdb$field_position, rdb$null_flag "
         "from rdb$relation_fields plan (rdb$relation_fields natural)",
         [&](const TSqlMessage& row) {
             // Columns of tables left out above, columns whose domain is not found and computed
             // columns are skipped.
             const auto table = tables.find(Name(row, 0));
             const auto domain = domains.find(Name(row, 2));
             if (table == tables.end() || domain == domains.end() || domain->second.computed) return;
             const TDomain& d = domain->second;
             TColumnInfo column;
             column.name = Name(row, 1);
             column.domain = domain->first;
             column.position = Small(row, 3).value_or(0);
             column.fieldType = d.fieldType;
             column.subType = d.subType;
             column.length = d.length;
             column.scale = d.scale;
             column.precision = d.precision;
             // NOT NULL comes from either the column's own flag or its domain's.
             column.notNull = Small(row, 4).value_or(0) != 0 || d.notNull;
             // Character-set data is set only for CHAR, VARCHAR, CSTRING and blobs of sub-type 1;
             // other blobs get none. A missing character-set id becomes 0, and an id not found in
             // rdb$character_sets leaves the name empty.
             if (IsText(d.fieldType) && (d.fieldType != fieldtype::Blob || d.subType == 1)) {
                 column.characterSetId = d.characterSetId.value_or(0);
                 column.characterLength = d.characterLength;
                 const auto name = characterSets.find(*column.characterSetId);
                 column.characterSetName = name != characterSets.end() ? name->second : std::string();
             }
             table->second.columns.push_back(std::move(column));
         });
    // Segments per index name as (position, field name) pairs. Sorting them later orders a key's
    // columns by position, with the name breaking ties.
    std::map<std::string, std::vector<std::pair<int16_t, std::string>>> segments;
    Scan(transaction,
         "select rdb$index_name, rdb$field_name, rdb$field_position from rdb$index_segments "
         "plan (rdb$index_segments natural)",
         [&](const TSqlMessage& row) { segments[Name(row, 0)].emplace_back(Small(row, 2).value_or(0), Name(row, 1)); });
    Scan(transaction,
         "select rdb$constraint_name, rdb$constraint_type, rdb$relation_name, rdb$index_name "
         "from rdb$relation_constraints where rdb$constraint_type in ('PRIMARY KEY', 'UNIQUE') "
         "plan (rdb$relation_constraints natural)",
         [&](const TSqlMessage& row) {
             const auto table = tables.find(Name(row, 2));
             if (table == tables.end()) return;
             TKeyInfo key;
             key.name = Name(row, 0);
             key.primary = Name(row, 1) == "PRIMARY KEY";
             key.index = Name(row, 3);
             // operator[] gives an empty list for an index with no segments, so such a key gets no
             // columns. The list is copied, so the sort does not reorder the shared map.
             auto parts = segments[key.index];
             std::sort(parts.begin(), parts.end());
             for (auto& part : parts) key.columns.push_back(std::move(part.second));
             table->second.keys.push_back(std::move(key));
         });
    std::vector<TTableInfo> result;
    for (auto& [name, table] : tables) {
        // The stable sort keeps the rdb$relation_fields row order for columns with equal
        // positions.
        std::stable_sort(table.columns.begin(), table.columns.end(),
                         [](const TColumnInfo& a, const TColumnInfo& b) { return a.position < b.position; });
        // The primary key comes first, then the unique keys ordered by name.
        std::sort(table.keys.begin(), table.keys.end(), [](const TKeyInfo& a, const TKeyInfo& b) {
            return a.primary != b.primary ? a.primary : a.name < b.name;
        });
        result.push_back(std::move(table));
    }
    return result;
}

std::optional<int64_t> ReadRecordCount(TIBTransaction& transaction, std::string_view table) {
    try {
        TIBStatement statement(transaction, "select count(*) from " + QuoteIdentifier(table));
        std::optional<int64_t> count;
        statement.ForEachRow([&](const TSqlMessage& row) {
            // Returning false stops after the first row; the count stays empty when no row
            // arrives.
            count = row.GetInt64(0);
            return false;
        });
        return count;
    } catch (const EIBSqlError& failure) {
        // A failure that leaves the attachment usable yields an empty result; any other failure is
        // raised again unchanged.
        if (!failure.AttachmentUsable()) throw;
        return std::nullopt;
    }
}

}  // namespace fbaccess
