#pragma once
// What a job's results window shows: a table with one row per table of the database, a totals
// row kept apart from the sorted rows, and the JSON report with the path proposed for saving it.
// Plain values, so the console builds it and any front end (or a test) reads it.

#include <optional>
#include <string>
#include <vector>

namespace tovanel {

struct ResultsColumn {
    std::string header;
    bool numeric = false;  // sorted by the cells' keys, not their text
};

struct ResultsCell {
    std::string text;
    // In a numeric column: the value the column sorts by; empty where there is none (shown as a
    // dash, sorted below every value).
    std::optional<double> sortKey;
};

struct ResultsRow {
    std::vector<ResultsCell> cells;  // one per column
    // Something was lost (a rescue) or found damaged (a verification): shown first and marked.
    bool withLosses = false;
};

struct ResultsTable {
    std::string title;
    std::vector<ResultsColumn> columns;
    std::vector<ResultsRow> rows;  // the rows with losses first
    ResultsRow totals;
    std::string json;      // the job's JSON report
    std::string jsonPath;  // where saving it is proposed: beside the job's database
};

}  // namespace tovanel
