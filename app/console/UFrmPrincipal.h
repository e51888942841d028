#pragma once
// The main window's logic: its state, its commands and the input check that opens every job.
// Written only against the UI port, so any front end (the Qt window, a terminal, a test's fake)
// can drive it. The front end creates it, calls FormCreate before first showing the window, and
// runs every handler through RunHandler.

#include <exception>
#include <filesystem>
#include <optional>
#include <functional>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "BackupOutput.h"
#include "IBBackupService.h"
#include "IBDatabase.h"
#include "IBRestoreService.h"
#include "IBValidationService.h"
#include "Inspection.h"
#include "RescueReport.h"
#include "ResultsTable.h"
#include "VerificationCopy.h"
#include "VerificationFindings.h"
#include "JobOutcome.h"
#include "ServerCallWaiter.h"
#include "UiPort.h"

namespace tovanel {

using fbaccess::TIBBackupService;
using fbaccess::TIBControlAndQueryService;
using fbaccess::TIBDatabase;
using fbaccess::TIBRestoreService;
using fbaccess::TIBValidationService;

// Result of the input check.
struct TErroServidor {
    bool ExisteErro = false;
    std::string Erro;  // the complaints, one message-box text; empty when ExisteErro is false
};

// Which access-layer object ConfiguraServico fills from the window's inputs.
enum class TConfiguracao { TValidacao, TBackup, TRestore, TTesteConexao };

class TFrmPrincipal {
public:
    // Creates the four access-layer objects from their stored settings; the first of them loads
    // the client library, so a missing library fails the construction (EIBClientError).
    explicit TFrmPrincipal(UiPort& port);
    // Runs FormDestroy.
    ~TFrmPrincipal();
    TFrmPrincipal(const TFrmPrincipal&) = delete;
    TFrmPrincipal& operator=(const TFrmPrincipal&) = delete;

    // State fields, in their declaration order; all start false or empty.
    bool Executando = false;               // a job that lets the event loop run is in progress
    std::string ArquivoBdadosSemExtencao;  // database file name without directory and extension
    std::string ExtencaoDoArquivo;         // upper-cased extension with its dot, or empty
    std::string ArquivoBackup;             // full path of the temporary backup file
    std::string NovoArquivoBD;             // full path of the new database file
    bool EncontrouErro = false;            // the last verification found errors
    std::string DiretorioAplicativo;       // the executable's directory, ending with "/"

    // The access-layer objects, owned for the window's whole life; none stays attached between
    // commands. The validation service comes first: its construction loads the client library.
    TIBValidationService IBValidationService;
    TIBDatabase IBDatabase;
    TIBBackupService IBBackupService;
    TIBRestoreService IBRestoreService;

    // Window created, before it is first shown.
    void FormCreate();
    // Window being destroyed: detaches the services, then the database.
    void FormDestroy();

    void ChckBxUsuarioSenhaPadraoClick();
    // Key released in the user or password edit, whatever the key.
    void TeclaPressinadaEditUserSenha();

    void ActnAbrirBancoExecute();
    void ActnSairExecute();
    void ActnSobreExecute();
    // Every close request passes here first; CanClose enters true and is set false to refuse.
    void FormCloseQuery(bool& CanClose);
    // A signal that asks the program to end (SIGTERM, SIGINT, SIGHUP; named as given) came: from
    // now on every close request is answered as Yes without a question, stopping a running job
    // first, and no job opens. A running job's stop is said in the log. Then requests the close.
    void EndBySignal(const std::string& signalName);
    // Whether the window is ending on such a signal.
    bool EndingBySignal() const noexcept { return endingSignal_.has_value(); }

    // The three job commands.
    void ActnTestaConexaoExecute();
    void ActnVerificarBancoExecute();
    void ActnReparabancoExecute();
    // The rescue (UFrmPrincipalRescue.cpp): a working copy read row by row into a new database.
    void ActnResgateExecute();
    // The diagnosis (UFrmPrincipalInspect.cpp): the file's own pages read without the server, no
    // user or password asked, the findings listed in the log.
    void ActnDiagnosticoExecute();
    // What the last diagnosis that ran found; empty before the first.
    const std::optional<Inspection>& UltimoDiagnostico() const noexcept { return lastInspection_; }
    // The outcome of the last rescue that ran; empty before the first.
    const std::optional<RescueReport>& UltimoResgate() const noexcept { return lastRescue_; }
    // What the last verification that ran found; empty before the first.
    const std::optional<VerificationFindings>& UltimaVerificacao() const noexcept { return lastVerification_; }

