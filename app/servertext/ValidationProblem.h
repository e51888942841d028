#pragma once
// One problem line of the server's validation, read once into plain values: what kind of thing
// is damaged, how badly, and the table, page and record the text names. The verification's
// findings, the rescue's damage map and the JSON report all start from this value.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tovanel {

// What the line is about, in the order the line is tried: the online validation's summary of a
// table, a record, an index, a blob, a data page, any page, anything else.
enum class ProblemKind { Table, Record, Index, Blob, DataPage, Page, Other };

enum class ProblemSeverity { Error, Warning };

// Where the damage lies for the rescue: an index alone is rebuilt by the new database, while
// anything in the data sends its table through the pump.
enum class ProblemScope { Data, IndexOnly };

struct ValidationProblem {
    ProblemKind kind = ProblemKind::Other;
    ProblemSeverity severity = ProblemSeverity::Error;
    ProblemScope scope = ProblemScope::Data;
    std::string table;  // empty where the text names none
    std::optional<std::uint64_t> page;
    std::optional<std::uint64_t> record;
};

// The line as the server wrote it (e.g. "Error: Record 12 is wrong length in table CLIENTES
// (128)", or the online validation's "Relation 128 (CLIENTES) : 45 ERRORS found"). Numbers with
// more digits than fit name nothing: a garbled line is never a failure.
ValidationProblem ParseValidationProblem(std::string_view line);

// The names the JSON report gives kinds and severities.
std::string_view KindName(ProblemKind kind);
std::string_view SeverityName(ProblemSeverity severity);

// "Number of data page errors : 3" in the validation's summary -> {"data page errors", 3}.
struct SummaryCount {
    std::string what;
    std::uint64_t count = 0;
};
std::optional<SummaryCount> ParseSummaryCount(std::string_view line);

}  // namespace tovanel
