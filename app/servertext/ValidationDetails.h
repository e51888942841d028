#pragma once
// The details of a validation or mend run, after the server's summary: which pages, records and
// indexes, as the server's log names them. Where the log cannot give them, the verification
// falls back to the online validation's lines. Getting the details never fails the job: every
// problem on the way becomes one log line.

#include <exception>
#include <functional>
#include <string>

#include "IBValidationService.h"
#include "ServerCallWaiter.h"
#include "ValidationLog.h"

namespace tovanel {

using fbaccess::TIBCustomService;
using fbaccess::TIBValidationService;
using fbaccess::TLogTime;

using LineSink = std::function<void(const std::string& line)>;

// A failure's text on one line, for a log line that says why something could not be had.
std::string OneLine(const std::exception& failure);
// Gives `to` the server, protocol and credentials of `from`, without a login prompt.
void CopyConnection(const TIBValidationService& from, TIBCustomService& to);

// Where the listed details came from: the server's log through the service manager, the tail of
// the server's log file, or the online validation.
enum class RunDetailsSource { ServerLog, ServerLogFile, OnlineValidation, None };

// How the server's log is read: from its file's tail where that is certain to hold the run (the
// service manager streams the whole log, whose size has no bound), else through the service; or
// through the service only.
enum class ServerLogRoute { FileTailFirst, ServiceOnly };

// The run of `service`'s database that started at `startedAt` (local time, seconds) is looked up
// in the server's log through a new service-manager attachment made with `service`'s server,
// protocol and credentials. A verification (`onlineFallback`) lists the online validation's lines
// when the log cannot give the run; a mend has nothing to fall back on.
// Each problem line listed also goes to `onProblem` when one is given. Every client call and the
// file's reading go through `run`: a large log takes seconds to fetch, and the online validation
// as long as the validation itself.
RunDetailsSource ListRunDetails(const TIBValidationService& service, const TLogTime& startedAt, bool onlineFallback,
                                const ServerCallRunner& run, const LineSink& append, const LineSink& onProblem = {},
                                ServerLogRoute route = ServerLogRoute::FileTailFirst);

// The server refuses every offline validation of a file while an aborted one left its attachment
// behind.
bool IsLeftoverAttachmentRefusal(const std::exception& failure);
// Says in the log what happened and what the operator can do; the program never shuts a
// database down itself.
void ExplainLeftoverAttachment(const LineSink& append);

// Starts the service's action; a refusal because of a leftover attachment is explained in the
// log before the failure goes on.
void StartValidation(TIBValidationService& service, const LineSink& append);
// The same around a start made by the caller (a job starts it off the user-interface thread).
void StartValidation(const std::function<void()>& start, const LineSink& append);

}  // namespace tovanel
