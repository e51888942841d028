// TFrmPrincipal's rescue: the command "Res&gate" and the offer after a failed repair. The job
// itself is RunRescue (RescueJob.h); here are the window's guard, questions, dialog and log.

#include <optional>

#include "ErrorPresentation.h"
#include "HeaderPage.h"
#include "OnDiskStructure.h"
#include "PageFile.h"
#include "RepairNames.h"
#include "RescueJob.h"
#include "ResultsTables.h"
#include "ServerAccount.h"
#include "TryFinally.h"
#include "UFrmPrincipal.h"

namespace tovanel {

namespace {

constexpr const char* kProcessStarted = "Aguarde... Processo iniciado.";
constexpr const char* kSameFile = "O banco de dados destinho não pode ser igual ao origem";
constexpr const char* kRescueDone = "Resgate concluído!";
constexpr const char* kRescueIncomplete =
    "Resgate incompleto: há tabelas cuja leitura foi interrompida ou que não puderam ser lidas (veja acima).";
constexpr const char* kRescueDoneWithLosses =
    "Resgate concluído com perdas: há tabelas com menos registros do que as páginas do arquivo guardam.";

// The rescue's own failures (a stop, a bound, tables not carried) are said in its words; only a
// failure that carries the server's text may name a cause the other jobs explain.
bool MayNameServerCause(RescueFailureKind kind) {
    switch (kind) {
        case RescueFailureKind::Stopped:
        case RescueFailureKind::PastBound:
        case RescueFailureKind::NotCarried: return false;
        case RescueFailureKind::ServerGone:
        case RescueFailureKind::CopyRefused:
        case RescueFailureKind::ServerError:
        case RescueFailureKind::Refused:
        case RescueFailureKind::Other: break;
    }
    return true;
}

}  // namespace

void TFrmPrincipal::ActnResgateExecute() { RescueJob(true); }

// The repair's failure is shown as every failure is, then the rescue is offered.
void TFrmPrincipal::OfferRescueAfterFailedRepair(const std::exception& failure) {
    AppictinEvntsException(failure);
    if (port_.ShowMessageBox(kOfferRescue, kQuestionTitle, MessageKind::QuestionYesDefault,
                             Question::OfferRescueAfterRepair) == kButtonYes)
        RescueJob(false);
}

namespace {

// The file's header names a structure Firebird 3 does not open that the page reader has a layout for.
bool ReadableOtherVersion(const std::string& path) {
    auto opened = ondisk::PageFile::Open(path);
    const auto* file = std::get_if<ondisk::PageFile>(&opened);
    if (!file) return false;
    std::vector<std::uint8_t> bytes;
    if (!file->ReadAt(0, ondisk::kHeaderPageFixedSize, bytes)) return false;
    const auto header = ondisk::ReadHeaderPage(bytes);
    return header && header->layout && !ondisk::Firebird3Opens(header->layout->major, header->layout->minor);
}

}  // namespace

bool TFrmPrincipal::OfferRescueForOtherVersion(const std::exception& failure) {
    const std::optional<OdsRefusal> refusal = ParseOdsRefusal(failure.what());
    if (!refusal || !ReadableOtherVersion(port_.EditText(UiEdit::LblEditBancodeDados))) return false;
    AppictinEvntsException(failure);
    if (port_.ShowMessageBox(kOfferRescueOtherVersionText, kQuestionTitle, MessageKind::QuestionYesDefault,
                             Question::OfferRescueOtherVersion) == kButtonYes)
        RescueJob(false);
    return true;
}

void TFrmPrincipal::RescueJob(bool confirm) {
    if (!OpensJob()) return;
    if (confirm && port_.ShowMessageBox(kConfirmRescue, kQuestionTitle, MessageKind::Confirmation,
                                        Question::ConfirmRescue) != kButtonYes) {
        outcome_ = JobOutcome::Cancelled;
        return;
    }

    const std::string source = port_.EditText(UiEdit::LblEditBancodeDados);
    const RepairNames names = DeriveRepairNames(source);
    const FileFilter filter = names.extension == ".FDB" ? FileFilter::Firebird : FileFilter::Interbase;
    const auto chosen =
        port_.ShowSaveDialog(DirectoryPart(source), names.stem + kRescueSuffix + names.extension, filter);
    if (!chosen) {
        outcome_ = JobOutcome::Cancelled;
        return;
    }
    if (IsSameDatabaseFile(*chosen, source)) {
        port_.ShowMessageBox(kSameFile, kErrorTitle, MessageKind::Error, Question::None);
        return;
    }

    RescueRequest request;
    request.original = source;
    request.newDatabase = *chosen;
    request.login = {port_.EditText(UiEdit::LblEdtUsuarioBD), port_.EditText(UiEdit::MskEdtSenhaBD)};

    port_.ClearLog();
    port_.AppendLog(kProcessStarted);
    port_.AppendLog("");
    LockWindow();
    TryFinally(
        [&] {
            WaiterCalls calls(waiter_, port_);
            // Counts alone may come from the waiter's worker: only lines reach the port.
            lastRescue_ = RunRescue(
                request,
                [&](const RescueProgress& progress) {
                    if (progress.line.empty()) return;
                    port_.AppendLog(progress.line);
                    port_.ProcessPendingEvents();
                },
                calls);
        },
        [&] { RestoreWindow(); });
    for (const std::string& line : ReportLines(*lastRescue_)) port_.AppendLog(line);
    RescueEnd();
    if (lastRescue_->outcome == RescueOutcome::NewDatabaseMade || !lastRescue_->tables.empty())
        OfferResults(RescueResults(*lastRescue_));
}

// The outcome after the report's lines: the failure's box, or the closing line.
void TFrmPrincipal::RescueEnd() {
    if (lastRescue_->outcome == RescueOutcome::Failed) {
        // A file of another version or one the server may not open is explained as in the other
        // jobs; any other failure is shown as it came (the report above already holds the
        // server's lines, and the rule for I/O errors would call a full disk a corrupt file).
        const RescueFailure failure = lastRescue_->failure.value_or(RescueFailure{});
        std::optional<ChosenText> named;
        if (MayNameServerCause(failure.kind))
            named = ExplainNamedCause(failure.text, [this] { return ServerAccountNames(processListRoot_); });
        port_.ShowMessageBox(named ? named->box : failure.text, kErrorTitle, MessageKind::Error, Question::None);
        if (named && named->logLine) port_.AppendLog(*named->logLine);
        return;
    }
    port_.AppendLog("");
    if (!lastRescue_->Complete()) {
        // A table cut short at its bound or not read at all: the new database stays, but this is
        // no finished rescue.
        port_.AppendLog(kRescueIncomplete);
        port_.ShowMessageBox(IncompleteText(*lastRescue_), kErrorTitle, MessageKind::Error, Question::None);
        outcome_ = JobOutcome::Failed;
        return;
    }
    if (lastRescue_->WithLosses()) {
        port_.AppendLog(kRescueDoneWithLosses);
        outcome_ = JobOutcome::FoundProblems;
        return;
    }
    port_.AppendLog(kRescueDone);
    outcome_ = JobOutcome::Succeeded;
}

}  // namespace tovanel
