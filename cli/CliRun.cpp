#include "CliRun.h"

#include <exception>
#include <fstream>
#include <memory>
#include <ostream>

#include "AsciiCase.h"
#include "InspectionReport.h"
#include "TextTrim.h"
#include "UFrmPrincipal.h"

using namespace fbaccess;

namespace tovanel::cli {

namespace {

int UsageFailure(const TerminalIo& io, const std::string& error) {
    io.err << "tovanel-cli: " << error << "\nUse tovanel-cli --help para ver o uso.\n" << std::flush;
    return kExitFailure;
}

// The operator's inputs, as if typed into the window: typing into the user or password edit
// clears the default-credentials box, and the user edit holds upper case only.
void FillInputs(TFrmPrincipal& window, UiPort& port, const CliOptions& options, const Credentials& credentials,
                const std::string& workingDirectory) {
    port.SetEditText(UiEdit::LblEditBancodeDados, DatabasePathFromCurrentDirectory(options.database, workingDirectory));
    if (credentials.user) {
        port.SetEditText(UiEdit::LblEdtUsuarioBD, AsciiUpper(*credentials.user));
        window.TeclaPressinadaEditUserSenha();
    }
    if (credentials.password) {
        port.SetEditText(UiEdit::MskEdtSenhaBD, *credentials.password);
        window.TeclaPressinadaEditUserSenha();
    }
}

// Runs the command's handler as the window would; the status command has no job of its own, so
// its outcome is whether its handler ended normally.
JobOutcome RunCommand(TFrmPrincipal& window, Command command) {
    switch (command) {
        case Command::Test: window.RunHandler([&] { window.ActnTestaConexaoExecute(); }); break;
        case Command::Verify: window.RunHandler([&] { window.ActnVerificarBancoExecute(); }); break;
        case Command::Repair: window.RunHandler([&] { window.ActnReparabancoExecute(); }); break;
        case Command::Status:
            return window.RunHandler([&] { window.TimerTimer(); }) ? JobOutcome::Succeeded : JobOutcome::Failed;
        case Command::Rescue: window.RunHandler([&] { window.ActnResgateExecute(); }); break;
        case Command::Inspect: window.RunHandler([&] { window.ActnDiagnosticoExecute(); }); break;
    }
    return window.LastJobOutcome();
}

// The verification's findings as JSON, when asked for; a report that cannot be written fails
// the command.
bool WriteVerificationReport(const std::optional<VerificationFindings>& findings,
                             const std::optional<std::string>& reportFile, const TerminalIo& io) {
    if (!reportFile || !findings) return true;
    std::ofstream out(*reportFile, std::ios::binary | std::ios::trunc);
    out << FindingsJson(*findings);
    if (out) return true;
    io.err << "tovanel-cli: não foi possível gravar o relatório em " << *reportFile << '\n' << std::flush;
    return false;
}

// The diagnosis needs neither the server nor the client library: it runs without the window's
// logic, so a machine without the client can still read a file's pages.
int RunInspect(const CliOptions& options, TerminalIo io, const std::string& workingDirectory) {
    if (IsBlankAfterTrim(options.database)) return UsageFailure(io, "o comando inspect precisa do caminho do banco");
    TerminalUiPort port(io, options.yes, std::nullopt, workingDirectory);
    const Inspection inspection = InspectFile(DatabasePathFromCurrentDirectory(options.database, workingDirectory),
                                              [&port] { return port.StopRequested(); });
    PresentInspection(inspection, port);
    return InspectionExitStatus(inspection, options.report, io);
}

}  // namespace

int InspectionExitStatus(const Inspection& inspection, const std::optional<std::string>& reportFile,
                         const TerminalIo& io) {
    if (reportFile) {
        std::ofstream out(*reportFile, std::ios::binary | std::ios::trunc);
        out << InspectionJson(inspection);
        if (!out) {
            io.err << "tovanel-cli: não foi possível gravar o relatório em " << *reportFile << '\n' << std::flush;
            return kExitFailure;
        }
    }
    switch (inspection.verdict) {
        case InspectionVerdict::Sound: return kExitSuccess;
        case InspectionVerdict::ProblemsFound: return kExitErrorsFound;
        case InspectionVerdict::Unreadable:
        case InspectionVerdict::Stopped: break;
    }
    return kExitFailure;
}

int RescueExitStatus(const std::optional<RescueReport>& report, const std::optional<std::string>& reportFile,
                     const TerminalIo& io) {
    if (!report) return kExitFailure;  // it did not run: refused by the guard, a No, no file
    if (reportFile) {
        std::ofstream out(*reportFile, std::ios::binary | std::ios::trunc);
        out << ReportJson(*report);
        if (!out) {
            io.err << "tovanel-cli: não foi possível gravar o relatório em " << *reportFile << '\n' << std::flush;
            return kExitFailure;
        }
    }
    // A new database with a table cut short or left out is no success: the report says which.
    if (report->outcome != RescueOutcome::NewDatabaseMade || !report->Complete()) return kExitFailure;
    return report->WithLosses() ? kExitRescueLosses : kExitSuccess;
}

int ExitStatus(JobOutcome job, const Outcome& shown) {
    if (shown.stoppedWithoutTerminal) return kExitFailure;
    switch (job) {
        case JobOutcome::Succeeded: return kExitSuccess;
        case JobOutcome::FoundProblems: return kExitErrorsFound;
        case JobOutcome::Failed:
        case JobOutcome::Cancelled:
        case JobOutcome::Stopped: break;
    }
    return kExitFailure;
}

int RunCli(std::span<const std::string> args, const EnvLookup& env, TerminalIo io,
           const std::string& workingDirectory) {
    const ParsedCommandLine parsed = ParseCommandLine(args);
    switch (parsed.kind) {
        case ParsedCommandLine::Kind::Help: io.out << UsageText() << std::flush; return kExitSuccess;
        case ParsedCommandLine::Kind::Version:
            io.out << "tovanel-cli " << TOVANEL_VERSION << '\n' << std::flush;
            return kExitSuccess;
        case ParsedCommandLine::Kind::UsageError: return UsageFailure(io, parsed.error);
        case ParsedCommandLine::Kind::Run: break;
    }
    const CliOptions& options = parsed.options;
    if (options.command == Command::Inspect) return RunInspect(options, io, workingDirectory);

    Credentials credentials;
    try {
        credentials = ResolveCredentials(options, env);
    } catch (const CredentialError& failure) {
        return UsageFailure(io, failure.what());
    }
    for (const std::string& warning : credentials.warnings) io.err << "tovanel-cli: " << warning << '\n';
    io.err << std::flush;

    TerminalUiPort port(io, options.yes, options.output, workingDirectory);
    port.SetDeclineRepairOffer(options.noRepair);
    std::unique_ptr<TFrmPrincipal> window;
    try {
        // Creating the window loads the client library; nothing can run without it.
        window = std::make_unique<TFrmPrincipal>(port);
        window->FormCreate();
    } catch (const std::exception& failure) {
        io.err << "Tovanel: " << failure.what() << '\n' << std::flush;
        return kExitFailure;
    }
    FillInputs(*window, port, options, credentials, workingDirectory);
    window->SetLeituraCompleta(!options.quick);
    const JobOutcome job = RunCommand(*window, options.command);
    if (options.command == Command::Status) io.out << port.statusText() << '\n' << std::flush;
    if (options.command == Command::Rescue) return RescueExitStatus(window->UltimoResgate(), options.report, io);
    if (options.command == Command::Verify && !WriteVerificationReport(window->UltimaVerificacao(), options.report, io))
        return kExitFailure;
    return ExitStatus(job, port.outcome());
}

}  // namespace tovanel::cli
