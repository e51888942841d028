/*
 * Builds the SQL texts of the rescue from a table's description and copies single values between
 * messages. ColumnTypeSql maps each field type to a declaration, and IntegerSql chooses among the
 * plain integer name, NUMERIC and DECIMAL. QuarantineTypeSql widens text to OCTETS and blobs to
 * binary, and leaves every other type to ColumnTypeSql. The scan and the probe both select the
 * columns in table order followed by rdb$db_key, so their messages share one shape.
 * CreateQuarantineSql and InsertQuarantineSql skip the same refused columns, which keeps the
 * insert's parameters in step with the created table.
 */
#include "RescueSql.h"

#include <algorithm>

#include "IBErrors.h"
#include "InsertBatch.h"

using namespace fbaccess;

namespace tovanel {
namespace {

// FreeName cuts every name it returns to this many bytes, with the suffix counted.
constexpr std::size_t kMaxIdentifierBytes = 31;
// The server takes at most 64 KB of statement text and of input message; kept well below.
constexpr std::size_t kMaxMessageBytes = 60000;
constexpr std::size_t kMaxStatementBytes = 60000;

// An empty name adds no clause, so the column is declared without a character set of its own.
std::string CharacterSetClause(const TColumnInfo& column) {
    if (column.characterSetName.empty()) return {};
    return " CHARACTER SET " + column.characterSetName;
}

// Uses the count in characters where it is known, and otherwise falls back to the stored length.
std::string Characters(const TColumnInfo& column) {
    return std::to_string(column.characterLength.value_or(column.length));
}

// The widest precision the storage holds, and the narrowest NUMERIC precision that still gets it.
std::optional<std::string> IntegerSql(const TColumnInfo& column, const char* plain, int precision, int narrowest) {
    // The numeric kind decides the storage the server gives a parameter: DECIMAL takes at least
    // 32 bits, NUMERIC keeps the width its precision gives. A declared precision is kept where
    // it gives the same storage.
    if (column.subType == 2 && precision <= 9) narrowest = 1;
    // For an INTEGER column with scale -2, a declared precision of 6 passes (6 ≥ 5, 6 < 9, 6 ≥ 2)
    // and gives NUMERIC(6, 2). A precision of 3 fails the narrowest test, so NUMERIC(9, 2) is
    // written instead. A precision smaller than the scale's digits is never taken.
    if (column.precision && *column.precision >= narrowest && *column.precision < precision &&
        *column.precision >= -column.scale)
        precision = *column.precision;
    // The stored scale is negative: -2 becomes "2".
    const std::string scale = std::to_string(-column.scale);
    if (column.subType == 2) return "DECIMAL(" + std::to_string(precision) + ", " + scale + ")";
    // Sub type 0 with a nonzero scale is still written as NUMERIC, since a plain integer name
    // cannot carry a scale.
    if (column.subType == 1 || column.scale != 0) return "NUMERIC(" + std::to_string(precision) + ", " + scale + ")";
    return std::string(plain);
}

std::string ColumnList(const TTableInfo& table) {
    std::string list;
    for (const TColumnInfo& column : table.columns) {
        if (!list.empty()) list += ", ";
        list += QuoteIdentifier(column.name);
    }
    return list;
}

}  // namespace

// The three integer widths pass their widest precision (4, 9, 18) and narrowest NUMERIC precision
// (1, 5, 10). Any field type not listed gives nothing, which the callers take as "not carried".
std::optional<std::string> ColumnTypeSql(const TColumnInfo& column) {
    switch (column.fieldType) {
        case fieldtype::Short: return IntegerSql(column, "SMALLINT", 4, 1);
        case fieldtype::Long: return IntegerSql(column, "INTEGER", 9, 5);
        case fieldtype::Int64: return IntegerSql(column, "BIGINT", 18, 10);
        case fieldtype::Float: return "FLOAT";
        case fieldtype::Double: return "DOUBLE PRECISION";
        case fieldtype::Date: return "DATE";
        case fieldtype::Time: return "TIME";
        case fieldtype::Timestamp: return "TIMESTAMP";
        case fieldtype::Boolean: return "BOOLEAN";
        case fieldtype::Text: return "CHAR(" + Characters(column) + ")" + CharacterSetClause(column);
        case fieldtype::Varying: return "VARCHAR(" + Characters(column) + ")" + CharacterSetClause(column);
        case fieldtype::Blob:
            // Only a text blob (sub type 1) gets a character set; any other sub type number is
            // written as it stands.
            return "BLOB SUB_TYPE " + std::to_string(column.subType) +
                   (column.subType == 1 ? CharacterSetClause(column) : std::string());
        default: return std::nullopt;
    }
}

// The OCTETS length is the byte length, not the character count, so every stored byte fits; CHAR
// becomes VARCHAR as well. A type that ColumnTypeSql refuses is refused here too.
std::optional<std::string> QuarantineTypeSql(const TColumnInfo& column) {
    switch (column.fieldType) {
        case fieldtype::Text:
        case fieldtype::Varying: return "VARCHAR(" + std::to_string(column.length) + ") CHARACTER SET OCTETS";
        case fieldtype::Blob: return std::string("BLOB SUB_TYPE 0");
        default: return ColumnTypeSql(column);
    }
}

// PLAN NATURAL keeps the server off every index. rdb$db_key comes after all the columns, at
// position columns.size().
std::string NaturalScanSql(const TTableInfo& table) {
    const std::string name = QuoteIdentifier(table.name);
    return "select " + ColumnList(table) + ", rdb$db_key from " + name + " plan (" + name + " natural)";
}

// Zero keys still gives one placeholder, so the WHERE clause is never empty. Three keys give
// "rdb$db_key = ? or rdb$db_key = ? or rdb$db_key = ?".
std::string ProbeSql(const TTableInfo& table, std::size_t keys) {
    std::string where;
    for (std::size_t k = 0; k < std::max<std::size_t>(keys, 1); ++k)
        where += k == 0 ? "rdb$db_key = ?" : " or rdb$db_key = ?";
    return "select " + ColumnList(table) + ", rdb$db_key from " + QuoteIdentifier(table.name) + " where " + where;
}

std::size_t BatchRowsFor(const TTableInfo& table, std::size_t wanted) {
    std::size_t rowBytes = 0;
    std::vector<std::string> names;
    for (const TColumnInfo& column : table.columns) {
        // Each column counts at least 8 bytes plus 10 more. Columns of length 4 and 100 give 18 +
        // 110 = 128 bytes.
        rowBytes += static_cast<std::size_t>(std::max<int16_t>(column.length, 8)) + 2 + 8;
        names.push_back(column.name);
    }
    // With 128 bytes a row, 60000 / 128 caps a batch at 468 rows. The count then drops by a
    // quarter each round (468, 351, 263…) while the insert's text passes 60000 bytes, and it stops
    // at one.
    std::size_t rows =
        std::max<std::size_t>(1, std::min(wanted, kMaxMessageBytes / std::max<std::size_t>(rowBytes, 1)));
    while (rows > 1 && InsertBatchSql(table.name, names, rows).size() > kMaxStatementBytes) rows = rows * 3 / 4;
    return rows;
}

// If "QUARENTENA$CLIENTES" is taken, "QUARENTENA$CLIENTES_2" is tried next, then _3. A long base
// is cut to 29 bytes before "_2", so the result stays within the limit.
std::string FreeName(const std::string& base, const std::set<std::string>& taken) {
    std::string candidate = base.substr(0, kMaxIdentifierBytes);
    for (unsigned n = 2; taken.count(candidate) > 0; ++n) {
        const std::string suffix = "_" + std::to_string(n);
        candidate = base.substr(0, kMaxIdentifierBytes - suffix.size()) + suffix;
    }
    return candidate;
}

// The table's name avoids existing tables, and the two extra columns avoid the table's own column
// names: a source column named RESGATE$MOTIVO moves the reason column to RESGATE$MOTIVO_2.
QuarantineNames ChooseQuarantineNames(const TTableInfo& table, const std::set<std::string>& tablesTaken) {
    std::set<std::string> columns;
    for (const TColumnInfo& column : table.columns) columns.insert(column.name);
    QuarantineNames names;
    names.table = FreeName("QUARENTENA$" + table.name, tablesTaken);
    names.record = FreeName("RESGATE$REGISTRO", columns);
    names.reason = FreeName("RESGATE$MOTIVO", columns);
    return names;
}

std::string CreateQuarantineSql(const TTableInfo& table, const QuarantineNames& names) {
    std::string columns;
    for (const TColumnInfo& column : table.columns) {
        const auto type = QuarantineTypeSql(column);
        // Skips a column whose type cannot be declared; the record and reason columns always come
        // last.
        if (!type) continue;
        columns += QuoteIdentifier(column.name) + " " + *type + ", ";
    }
    return "create table " + QuoteIdentifier(names.table) + " (" + columns + QuoteIdentifier(names.record) +
           " BIGINT, " + QuoteIdentifier(names.reason) + " VARCHAR(250) CHARACTER SET UTF8)";
}

std::string InsertQuarantineSql(const TTableInfo& table, const QuarantineNames& names) {
    std::string columns;
    std::string marks;
    for (const TColumnInfo& column : table.columns) {
        // Applies the same skip rule as CreateQuarantineSql, so the columns and marks line up with
        // the created table. The two final marks are the record and the reason.
        if (!QuarantineTypeSql(column)) continue;
        columns += QuoteIdentifier(column.name) + ", ";
        marks += "?, ";
    }
    return "insert into " + QuoteIdentifier(names.table) + " (" + columns + QuoteIdentifier(names.record) + ", " +
           QuoteIdentifier(names.reason) + ") values (" + marks + "?, ?)";
}

void CopyValue(const TSqlMessage& source, std::size_t from, TSqlMessage& target, std::size_t to) {
    // A null stays null whatever the field's type.
    if (source.IsNull(from)) {
        target.SetNull(to);
        return;
    }
    switch (source.Field(from).type) {
        case TSqlType::Text:
        case TSqlType::Varying: target.SetText(to, *source.GetText(from)); break;
        case TSqlType::Short:
        case TSqlType::Long:
        // A scaled value goes through GetScaled/SetScaled, so the source and target widths may
        // differ.
        case TSqlType::Int64: target.SetScaled(to, *source.GetScaled(from)); break;
        case TSqlType::Float:
        case TSqlType::Double: target.SetDouble(to, *source.GetDouble(from)); break;
        case TSqlType::Timestamp: target.SetTimestamp(to, *source.GetTimestamp(from)); break;
        case TSqlType::Date: target.SetDate(to, *source.GetDate(from)); break;
        case TSqlType::Time: target.SetTime(to, *source.GetTime(from)); break;
        case TSqlType::Boolean: target.SetBoolean(to, *source.GetBoolean(from)); break;
        // Every other type, blobs included, is written as null.
        default: target.SetNull(to); break;
    }
}

}  // namespace tovanel
