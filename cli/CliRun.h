#pragma once
// One run of the terminal front end: the command line in, the exit status out. The window's own
// logic does the work; this only feeds it the inputs and answers, and reads what happened.

#include <optional>
#include <span>
#include <string>

#include "CliOptions.h"
#include "Inspection.h"
#include "TerminalUiPort.h"
#include "UFrmPrincipal.h"

namespace tovanel::cli {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitErrorsFound = 1;   // verify found errors and no repair ran
inline constexpr int kExitFailure = 2;       // a failure, bad usage, or nothing done
inline constexpr int kExitRescueLosses = 1;  // rescue: a new database made, with fewer rows than the file's pages hold

// The exit status for a command's run: how its job ended (for the status command, whether its
// check ended normally); a question nobody could answer always means failure, the job cut short
// where it asked.
int ExitStatus(JobOutcome job, const Outcome& shown);

// A rescue's exit status comes from the job's outcome: 0 when the new database was made, 1 when it
// was made but some table holds fewer rows than the file's pages (the report names them), 2
// otherwise. The report is written as JSON when asked.
int RescueExitStatus(const std::optional<RescueReport>& report, const std::optional<std::string>& reportFile,
                     const TerminalIo& io);

// The diagnosis's exit status: 0 nothing wrong in the pages, 1 problems found, 2 a file that
// cannot be read as a Firebird 3 database (or a stop). The report is written as JSON when asked;
// a report that cannot be written fails the command.
int InspectionExitStatus(const Inspection& inspection, const std::optional<std::string>& reportFile,
                         const TerminalIo& io);

// args excludes the program name; `workingDirectory` makes a relative --output absolute.
int RunCli(std::span<const std::string> args, const EnvLookup& env, TerminalIo io, const std::string& workingDirectory);

}  // namespace tovanel::cli
