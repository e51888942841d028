#include "VerificationFindings.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

// GCC 12 with the sanitizers' instrumentation takes std::regex's own state for maybe
// uninitialized (inside std::function): a false alarm in the library, not in this file.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <regex>
#pragma GCC diagnostic pop

#include "DamageMap.h"

namespace tovanel {
namespace {

constexpr const char* kUnreadableKind = "table cannot be read";
constexpr const char* kServerFaultKind = "server fault";

bool FoundByReadCheck(const VerificationProblem& problem) {
    return problem.kind == kUnreadableKind || problem.kind == kServerFaultKind;
}

// The table a read check's stop names: "... (ao ler a tabela PEDIDOS)".
std::string TableOfStop(const std::string& failure) {
    static const std::regex table(R"(\(ao ler a tabela (\S+)\))");
    std::smatch match;
    return std::regex_search(failure, match, table) ? match[1].str() : std::string();
}

// The server's digits as a number; none when they do not fit (a garbled line, never a failure).
std::optional<std::uint64_t> Digits(const std::string& digits) {
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return number;
}

std::optional<std::uint64_t> Number(const std::string& text, const std::regex& pattern) {
    std::smatch match;
    if (!std::regex_search(text, match, pattern)) return std::nullopt;
    return Digits(match[1].str());
}

const std::regex kTable(R"(in table (\S+) \(\d+\))");
const std::regex kOnlineSummary(R"(Relation \d+ \((\S+)\) : \d+ ERRORS found)");
const std::regex kDataPage(R"(\bData page (\d+)\b)");
const std::regex kRecord(R"(\b[Rr]ecord (\d+)\b)");
const std::regex kIndexPage(R"(\bIndex \d+ is corrupt on page (\d+)\b)");
const std::regex kBlob(R"(\bBlob (\d+)\b)");
const std::regex kPage(R"(\b[Pp]age (\d+)\b)");
const std::regex kSummaryCount(R"(^\s*Number of (.*\S)\s*:\s*(\d+)\s*$)");

std::string KindOf(const std::string& text) {
    if (std::regex_search(text, kOnlineSummary)) return "table";
    if (std::regex_search(text, kRecord)) return "record";
    if (text.find("Index ") != std::string::npos) return "index";
    if (std::regex_search(text, kBlob)) return "blob";
    if (std::regex_search(text, kDataPage)) return "data page";
    if (std::regex_search(text, kPage)) return "page";
    return "other";
}

nlohmann::ordered_json ProblemJson(const VerificationProblem& problem) {
    nlohmann::ordered_json entry;
    entry["kind"] = problem.kind;
    entry["severity"] = problem.severity;
    if (!problem.table.empty()) entry["table"] = problem.table;
    if (problem.page) entry["page"] = *problem.page;
    if (problem.record) entry["record"] = *problem.record;
    entry["server_text"] = problem.serverText;
    return entry;
}

nlohmann::ordered_json ReadCheckJson(const VerificationFindings& findings) {
    nlohmann::ordered_json check;
    check["ran"] = findings.readCheckRan;
    if (!findings.readCheckRan) return check;
    const TReadCheck& read = findings.readCheck;
    check["completed"] = read.Completed;
    if (!read.Failure.empty()) check["failure"] = read.Failure;
    check["tables"] = nlohmann::ordered_json::array();
    for (const std::string& table : read.TablesRead)
        check["tables"].push_back({{"table", table}, {"readable", true}});
    for (const TUnreadableTable& table : read.Unreadable)
        check["tables"].push_back({{"table", table.Table}, {"readable", false}, {"server_text", table.ServerError}});
    check["left_out"] = read.LeftOut;
    return check;
}

}  // namespace

VerificationProblem ClassifyProblem(std::string_view serverText) {
    VerificationProblem problem;
    const std::string text(serverText);
    problem.serverText = text;
    problem.kind = KindOf(text);
    problem.severity = text.rfind("Warning", 0) == 0 ? "warning" : "error";
    std::smatch table;
    if (std::regex_search(text, table, kTable) || std::regex_search(text, table, kOnlineSummary))
        problem.table = table[1].str();
    if (problem.kind == "index")
        problem.page = Number(text, kIndexPage);
    else if (problem.kind != "table")
        problem.page = Number(text, kDataPage) ? Number(text, kDataPage) : Number(text, kPage);
    problem.record = Number(text, kRecord);
    return problem;
}

void VerificationFindings::AddSummaryLine(const std::string& line) {
    summaryLines.push_back(line);
    std::smatch count;
    if (std::regex_match(line, count, kSummaryCount))
        if (const std::optional<std::uint64_t> number = Digits(count[2].str())) counts[count[1].str()] += *number;
}

void VerificationFindings::AddValidationProblem(const std::string& serverText) {
    problems.push_back(ClassifyProblem(serverText));
}

void VerificationFindings::AddReadCheck(const TReadCheck& check) {
    readCheckRan = true;
    readCheck = check;
    for (const TUnreadableTable& table : check.Unreadable)
        problems.push_back({kUnreadableKind, "error", table.Table, std::nullopt, std::nullopt, table.ServerError});
    if (check.ServerFault)
        problems.push_back({kServerFaultKind, "error", TableOfStop(check.Failure), std::nullopt, std::nullopt, check.Failure});
}

std::size_t VerificationFindings::ReadCheckProblems() const {
    return static_cast<std::size_t>(std::count_if(problems.begin(), problems.end(), FoundByReadCheck));
}

std::set<std::string> VerificationFindings::TablesNamedByValidation() const {
    DamageMap damage;
    for (const VerificationProblem& problem : problems)
        if (!FoundByReadCheck(problem)) damage.AddProblem(problem.serverText);
    std::set<std::string> named;
    for (const auto& [table, what] : damage.Tables())
        if (what.dataDamage) named.insert(table);
    return named;
}

std::string FindingsJson(const VerificationFindings& findings) {
    nlohmann::ordered_json root;
    root["database"] = findings.database;
    root["problems_found"] = findings.AnyProblem();
    std::uint64_t validation = 0;
    std::uint64_t unreadable = 0;
    for (const VerificationProblem& problem : findings.problems) ++(FoundByReadCheck(problem) ? unreadable : validation);
    nlohmann::ordered_json summary;
    summary["validation_problems"] = validation;
    summary["unreadable_tables"] = unreadable;
    summary["server_counts"] = nlohmann::ordered_json::object();
    for (const auto& [what, count] : findings.counts) summary["server_counts"][what] = count;
    summary["server_lines"] = findings.summaryLines;
    root["summary"] = summary;
    root["problems"] = nlohmann::ordered_json::array();
    for (const VerificationProblem& problem : findings.problems) root["problems"].push_back(ProblemJson(problem));
    if (!findings.validationCutShort.empty()) root["validation_cut_short"] = findings.validationCutShort;
    root["read_check"] = ReadCheckJson(findings);
    // A damaged catalogue's names may hold bytes that are not UTF-8: they are replaced, never thrown on.
    return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace tovanel
