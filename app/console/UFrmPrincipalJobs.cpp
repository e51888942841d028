// TFrmPrincipal's jobs (connection test, verification, repair), the server status monitor and
// the presentation of failures that escape a handler.

#include <algorithm>
#include <ctime>
#include <exception>
#include <system_error>

#include "ErrorPresentation.h"
#include "FileStructureCheck.h"
#include "JobErrors.h"
#include "PlatformCopy.h"
#include "ProcessList.h"
#include "Inspection.h"
#include "ReadCheck.h"
#include "ResultsTables.h"
#include "RepairNames.h"
#include "ServerAccount.h"
#include "ServiceOutput.h"
#include "TryFinally.h"
#include "UFrmPrincipal.h"
#include "ValidationDetails.h"
#include "VerificationCopy.h"
#include "WorkingCopy.h"

using namespace fbaccess;

namespace tovanel {

namespace {

constexpr const char* kHandlerErrorTitle = "Erro!";
constexpr const char* kStopAsked = "O processo foi interrompido a pedido do operador.";

constexpr const char* kCheckingConnection = "Aguarde... Verificando conexão";
constexpr const char* kProcessStarted = "Aguarde... Processo iniciado.";
constexpr const char* kConnected = "Banco de dados conectado com sucesso!";
constexpr const char* kNotConnected = "Não foi possivel obter conexão a esse banco de dados!";
constexpr const char* kAttention = "A T E N Ç Ã O!!!!!";

constexpr const char* kConfirmVerification =
    "Esse processo poderá levar alguns minutos.\r        Confirma a verificação?          ";
constexpr const char* kNoErrorFound = "Nenhum erro foi encontrado!";
constexpr const char* kErrorsFound = "Os seguintes erros foram encontrados:";
constexpr const char* kOfferRepair = TFrmPrincipal::kOfferRepairText;
constexpr const char* kReadCheckHeading = "Leitura completa do banco (todos os registros e blobs):";
// Measured: the server's read of a copy with garbage over its transaction inventory killed the
// whole server (1 run in 30, both cores busy); its validation of the same copy did not.
constexpr const char* kReadCheckWithheld =
    "A leitura completa não foi feita: com páginas estruturais danificadas, o servidor não lê os registros "
    "deste banco; o resgate os lê das próprias páginas.";
constexpr const char* kCatalogueIndex = "Catálogo: ";
// Measured: the server's validation of copies with damaged RDB$RELATIONS, RDB$RELATION_FIELDS or
// RDB$FIELDS rows, or with damaged b-tree pages, stopped on internal consistency checks, in the
// server other users share.
constexpr const char* kServerKeptAway =
    "A validação e a leitura completa do servidor não foram feitas: o leitor de páginas encontrou danos que o "
    "servidor leria, podendo parar numa verificação interna de consistência. O que o leitor de páginas encontrou "
    "vale pela validação.";
constexpr const char* kSummaryHeading = "Resumo: ";
constexpr const char* kSummaryValidation = " problema(s) listado(s) pela validação, ";
constexpr const char* kSummaryUnreadable = " tabela(s) que não pode(m) ser lida(s).";
constexpr const char* kValidationPastBound = "A validação passou do limite de ";
constexpr const char* kValidationPastBoundEnd =
    " segundos calculado para o tamanho deste banco e foi interrompida; a leitura completa não foi feita.";
// How long after the read check's own bound the copy is cut, should the server still read it.
constexpr std::chrono::seconds kReadCheckGrace{5};
constexpr const char* kReadCheckCutShort =
    "A leitura completa foi interrompida antes do fim; o que foi encontrado até ali vale, mas as tabelas não lidas "
    "podem ter mais problemas. Motivo: ";
constexpr const char* kRescueNeeded =
    "A reparação falharia no backup, que para nas tabelas que não podem ser lidas: é preciso um resgate dos "
    "dados, tabela por tabela.";

constexpr const char* kConfirmRepair =
    "Esse processo poderá levar alguns minutos.\r        Confirma a reparação?          ";
constexpr const char* kSameFile = "O banco de dados destinho não pode ser igual ao origem";
constexpr const char* kRepairDone = "Processo concluido!";

constexpr const char* kLocalServer = "localhost";
constexpr const char* kLocalConnectionPrefix = "localhost:";

constexpr const char* kServerRunning = "Rodando";
constexpr const char* kServerStopped = "Parado ou não instalado!";
constexpr Rgb kGreen{0, 128, 0};
constexpr Rgb kRed{255, 0, 0};

const TValidateOptions kVerifyOptions{TValidateOption::ValidateDB, TValidateOption::ValidateFull};
const TValidateOptions kSweepOptions{TValidateOption::SweepDB};
const TValidateOptions kMendOptions{TValidateOption::IgnoreChecksum, TValidateOption::MendDB,
                                    TValidateOption::ValidateFull};
const TRestoreOptions kRestoreOptions{TRestoreOption::Replace, TRestoreOption::CreateNewDB};

void SetCredentials(TParamList& params, const UiPort& port) {
    params.SetValue("user_name", port.EditText(UiEdit::LblEdtUsuarioBD));
    params.SetValue("password", port.EditText(UiEdit::MskEdtSenhaBD));
}

// The server reads the first 1024 bytes for the header before anything else: a shorter file (an
// empty one, say) is one it could not open at all, which the generic box is for.
bool HoldsHeaderBytes(const std::string& file) {
    try {
        return FileSizeOf(file) >= 1024;
    } catch (const std::system_error&) {
        return false;
    }
}

void SetSingleLine(TParamList& list, const std::string& line) {
    list.Clear();
    list.Add(line);
}

}  // namespace

// ---- life of the window's access-layer objects -------------------------------------------

void TFrmPrincipal::ApplyStoredSettings() {
    IBDatabase.SetLoginPrompt(false);

    IBBackupService.SetServerName(kLocalServer);
    IBBackupService.SetProtocol(TProtocol::TCP);
    IBBackupService.SetLoginPrompt(false);
    IBBackupService.SetVerbose(true);
    IBBackupService.SetBlockingFactor(0);

    IBRestoreService.SetProtocol(TProtocol::TCP);
    IBRestoreService.SetLoginPrompt(false);
    IBRestoreService.SetVerbose(true);
    IBRestoreService.SetPageBuffers(0);
    IBRestoreService.SetOptions(kRestoreOptions);
}

TFrmPrincipal::~TFrmPrincipal() {
    try {
        FormDestroy();
    } catch (...) {
        // The objects' own destructors detach whatever is still attached.
    }
}

void TFrmPrincipal::FormDestroy() {
    IBValidationService.SetActive(false);
    IBBackupService.SetActive(false);
    IBRestoreService.SetActive(false);
    IBDatabase.Close();
}

// ---- configuration -------------------------------------------------------------------------

void TFrmPrincipal::ConfiguraServico(TConfiguracao Value) {
    const std::string path = JobDatabasePath();
    switch (Value) {
        case TConfiguracao::TValidacao:
            IBValidationService.SetServerName(kLocalServer);
            IBValidationService.SetProtocol(TProtocol::TCP);
            IBValidationService.SetDatabaseName(path);
            SetCredentials(IBValidationService.Params(), port_);
            IBValidationService.SetLoginPrompt(false);
            break;
        case TConfiguracao::TBackup:
            IBBackupService.SetServerName(kLocalServer);
            IBBackupService.SetProtocol(TProtocol::TCP);
            IBBackupService.SetDatabaseName(path);
            SetSingleLine(IBBackupService.BackupFile(), ArquivoBackup);
            SetCredentials(IBBackupService.Params(), port_);
            IBBackupService.SetLoginPrompt(false);
            IBBackupService.SetVerbose(true);
            waiter_.Run([&] { IBBackupService.Attach(); });
            break;
        case TConfiguracao::TRestore:
            IBRestoreService.SetServerName(kLocalServer);
            IBRestoreService.SetOptions(kRestoreOptions);
            IBRestoreService.SetProtocol(TProtocol::TCP);
            SetSingleLine(IBRestoreService.DatabaseName(), NovoArquivoBD);
            SetSingleLine(IBRestoreService.BackupFile(), ArquivoBackup);
            SetCredentials(IBRestoreService.Params(), port_);
            IBRestoreService.SetLoginPrompt(false);
            IBRestoreService.SetVerbose(true);
            waiter_.Run([&] { IBRestoreService.Attach(); });
            break;
        case TConfiguracao::TTesteConexao:
            IBDatabase.SetDatabaseName(kLocalConnectionPrefix + path);
            SetCredentials(IBDatabase.Params(), port_);
            break;
    }
}

// ---- connection test -------------------------------------------------------------------------

bool TFrmPrincipal::TesteConexao() {
    ConfiguraServico(TConfiguracao::TTesteConexao);
    bool answer = false;
    TryFinally(
        [&] {
            waiter_.Run([&] {
                IBDatabase.SetConnected(true);
                IBDatabase.Open();
            });
        },
        [&] {
            answer = IBDatabase.TestConnected();
            IBDatabase.Close();
            IBDatabase.SetConnected(false);
        });
    return answer;
}

// Every job command opens here. A command refused because a job runs (possible while that job
// lets events run) changes nothing, not even the running job's outcome; past that test the job
// counts as failed until it says otherwise.
// A stop asked for an earlier job is no stop of this one.
bool TFrmPrincipal::OpensJob() {
    if (JobRunning() || EndingBySignal()) return false;
    outcome_ = JobOutcome::Failed;
    port_.SetStopRequested(false);
    return JobGuardPasses();
}

void TFrmPrincipal::ActnTestaConexaoExecute() {
    if (!OpensJob()) return;
    port_.SetMainMenuEnabled(false);
    port_.SetInputGroupEnabled(false);
    port_.SetBusyCursor(true);
    port_.ClearLog();
    port_.AppendLog(kCheckingConnection);
    bool connected = false;
    TryFinally([&] { connected = ConnectionStep(); }, [&] { RestoreWindow(); });
    outcome_ = connected ? JobOutcome::Succeeded : JobOutcome::Failed;
}

// The connection test, also the first step of the verification and of the repair: its result
// line is logged in any case, an empty one when the attach failed. A false answer only chooses
// the line; a job goes on.
// The verification and the repair disable the inputs only after this step, so what is typed or
// clicked meanwhile waits until the attach has ended, as it did when the attach held the thread.
bool TFrmPrincipal::ConnectionStep() {
    waiter_.BeginPhase(ServerPhase::Connection, ServerCallWaiter::Input::Held);
    std::string result;
    bool connected = false;
    TryFinally(
        [&] {
            connected = TesteConexao();
            result = connected ? kConnected : kNotConnected;
        },
        [&] { port_.AppendLog(result); });
    return connected;
}

void TFrmPrincipal::LockWindow() {
    port_.SetMainMenuEnabled(false);
    port_.SetInputGroupEnabled(false);
    Executando = true;
    port_.SetBusyCursor(true);
}

// The end of every job's hold on the window, whether it ended normally or by a failure.
void TFrmPrincipal::RestoreWindow() {
    waiter_.EndProgress();
    port_.SetInputGroupEnabled(true);
    Executando = false;
    port_.SetMainMenuEnabled(true);
    port_.SetBusyCursor(false);
}

// Appends every line a started action sends and lets the window handle its pending events after
// each. An output empty from the start still adds its one empty line.
void TFrmPrincipal::OutputLoop(TIBControlAndQueryService& service, bool stoppable, BackupProgress* progress) {
    const auto appendLine = [this, stoppable, progress](const std::string& line) {
        if (progress) progress->Add(line);
        port_.AppendLog(line);
        port_.ProcessPendingEvents();
        if (stoppable) StopIfAsked();
    };
    if (ReadServiceOutput(service, waiter_, appendLine) == 0) appendLine("");
}

// A verbose restore writes lines faster than one round trip per line takes, and the server's
// action waits whenever its small output buffer is full.
// The server's restore runs on to its end once begun (a service has no cancel): a stop is heard
// only once the new database is on disk, so that removing it cannot come before the server
// creates it.
void TFrmPrincipal::BatchedOutputLoop(TIBControlAndQueryService& service, BackupProgress* progress) {
    const auto appendLine = [this, progress](const std::string& line) {
        if (progress) progress->Add(line);
        port_.AppendLog(line);
        port_.ProcessPendingEvents();
        if (port_.FileExists(NovoArquivoBD)) StopIfAsked();
    };
    if (ReadServiceOutputInBatches(service, waiter_, appendLine) == 0) appendLine("");
}

// Where the stop is reported, the job says it in words of its own.
void TFrmPrincipal::StopIfAsked() const {
    if (port_.StopRequested()) throw JobStopped(kStopAsked);
}

// The job's files are gone by now (the working copy, the temporary backup) and the window is
// restored; the stop is said as a failure is, in a box of its own.
void TFrmPrincipal::ReportStop(const char* text) {
    outcome_ = JobOutcome::Stopped;
    port_.SetBusyCursor(false);
    port_.ShowMessageBox(text, kErrorTitle, MessageKind::Error, Question::None);
}

// ---- verification ----------------------------------------------------------------------------

void TFrmPrincipal::ActnVerificarBancoExecute() {
    EncontrouErro = false;  // first, even when the command then does nothing
    if (!OpensJob()) return;
    if (port_.ShowMessageBox(kConfirmVerification, kQuestionTitle, MessageKind::Confirmation,
                             Question::ConfirmVerification) != kButtonYes) {
        outcome_ = JobOutcome::Cancelled;
        return;
    }
    port_.SetBusyCursor(true);
    port_.ClearLog();
    port_.AppendLog(kProcessStarted);
    port_.AppendLog("");
    if (StructureStopsVerification()) return;
    try {
        // The copy every check runs on; removed here, whatever happened, before anything is
        // offered (the repair works on the operator's file, as asked).
        RescueTempFiles copy;
        TryFinally([&] { VerificationOnCopy(copy); }, [&] { verificationCopy_.clear(); });
    } catch (const JobStopped&) {
        ReportStop(kVerificationStoppedText);
        return;
    } catch (const EIBError& refused) {
        if (OfferRescueForOtherVersion(refused)) return;
        throw;
    }
    // A click on Verifica refused while this job waited reset the flag, as any click does; the
    // job's findings give it back.
    const VerificationFindings& found = *lastVerification_;
    EncontrouErro = found.ValidationFoundProblems() || found.serverKeptAway || !found.serverFailure.empty();
    if ((!found.readCheck.Failure.empty() || !found.validationCutShort.empty()) && !found.AnyProblem()) {
        // The file could not be checked to its end and nothing was found on the way: nothing can
        // be vouched for, nor offered.
        outcome_ = JobOutcome::Failed;
        port_.ShowMessageBox(
            found.validationCutShort.empty() ? found.readCheck.StoppedText() : found.validationCutShort, kErrorTitle,
            MessageKind::Error, Question::None);
        return;
    }
    // What was found stands even when the read check was cut short.
    outcome_ = found.AnyProblem() ? JobOutcome::FoundProblems : JobOutcome::Succeeded;
    if (found.AnyProblem()) OfferResults(VerificationResults(found));
    OfferAfterVerification();
}

// Before anything reaches the server: a file whose header or page inventory the server's
// validation could not survive is reported from its own pages, and the rescue is offered.
bool TFrmPrincipal::StructureStopsVerification() {
    const FileStructureCheck check = CheckBeforeValidation(port_.EditText(UiEdit::LblEditBancodeDados));
    if (!check.note.empty()) port_.AppendLog(check.note);
    if (check.advice == StructureAdvice::GoOn) return false;
    lastVerification_.emplace();
    lastVerification_->database = port_.EditText(UiEdit::LblEditBancodeDados);
    VerificationProblem problem;
    problem.kind = ProblemKind::Page;
    problem.severity = ProblemSeverity::Error;
    problem.page = check.verdict.page;
    problem.serverText = check.problem;
    lastVerification_->problems.push_back(problem);
    port_.AppendLog(kAttention);
    for (const std::string& line : StructureRefusalLines(check)) port_.AppendLog(line);
    port_.SetBusyCursor(false);
    EncontrouErro = true;
    outcome_ = JobOutcome::FoundProblems;
    if (port_.ShowMessageBox(kOfferRescueStructureText, kErrorTitle, MessageKind::QuestionYesDefault,
                             Question::OfferRescueStructure) == kButtonYes) {
        RescueJob(false);
        if (outcome_ == JobOutcome::Cancelled) outcome_ = JobOutcome::FoundProblems;
    }
    return true;
}

// The verification proper, on a working copy of the operator's file: the server's validation
// is not read-only on a damaged file, and any attach writes the header page. The copy is made off
// the window's thread; a file the server holds open is refused, as the server would refuse to
// validate it.
void TFrmPrincipal::VerificationOnCopy(RescueTempFiles& copy) {
    waiter_.BeginPhase(ServerPhase::Copy, ServerCallWaiter::Input::Held);
    const std::string original = port_.EditText(UiEdit::LblEditBancodeDados);
    verificationCopy_ = waiter_.Run([&] { return MakeVerificationCopy(original, copyTag_(), copy); }).path;
    StopIfAsked();
    // The copy's pages read before the server attaches it (which writes it).
    const PageReaderFindings read = waiter_.Run([&] { return PageReaderFindingsOf(verificationCopy_); });
    for (const StructuralFinding& finding : read.structural) port_.AppendLog(StructuralFindingLine(finding));
    const auto begin = [&] {
        lastVerification_.emplace();
        lastVerification_->database = original;
        for (const StructuralFinding& finding : read.structural)
            lastVerification_->structuralDamage.push_back(StructuralFindingLine(finding));
    };
    StopIfAsked();
    if (read.KeepsServerAway()) {
        begin();
        ServerKeptAway(read);
        return;
    }
    bool begun = false;
    try {
        ConnectionStep();
        port_.SetMainMenuEnabled(false);
        port_.SetInputGroupEnabled(false);
        Executando = true;
        begin();
        begun = true;
        TryFinally([&] { VerificationChecks(); }, [&] { RestoreAfterVerification(); });
    } catch (const EIBInterBaseError& failure) {
        // The server's words name the copy, which is gone by the time they are shown: the
        // operator's file is named instead. Where they say that the server opened the file and met
        // its damage, that is what the verification found; a file it could not open at all, or a
        // refusal of the operator's name or password, is a verification that could not run.
        const std::string text = NamingTheOriginal(failure.what());
        if (!ShowsDamageMetAfterOpen(failure) || !HoldsHeaderBytes(original))
            throw EIBInterBaseError(failure.SQLCode(), failure.Codes(), text);
        // A failed attach has logged its empty result line already.
        if (begun)
            port_.AppendLog("");
        else
            begin();
        ServerFailedOnCopy(text);
    }
}

// The page reader found damage the server's validation would read into: the server is asked
// nothing about the copy, and the reader's findings stand for its validation.
void TFrmPrincipal::ServerKeptAway(const PageReaderFindings& read) {
    for (const std::string& lost : read.catalogueRows) {
        port_.AppendLog(CatalogueRowsLine(lost));
        lastVerification_->AddPageReaderDamage(CatalogueRowsLine(lost));
    }
    for (const std::string& line : read.systemIndexes) {
        port_.AppendLog(kCatalogueIndex + line);
        lastVerification_->AddPageReaderDamage(kCatalogueIndex + line);
    }
    // A user table's damaged index is among the structural pages, listed already.
    for (const StructuralFinding& finding : read.structural)
        if (OfAnIndex(finding)) lastVerification_->AddPageReaderDamage(finding.what);
    lastVerification_->serverKeptAway = true;
    port_.AppendLog(kAttention);
    port_.AppendLog(kServerKeptAway);
    port_.SetBusyCursor(false);
}

// The server opened the copy and failed on it: a damaged file, said in Portuguese first (with the
// page and table the server's words name), then in the server's own words.
void TFrmPrincipal::ServerFailedOnCopy(const std::string& serverText) {
    const NamedPlace place = PlaceNamedIn(serverText);
    lastVerification_->AddServerFailure(serverText, place.table, place.page);
    port_.AppendLog(kAttention);
    for (const std::string& line : OpenedFileFailureLines(serverText)) port_.AppendLog(line);
    port_.SetBusyCursor(false);
}

// A server's text with the working copy's path replaced by the operator's file.
std::string TFrmPrincipal::NamingTheOriginal(std::string text) const {
    if (verificationCopy_.empty()) return text;
    const std::string original = port_.EditText(UiEdit::LblEditBancodeDados);
    for (std::size_t at = 0; (at = text.find(verificationCopy_, at)) != std::string::npos; at += original.size())
        text.replace(at, verificationCopy_.size(), original);
    return text;
}

// Each phase ends within its bound (BoundsFor): past it the server's work on the copy is ended,
// the log says so, and what was found until then stands.
void TFrmPrincipal::VerificationChecks() {
    const VerificationBounds bounds =
        verificationBounds_ ? *verificationBounds_ : BoundsFor(FileSizeOf(verificationCopy_));
    StopIfAsked();
    waiter_.BeginPhase(ServerPhase::Validation);
    ConfiguraServico(TConfiguracao::TValidacao);
    waiter_.Run([&] { IBValidationService.SetActive(true); });
    IBValidationService.SetOptions(kVerifyOptions);
    const TLogTime startedAt = LocalLogTime(std::time(nullptr));
    {
        const CopyDeadline deadline(verificationCopy_, bounds.validation);
        try {
            StartValidation([&] { waiter_.Run([&] { IBValidationService.ServiceStart(); }); }, LogSink());
            ListValidationReport();
        } catch (const EIBInterBaseError&) {
            if (!deadline.Passed()) throw;
        }
        if (deadline.Passed()) {
            // What the server said after its file was cut is no finding of the file's.
            lastVerification_->validationCutShort =
                kValidationPastBound + std::to_string(bounds.validation.count()) + kValidationPastBoundEnd;
            port_.AppendLog(lastVerification_->validationCutShort);
            return;
        }
    }
    StopIfAsked();
    if (lastVerification_->ValidationFoundProblems())
        ListRunDetails(IBValidationService, startedAt, true, waiter_.AsRunner(), LogSink(),
                       [this](const std::string& problem) { lastVerification_->AddValidationProblem(problem); });
    StopIfAsked();
    if (fullReadCheck_) {
        if (lastVerification_->structuralDamage.empty()) {
            ReadCheckStep(bounds.readCheck);
        } else {
            port_.AppendLog("");
            port_.AppendLog(kReadCheckWithheld);
        }
    }
    StopIfAsked();
    ListVerificationEnd();
}

// The file a job's server calls name: the verification's working copy while it runs, else the
// operator's file as typed.
std::string TFrmPrincipal::JobDatabasePath() const {
    return verificationCopy_.empty() ? port_.EditText(UiEdit::LblEditBancodeDados) : verificationCopy_;
}

// The header goes before the first reported line; the flag is set only when the whole report
// has been read. With the read check to come, a clean report's closing text waits for it.
void TFrmPrincipal::ListValidationReport() {
    const std::size_t lines =
        ReadServiceOutput(IBValidationService, waiter_, [this, first = true](const std::string& line) mutable {
            if (first) {
                port_.AppendLog(kAttention);
                port_.AppendLog(kErrorsFound);
                port_.AppendLog("");
                first = false;
            }
            port_.AppendLog(line);
            lastVerification_->AddSummaryLine(line);
            StopIfAsked();
        });
    if (lines == 0) {
        if (!fullReadCheck_) port_.AppendLog(kNoErrorFound);
    } else {
        EncontrouErro = true;
    }
}

// Every record and blob read through a backup to the server's null device, within `bound`; the
// copy is cut a little after it, should the server's backup still run on it.
void TFrmPrincipal::ReadCheckStep(std::chrono::seconds bound) {
    waiter_.BeginPhase(ServerPhase::ReadCheck);
    port_.AppendLog("");
    port_.AppendLog(kReadCheckHeading);
    ReadCheckLimits limits;
    limits.Bound = bound;
    limits.SilenceAllowed = std::min(limits.SilenceAllowed, bound);
    const CopyDeadline deadline(verificationCopy_, bound + kReadCheckGrace);
    lastVerification_->AddReadCheck(
        RunReadCheck(IBValidationService, waiter_, LogSink(), lastVerification_->TablesNamedByValidation(), limits));
}

// A verification that found nothing closes as it always did; one that found problems in the
// read check sums them up, and says why a rescue is needed where it is.
void TFrmPrincipal::ListVerificationEnd() {
    if (!fullReadCheck_) return;
    const VerificationFindings& found = *lastVerification_;
    if (!found.AnyProblem()) {
        if (found.readCheck.Failure.empty()) port_.AppendLog(kNoErrorFound);
        return;
    }
    const std::size_t unreadable = found.ReadCheckProblems();
    port_.AppendLog("");
    port_.AppendLog(kSummaryHeading + std::to_string(found.ValidationProblems()) + kSummaryValidation +
                    std::to_string(unreadable) + kSummaryUnreadable);
    if (!found.readCheck.Failure.empty()) port_.AppendLog(kReadCheckCutShort + found.readCheck.Failure);
    if (found.readCheck.ServerFault ||
        !UnreadableUnnamed(found.readCheck.UnreadableNames(), found.TablesNamedByValidation()).empty()) {
        port_.AppendLog("");
        port_.AppendLog(kRescueNeeded);
    }
}

void TFrmPrincipal::OfferAfterVerification() {
    const VerificationFindings& found = *lastVerification_;
    if (!found.structuralDamage.empty()) {
        if (port_.ShowMessageBox(kOfferRescueMendText, kErrorTitle, MessageKind::QuestionYesDefault,
                                 Question::OfferRescueStructure) != kButtonYes)
            return;
        RescueJob(false);
        if (outcome_ == JobOutcome::Cancelled) outcome_ = JobOutcome::FoundProblems;
        return;
    }
    // The server's repair would meet what the server failed on, or what it was kept away from.
    if (found.serverKeptAway || !found.serverFailure.empty()) {
        if (port_.ShowMessageBox(found.serverKeptAway ? kOfferRescueStructureText : kOfferRescueServerFailedText,
                                 kErrorTitle, MessageKind::QuestionYesDefault,
                                 Question::OfferRescueStructure) != kButtonYes)
            return;
        RescueJob(false);
        if (outcome_ == JobOutcome::Cancelled) outcome_ = JobOutcome::FoundProblems;
        return;
    }
    switch (ChooseOffer(EncontrouErro, found.readCheck, found.TablesNamedByValidation())) {
        case VerificationOffer::None: return;
        case VerificationOffer::Repair:
            if (port_.ShowMessageBox(kOfferRepair, kErrorTitle, MessageKind::QuestionYesDefault,
                                     Question::OfferRepair) != kButtonYes)
                return;
            ActnReparabancoExecute();
            break;
        case VerificationOffer::Rescue:
            if (port_.ShowMessageBox(kOfferRescueText, kErrorTitle, MessageKind::QuestionYesDefault,
                                     Question::OfferRescueUnreadable) != kButtonYes)
                return;
            RescueJob(false);
            break;
    }
    // A job that did not run leaves the problems where they were.
    if (outcome_ == JobOutcome::Cancelled) outcome_ = JobOutcome::FoundProblems;
}

// A failing detach must not leave the window disabled with a job marked as running (it could
// then never run a job or close again): the window is restored first, then the failure goes on.
void TFrmPrincipal::RestoreAfterVerification() {
    std::exception_ptr detachFailure;
    try {
        IBValidationService.SetActive(false);
    } catch (...) {
        detachFailure = std::current_exception();
    }
    RestoreWindow();
    if (detachFailure) std::rethrow_exception(detachFailure);
}

// ---- repair ----------------------------------------------------------------------------------

void TFrmPrincipal::ActnReparabancoExecute() {
    if (!OpensJob()) return;
    if (port_.ShowMessageBox(kConfirmRepair, kQuestionTitle, MessageKind::Confirmation, Question::ConfirmRepair) !=
        kButtonYes) {
        outcome_ = JobOutcome::Cancelled;
        return;
    }

    const std::string source = port_.EditText(UiEdit::LblEditBancodeDados);
    const RepairNames names = DeriveRepairNames(source);
    ArquivoBdadosSemExtencao = names.stem;
    ExtencaoDoArquivo = names.extension;
    NovoArquivoBD = names.proposedNewName;
    ArquivoBackup = names.backupName;

    const FileFilter filter = ExtencaoDoArquivo == ".FDB" ? FileFilter::Firebird : FileFilter::Interbase;
    const auto chosen = port_.ShowSaveDialog(DirectoryPart(source), NovoArquivoBD, filter);
    if (!chosen) {
        outcome_ = JobOutcome::Cancelled;
        return;
    }
    NovoArquivoBD = *chosen;
    ArquivoBackup = TemporaryBackupPath(NovoArquivoBD, ArquivoBdadosSemExtencao);
    if (IsSameDatabaseFile(NovoArquivoBD, source)) {
        port_.ShowMessageBox(kSameFile, kErrorTitle, MessageKind::Error, Question::None);
        return;
    }
    // The mend is the server's validation too: a file it could not survive is never handed to it.
    if (const FileStructureCheck check = CheckBeforeValidation(source);
        check.advice == StructureAdvice::KeepServerAway) {
        port_.ShowMessageBox(StructureRefusesRepairText(check.problem), kErrorTitle, MessageKind::Error,
                             Question::None);
        return;
    }

    // Named for the process's early end too: a terminal stopped past its grace removes it.
    RescueTempFiles temporaryBackup;
    temporaryBackup.Add(ArquivoBackup);
    port_.SetBusyCursor(true);
    if (StructuralDamageRefusesRepair(source)) return;
    // A close answered Yes (or an ending signal) that came while the pages were read is heard
    // before the server is asked anything, so that the stop leaves the file as it was: the
    // connection step's attach already writes its header.
    if (port_.StopRequested()) {
        ReportStop(kRepairStoppedText);
        return;
    }
    port_.ClearLog();
    port_.AppendLog(kProcessStarted);
    port_.AppendLog("");
    try {
        TryFinally([&] { ConnectionStep(); }, [&] { port_.SetBusyCursor(false); });
    } catch (const EIBError& refused) {
        if (OfferRescueForOtherVersion(refused)) return;
        throw;
    }

    LockWindow();
    try {
        TryFinally([&] { RunRepairServices(); }, [&] { RestoreAfterRepair(); });
    } catch (const JobStopped&) {
        // No rescue is offered: the operator asked for the end.
        ReportStop(kRepairStoppedText);
        return;
    } catch (const std::exception& failure) {
        OfferRescueAfterFailedRepair(failure);
        return;
    }

    port_.AppendLog("");
    port_.AppendLog(kAttention);
    port_.AppendLog(kRepairDone);
    outcome_ = JobOutcome::Succeeded;
}

// The repair refuses a file whose transaction inventory is damaged, or whose structural pages the
// rescue can mend in a working copy: the sweep judges every record by the inventory, and the mend
// frees the pages a damaged pointer page or a lost catalogue row no longer reaches, in the
// operator's file.
// Measured: garbage over the inventory, and the sweep and mend left the file with no user table;
// a garbled pointer page, and the server's tools brought back 5,710 rows of 20,000, the rescue all.
// A zeroed data page (which its pointer page then names) stays the repair's.
bool TFrmPrincipal::StructuralDamageRefusesRepair(const std::string& source) {
    // The pages of a large file take a moment: the window stays alive, with the busy cursor the
    // repair has shown, taken away again when the repair does not go on.
    waiter_.BeginPhase(ServerPhase::PageReading, ServerCallWaiter::Input::Held);
    std::vector<StructuralFinding> structural;
    try {
        structural = waiter_.Run([&] { return StructuralFindingsOf(source); });
    } catch (...) {
        port_.SetBusyCursor(false);
        throw;
    }
    // A damaged index alone leaves the repair as it was: its restore builds every index again.
    const auto refusing = std::find_if(structural.begin(), structural.end(), [](const StructuralFinding& finding) {
        return (finding.mendable && !OfAnIndex(finding)) || OfTheTransactionInventory(finding);
    });
    if (refusing == structural.end()) return false;
    port_.SetBusyCursor(false);
    port_.ShowMessageBox(StructureRefusesRepairText(refusing->what), kErrorTitle, MessageKind::Error, Question::None);
    return true;
}

// A stop is heard before each pass and between the lines of each but the sweep's.
void TFrmPrincipal::RunRepairServices() {
    StopIfAsked();
    SweepPass();
    StopIfAsked();
    MendPass();
    StopIfAsked();
    BackupPass();
    StopIfAsked();
    RestorePass();
}

// The sweep may fail on a damaged file; that failure is not the repair's, so it leaves no trace.
// Configuring and attaching are not covered: their failures end the repair.
void TFrmPrincipal::SweepPass() {
    waiter_.BeginPhase(ServerPhase::Sweep);
    ConfiguraServico(TConfiguracao::TValidacao);
    waiter_.Run([&] { IBValidationService.SetActive(true); });
    try {
        IBValidationService.SetOptions(kSweepOptions);
        waiter_.Run([&] { IBValidationService.ServiceStart(); });
        // Whatever ends the sweep leaves no trace, so a stop waits for the pass's end.
        OutputLoop(IBValidationService, false);
    } catch (...) {}
    IBValidationService.SetActive(false);
}

void TFrmPrincipal::MendPass() {
    waiter_.BeginPhase(ServerPhase::Mend);
    waiter_.Run([&] { IBValidationService.SetActive(true); });
    TryFinally(
        [&] {
            IBValidationService.SetOptions(kMendOptions);
            const TLogTime startedAt = LocalLogTime(std::time(nullptr));
            StartValidation([&] { waiter_.Run([&] { IBValidationService.ServiceStart(); }); }, LogSink());
            OutputLoop(IBValidationService);
            // What the mend found and what it fixed are named only in the server's log.
            if (IBValidationService.ReportTaken())
                ListRunDetails(IBValidationService, startedAt, false, waiter_.AsRunner(), LogSink());
        },
        [&] { IBValidationService.SetActive(false); });
}

void TFrmPrincipal::BackupPass() {
    waiter_.BeginPhase(ServerPhase::Backup);
    ConfiguraServico(TConfiguracao::TBackup);
    IBBackupService.SetActive(true);
    BackupProgress progress(waiter_.Progress(), "Backup");
    TryFinally(
        [&] {
            waiter_.Run([&] { IBBackupService.ServiceStart(); });
            OutputLoop(IBBackupService, true, &progress);
            backupTables_ = progress.TablesDone();
        },
        [&] { IBBackupService.SetActive(false); });
}

// A restore stopped half way leaves a new database that is no copy of anything: it goes.
void TFrmPrincipal::RestorePass() {
    waiter_.BeginPhase(ServerPhase::Restore);
    ConfiguraServico(TConfiguracao::TRestore);
    IBRestoreService.SetActive(true);
    const UnfinishedFile halfMade(NovoArquivoBD);
    BackupProgress progress(waiter_.Progress(), "Restauração", backupTables_);
    try {
        TryFinally(
            [&] {
                waiter_.Run([&] { IBRestoreService.ServiceStart(); });
                BatchedOutputLoop(IBRestoreService, &progress);
            },
            [&] { IBRestoreService.SetActive(false); });
    } catch (const JobStopped&) {
        port_.RemoveFile(NovoArquivoBD);
        throw;
    }
}

// The temporary backup is removed whether the repair succeeded or not; it bears a name no other
// file had, so only what this repair created is deleted.
void TFrmPrincipal::RestoreAfterRepair() {
    if (port_.FileExists(ArquivoBackup)) port_.RemoveFile(ArquivoBackup);
    RestoreWindow();
}

// ---- the details of a validation run ---------------------------------------------------------

LineSink TFrmPrincipal::LogSink() {
    return [this](const std::string& line) { port_.AppendLog(NamingTheOriginal(line)); };
}

// ---- server status monitor -------------------------------------------------------------------

bool TFrmPrincipal::scGetProcess(std::span<const std::string> ExeNames) const {
    return AnyProcessNamed(ExeNames, processListRoot_);
}

void TFrmPrincipal::TimerTimer() {
    if (scGetProcess(FirebirdServerExecutables())) {
        port_.SetStatusColor(kGreen);
        port_.SetStatusText(kServerRunning);
    } else {
        port_.SetStatusColor(kRed);
        port_.SetStatusText(kServerStopped);
    }
}

// ---- failures that escape a handler -------------------------------------------------------

void TFrmPrincipal::AppictinEvntsException(const std::exception& E) noexcept {
    // Nothing here may raise, so a failure while presenting one is dropped.
    try {
        port_.SetBusyCursor(false);
        const FailurePresentation shown = PresentFailure(E, [this] { return ServerAccountNames(processListRoot_); });
        port_.ShowMessageBox(shown.box, kHandlerErrorTitle, MessageKind::Error, Question::None);
        for (const std::string& line : shown.logLines) port_.AppendLog(line);
    } catch (...) {}
}

}  // namespace tovanel
