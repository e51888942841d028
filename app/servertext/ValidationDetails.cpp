/*
 * Lists a validation run's details into a line sink. ListRunDetails gets the server's log, from
 * the log file's tail when that holds the run or else whole through a new service-manager
 * attachment. It then finds the run and appends its problems, a count check and how the run ended.
 * When the log is unreadable or lacks the run, it appends why, and then either stops or, for a
 * verification, appends the online validation's lines. Failures on the way are caught and become
 * one appended line. StartValidation instead explains a leftover-attachment refusal and rethrows
 * it.
 */
#include "ValidationDetails.h"

#include <optional>
#include <string_view>
#include <vector>

#include "IBOnlineValidationService.h"
#include "IBServerLogService.h"
#include "PlatformServerLog.h"
#include "ServiceOutput.h"
#include "Text8Bit.h"

using namespace fbaccess;

namespace tovanel {

namespace {

constexpr const char* kLogHeading = "Problemas registrados pelo servidor nesta validação:";
constexpr const char* kNoProblemInLog = "O servidor não registrou nenhum problema nesta validação.";
constexpr const char* kCountsDisagree = "Atenção: o total do servidor não confere com os problemas registrados no log.";
constexpr const char* kRunAborted =
    "O servidor interrompeu esta validação: a lista acima pode estar incompleta. Uma validação "
    "interrompida pode deixar uma conexão presa no servidor, e então as próximas validações deste "
    "banco são recusadas até o servidor ser reiniciado.";
constexpr const char* kRunUnended =
    "O log do servidor não registrou o fim desta validação: a lista acima pode estar incompleta.";
constexpr const char* kRunNotInLog = "O log do servidor não registrou esta validação";
constexpr const char* kLogUnreadable = "Não foi possível ler o log do servidor";
constexpr const char* kFallingBack =
    ". Seguem as linhas da validação online, que não verifica as tabelas de sistema nem as "
    "páginas órfãs e não corrige nada:";
constexpr const char* kNoDetails = ": só o resumo acima está disponível.";
constexpr const char* kOnlineFailed = "Não foi possível executar a validação online";

constexpr const char* kLeftoverExplained =
    "O servidor recusou a validação: uma validação anterior deste banco foi interrompida e deixou "
    "uma conexão presa no servidor.";
constexpr const char* kLeftoverWhatToDo =
    "Para validar o banco de novo, reinicie o servidor Firebird, ou coloque o banco em shutdown "
    "(gfix -shut full -force 0) e volte a colocá-lo online (gfix -online). O Tovanel não faz isso "
    "sozinho.";

// The log as far as this run can lie in it: the log file's tail where it can be read for sure
// and holds the run, else the whole log through the service manager. Nothing, with the reason,
// when neither could be had.
std::optional<std::string> FetchServerLog(const TIBValidationService& like, const TLogTime& startedAt,
                                          ServerLogRoute route, const ServerCallRunner& run, bool& fromFile,
                                          std::string& reason) {
    // Cleared first, so every return but the one from the file reports the service as the source.
    fromFile = false;
    try {
        // The service's attachment is made first: it is also the connection whose server's log
        // file is looked for.
        TIBServerLogService logService;
        CopyConnection(like, logService);
        std::string log;
        run([&] { logService.SetActive(true); });
        if (route == ServerLogRoute::FileTailFirst) {
            std::optional<std::string> tail;
            run([&] {
                // When ConnectedServerLogFile gives nothing, no file is read and the tail stays
                // empty.
                if (const auto file = ConnectedServerLogFile()) tail = ReadServerLogFileTail(*file, startedAt);
            });
            // A file without the run may not be the one the server writes: the service decides.
            if (tail) log = FromLocal8Bit(*tail);
            // The run is looked up here only to learn whether the tail holds it; its problem lines
            // go to a sink that drops them, and ListFromLog reads them again.
            if (tail && ReadValidationRun(log, like.DatabaseName(), startedAt, [](const std::string&) {}).End !=
                            TValidationRunEnd::NotFound) {
                run([&] { logService.SetActive(false); });
                fromFile = true;
                return log;
            }
        }
        // Reached with ServiceOnly, with no tail, or with a tail that lacks the run: the whole log
        // comes through the service, and any converted tail in `log` is overwritten.
        run([&] { log = logService.FetchLog(); });
        run([&] { logService.SetActive(false); });
        return log;
    } catch (const std::exception& failure) {
        // Any standard exception from any step, including one the runner throws, ends the fetch
        // with its text as the reason; no partial log is returned.
        reason = OneLine(failure);
    }
    return std::nullopt;
}

// Lists the run from the log; false when the run is not there.
bool ListFromLog(const std::string& log, const TIBValidationService& service, const TLogTime& startedAt,
                 const LineSink& append, const LineSink& onProblem) {
    // The problems are gathered before anything is appended, so the heading can say whether there
    // were any.
    std::vector<std::string> problems;
    const TValidationRun run = ReadValidationRun(log, service.DatabaseName(), startedAt,
                                                 [&](const std::string& problem) { problems.push_back(problem); });
    if (run.End == TValidationRunEnd::NotFound) return false;
    append("");
    append(problems.empty() ? kNoProblemInLog : kLogHeading);
    for (const std::string& problem : problems) {
        append(problem);
        if (onProblem) onProblem(problem);
    }
    if (run.CountsDisagree()) append(kCountsDisagree);
    switch (run.End) {
        case TValidationRunEnd::Finished: append(run.FinishLine); break;
        case TValidationRunEnd::Aborted:
            append(run.FinishLine);
            append(kRunAborted);
            break;
        case TValidationRunEnd::Unended: append(kRunUnended); break;
        case TValidationRunEnd::NotFound: break;
    }
    return true;
}

// Case-sensitive substring tests: a table summary carries "ERRORS found", and any line with
// "Error" or "Warning" anywhere counts, while a lowercase "error" does not.
bool IsOnlineProblem(std::string_view line) {
    return line.find("ERRORS found") != std::string_view::npos || line.find("Error") != std::string_view::npos ||
           line.find("Warning") != std::string_view::npos;
}

// The online validation's lines, as the server sends them; false when it could not run.
// Its lines that report errors go to `onProblem` too.
bool ListOnlineValidation(const TIBValidationService& like, const ServerCallRunner& run, const LineSink& append,
                          const LineSink& onProblem) {
    try {
        TIBOnlineValidationService online;
        CopyConnection(like, online);
        // CopyConnection carries no database name, so the online service is pointed at the same
        // file here.
        online.SetDatabaseName(like.DatabaseName());
        run([&] { online.SetActive(true); });
        run([&] { online.ServiceStart(); });
        // Each output line is appended as it is read; only the ones that look like problems also
        // reach `onProblem`.
        ReadServiceOutput(online, run, [&](const std::string& line) {
            append(line);
            if (onProblem && IsOnlineProblem(line)) onProblem(line);
        });
        run([&] { online.SetActive(false); });
        return true;
    } catch (const std::exception& failure) {
        // The failure becomes one appended line naming it, followed by the note that only the
        // summary is available; the caller then reports None.
        append(std::string(kOnlineFailed) + " (" + OneLine(failure) + ")" + kNoDetails);
    }
    return false;
}

}  // namespace

std::string OneLine(const std::exception& failure) {
    std::string line;
    // Carriage returns are dropped and line feeds become spaces, so "a\r\nb" comes out as "a b".
    for (const char c : std::string(failure.what())) {
        if (c == '\r') continue;
        line += c == '\n' ? ' ' : c;
    }
    return line;
}

void CopyConnection(const TIBValidationService& from, TIBCustomService& to) {
    to.SetServerName(from.ServerName());
    to.SetProtocol(from.Protocol());
    to.SetParams(from.Params());
    // The database name is not copied; ListOnlineValidation sets its own.
    to.SetLoginPrompt(false);
}

RunDetailsSource ListRunDetails(const TIBValidationService& service, const TLogTime& startedAt, bool onlineFallback,
                                const ServerCallRunner& run, const LineSink& append, const LineSink& onProblem,
                                ServerLogRoute route) {
    std::string reason;
    // `reason` holds the fetch's failure text. `why` opens the fallback notice and differs between
    // an unreadable log and a log without the run.
    std::string why;
    bool fromFile = false;
    if (const auto log = FetchServerLog(service, startedAt, route, run, fromFile, reason)) {
        if (ListFromLog(*log, service, startedAt, append, onProblem))
            return fromFile ? RunDetailsSource::ServerLogFile : RunDetailsSource::ServerLog;
        why = kRunNotInLog;
    } else {
        why = std::string(kLogUnreadable) + " (" + reason + ")";
    }
    append("");
    // A mend ends with the reason and the summary-only note, and no online validation is run.
    if (!onlineFallback) {
        append(why + kNoDetails);
        return RunDetailsSource::None;
    }
    append(why + kFallingBack);
    // The result is also None when the online validation itself failed; by then its failure line
    // has been appended.
    return ListOnlineValidation(service, run, append, onProblem) ? RunDetailsSource::OnlineValidation
                                                                 : RunDetailsSource::None;
}

bool IsLeftoverAttachmentRefusal(const std::exception& failure) {
    // Only a server error that carries isc_cant_validate qualifies; any other exception type gives
    // false.
    const auto* server = dynamic_cast<const EIBError*>(&failure);
    return server != nullptr && server->HasCode(isc_cant_validate);
}

void ExplainLeftoverAttachment(const LineSink& append) {
    append(kLeftoverExplained);
    append(kLeftoverWhatToDo);
}

void StartValidation(TIBValidationService& service, const LineSink& append) {
    StartValidation([&service] { service.ServiceStart(); }, append);
}

void StartValidation(const std::function<void()>& start, const LineSink& append) {
    try {
        start();
    } catch (const EIBError& failure) {
        if (IsLeftoverAttachmentRefusal(failure)) ExplainLeftoverAttachment(append);
        throw;
    }
}

}  // namespace tovanel
