#pragma once
// The results window's tables, built from a job's own report: one row per table of the
// database, the rows with losses first, totals apart; and the table as tab-separated text.

#include <string>

#include "RescueReport.h"
#include "ResultsTable.h"
#include "VerificationFindings.h"

namespace tovanel {

// Per table: records on the file's pages, rows saved, quarantined, unreadable, lost, blobs
// lost, which way the table travelled and its time; the tables the rescue could not carry too.
ResultsTable RescueResults(const RescueReport& report);

// Per table the verification named: its problems by kind, and their sum.
ResultsTable VerificationResults(const VerificationFindings& findings);

// Header, rows and totals, one line each, cells separated by tabs. A tab or line break inside a
// cell (a name from a damaged catalogue) becomes a space, so the shape survives.
std::string ResultsText(const ResultsTable& table);

}  // namespace tovanel