    // ---- the results window ----
    // Opens again the results of the last rescue or verification that had some to show.
    void ActnResultadosExecute();
    // Those results; empty before the first.
    const std::optional<ResultsTable>& UltimosResultados() const noexcept { return lastResults_; }
    // The log's last line after a results window opened.
    static constexpr const char* kResultsAgainText =
        "A janela de resultados pode ser aberta de novo pelo menu Banco de dados > Resultados.";
    // Whether the verification reads every record and blob after the validation (on unless a
    // front end asks for the validation alone).
    void SetLeituraCompleta(bool on) noexcept { fullReadCheck_ = on; }
    // Asked after a verification whose read check found a table that only a rescue can save.
    static constexpr const char* kOfferRescueText =
        "Há tabelas que não podem ser lidas: a reparação pararia no backup delas.\rDeseja tentar o "
        "resgate dos dados?";

    // Asked after a verification that kept the server's validation away from a file whose
    // structure it could not survive.
    static constexpr const char* kOfferRescueStructureText =
        "A estrutura do BD está danificada: a validação e a reparação do servidor não podem ser usadas.\rDeseja "
        "tentar o resgate dos dados?";

    // Asked after a verification in which the server failed on the copy it had opened.
    static constexpr const char* kOfferRescueServerFailedText =
        "O servidor falhou ao ler a cópia do banco: a reparação, feita pelo servidor no próprio arquivo, "
        "falharia também.\rDeseja tentar o resgate dos dados?";

    // Asked after a verification whose page reader found structural pages damaged: the server's
    // repair would work on the operator's file, the rescue mends a working copy.
    static constexpr const char* kOfferRescueOtherVersionText =
        "O resgate lê as definições e as tabelas das páginas do próprio arquivo, sem que este servidor o abra, e "
        "as grava num banco de dados novo deste servidor.\rDeseja tentar o resgate dos dados?";
    static constexpr const char* kOfferRescueMendText =
        "Há páginas estruturais danificadas: a reparação do servidor trabalharia no próprio arquivo.\rO resgate "
        "as repara numa cópia de trabalho, sem alterar o original.\rDeseja tentar o resgate dos dados?";

    // Copies the window's inputs (and, for backup and restore, the repair's file names) into
    // the selected object; the backup and restore services are attached at the end.
    void ConfiguraServico(TConfiguracao Value);
    // Attaches, tests and detaches IBDatabase; a refused attach raises.
    bool TesteConexao();

    // The status timer's tick.
    void TimerTimer();
    // Whether a process with one of the executable names runs (one walk over the process list).
    bool scGetProcess(std::span<const std::string> ExeNames) const;
    // Where the process list is read; tests point it at a fake tree.
    void SetProcessListRoot(std::filesystem::path root) { processListRoot_ = std::move(root); }
    // For tests: where the tag in the verification's working-copy name comes from (by default
    // FreshCopyTag), so the copy's path is known in advance.
    void SetCopyTagSource(std::function<std::string()> source) { copyTag_ = std::move(source); }
    // For tests: the verification's bounds instead of those BoundsFor gives the file.
    void SetVerificationBounds(std::optional<VerificationBounds> bounds) { verificationBounds_ = bounds; }

    // How the last job command that got past the running-job test ended (a command refused
    // because a job runs leaves the running job's outcome alone).
    JobOutcome LastJobOutcome() const noexcept { return outcome_; }
    // Whether a job holds the window: Executando, or a job's server call in flight (the
    // connection step lets events run too, before any job sets Executando).
    bool JobRunning() const noexcept { return Executando || waiter_.Waiting(); }
    // The phase whose server call is in flight now, if one is (seen from a nested handler).
    std::optional<ServerPhase> ServerCallWaiting() const noexcept {
        return waiter_.Waiting() ? std::optional<ServerPhase>(waiter_.Phase()) : std::nullopt;
    }

    // Checks that the three inputs are filled; changes nothing.
    TErroServidor DadosServidorInseridos() const;

    // The checks that open every job command: no job running, inputs filled, database file
    // present. Shows the one message box that applies and answers false when the job must stop.
    bool JobGuardPasses();
    // The same checks for a job that reads the file itself and needs no user or password.
    bool PathGuardPasses();

    // The application-wide handler for a failure that escaped a handler. Raises nothing.
    void AppictinEvntsException(const std::exception& E) noexcept;

    // Runs one handler that the user interface calls. A failure that escapes it goes to
    // AppictinEvntsException, so none ever crosses the toolkit's event loop. Answers whether the
    // handler ended normally.
    template <class Handler>
    bool RunHandler(Handler&& handler) noexcept {
        try {
            handler();
            return true;
        } catch (const std::exception& failure) {
            AppictinEvntsException(failure);
        } catch (...) {
            ReportUnknownFailure();
        }
        return false;
    }

