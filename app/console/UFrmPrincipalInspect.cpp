// TFrmPrincipal's diagnosis, the command "&Diagnóstico": the file's own pages read on the waiter's
// worker (a large file takes seconds) while the window keeps handling its events; no server, no
// user or password. The reading itself is InspectFile (Inspection.h).

#include "InspectionReport.h"

#include <utility>

#include "TryFinally.h"
#include "UFrmPrincipal.h"

namespace tovanel {

namespace {

constexpr const char* kProcessStarted = "Aguarde... Processo iniciado.";

JobOutcome OutcomeOf(InspectionVerdict verdict) {
    switch (verdict) {
        case InspectionVerdict::Sound: return JobOutcome::Succeeded;
        case InspectionVerdict::ProblemsFound: return JobOutcome::FoundProblems;
        case InspectionVerdict::Unreadable: return JobOutcome::Failed;
        case InspectionVerdict::Stopped: return JobOutcome::Stopped;
    }
    return JobOutcome::Failed;
}

}  // namespace

void TFrmPrincipal::ActnDiagnosticoExecute() {
    if (JobRunning() || EndingBySignal()) return;
    outcome_ = JobOutcome::Failed;
    port_.SetStopRequested(false);
    if (!PathGuardPasses()) return;

    const std::string path = port_.EditText(UiEdit::LblEditBancodeDados);
    port_.ClearLog();
    port_.AppendLog(kProcessStarted);
    port_.AppendLog("");
    LockWindow();
    TryFinally(
        [&] {
            waiter_.BeginPhase(ServerPhase::PageReading);
            ProgressMeter& meter = waiter_.Progress();
            const ondisk::PagesReadCounter pagesRead = [&meter, begun = false](std::uint64_t read,
                                                                               std::uint64_t total) mutable {
                if (!std::exchange(begun, true)) meter.Begin("Diagnóstico: lendo páginas", total);
                meter.Set(read);
            };
            lastInspection_ = waiter_.Run([&] {
                return InspectFile(
                    path, [this] { return port_.StopRequested(); }, pagesRead);
            });
        },
        [&] { RestoreWindow(); });
    outcome_ = OutcomeOf(lastInspection_->verdict);
    PresentInspection(*lastInspection_, port_);
}

}  // namespace tovanel
