// What a verification keeps of its findings: each server line classified with its table, page
// and record, and the JSON report that holds the same problems as the log.

#include <gtest/gtest.h>

#include <functional>
#include <nlohmann/json.hpp>

#include "VerificationFindings.h"

namespace tovanel::testing {
namespace {

TEST(VerificationProblems, EachServerLineGetsItsKindTableAndPlace) {
    // page and record are nullopt when the line names no such place; table is empty when no table
    // is named.
    struct Case {
        const char* text;
        const char* kind;
        const char* severity;
        const char* table;
        std::optional<std::uint64_t> page, record;
    };
    // The rows check which numbers count as places: a data page's "line" is not a record, an
    // index's offset and source line are ignored, a blob's number is neither page nor record, a
    // relation summary gives the table kind from the name in parentheses, and an unknown line
    // falls to "other".
    const Case cases[] = {
        {"Error: Data page 215 {sequence 15}, line 4 is bad in table PEDIDOS (129)", "data page", "error", "PEDIDOS",
         215, std::nullopt},
        {"Error: Record 12 is wrong length in table CLIENTES (128)", "record", "error", "CLIENTES", std::nullopt, 12},
        {"Error: Data page 301 {sequence 3}, record 7 is corrupt in table T_NOTAS (131)", "record", "error", "T_NOTAS",
         301, 7},
        {"Error: Index 2 is corrupt on page 204 level 0 at offset 15204. File: validation.cpp, line: 1733 in table "
         "PEDIDOS (129)",
         "index", "error", "PEDIDOS", 204, std::nullopt},
        {"Warning: Page 107 is an orphan", "page", "warning", "", 107, std::nullopt},
        {"Error: Page 333 wrong type (expected data encountered purposely undefined)", "page", "error", "", 333,
         std::nullopt},
        {"Error: Blob 88 appears inconsistent in table T_NOTAS (131)", "blob", "error", "T_NOTAS", std::nullopt,
         std::nullopt},
        {"Relation 129 (PEDIDOS) : 3 ERRORS found", "table", "error", "PEDIDOS", std::nullopt, std::nullopt},
        {"Error: something the server never said before", "other", "error", "", std::nullopt, std::nullopt},
        // Digits too many for a number (a garbled log line) name no place, and fail nothing.
        {"Error: Record 123456789012345678901234567890 is wrong length in table CLIENTES (128)", "record", "error",
         "CLIENTES", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Adds the row's text to every failure message in this iteration, so a failing row can be
        // told apart from the rest.
        SCOPED_TRACE(c.text);
        const VerificationProblem problem = ClassifyProblem(c.text);
        EXPECT_EQ(KindName(problem.kind), c.kind);
        EXPECT_EQ(SeverityName(problem.severity), c.severity);
        EXPECT_EQ(problem.table, c.table);
        EXPECT_EQ(problem.page, c.page);
        EXPECT_EQ(problem.record, c.record);
        // serverText keeps the whole line unchanged, whatever the classification took from it.
        EXPECT_EQ(problem.serverText, c.text);
    }
}

// Three summary lines, two validation problems and a read check with two tables read and one
// unreadable: the shared fixture for the full report test.
VerificationFindings DamagedFindings() {
    VerificationFindings found;
    found.database = "/dados/ERP.FDB";
    // The header line carries no count; each "Number of X\t: n" line becomes server_counts["X"] =
    // n, as the report test checks.
    found.AddSummaryLine("Summary of validation errors");
    found.AddSummaryLine("\tNumber of record level errors\t: 1");
    found.AddSummaryLine("\tNumber of data page errors\t: 3");
    found.AddValidationProblem("Error: Record 12 is wrong length in table CLIENTES (128)");
    found.AddValidationProblem("Warning: Page 107 is an orphan");
    ReadCheckResult check;
    check.Completed = true;
    check.TablesRead = {"CLIENTES", "PEDIDOS"};
    check.Unreadable = {{"T_NOTAS", "segment buffer length shorter than expected"}};
    found.AddReadCheck(check);
    return found;
}

TEST(VerificationReport, TheJsonHoldsEveryProblemTheSummaryAndEachTablesRead) {
    const auto json = nlohmann::json::parse(FindingsJson(DamagedFindings()));
    EXPECT_EQ(json["database"], "/dados/ERP.FDB");
    EXPECT_EQ(json["problems_found"], true);
    // validation_problems counts the two lines that were classified, not the server's own totals
    // of 1 and 3.
    EXPECT_EQ(json["summary"]["validation_problems"], 2);
    EXPECT_EQ(json["summary"]["unreadable_tables"], 1);
    EXPECT_EQ(json["summary"]["server_counts"]["data page errors"], 3);
    EXPECT_EQ(json["summary"]["server_counts"]["record level errors"], 1);
    // All three summary lines are kept verbatim, the header included.
    EXPECT_EQ(json["summary"]["server_lines"].size(), 3u);

    const auto& problems = json["problems"];
    // Two validation problems in the order they were added, then the unreadable table as a third
    // problem carrying the server's reason as server_text.
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_EQ(problems[0]["kind"], "record");
    EXPECT_EQ(problems[0]["table"], "CLIENTES");
    EXPECT_EQ(problems[0]["record"], 12);
    // A place that is absent is left out of the object rather than written as null.
    EXPECT_FALSE(problems[0].contains("page"));
    EXPECT_EQ(problems[1]["severity"], "warning");
    EXPECT_EQ(problems[1]["page"], 107);
    EXPECT_FALSE(problems[1].contains("table"));
    EXPECT_EQ(problems[2]["kind"], "table cannot be read");
    EXPECT_EQ(problems[2]["table"], "T_NOTAS");
    EXPECT_EQ(problems[2]["server_text"], "segment buffer length shorter than expected");

    const auto& read = json["read_check"];
    EXPECT_EQ(read["ran"], true);
    EXPECT_EQ(read["completed"], true);
    // Three entries: the two tables read, readable true, followed by the unreadable one, readable
    // false.
    ASSERT_EQ(read["tables"].size(), 3u);
    EXPECT_EQ(read["tables"][0], (nlohmann::json{{"table", "CLIENTES"}, {"readable", true}}));
    EXPECT_EQ(read["tables"][2]["readable"], false);
}

TEST(VerificationReport, TablesLeftOutOfTheReadAreListedApartFromTheTablesRead) {
    VerificationFindings found;
    found.AddValidationProblem("Error: Data page 215 {sequence 15}, line 4 is bad in table PEDIDOS (129)");
    ReadCheckResult check;
    check.Completed = true;
    check.TablesRead = {"CLIENTES"};
    check.LeftOut = {"PEDIDOS"};
    found.AddReadCheck(check);
    const auto read = nlohmann::json::parse(FindingsJson(found))["read_check"];
    EXPECT_EQ(read["left_out"], nlohmann::json::array({"PEDIDOS"}));
    // A left-out table appears only under left_out and gets no entry in tables.
    EXPECT_EQ(read["tables"], nlohmann::json::parse(R"([{"table": "CLIENTES", "readable": true}])"));
}

TEST(VerificationReport, AHealthyDatabaseWithoutTheReadCheckSaysSo) {
    VerificationFindings found;
    found.database = "/dados/ERP.FDB";
    const auto json = nlohmann::json::parse(FindingsJson(found));
    EXPECT_EQ(json["problems_found"], false);
    EXPECT_TRUE(json["problems"].empty());
    // With no read check added, read_check holds nothing but ran false.
    EXPECT_EQ(json["read_check"], (nlohmann::json{{"ran", false}}));
}

// Bytes of a damaged catalogue that are not UTF-8 must not make the report unwritable.
TEST(VerificationReport, TextThatIsNotUtf8StillMakesValidJson) {
    VerificationFindings found;
    // The lone byte after "CLI" is not valid UTF-8 by itself; parsing must still succeed and the
    // record number must still be taken.
    found.AddValidationProblem("Error: Record 1 is wrong length in table CLI\xC9NTES (128)");
    const auto json = nlohmann::json::parse(FindingsJson(found));
    EXPECT_EQ(json["problems"][0]["record"], 1);
}

TEST(VerificationFindingsTables, OnlyDataProblemsNameATableForTheRepair) {
    VerificationFindings found;
    found.AddValidationProblem("Error: Index 2 is corrupt on page 204 level 0 at offset 15204. in table PEDIDOS (129)");
    found.AddValidationProblem("Error: Data page 215 {sequence 15}, line 4 is bad in table CLIENTES (128)");
    ReadCheckResult check;
    check.Unreadable = {{"T_NOTAS", "x"}};
    found.AddReadCheck(check);
    // The index problem on PEDIDOS and the unreadable T_NOTAS are left out, so only the data page
    // problem's table remains.
    EXPECT_EQ(found.TablesNamedByValidation(), (std::set<std::string>{"CLIENTES"}));
}

}  // namespace
}  // namespace tovanel::testing

namespace tovanel::testing {
namespace {

// A read the server ended with a consistency check is a finding: it counts as the read check's,
// names the table it was reading where the stop says so, and the offer is the rescue.
TEST(VerificationReport, AReadEndedByAServerFaultIsAProblemOfTheReadCheck) {
    VerificationFindings findings;
    findings.database = "/dados/ERP.FDB";
    ReadCheckResult check;
    // The table comes from the "(ao ler a tabela PEDIDOS)" part of the failure text, and
    // ServerFault marks the failure as the server's consistency check.
    check.Failure =
        "internal Firebird consistency check (wrong record length (183)) (ao ler a tabela PEDIDOS). O "
        "servidor teve um erro interno";
    check.ServerFault = true;
    findings.AddReadCheck(check);

    EXPECT_TRUE(findings.AnyProblem());
    EXPECT_EQ(findings.ReadCheckProblems(), 1u);
    ASSERT_EQ(findings.problems.size(), 1u);
    EXPECT_EQ(KindName(findings.problems[0].kind), "server fault");
    EXPECT_EQ(findings.problems[0].table, "PEDIDOS");
    const auto json = nlohmann::json::parse(FindingsJson(findings));
    // The fault is counted among the unreadable tables, not among the validation problems.
    EXPECT_EQ(json["summary"]["validation_problems"], 0);
    EXPECT_EQ(json["summary"]["unreadable_tables"], 1);
    EXPECT_EQ(json["read_check"]["failure"], check.Failure);
    // While ServerFault is set, the offer is the rescue for both argument sets; clearing it with
    // the same other arguments turns the offer into the repair.
    EXPECT_EQ(ChooseOffer(false, check, {}), VerificationOffer::Rescue);
    EXPECT_EQ(ChooseOffer(true, check, {"PEDIDOS"}), VerificationOffer::Rescue);
    check.ServerFault = false;
    EXPECT_EQ(ChooseOffer(true, check, {"PEDIDOS"}), VerificationOffer::Repair);
}

// What the verification found without the server's lines: the page reader's damage (the server
// kept away) and the server failing on the copy it opened are problems of their own, in the
// report beside the validation's and the read's, counted as neither.
TEST(VerificationReport, ThePageReadersDamageAndTheServersFailureOnTheCopyAreProblemsOfTheirOwn) {
    // Each row adds one finding through found and names the report field that must then be
    // non-empty.
    const struct {
        const char* what;
        std::function<void(VerificationFindings&)> found;
        const char* kind;
        const char* field;  // the report's field that holds it
    } cases[] = {
        {"page reader",
         [](VerificationFindings& f) {
             f.AddPageReaderDamage("Registros do catálogo danificados: 3 registros de RDB$RELATION_FIELDS ilegíveis");
             // serverKeptAway is set only in this row, so server_kept_away is expected true only
             // for the page reader.
             f.serverKeptAway = true;
         },
         "page reader", "page_reader_damage"},
        {"server failed on the copy",
         [](VerificationFindings& f) {
             // The arguments are the server's text, the table it was reading and the page, which
             // end up in the problem's table and page fields, as checked after the loop.
             f.AddServerFailure("I/O error during \"read\" operation for file \"/dados/ERP.FDB\"", "PEDIDOS", 289);
         },
         "server failed on copy", "server_failure"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VerificationFindings findings;
        findings.database = "/dados/ERP.FDB";
        // A fresh set of findings holds no problem, so the true checks after found are due to that
        // call alone.
        EXPECT_FALSE(findings.AnyProblem());
        c.found(findings);

        EXPECT_TRUE(findings.AnyProblem());
        // Neither kind counts toward the validation total or the read check, though each is one
        // problem in the report.
        EXPECT_FALSE(findings.ValidationFoundProblems());
        EXPECT_EQ(findings.ValidationProblems(), 0u);
        EXPECT_EQ(findings.ReadCheckProblems(), 0u);
        ASSERT_EQ(findings.problems.size(), 1u);
        EXPECT_EQ(KindName(findings.problems[0].kind), c.kind);
        const auto json = nlohmann::json::parse(FindingsJson(findings));
        EXPECT_EQ(json["problems_found"], true);
        EXPECT_EQ(json["summary"]["validation_problems"], 0);
        EXPECT_EQ(json["summary"]["unreadable_tables"], 0);
        EXPECT_EQ(json["problems"][0]["kind"], c.kind);
        // On failure, the whole report is printed with two-space indentation.
        EXPECT_FALSE(json[c.field].empty()) << json.dump(2);
        EXPECT_EQ(json["server_kept_away"], std::string(c.kind) == "page reader");
    }
    VerificationFindings failed;
    failed.AddServerFailure("x", "PEDIDOS", 289);
    EXPECT_EQ(failed.problems[0].table, "PEDIDOS");
    EXPECT_EQ(failed.problems[0].page, std::optional<std::uint64_t>(289));
}

}  // namespace
}  // namespace tovanel::testing
