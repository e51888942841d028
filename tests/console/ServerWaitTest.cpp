// Every job with one client call held inside the fake client, as the server holds a service start
// until the action has ended: the window handles its events meanwhile, a second job, the open
// command and a close request are kept out, and the job ends with the same log, the same client
// calls, the same boxes and the same window as when nothing waited.

#include <algorithm>
#include <chrono>

#include "JobsFixture.h"

namespace tovanel::testing {
namespace {

using fakeclient::Failure;
using fakeclient::Push;

// Which command runs and how it is answered and scripted; `held` is the client function whose
// call is held, `letThrough` how many of its calls pass first.
struct HeldCase {
    // Shown through SCOPED_TRACE, so a failure names the case it came from.
    const char* what;
    // Run by both the plain run and the held run; the test also compares it with
    // ActnReparabancoExecute to decide whether to check for a leftover backup.
    void (TFrmPrincipal::*command)();
    // Called once before each of the two runs of a case, with the target dir/banco_NOVO.FDB, so it
    // must queue the same answers and script both times or the two records will differ.
    std::function<void(FakeUiPort&, const std::string& target)> arrange;
    std::string held;
    // For example, 1 with isc_service_query lets the first query through and holds the second.
    int letThrough = 0;
};

// Yes to the repair's confirmation, then the save dialog returns `target` as the new file's path.
void AnswerRepair(FakeUiPort& port, const std::string& target) {
    port.QueueAnswer(kButtonYes);
    port.QueueSaveDialog(target);
}

// One scripted output per repair pass, queued in the order the passes use them; the restore's
// lines are the batched ones.
void ScriptFourPasses() {
    ScriptOutput({"sweep line"});
    ScriptOutput({"mend line"});
    ScriptOutput({"gbak: writing", "gbak: closing"});
    ScriptBatchedOutput({"gbak: opened", "gbak: finishing"});
}

// The summary carries an error count, so the verification finds problems and goes on to offer a
// repair.
const std::vector<std::string> kReport = {"Summary of validation errors", "\tNumber of data page errors\t: 3"};

// Yes to the verification, No to its offer to repair, a report with problems.
void VerifyAReportDeclined(FakeUiPort& port, const std::string&) {
    port.QueueAnswer(kButtonYes);
    port.QueueAnswer(kButtonNo);
    ScriptOutput(kReport);
}

// The letThrough counts pick a later call of the same function: in the verification, 0 holds the
// validation's start, 1 the server log's fetch and 2 the online validation's start.
const HeldCase kCases[] = {
    {"connection test, its attach", &TFrmPrincipal::ActnTestaConexaoExecute, [](FakeUiPort&, const std::string&) {},
     "isc_attach_database"},
    {"connection test, a refused attach", &TFrmPrincipal::ActnTestaConexaoExecute,
     [](FakeUiPort&, const std::string&) {
         // The attach fails with a network error naming localhost, yet that same refused call is
         // the one held.
         Push("isc_attach_database", Failure(kNetworkError, {isc_arg_string, "localhost"}));
     },
     "isc_attach_database"},
    {"verification, the connection step", &TFrmPrincipal::ActnVerificarBancoExecute,
     [](FakeUiPort& port, const std::string&) {
         port.QueueAnswer(kButtonYes);
         // An empty output gives the validation nothing to report.
         ScriptOutput({});
     },
     "isc_attach_database"},
    {"verification, the service attach", &TFrmPrincipal::ActnVerificarBancoExecute,
     [](FakeUiPort& port, const std::string&) {
         port.QueueAnswer(kButtonYes);
         ScriptOutput({});
     },
     "isc_service_attach"},
    {"verification, the validation's start", &TFrmPrincipal::ActnVerificarBancoExecute, VerifyAReportDeclined,
     "isc_service_start"},
    {"verification, a report line's query", &TFrmPrincipal::ActnVerificarBancoExecute, VerifyAReportDeclined,
     "isc_service_query", 1},
    {"verification, the server log's fetch", &TFrmPrincipal::ActnVerificarBancoExecute, VerifyAReportDeclined,
     "isc_service_start", 1},
    {"verification, the online validation's start", &TFrmPrincipal::ActnVerificarBancoExecute, VerifyAReportDeclined,
     "isc_service_start", 2},
    {"verification, a start that fails", &TFrmPrincipal::ActnVerificarBancoExecute,
     [](FakeUiPort& port, const std::string&) {
         port.QueueAnswer(kButtonYes);
         // The validation's start fails with an I/O error, and that failing call is the held one.
         Push("isc_service_start", Failure(kIoError, {isc_arg_string, "open", isc_arg_string, "/x"}));
     },
     "isc_service_start"},
    {"repair, the sweep's start", &TFrmPrincipal::ActnReparabancoExecute,
     [](FakeUiPort& port, const std::string& target) {
         AnswerRepair(port, target);
         ScriptFourPasses();
     },
     "isc_service_start"},
    {"repair, a sweep that fails and is passed over", &TFrmPrincipal::ActnReparabancoExecute,
     [](FakeUiPort& port, const std::string& target) {
         AnswerRepair(port, target);
         // The sweep fails, so only the mend, backup and restore outputs are scripted after it.
         Push("isc_service_start", Failure(kOtherError, {isc_arg_string, "x"}));
         ScriptOutput({"mend line"});
         ScriptOutput({"gbak: writing"});
         ScriptBatchedOutput({"gbak: opened"});
     },
     "isc_service_start"},
    {"repair, the mend's start", &TFrmPrincipal::ActnReparabancoExecute,
     [](FakeUiPort& port, const std::string& target) {
         AnswerRepair(port, target);
         ScriptFourPasses();
     },
     "isc_service_start", 1},
    {"repair, a mend that fails", &TFrmPrincipal::ActnReparabancoExecute,
     [](FakeUiPort& port, const std::string& target) {
         AnswerRepair(port, target);
         // The sweep's start gets an empty reply and the mend's start gets the failure; with
         // letThrough 1, the failing mend start is the held call.
         Push("isc_service_start", fakeclient::Reply{});
         Push("isc_service_start", Failure(kIoError, {isc_arg_string, "read", isc_arg_string, "/x"}));
         ScriptOutput({"sweep line"});
     },
     "isc_service_start", 1},
    {"repair, the backup's attach", &TFrmPrincipal::ActnReparabancoExecute,
     [](FakeUiPort& port, const std::string& target) {
         AnswerRepair(port, target);
         ScriptFourPasses();
     },
     "isc_service_attach", 2},
    {"repair, a backup line's query", &TFrmPrincipal::ActnReparabancoExecute,
     [](FakeUiPort& port, const std::string& target) {
         AnswerRepair(port, target);
         ScriptFourPasses();
     },
     "isc_service_query", 5},
    {"repair, the restore's start", &TFrmPrincipal::ActnReparabancoExecute,
     [](FakeUiPort& port, const std::string& target) {
         AnswerRepair(port, target);
         ScriptFourPasses();
     },
     "isc_service_start", 3},
    {"repair, a restore query that fails", &TFrmPrincipal::ActnReparabancoExecute,
     [](FakeUiPort& port, const std::string& target) {
         AnswerRepair(port, target);
         ScriptOutput({"sweep line"});
         ScriptOutput({"mend line"});
         ScriptOutput({"gbak: writing"});
         // With letThrough 6, the seventh service query is held, and it gets the scripted network
         // error.
         Push("isc_service_query", Failure(kNetworkError, {isc_arg_string, "localhost"}));
     },
     "isc_service_query", 6},
};

// What a run leaves behind that the user or the server could see.
struct RunRecord {
    // Copied from port.log when the run ends, then compared line for line between the plain and
    // held runs.
    std::vector<std::string> log;
    std::vector<std::string> clientCalls;
    std::vector<std::string> boxes;
    // The window calls, with the scratch directory replaced by DIR and the stop-job confirmation
    // calls left out.
    std::vector<std::string> portCalls;
    JobOutcome outcome = JobOutcome::Succeeded;
};

class ServerWait : public JobsTest {
protected:
    // Reads everything from port and form, so it must run before the next Fresh() resets them.
    RunRecord Record(const HeldCase& c) {
        RunRecord r;
        r.log = port.log;
        r.clientCalls = ClientCalls();
        // The close request's question while the call was held is the test's own doing, not the job's.
        for (const MessageBoxCall& box : port.messageBoxes)
            if (box.question != Question::StopRunningJob) r.boxes.push_back(box.title + ": " + box.text);
        // The scratch directory differs from run to run.
        for (std::string call : port.calls) {
            // A close request is made only in the held run, so its confirmation call is dropped to
            // keep the two records comparable.
            if (call.find(TFrmPrincipal::kConfirmStopJobText) != std::string::npos) continue;
            // Replaces each occurrence, because a call can name the directory more than once, for
            // example both the source and the target.
            for (std::size_t at; (at = call.find(dir.string())) != std::string::npos;)
                call.replace(at, dir.string().size(), "DIR");
            r.portCalls.push_back(call);
        }
        r.outcome = form->LastJobOutcome();
        // A reply still queued for the held function means the job made fewer calls than scripted,
        // and that would hide a step the job skipped.
        EXPECT_EQ(fakeclient::Pending(c.held), 0u) << "the script was used up";
        return r;
    }
    RunRecord RunPlain(const HeldCase& c) {
        // Starts each run from a new window and client script, so nothing carries over from the
        // run before.
        Fresh();
        c.arrange(port, (dir / "banco_NOVO.FDB").string());
        Run(c.command);
        return Record(c);
    }

