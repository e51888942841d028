// The main window's commands that are not jobs: start-up state, the default-credentials box, the
// open command, the close request and the About box.

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "FakeUiPort.h"
#include "UFrmPrincipal.h"
#include "UFrmSobre.h"

namespace tovanel::testing {
namespace {

// Each test gets a fake port and a window logic bound to it; FormCreate runs once here and the
// recorded calls are then cleared, so a test sees only the calls made by its own commands.
class MainWindowLogic : public ::testing::Test {
protected:
    MainWindowLogic() {
        ui.executablePath = "/srv/tools/tovanel/bin/tovanel";
        frm.FormCreate();
        ui.calls.clear();
    }
    // A queued answer that no question took fails the test here, which catches a box that was
    // expected but never shown.
    ~MainWindowLogic() override { EXPECT_TRUE(ui.AllAnswersUsed()); }

    FakeUiPort ui;
    // Declared after the port because members are built in declaration order, and the window logic
    // is constructed from the port.
    TFrmPrincipal frm{ui};
};

// Without FormCreate, the constructor alone must leave every field at its default and record no
// call on the port.
TEST(MainWindowStartUp, FieldsStartFalseOrEmptyBeforeFormCreate) {
    FakeUiPort ui;
    TFrmPrincipal frm(ui);
    EXPECT_FALSE(frm.Executando);
    EXPECT_EQ(frm.ArquivoBdadosSemExtencao, "");
    EXPECT_EQ(frm.ExtencaoDoArquivo, "");
    EXPECT_EQ(frm.ArquivoBackup, "");
    EXPECT_EQ(frm.NovoArquivoBD, "");
    EXPECT_FALSE(frm.EncontrouErro);
    EXPECT_EQ(frm.DiretorioAplicativo, "");
    EXPECT_TRUE(ui.calls.empty()) << "constructing the logic must not touch the window";
}

// FormCreate keeps the executable path up to and including its last slash, so the program at
// /srv/tools/tovanel/bin/tovanel gives /srv/tools/tovanel/bin/ for the field and both dialogs.
TEST(MainWindowStartUp, FormCreateFillsDefaultsAndPointsBothDialogsAtTheProgramDirectory) {
    FakeUiPort ui;
    ui.executablePath = "/srv/tools/tovanel/bin/tovanel";
    TFrmPrincipal frm(ui);
    frm.FormCreate();

    EXPECT_EQ(frm.DiretorioAplicativo, "/srv/tools/tovanel/bin/");
    EXPECT_EQ(ui.openDialogInitialDir, "/srv/tools/tovanel/bin/");
    EXPECT_EQ(ui.saveDialogInitialDir, "/srv/tools/tovanel/bin/");
    EXPECT_FALSE(frm.EncontrouErro);
    EXPECT_FALSE(frm.Executando);
    EXPECT_TRUE(ui.checkBox);
    EXPECT_EQ(ui.user, "SYSDBA");
    EXPECT_EQ(ui.password, "ravenpike");
    EXPECT_EQ(ui.password.size(), 9u);
    EXPECT_EQ(ui.databasePath, "");
    EXPECT_TRUE(ui.log.empty());
    EXPECT_EQ(ui.statusText, "") << "the status line stays empty until the first tick";
    EXPECT_TRUE(ui.messageBoxes.empty());
}

// The click handler reads the box state the click has already set; ticked, it overwrites both
// edits with the defaults.
TEST_F(MainWindowLogic, TickingTheBoxReplacesWhateverWasTypedWithTheDefaults) {
    ui.user = "MARIA";
    ui.password = "segredo";
    ui.checkBox = true;  // the click has ticked it
    frm.ChckBxUsuarioSenhaPadraoClick();
    EXPECT_EQ(ui.user, "SYSDBA");
    EXPECT_EQ(ui.password, "ravenpike");
}

// Unticked, the handler records no port call at all, not even a write of the same values.
TEST_F(MainWindowLogic, UntickingTheBoxLeavesBothEditsAsTheyAre) {
    ui.user = "MARIA";
    ui.password = "segredo";
    ui.checkBox = false;  // the click has cleared it
    frm.ChckBxUsuarioSenhaPadraoClick();
    EXPECT_EQ(ui.user, "MARIA");
    EXPECT_EQ(ui.password, "segredo");
    EXPECT_TRUE(ui.calls.empty());
}

// The key handler makes exactly one call that clears the tick and never touches the edits; a
// second release on an already clear box still leaves the edits as typed.
TEST_F(MainWindowLogic, AnyKeyReleaseInUserOrPasswordClearsOnlyTheTick) {
    ui.password = "ravenpikeX";  // one character typed
    frm.TeclaPressinadaEditUserSenha();
    EXPECT_FALSE(ui.checkBox);
    EXPECT_EQ(ui.password, "ravenpikeX");
    EXPECT_EQ(ui.user, "SYSDBA");
    EXPECT_EQ(ui.calls, std::vector<std::string>{"SetCheckBoxChecked(false)"});

    frm.TeclaPressinadaEditUserSenha();  // already clear: stays clear, edits untouched
    EXPECT_FALSE(ui.checkBox);
    EXPECT_EQ(ui.password, "ravenpikeX");
}

// The dialog's answer replaces the edit exactly as chosen, case included, and no existence check
// is made yet.
TEST_F(MainWindowLogic, OpenCommandPutsTheChosenFullPathIntoThePathEdit) {
    ui.databasePath = "/old/choice.fdb";
    ui.QueueOpenDialog("/dados/empresa/BANCO.FDB");
    frm.ActnAbrirBancoExecute();
    EXPECT_EQ(ui.databasePath, "/dados/empresa/BANCO.FDB");
    EXPECT_EQ(ui.openDialogsShown, 1);
    EXPECT_TRUE(ui.fileExistsAsked.empty()) << "nothing is tested at this point";
}

// A queued std::nullopt is the fake's cancelled dialog: it is still counted as shown, but the edit
// keeps its old path.
TEST_F(MainWindowLogic, CancellingTheOpenDialogLeavesThePathEditUnchanged) {
    ui.databasePath = "/old/choice.fdb";
    ui.QueueOpenDialog(std::nullopt);
    frm.ActnAbrirBancoExecute();
    EXPECT_EQ(ui.databasePath, "/old/choice.fdb");
    EXPECT_EQ(ui.openDialogsShown, 1);
}

// While a job runs, the command returns before showing the dialog, so no call is recorded.
TEST_F(MainWindowLogic, OpenCommandDoesNothingWhileAJobRuns) {
    frm.Executando = true;
    ui.databasePath = "/old/choice.fdb";
    frm.ActnAbrirBancoExecute();
    EXPECT_EQ(ui.openDialogsShown, 0);
    EXPECT_EQ(ui.databasePath, "/old/choice.fdb");
    EXPECT_TRUE(ui.calls.empty());
}

// The command only asks the window to close; any confirmation happens later in FormCloseQuery.
TEST_F(MainWindowLogic, SairRequestsTheWindowToClose) {
    frm.ActnSairExecute();
    EXPECT_EQ(ui.closeRequests, 1);
    EXPECT_TRUE(ui.messageBoxes.empty()) << "the question belongs to the close query";
}

// One button code paired with the value canClose must have after the query.
struct CloseAnswer {
    int button;
    bool closes;
};

// Lets gtest label each parameter by its button code in the test names and failure output.
void PrintTo(const CloseAnswer& value, std::ostream* out) { *out << value.button; }

class CloseQuery : public MainWindowLogic, public ::testing::WithParamInterface<CloseAnswer> {};

// canClose starts true, so a refusal has to set it false; the raw numeric value of the box kind is
// checked as well, so renumbering the enum would fail here.
TEST_P(CloseQuery, AsksWithNoPreselectedAndOnlyYesCloses) {
    ui.QueueAnswer(GetParam().button);
    bool canClose = true;
    frm.FormCloseQuery(canClose);
    EXPECT_EQ(canClose, GetParam().closes);
    ASSERT_EQ(ui.messageBoxes.size(), 1u);
    EXPECT_EQ(ui.messageBoxes[0].text, "Deseja sair do sistema?");
    EXPECT_EQ(ui.messageBoxes[0].title, "Pergunta");
    EXPECT_EQ(ui.messageBoxes[0].kind, MessageKind::Confirmation);
    EXPECT_EQ(static_cast<int>(ui.messageBoxes[0].kind), 292);
    EXPECT_EQ(ui.messageBoxes[0].question, Question::ConfirmExit);
}

// Only Yes closes; OK, cancel (code 2) and a box closed without a button (code 0) all refuse.
INSTANTIATE_TEST_SUITE_P(Answers, CloseQuery,
                         ::testing::Values(CloseAnswer{kButtonYes, true}, CloseAnswer{kButtonNo, false},
                                           CloseAnswer{kButtonOk, false}, CloseAnswer{2 /* cancel */, false},
                                           CloseAnswer{0 /* box closed */, false}));

// While a job runs, a close request is refused and asks instead whether to stop the job (No
// preselected): Yes sets the stop the port reports, any other answer leaves the job alone; once
// the stop is set, a further request asks nothing more.
TEST_F(MainWindowLogic, CloseRequestWhileAJobRunsAsksWhetherToStopItAndOnlyYesStops) {
    // The same fixture is reused for every answer, so each pass resets the boxes, the stop flag
    // and the running state before asking again.
    const struct {
        int button;
        bool stops;
    } answers[] = {{kButtonYes, true}, {kButtonNo, false}, {kButtonOk, false}, {0 /* box closed */, false}};
    for (const auto& answer : answers) {
        SCOPED_TRACE(answer.button);
        ui.messageBoxes.clear();
        ui.stopRequested = false;
        frm.Executando = true;
        ui.QueueAnswer(answer.button);
        bool canClose = true;
        frm.FormCloseQuery(canClose);
        EXPECT_FALSE(canClose);
        ASSERT_EQ(ui.messageBoxes.size(), 1u);
        EXPECT_EQ(ui.messageBoxes[0].text, "Há um processo em andamento.\rDeseja interrompê-lo?");
        EXPECT_EQ(ui.messageBoxes[0].title, "Pergunta");
        EXPECT_EQ(ui.messageBoxes[0].kind, MessageKind::Confirmation);
        EXPECT_EQ(ui.messageBoxes[0].question, Question::StopRunningJob);
        EXPECT_EQ(ui.stopRequested, answer.stops);
        EXPECT_TRUE(frm.Executando) << "the job ends itself, at its next check";
        // After a Yes the stop is already set, so a second request is refused without a new box.
        if (answer.stops) {
            canClose = true;
            frm.FormCloseQuery(canClose);
            EXPECT_FALSE(canClose);
            EXPECT_EQ(ui.messageBoxes.size(), 1u) << "the stop is already on its way";
        }
    }
    // Checked here as well as in the destructor, so a failure points at this loop.
    EXPECT_TRUE(ui.AllAnswersUsed());
}

// Two hooks chain into each other: ProcessPendingEvents calls the exit command, its close request
// calls FormCloseQuery, and the re-entered query must still refuse and ask about the job.
TEST_F(MainWindowLogic, CloseRequestArrivingInsidePendingEventsOfAJobIsRefused) {
    // What the fake's hooks allow later jobs to do: a close request comes in while the job lets
    // the event loop run.
    bool canClose = true;
    ui.onRequestClose = [&] { frm.FormCloseQuery(canClose); };
    ui.onProcessPendingEvents = [&] { frm.ActnSairExecute(); };
    frm.Executando = true;
    ui.QueueAnswer(kButtonNo);
    ui.ProcessPendingEvents();
    EXPECT_EQ(ui.closeRequests, 1);
    EXPECT_FALSE(canClose);
    ASSERT_EQ(ui.messageBoxes.size(), 1u);
    EXPECT_EQ(ui.messageBoxes[0].question, Question::StopRunningJob);
    EXPECT_FALSE(ui.stopRequested);
}

// An ending signal requests the close and answers every close query as Yes without a question:
// idle, the window may close; with a job running, the close is refused until the job has ended,
// the stop is set, and the log names the signal. No job opens afterwards.
TEST_F(MainWindowLogic, AnEndingSignalClosesWithoutAQuestionStoppingARunningJobFirst) {
    // Each case builds its own port and window, because EndBySignal leaves the window ending for
    // good and that state must not carry into the other case.
    const struct {
        bool jobRunning;
        bool closes;
        const char* log;
    } cases[] = {
        {false, true, ""},
        {true, false, "Recebido o sinal SIGTERM: o processo em andamento será interrompido e o programa, encerrado."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.jobRunning ? "a job runs" : "idle");
        FakeUiPort port;
        TFrmPrincipal window{port};
        window.FormCreate();
        window.Executando = c.jobRunning;
        bool canClose = true;
        port.onRequestClose = [&] { window.FormCloseQuery(canClose); };

        window.EndBySignal("SIGTERM");

        EXPECT_TRUE(window.EndingBySignal());
        EXPECT_EQ(port.closeRequests, 1);
        EXPECT_EQ(canClose, c.closes);
        EXPECT_TRUE(port.stopRequested);
        // The message is only streamed when the check fails, so front() is called only on a
        // non-empty list.
        EXPECT_TRUE(port.messageBoxes.empty()) << port.messageBoxes.front().text;
        EXPECT_EQ(port.LogText(), c.log);
        // A later request asks nothing either, and the job's end lets the window close.
        window.Executando = false;
        canClose = true;
        window.FormCloseQuery(canClose);
        EXPECT_TRUE(canClose);
        // After the signal, the verify and diagnose commands must open nothing, and the stop flag
        // must stay set, since no new job clears it.
        port.databasePath = "/nao/importa.fdb";
        window.ActnVerificarBancoExecute();
        window.ActnDiagnosticoExecute();
        EXPECT_TRUE(port.messageBoxes.empty()) << "no job opened";
        EXPECT_TRUE(port.stopRequested) << "no job reset the stop";
    }
}

// The hook gets the live box while it is shown; clicking its address opens the maker's address
// through the shell once per box, so two commands give two opens and one distinct caption.
TEST_F(MainWindowLogic, EachAboutCommandShowsAFreshBoxThatOpensTheMakersAddress) {
    std::set<std::string> captions;
    const TFrmSobre* shown = nullptr;
    ui.onShowAboutBox = [&](TFrmSobre& box) {
        // The box is live while shown; its address click goes to the shell.
        captions.insert(box.LblUrlClickCaption());
        box.LblUrlClickClick();
        shown = &box;
    };
    frm.ActnSobreExecute();
    frm.ActnSobreExecute();

    EXPECT_EQ(ui.aboutBoxesShown, 2);
    EXPECT_EQ(captions, std::set<std::string>{TFrmSobre::kMakerUrl});
    EXPECT_EQ(ui.shellOpened, (std::vector<std::string>{TFrmSobre::kMakerUrl, TFrmSobre::kMakerUrl}));
    EXPECT_NE(shown, nullptr);
}

// A failed shell open is still recorded as attempted, but it neither throws nor shows a box.
TEST_F(MainWindowLogic, AFailedShellOpenOfTheAddressIsIgnored) {
    ui.shellOpenSucceeds = false;
    ui.onShowAboutBox = [](TFrmSobre& box) { box.LblUrlClickClick(); };
    EXPECT_NO_THROW(frm.ActnSobreExecute());
    EXPECT_EQ(ui.shellOpened.size(), 1u);
    EXPECT_TRUE(ui.messageBoxes.empty());
}

// RunHandler returns false when the handler throws, and shows the exception's text in an error box
// titled "Erro!".
TEST_F(MainWindowLogic, AFailureShowingTheAboutBoxReachesTheFailureHook) {
    ui.onShowAboutBox = [](TFrmSobre&) { throw std::runtime_error("cannot show the box"); };
    const bool normal = frm.RunHandler([&] { frm.ActnSobreExecute(); });
    EXPECT_FALSE(normal);
    ASSERT_EQ(ui.messageBoxes.size(), 1u);
    EXPECT_EQ(ui.messageBoxes[0].text, "cannot show the box");
    EXPECT_EQ(ui.messageBoxes[0].title, "Erro!");
}

}  // namespace
}  // namespace tovanel::testing