    // Shown for a failure that carries no message of its own.
    static constexpr const char* kUnknownFailureText = "Erro desconhecido";
    // The connection test's log line when it attached but found the connection gone; a front
    // end that reports the outcome by other means reads it.
    static constexpr const char* kNotConnectedText = "Não foi possivel obter conexão a esse banco de dados!";
    // The verification's offer to start the repair; a front end may answer it by other means.
    static constexpr const char* kOfferRepairText =
        " Foram encontrados erro no banco \rDeseja iniciar a reparação agora?";
    // Asked by a close request while a job runs; Yes stops the job at its next stop check.
    static constexpr const char* kConfirmStopJobText = "Há um processo em andamento.\rDeseja interrompê-lo?";
    // Logged when an ending signal comes while a job runs, before the name of the signal.
    static constexpr const char* kEndSignalDuringJobText = "Recebido o sinal ";
    static constexpr const char* kEndSignalDuringJobTextEnd =
        ": o processo em andamento será interrompido e o programa, encerrado.";
    // How a verification and a repair stopped by the operator end: an error box with this text.
    static constexpr const char* kVerificationStoppedText = "A verificação foi interrompida a pedido do operador.";
    static constexpr const char* kRepairStoppedText = "A reparação foi interrompida a pedido do operador.";

private:
    // Titles of the message boxes that both the input checks and the jobs show.
    static constexpr const char* kErrorTitle = "Erro";
    static constexpr const char* kQuestionTitle = "Pergunta";

    void ReportUnknownFailure() noexcept;
    void ApplyStoredSettings();

    // Steps shared by the jobs.
    bool OpensJob();
    bool ConnectionStep();
    // A job's start: menu and inputs off, the busy cursor on, until RestoreWindow.
    void LockWindow();
    void RestoreWindow();
    // `stoppable`: the operator's stop is heard between two lines.
    void OutputLoop(TIBControlAndQueryService& service, bool stoppable = true, BackupProgress* progress = nullptr);
    bool StructureStopsVerification();
    bool StructuralDamageRefusesRepair(const std::string& source);
    // The restore's: every line the server has ready in one round trip.
    void BatchedOutputLoop(TIBControlAndQueryService& service, BackupProgress* progress = nullptr);
    // Between server calls of the verification and the repair: the operator's stop raises
    // JobStopped here.
    void StopIfAsked() const;
    // A job that ended by the operator's stop: its outcome and its one error box.
    void ReportStop(const char* text);
    void VerificationOnCopy(RescueTempFiles& copy);
    void VerificationChecks();
    std::string JobDatabasePath() const;
    std::string NamingTheOriginal(std::string text) const;
    void ListValidationReport();
    void ReadCheckStep(std::chrono::seconds bound);
    void ListVerificationEnd();
    void OfferAfterVerification();
    void RestoreAfterVerification();
    void RunRepairServices();
    void SweepPass();
    void MendPass();
    void BackupPass();
    void RestorePass();
    void RestoreAfterRepair();
    // Appends each line it is given to the log.
    std::function<void(const std::string&)> LogSink();

    // The rescue's steps; `confirm` is false when it answers the offer after a failed repair.
    void RescueJob(bool confirm);
    void RescueEnd();
    // Keeps the results, shows them, and says in the log where to find them again.
    void OfferResults(ResultsTable results);
    void OfferRescueAfterFailedRepair(const std::exception& failure);
    // A refusal of a file of another version that the page reader reads: its box, as before, then
    // the rescue offered. False, nothing shown, for any other failure.
    bool OfferRescueForOtherVersion(const std::exception& failure);
    void ServerKeptAway(const PageReaderFindings& read);
    void ServerFailedOnCopy(const std::string& serverText);

    UiPort& port_;
    std::optional<std::string> endingSignal_;  // set by EndBySignal
    std::filesystem::path processListRoot_ = "/proc";
    std::optional<RescueReport> lastRescue_;
    std::optional<VerificationFindings> lastVerification_;
    std::optional<Inspection> lastInspection_;
    std::optional<ResultsTable> lastResults_;
    bool fullReadCheck_ = true;
    std::string verificationCopy_;  // the working copy while a verification runs
    std::function<std::string()> copyTag_ = FreshCopyTag;
    std::optional<VerificationBounds> verificationBounds_;
    JobOutcome outcome_ = JobOutcome::Succeeded;
    // Every long client call of the jobs goes through it; declared last, so its worker is
    // joined before anything else of the window goes.
    ServerCallWaiter waiter_{port_};
    // The tables the repair's backup wrote the rows of: what its restore has to do.
    std::uint64_t backupTables_ = 0;
};

}  // namespace tovanel