    // While the call is held: the window's state, and every command but the running one's
    // own answer kept out. Then the call is let go.
    void ActWhileHeld() {
        // Counted even after the release, so EXPECT_GT at the test's end also sees passes made
        // after the job resumed.
        ++eventPassesWhileHeld;
        // The checks and the release happen on the first pass only; later passes just count.
        if (released) return;
        EXPECT_TRUE(port.busyCursor);
        EXPECT_TRUE(form->JobRunning());
        EXPECT_TRUE(OtherCommandsRefused()) << "kept out while the server works";
        // Shows whether the fake port kept input queued during the held call, which the test
        // expects only for the connection step.
        inputHeldWhileHeld = port.inputHeldPasses > 0;
        released = true;
        // Until this call the held client call does not return, so without it the job would never
        // end.
        fakeclient::Release();
    }

    // All three are reset before each held run, because one fixture runs every case in turn.
    int eventPassesWhileHeld = 0;
    bool released = false;
    bool inputHeldWhileHeld = false;
};

TEST_F(ServerWait, EventsRunWhileACallIsHeldAndTheJobEndsAsIfNothingWaited) {
    for (const HeldCase& c : kCases) {
        SCOPED_TRACE(c.what);
        // The plain run without a hold is the baseline that every field of the held run must
        // match.
        const RunRecord plain = RunPlain(c);

        Fresh();
        eventPassesWhileHeld = 0;
        released = false;
        inputHeldWhileHeld = false;
        c.arrange(port, (dir / "banco_NOVO.FDB").string());
        // Arms the hold before Run, so the chosen call stays blocked inside the fake client until
        // Release.
        fakeclient::HoldNext(c.held, c.letThrough);
        port.onProcessPendingEvents = [this] {
            // `released` keeps counting passes after the release, when Holding() is already false.
            if (fakeclient::Holding() || released) ActWhileHeld();
        };
        Run(c.command);
        // Cleared so that the next case's plain run makes no checks while its events are
        // processed.
        port.onProcessPendingEvents = nullptr;

        EXPECT_TRUE(released) << "the pending events were processed while the call was held";
        EXPECT_GT(eventPassesWhileHeld, 0);
        // Only the connection step waits with the inputs enabled; its passes leave input queued.
        EXPECT_EQ(inputHeldWhileHeld, c.held == "isc_attach_database");
        const RunRecord held = Record(c);
        EXPECT_EQ(held.log, plain.log) << "line for line";
        EXPECT_EQ(held.clientCalls, plain.clientCalls);
        EXPECT_EQ(held.boxes, plain.boxes) << "a failure arrives with the same text";
        EXPECT_EQ(held.portCalls, plain.portCalls) << "the window is held and restored as before";
        EXPECT_EQ(held.outcome, plain.outcome);
        ExpectIdle();
        EXPECT_FALSE(form->JobRunning());
        // A repair writes a temporary backup at ArquivoBackup, and the job must remove it whether
        // it succeeded or failed.
        if (c.command == &TFrmPrincipal::ActnReparabancoExecute) {
            EXPECT_FALSE(fs::exists(form->ArquivoBackup)) << "no temporary backup is left";
        }
    }
}

// The job's outcome, for the front ends, in the cases that end each way.
TEST_F(ServerWait, EachJobEndsWithItsOutcome) {
    // Each case runs one command once, with no hold, and states the outcome that LastJobOutcome
    // must give.
    const struct {
        const char* what;
        void (TFrmPrincipal::*command)();
        std::function<void(FakeUiPort&, const std::string&)> arrange;
        JobOutcome outcome;
    } cases[] = {
        {"connected", &TFrmPrincipal::ActnTestaConexaoExecute, [](FakeUiPort&, const std::string&) {},
         JobOutcome::Succeeded},
        {"attached, then the connection was gone", &TFrmPrincipal::ActnTestaConexaoExecute,
         [](FakeUiPort&, const std::string&) {
             // The first database query returns empty output and the second fails with a read
             // error, so the attach works and the connection is lost later.
             Push("isc_database_info", fakeclient::Output(""));
             Push("isc_database_info", Failure(isc_net_read_err));
         },
         JobOutcome::Failed},
        {"attach refused", &TFrmPrincipal::ActnTestaConexaoExecute,
         [](FakeUiPort&, const std::string&) { Push("isc_attach_database", Failure(kLoginError)); },
         JobOutcome::Failed},
        {"inputs missing", &TFrmPrincipal::ActnTestaConexaoExecute,
         [](FakeUiPort& port, const std::string&) { port.user.clear(); }, JobOutcome::Failed},
        {"verification declined", &TFrmPrincipal::ActnVerificarBancoExecute,
         [](FakeUiPort& port, const std::string&) { port.QueueAnswer(kButtonNo); }, JobOutcome::Cancelled},
        {"verification clean", &TFrmPrincipal::ActnVerificarBancoExecute,
         [](FakeUiPort& port, const std::string&) {
             port.QueueAnswer(kButtonYes);
             ScriptOutput({});
         },
         JobOutcome::Succeeded},
        {"verification found errors, offer declined", &TFrmPrincipal::ActnVerificarBancoExecute,
         [](FakeUiPort& port, const std::string&) {
             port.QueueAnswer(kButtonYes);
             port.QueueAnswer(kButtonNo);
             ScriptOutput(kReport);
         },
         JobOutcome::FoundProblems},
        {"verification found errors, the repair's confirmation declined", &TFrmPrincipal::ActnVerificarBancoExecute,
         [](FakeUiPort& port, const std::string&) {
             // Yes to the verification, yes to the repair offer, then no to the repair's own
             // confirmation, so the problems found still set the outcome.
             port.QueueAnswer(kButtonYes);
             port.QueueAnswer(kButtonYes);
             port.QueueAnswer(kButtonNo);
             ScriptOutput(kReport);
         },
         JobOutcome::FoundProblems},
        {"verification's start failed", &TFrmPrincipal::ActnVerificarBancoExecute,
         [](FakeUiPort& port, const std::string&) {
             port.QueueAnswer(kButtonYes);
             Push("isc_service_start", Failure(kIoError, {isc_arg_string, "open", isc_arg_string, "/x"}));
         },
         JobOutcome::Failed},
        {"repair declined", &TFrmPrincipal::ActnReparabancoExecute,
         [](FakeUiPort& port, const std::string&) { port.QueueAnswer(kButtonNo); }, JobOutcome::Cancelled},
        {"repair's save dialog cancelled", &TFrmPrincipal::ActnReparabancoExecute,
         [](FakeUiPort& port, const std::string&) {
             port.QueueAnswer(kButtonYes);
             // std::nullopt stands for a save dialog the user cancelled.
             port.QueueSaveDialog(std::nullopt);
         },
         JobOutcome::Cancelled},
        {"repair onto its own source", &TFrmPrincipal::ActnReparabancoExecute,
         [](FakeUiPort& port, const std::string&) { AnswerRepair(port, port.databasePath); }, JobOutcome::Failed},
        {"repair done", &TFrmPrincipal::ActnReparabancoExecute,
         [](FakeUiPort& port, const std::string& target) {
             AnswerRepair(port, target);
             ScriptFourPasses();
         },
         JobOutcome::Succeeded},
        {"repair's backup failed", &TFrmPrincipal::ActnReparabancoExecute,
         [](FakeUiPort& port, const std::string& target) {
             AnswerRepair(port, target);
             ScriptOutput({"sweep line"});
             ScriptOutput({"mend line"});
             // Two empty replies answer the first two service starts, and the third start fails
             // with a write error.
             Push("isc_service_start", fakeclient::Reply{});
             Push("isc_service_start", fakeclient::Reply{});
             Push("isc_service_start", Failure(kIoError, {isc_arg_string, "write", isc_arg_string, "/x"}));
         },
         JobOutcome::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        c.arrange(port, (dir / "banco_NOVO.FDB").string());
        Run(c.command);
        EXPECT_EQ(form->LastJobOutcome(), c.outcome)
            << (port.messageBoxes.empty() ? std::string() : port.messageBoxes.back().text);
        // Any queued answer left over means the job asked fewer questions than the case expects.
        EXPECT_TRUE(port.AllAnswersUsed());
        ExpectIdle();
    }
}

// A command refused because a job runs leaves that job's outcome alone.
TEST_F(ServerWait, ACommandRefusedDuringAJobDoesNotChangeItsOutcome) {
    port.QueueAnswer(kButtonYes);
    port.QueueSaveDialog((dir / "banco_NOVO.FDB").string());
    ScriptFourPasses();
    // Runs on every event pass of the repair, so the test command is tried each time while the job
    // runs.
    port.onProcessPendingEvents = [this] {
        port.user.clear();  // a test command would complain, were it let in
        Run(&TFrmPrincipal::ActnTestaConexaoExecute);
        // Restored so that the repair, which keeps running, still sees its user.
        port.user = "SYSDBA";
    };
    Run(&TFrmPrincipal::ActnReparabancoExecute);
    EXPECT_EQ(form->LastJobOutcome(), JobOutcome::Succeeded);
    // The refused connection test added no box of its own, and it also left the outcome alone.
    EXPECT_EQ(port.messageBoxes.size(), 1u) << "only the confirmation";
}

}  // namespace
}  // namespace tovanel::testing
