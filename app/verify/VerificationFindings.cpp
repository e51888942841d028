/*
 * Collects what a verification found and writes it as JSON. Each validation line is parsed into a
 * problem. The read check's unreadable tables and server fault, the page reader's damage and the
 * server's failure on the copy are appended to the same `problems` list under their own kinds, in
 * the order the Add calls come. The counts, TablesNamedByValidation and FindingsJson all read back
 * from that list and the other fields, telling the sources apart by the variant's alternative.
 */
#include "VerificationFindings.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "DamageMap.h"

namespace tovanel {
namespace {

bool FoundByReadCheck(const VerificationProblem& problem) {
    // Holds for both ReadCheckKind values, so a server fault is counted as well as each unreadable
    // table.
    return std::holds_alternative<ReadCheckKind>(problem.kind);
}

// The table a read check's stop names: "... (ao ler a tabela PEDIDOS)".
std::string TableOfStop(std::string_view failure) {
    constexpr std::string_view kLead = "(ao ler a tabela ";
    // Every occurrence of the lead is tried in turn; when none yields a name, the result is empty.
    for (std::size_t at = failure.find(kLead); at != std::string_view::npos; at = failure.find(kLead, at + 1)) {
        const std::size_t from = at + kLead.size();
        std::size_t end = from;
        // The word runs up to the next whitespace, meaning the six characters that isspace matches
        // in the C locale.
        while (end < failure.size() && failure[end] != ' ' && failure[end] != '\t' && failure[end] != '\n' &&
               failure[end] != '\v' && failure[end] != '\f' && failure[end] != '\r')
            ++end;
        // The name runs up to the last closing parenthesis before the next space.
        const std::size_t close = failure.substr(from, end - from).rfind(')');
        // For "falhou (ao ler a tabela PEDIDOS)." the word is "PEDIDOS).", its last ')' is at 7,
        // and the result is "PEDIDOS". A word with no ')', or one that starts with ')', moves on
        // to the next occurrence.
        if (close != std::string_view::npos && close > 0) return std::string(failure.substr(from, close));
    }
    return {};
}

nlohmann::ordered_json ProblemJson(const VerificationProblem& problem) {
    nlohmann::ordered_json entry;
    entry["kind"] = KindName(problem.kind);
    entry["severity"] = SeverityName(problem.severity);
    // Table, page and record appear only when known; kind, severity and server_text are always
    // written.
    if (!problem.table.empty()) entry["table"] = problem.table;
    if (problem.page) entry["page"] = *problem.page;
    if (problem.record) entry["record"] = *problem.record;
    entry["server_text"] = problem.serverText;
    return entry;
}

nlohmann::ordered_json ReadCheckJson(const VerificationFindings& findings) {
    nlohmann::ordered_json check;
    check["ran"] = findings.readCheckRan;
    // When the check did not run, the object holds only "ran": false.
    if (!findings.readCheckRan) return check;
    const ReadCheckResult& read = findings.readCheck;
    check["completed"] = read.Completed;
    if (!read.Failure.empty()) check["failure"] = read.Failure;
    check["tables"] = nlohmann::ordered_json::array();
    // Readable tables come first, in the backup's order, then the unreadable ones with the
    // server's text, so the array does not follow the order in which the tables were read.
    for (const std::string& table : read.TablesRead) check["tables"].push_back({{"table", table}, {"readable", true}});
    for (const UnreadableTable& table : read.Unreadable)
        check["tables"].push_back({{"table", table.Table}, {"readable", false}, {"server_text", table.ServerError}});
    check["left_out"] = read.LeftOut;
    return check;
}

}  // namespace

std::string_view KindName(const FindingKind& kind) {
    if (const auto* validation = std::get_if<ProblemKind>(&kind)) return KindName(*validation);
    if (const auto* file = std::get_if<FileCheckKind>(&kind))
        return *file == FileCheckKind::PageReader ? "page reader" : "server failed on copy";
    // The variant has three alternatives, so whatever is neither of the first two is a
    // ReadCheckKind.
    return std::get<ReadCheckKind>(kind) == ReadCheckKind::TableCannotBeRead ? "table cannot be read" : "server fault";
}

VerificationProblem ClassifyProblem(std::string_view serverText) {
    const ValidationProblem parsed = ParseValidationProblem(serverText);
    // The server's whole text is kept beside the parsed fields.
    return {parsed.kind, parsed.severity, parsed.scope,           parsed.table,
            parsed.page, parsed.record,   std::string(serverText)};
}

void VerificationFindings::AddSummaryLine(const std::string& line) {
    summaryLines.push_back(line);
    // Lines with the same label add up: ": 3" and then ": 2" for "data page errors" give 5.
    if (const std::optional<SummaryCount> count = ParseSummaryCount(line)) counts[count->what] += count->count;
}

void VerificationFindings::AddValidationProblem(const std::string& serverText) {
    problems.push_back(ClassifyProblem(serverText));
}

void VerificationFindings::AddReadCheck(const ReadCheckResult& check) {
    readCheckRan = true;
    readCheck = check;
    for (const UnreadableTable& table : check.Unreadable)
        problems.push_back({ReadCheckKind::TableCannotBeRead, ProblemSeverity::Error, ProblemScope::Data, table.Table,
                            std::nullopt, std::nullopt, table.ServerError});
    // The fault's table comes from the Failure text and is empty when that text names no table.
    if (check.ServerFault)
        problems.push_back({ReadCheckKind::ServerFault, ProblemSeverity::Error, ProblemScope::Data,
                            TableOfStop(check.Failure), std::nullopt, std::nullopt, check.Failure});
}

void VerificationFindings::AddPageReaderDamage(const std::string& line) {
    pageReaderDamage.push_back(line);
    problems.push_back(
        {FileCheckKind::PageReader, ProblemSeverity::Error, ProblemScope::Data, {}, std::nullopt, std::nullopt, line});
}

void VerificationFindings::AddServerFailure(const std::string& serverText, std::string table,
                                            std::optional<std::uint64_t> page) {
    // Only the last failure's text is kept here, while every call adds its own problem.
    serverFailure = serverText;
    problems.push_back({FileCheckKind::ServerFailedOnCopy, ProblemSeverity::Error, ProblemScope::Data, std::move(table),
                        page, std::nullopt, serverText});
}

std::size_t VerificationFindings::ReadCheckProblems() const {
    return static_cast<std::size_t>(std::count_if(problems.begin(), problems.end(), FoundByReadCheck));
}

std::size_t VerificationFindings::ValidationProblems() const {
    return static_cast<std::size_t>(std::count_if(problems.begin(), problems.end(), [](const VerificationProblem& p) {
        return std::holds_alternative<ProblemKind>(p.kind);
    }));
}

std::set<std::string> VerificationFindings::TablesNamedByValidation() const {
    // Only validation problems enter the map, so a table that only the read check found cannot be
    // read is never named here.
    DamageMap damage;
    for (const VerificationProblem& problem : problems)
        if (const auto* kind = std::get_if<ProblemKind>(&problem.kind))
            damage.Add({*kind, problem.severity, problem.scope, problem.table, problem.page, problem.record});
    std::set<std::string> named;
    for (const auto& [table, what] : damage.Tables())
        if (what.dataDamage) named.insert(table);
    return named;
}

std::string FindingsJson(const VerificationFindings& findings) {
    nlohmann::ordered_json root;
    root["database"] = findings.database;
    // True whenever the validation wrote any summary line, even if no problem was parsed.
    root["problems_found"] = findings.AnyProblem();
    nlohmann::ordered_json summary;
    summary["validation_problems"] = findings.ValidationProblems();
    // Takes ReadCheckProblems, so a server fault is counted here beside each unreadable table.
    summary["unreadable_tables"] = findings.ReadCheckProblems();
    summary["server_counts"] = nlohmann::ordered_json::object();
    for (const auto& [what, count] : findings.counts) summary["server_counts"][what] = count;
    summary["server_lines"] = findings.summaryLines;
    root["summary"] = summary;
    root["structural_damage"] = findings.structuralDamage;
    root["page_reader_damage"] = findings.pageReaderDamage;
    root["server_kept_away"] = findings.serverKeptAway;
    if (!findings.serverFailure.empty()) root["server_failure"] = findings.serverFailure;
    root["problems"] = nlohmann::ordered_json::array();
    for (const VerificationProblem& problem : findings.problems) root["problems"].push_back(ProblemJson(problem));
    if (!findings.validationCutShort.empty()) root["validation_cut_short"] = findings.validationCutShort;
    root["read_check"] = ReadCheckJson(findings);
    // A damaged catalogue's names may hold bytes that are not UTF-8: they are replaced, never thrown on.
    return root.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

}  // namespace tovanel
