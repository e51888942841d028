// The statements the jobs write out again and again, each in one call: a DDL statement in a
// transaction of its own, one integer asked of the server, and the names a system table holds
// (CHAR columns, blank-padded), with the names they are asked for passed as parameters.
#pragma once

#include "IBTransaction.h"
#include "SqlMessage.h"

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fbaccess {

class TIBDatabase;

// Prepares, executes and commits sql in a transaction of its own (the server applies DDL at the
// commit); a failure raises EIBSqlError and the transaction is rolled back.
void ExecuteDdl(TIBDatabase& database, std::string_view sql,
                const TTransactionOptions& options = TTransactionOptions::WriteTarget());

// The first column of the first row as an integer; nothing when there is no row or the value is
// NULL. The cursor is closed before it returns.
std::optional<int64_t> FetchInteger(TIBTransaction& transaction, std::string_view sql);

// A name as a CHAR column gives it: its blank padding is not part of it; NULL gives "".
std::string TrimmedName(const TSqlMessage& row, std::size_t index);

// The first column of every row as a trimmed name. Each parameter ("?") takes the text given for
// it, in order: a name asked for is passed, never written into the statement.
std::vector<std::string> FetchNames(TIBTransaction& transaction, std::string_view sql,
                                    std::initializer_list<std::string_view> parameters = {});

}  // namespace fbaccess
