#pragma once
// What a verification found, kept as data beside the log: each problem with its kind and, where
// the server's text names them, its table, page and record; the counts of the server's summary;
// the read check's result per table. A front end writes it as JSON; the log says the same in
// Portuguese.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ReadCheck.h"
#include "ValidationProblem.h"

namespace tovanel {

// The read check's own kinds of problem, besides the validation's: a table that cannot be read,
// and a server fault (the server failed on the data in a way after which it was not asked again,
// the table it was reading named where known).
enum class ReadCheckKind { TableCannotBeRead, ServerFault };
// What the verification found besides the server's lines: damage the page reader found where the
// server was then kept away, and the server failing on the copy it had opened (an attach, the
// validation).
enum class FileCheckKind { PageReader, ServerFailedOnCopy };
using FindingKind = std::variant<ProblemKind, ReadCheckKind, FileCheckKind>;

// The name the JSON report gives the kind.
std::string_view KindName(const FindingKind& kind);

struct VerificationProblem {
    FindingKind kind = ProblemKind::Other;
    ProblemSeverity severity = ProblemSeverity::Error;
    ProblemScope scope = ProblemScope::Data;
    std::string table;  // empty where the text names none
    std::optional<std::uint64_t> page;
    std::optional<std::uint64_t> record;
    std::string serverText;
};

// One problem line of the validation, as the server wrote it.
VerificationProblem ClassifyProblem(std::string_view serverText);

struct VerificationFindings {
    std::string database;
    std::vector<std::string> summaryLines;        // the validation service's own output
    std::map<std::string, std::uint64_t> counts;  // "Number of data page errors : 3" -> {"data page errors", 3}
    std::vector<VerificationProblem> problems;    // the validation's, then the read check's
    bool readCheckRan = false;
    ReadCheckResult readCheck;
    // Why the validation was ended before its own end (its bound passed); empty when it was not.
    std::string validationCutShort;
    // The file's structural pages the page reader found damaged, as the log says them: the
    // server's repair would work on the original, a rescue mends a working copy.
    std::vector<std::string> structuralDamage;
    // Damage the page reader found that kept the server away from the copy (catalogue rows it
    // cannot read), as the log says it; the server was then asked nothing.
    std::vector<std::string> pageReaderDamage;
    bool serverKeptAway = false;
    // The server's own words where it failed on the copy it had opened; empty when it did not.
    std::string serverFailure;

    void AddSummaryLine(const std::string& line);
    void AddValidationProblem(const std::string& serverText);
    void AddReadCheck(const ReadCheckResult& check);
    void AddPageReaderDamage(const std::string& line);
    // `table` and `page` as the server's words name them, where they do.
    void AddServerFailure(const std::string& serverText, std::string table, std::optional<std::uint64_t> page);
    // Tables a validation problem names in their data (pages, records, blobs).
    std::set<std::string> TablesNamedByValidation() const;
    bool ValidationFoundProblems() const { return !summaryLines.empty(); }
    bool AnyProblem() const {
        return ValidationFoundProblems() || !problems.empty() || !structuralDamage.empty() ||
               !pageReaderDamage.empty() || !serverFailure.empty();
    }
    // The problems the read check found (tables that cannot be read, a server fault).
    std::size_t ReadCheckProblems() const;
    // The problems the server's validation listed.
    std::size_t ValidationProblems() const;
};

// The findings as JSON text (two-space indentation, UTF-8).
std::string FindingsJson(const VerificationFindings& findings);

}  // namespace tovanel
