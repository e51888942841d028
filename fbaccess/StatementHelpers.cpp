/*
 * Runs the recurring statements in one call each. Every call builds a TIBStatement on the caller's
 * transaction, or on a transaction of its own for DDL, executes it and collects the result.
 */
#include "StatementHelpers.h"

#include "IBStatement.h"

namespace fbaccess {

void ExecuteDdl(TIBDatabase& database, std::string_view sql, const TTransactionOptions& options) {
    TIBTransaction ddl(database, options);
    TIBStatement statement(ddl, sql);
    statement.Execute();
    // The commit is reached only when Execute returns; an exception leaves ddl to be destroyed
    // without it.
    ddl.Commit();
}

std::optional<int64_t> FetchInteger(TIBTransaction& transaction, std::string_view sql) {
    TIBStatement statement(transaction, sql);
    statement.Execute();
    std::optional<int64_t> value;
    // Only the first row is read, and GetInt64 gives nothing for NULL.
    if (statement.Fetch()) value = statement.Columns().GetInt64(0);
    statement.CloseCursor();
    return value;
}

std::string TrimmedName(const TSqlMessage& row, std::size_t index) {
    std::string text = row.GetText(index).value_or(std::string());
    // Empty or all-blank text gives npos, and npos + 1 wraps to 0, so everything is erased: "AB  "
    // becomes "AB" and "   " becomes "".
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
}

std::vector<std::string> FetchNames(TIBTransaction& transaction, std::string_view sql,
                                    std::initializer_list<std::string_view> parameters) {
    TIBStatement statement(transaction, sql);
    std::size_t index = 0;
    // The texts fill the ? marks in order, the first one going to index 0.
    for (const std::string_view parameter : parameters) statement.Params().SetText(index++, parameter);
    std::vector<std::string> names;
    statement.ForEachRow([&](const TSqlMessage& row) {
        names.push_back(TrimmedName(row, 0));
        return true;
    });
    return names;
}

}  // namespace fbaccess
