// "&Repara": names, the save dialog, the same-file refusal, the four service passes, the output
// loops that let the window breathe, the final clean-up and the closing lines.

#include "JobsFixture.h"

using namespace fbaccess;

namespace tovanel::testing {
namespace {

using fakeclient::Failure;
using fakeclient::Push;

// Scripted outputs for the four passes in their order: sweep, mend, backup, restore;
// ScriptAllPasses() queues them in that order.
const std::vector<std::string> kSweepOut = {"sweep line"};
const std::vector<std::string> kMendOut = {"mend line 1", "mend line 2"};
const std::vector<std::string> kBackupOut = {"gbak: readied database for backup", "gbak: closing file"};
const std::vector<std::string> kRestoreOut = {"gbak: opened file", "gbak: finishing, closing, and going home"};

// Fixture for the repair command; `target` is the new database the save dialog returns in most
// tests.
class RepairJob : public JobsTest {
protected:
    void SetUp() override {
        JobsTest::SetUp();
        // The name DerivesTheNamesAndPreparesTheSaveDialog shows the command proposing for
        // banco.fdb, so a chosen target equals the proposal.
        target = (dir / "banco_NOVO.FDB").string();
    }
    // Yes to the confirmation, the new file chosen in the save dialog.
    void Answer(const std::optional<std::string>& chosen) {
        // The confirmation is asked before the save dialog (see
        // NoToTheConfirmationEndsItBeforeTheNames), so the answers are queued in that order; a
        // nullopt `chosen` cancels the dialog.
        port.QueueAnswer(kButtonYes);
        port.QueueSaveDialog(chosen);
    }
    void ScriptAllPasses() {
        ScriptOutput(kSweepOut);
        ScriptOutput(kMendOut);
        ScriptOutput(kBackupOut);
        // The restore's output is batched: all its lines come in one query, then the empty answer
        // that ends it.
        ScriptBatchedOutput(kRestoreOut);
    }
    // The server writes the temporary backup while the backup runs; the fake does it here.
    void WriteBackupDuringTheBackup() {
        // The hook runs after each logged line, so it fires during the backup's lines; creating
        // the file only once and only while the backup service is active lets tests check that the
        // repair removes it at the end.
        port.onProcessPendingEvents = [this] {
            if (form->IBBackupService.Active() && !fs::exists(form->ArquivoBackup))
                std::ofstream(form->ArquivoBackup) << "backup";
        };
    }
    // Indexes used by the stop test: 0 kStarted, 1 "", 2 kConnected, 3 sweep, 4-5 mend, 6-7
    // backup, 8-9 restore, then "", kAttention, kDone.
    std::vector<std::string> SuccessLog() const {
        return Lines(
            {{kStarted, "", kConnected}, kSweepOut, kMendOut, kBackupOut, kRestoreOut, {"", kAttention, kDone}});
    }

    std::string target;
};

// A full run: both answers given, every pass scripted and the backup file made by the hook, so the
// test can check that the repair deletes the backup it wrote and adds nothing to the log beyond
// SuccessLog().
TEST_F(RepairJob, ASuccessfulRepairLogsEveryPassThenTheClosingLinesAndDeletesTheBackup) {
    Answer(target);
    ScriptAllPasses();
    WriteBackupDuringTheBackup();
    Run(&TFrmPrincipal::ActnReparabancoExecute);

    EXPECT_EQ(port.log, SuccessLog());
    EXPECT_EQ(form->ArquivoBackup, (dir / "banco.GBK").string());
    EXPECT_FALSE(fs::exists(form->ArquivoBackup));
    EXPECT_EQ(port.messageBoxes.size(), 1u) << "only the confirmation";
    EXPECT_EQ(port.messageBoxes[0].text, kConfirmRepair);
    EXPECT_EQ(port.messageBoxes[0].kind, MessageKind::Confirmation);
    EXPECT_EQ(port.messageBoxes[0].title, "Pergunta");
    ExpectIdle();
}

// The operator's stop (a close request's Yes, a terminal's signal) ends the repair at its next
// check: before each pass and between the lines of every pass but the sweep's, whose failures
// leave no trace anyway. Every service attached is detached, no pass starts after the stop, the
// temporary backup and a half-restored new database are removed, one box says the repair was
// stopped, and no rescue is offered: the operator asked for the end.
TEST_F(RepairJob, AStopEndsItAtTheNextCheckLeavingNeitherTheBackupNorAHalfMadeNewDatabase) {
    const struct {
        std::string stopAfter;  // the log line after which the stop is asked for
        std::size_t lastLine;   // of SuccessLog(), the last one logged
        std::size_t passesStarted;
    } cases[] = {
        {kConnected, 2, 0},          {"sweep line", 3, 1},  // the sweep reads to its end; the mend does not start
        {"mend line 1", 4, 2},       {"gbak: readied database for backup", 6, 3},
        {"gbak: opened file", 8, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stopAfter);
        Fresh();
        Answer(target);
        ScriptAllPasses();
        // The server writes the backup and the new database as their passes run; the fake does.
        port.onProcessPendingEvents = [this] {
            if (form->IBBackupService.Active() && !fs::exists(form->ArquivoBackup))
                std::ofstream(form->ArquivoBackup) << "backup";
            // The restore's hook makes the half-made target, so the test can check that a stop
            // during the restore removes it.
            if (form->IBRestoreService.Active() && !fs::exists(target)) std::ofstream(target) << "half made";
        };
        // The stop is requested as the named line is appended, so the repair sees it at its next
        // check.
        port.onAppendLog = [&](const std::string& line) {
            if (line == c.stopAfter) port.stopRequested = true;
        };
        Run(&TFrmPrincipal::ActnReparabancoExecute);

        const std::vector<std::string> all = SuccessLog();
        EXPECT_EQ(port.log, std::vector<std::string>(all.begin(), all.begin() + c.lastLine + 1));
        // Two boxes: the confirmation, then the one that says the repair was stopped.
        ASSERT_EQ(port.messageBoxes.size(), 2u);
        EXPECT_EQ(port.messageBoxes[1].text, kRepairStopped);
        EXPECT_EQ(port.messageBoxes[1].title, "Erro");
        EXPECT_EQ(port.messageBoxes[1].kind, MessageKind::Error);
        EXPECT_TRUE(port.messageBoxes[1].inputGroupEnabled && !port.messageBoxes[1].busyCursor)
            << "the window is restored before the box";
        EXPECT_EQ(port.rescueOffersDeclined, 0) << "no rescue offered";
        EXPECT_EQ(form->LastJobOutcome(), JobOutcome::Stopped);
        EXPECT_EQ(fakeclient::CallsTo("isc_service_start").size(), c.passesStarted);
        // Balanced attach and detach counts prove that no service is left attached at any stop
        // point.
        EXPECT_EQ(fakeclient::CallsTo("isc_service_attach").size(), fakeclient::CallsTo("isc_service_detach").size());
        EXPECT_FALSE(fs::exists(form->ArquivoBackup));
        EXPECT_FALSE(fs::exists(target));
        // "database bytes" is what the fixture wrote to the source; the stop must leave it as it
        // was.
        EXPECT_EQ(ReadFile(source), "database bytes");
        ExpectIdle();
    }
}

TEST_F(RepairJob, RunsSweepMendBackupAndRestoreEachOnItsOwnAttachment) {
    Answer(target);
    ScriptAllPasses();
    Run(&TFrmPrincipal::ActnReparabancoExecute);

    std::vector<std::string> expected;
    // The restore's lines come in one round trip, then the empty one that ends its output.
    const std::size_t queries[] = {2, 3, 3, 2};
    for (std::size_t n : queries) {
        expected.push_back("isc_service_attach");
        expected.push_back("isc_service_start");
        expected.insert(expected.end(), n, "isc_service_query");
        expected.push_back("isc_service_detach");
    }
    EXPECT_EQ(ServiceCalls(), expected);

    const auto starts = fakeclient::CallsTo("isc_service_start");
    ASSERT_EQ(starts.size(), 4u);
    // The database item each start carries: the isc_spb_dbname tag, then Length16 of the path,
    // then the path.
    const std::string db = fakeclient::Bytes({isc_spb_dbname}) + Length16(source.size()) + source;
    const std::string backup = (dir / "banco.GBK").string();
    // The sweep and the mend are both repair actions on the same database; they differ only in
    // their four option bytes.
    EXPECT_EQ(starts[0].Bytes("spb"),
              fakeclient::Bytes({isc_action_svc_repair}) + db + fakeclient::Bytes({isc_spb_options, 0x02, 0, 0, 0}));
    EXPECT_EQ(starts[1].Bytes("spb"),
              fakeclient::Bytes({isc_action_svc_repair}) + db + fakeclient::Bytes({isc_spb_options, 0xA4, 0, 0, 0}));
    EXPECT_EQ(starts[2].Bytes("spb"),
              fakeclient::Bytes({isc_action_svc_backup}) + db +
                  fakeclient::Bytes({isc_spb_options, 0, 0, 0, 0, isc_spb_verbose, isc_spb_bkp_file}) +
                  Length16(backup.size()) + backup);
    // The restore names the backup file before the new database; its page size bytes read 4096 in
    // little-endian order, the PageSize checked in ServicesKeepTheirStoredSettings.
    EXPECT_EQ(starts[3].Bytes("spb"),
              fakeclient::Bytes({isc_action_svc_restore, isc_spb_options, 0x00, 0x30, 0, 0, isc_spb_verbose,
                                 isc_spb_res_page_size, 0x00, 0x10, 0, 0, isc_spb_bkp_file}) +
                  Length16(backup.size()) + backup + fakeclient::Bytes({isc_spb_dbname}) + Length16(target.size()) +
                  target);
    for (const auto& attach : fakeclient::CallsTo("isc_service_attach"))
        EXPECT_EQ(attach.Bytes("name"), "localhost:service_mgr");
    const auto queriesMade = fakeclient::CallsTo("isc_service_query");
    // 2+3+3+2 = 10 queries; indexes 8 and 9 are the restore's, the only ones that ask to read to
    // the end with a timeout.
    ASSERT_EQ(queriesMade.size(), 10u);
    for (std::size_t i = 8; i < 10; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(queriesMade[i].Bytes("request"), fakeclient::Bytes({isc_info_svc_to_eof}));
        EXPECT_EQ(queriesMade[i].Bytes("send"), fakeclient::Bytes({isc_info_svc_timeout, 4, 0, 1, 0, 0, 0}));
    }
}

// Empty outputs keep the log out of the picture: only the cursor, menu, input group and
// log-clearing steps remain, first around the preparation and then around the run, which reverses
// its steps.
TEST_F(RepairJob, WindowStepsComeInTheirOrder) {
    Answer(target);
    ScriptOutput({});
    ScriptOutput({});
    ScriptOutput({});
    ScriptBatchedOutput({});
    Run(&TFrmPrincipal::ActnReparabancoExecute);

    std::vector<std::string> windowCalls;
    for (const std::string& call : port.calls)
        if (!call.starts_with("AppendLog") && !call.starts_with("MessageBox") && !call.starts_with("ShowSaveDialog"))
            windowCalls.push_back(call);
    EXPECT_EQ(windowCalls, (std::vector<std::string>{"SetBusyCursor(true)", "ClearLog()", "SetBusyCursor(false)",
                                                     "SetMainMenuEnabled(false)", "SetInputGroupEnabled(false)",
                                                     "SetBusyCursor(true)", "SetInputGroupEnabled(true)",
                                                     "SetMainMenuEnabled(true)", "SetBusyCursor(false)"}));
}

// An empty sweep or backup output still adds one empty line, so the log stays aligned: "" after
// kConnected and "" before the restore's lines.
TEST_F(RepairJob, AnEmptyOutputAddsExactlyOneEmptyLine) {
    Answer(target);
    ScriptOutput({});
    ScriptOutput(kMendOut);
    ScriptOutput({});
    ScriptBatchedOutput(kRestoreOut);
    Run(&TFrmPrincipal::ActnReparabancoExecute);
    EXPECT_EQ(port.log, Lines({{kStarted, "", kConnected, ""}, kMendOut, {""}, kRestoreOut, {"", kAttention, kDone}}));
}

// Events are processed once per pass line and after it is appended; none are processed for the
// opening or closing lines.
TEST_F(RepairJob, PendingEventsAreProcessedAfterEveryLineOnceItIsInTheLog) {
    Answer(target);
    ScriptAllPasses();
    std::vector<std::string> lastLineAtEachCall;
    port.onProcessPendingEvents = [&] { lastLineAtEachCall.push_back(port.log.back()); };
    Run(&TFrmPrincipal::ActnReparabancoExecute);
    EXPECT_EQ(lastLineAtEachCall, Lines({kSweepOut, kMendOut, kBackupOut, kRestoreOut}));
}

// Each processing of events tries the other commands and fires the status timer; 7 ticks = 1 sweep
// + 2 mend + 2 backup + 2 restore lines, and every close attempt is refused.
TEST_F(RepairJob, WhileItRunsOtherCommandsDoNothingAndCloseRequestsAreRefused) {
    Answer(target);
    ScriptAllPasses();
    int refusedCloses = 0;
    int ticks = 0;
    port.onProcessPendingEvents = [&] {
        EXPECT_TRUE(form->Executando);
        EXPECT_FALSE(port.inputGroupEnabled);
        EXPECT_FALSE(port.mainMenuEnabled);
        EXPECT_TRUE(port.busyCursor);
        if (OtherCommandsRefused()) ++refusedCloses;
        form->RunHandler([&] { form->TimerTimer(); });
        ++ticks;
        EXPECT_EQ(port.openDialogsShown, 0);
        EXPECT_EQ(port.saveDialogs.size(), 1u);
    };
    Run(&TFrmPrincipal::ActnReparabancoExecute);

    EXPECT_EQ(port.log, SuccessLog());
    EXPECT_EQ(refusedCloses, ticks);
    EXPECT_EQ(ticks, 7);
    EXPECT_FALSE(port.statusText.empty()) << "the status timer ticked inside the loops";
    ExpectIdle();
}

// One naming case: the file the database path points at, and what the command derives from it.
struct NameCase {
    std::string file;  // relative to the scratch directory
    std::string stem, extension, proposed;
    FileFilter filter;
};

TEST_F(RepairJob, DerivesTheNamesAndPreparesTheSaveDialog) {
    // The stem stops at the file name's first dot and the extension is the last one, uppercased:
    // banco.old.fdb gives banco and .FDB; dots in directory names are ignored. .FDB preselects the
    // Firebird filter; no extension or .GDB preselects Interbase.
    const NameCase cases[] = {
        {"banco", "banco", "", "banco_NOVO", FileFilter::Interbase},
        {"banco.fdb", "banco", ".FDB", "banco_NOVO.FDB", FileFilter::Firebird},
        {"banco.gdb", "banco", ".GDB", "banco_NOVO.GDB", FileFilter::Interbase},
        {"banco.old.fdb", "banco", ".FDB", "banco_NOVO.FDB", FileFilter::Firebird},
        {".fdb", "", ".FDB", "_NOVO.FDB", FileFilter::Firebird},
        {"dados.v2/banco", "banco", "", "banco_NOVO", FileFilter::Interbase},
        {"dados.v2/Banco.Fdb", "Banco", ".FDB", "Banco_NOVO.FDB", FileFilter::Firebird},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.file);
        Fresh();
        port.databasePath = MakeFile(c.file);
        // Cancelling the dialog ends the command with only the confirmation shown, so the names
        // can be read before any pass runs.
        Answer(std::nullopt);  // cancelled: the command ends
        Run(&TFrmPrincipal::ActnReparabancoExecute);

        ASSERT_EQ(port.saveDialogs.size(), 1u);
        EXPECT_EQ(port.saveDialogs[0].proposedName, c.proposed);
        EXPECT_EQ(port.saveDialogs[0].initialDir, fs::path(port.databasePath).parent_path().string());
        EXPECT_EQ(port.saveDialogs[0].preselected, c.filter);
        EXPECT_EQ(form->ArquivoBdadosSemExtencao, c.stem);
        EXPECT_EQ(form->ExtencaoDoArquivo, c.extension);
        EXPECT_EQ(form->NovoArquivoBD, c.proposed);
        // With the dialog cancelled the backup name is still the bare stem plus .GBK; once a
        // target is chosen it lies in that target's directory (see
        // TheBackupGoesIntoTheNewFilesDirectoryNotTheProgramsOrTheSources).
        EXPECT_EQ(form->ArquivoBackup, c.stem + ".GBK");
        EXPECT_TRUE(port.log.empty());
        EXPECT_TRUE(ClientCalls().empty());
        EXPECT_EQ(port.messageBoxes.size(), 1u);
    }
}

TEST_F(RepairJob, NoToTheConfirmationEndsItBeforeTheNames) {
    port.QueueAnswer(kButtonNo);
    Run(&TFrmPrincipal::ActnReparabancoExecute);
    EXPECT_TRUE(port.saveDialogs.empty());
    EXPECT_EQ(form->NovoArquivoBD, "");
    EXPECT_TRUE(port.log.empty());
    EXPECT_TRUE(ClientCalls().empty());
}

TEST_F(RepairJob, RefusesTheSourceFileInAnySpelling) {
    const fs::path before = fs::current_path();
    fs::create_symlink(source, dir / "atalho.fdb");
    // An absolute path, a symbolic link, a path with "." and a path relative to the current
    // directory all name the source; the refusal must catch each of them.
    const std::string spellings[] = {
        source,
        (dir / "atalho.fdb").string(),
        (dir / "." / "banco.fdb").string(),
        "./banco.fdb",
    };
    // The relative spelling only resolves to the source while the current directory is `dir`.
    fs::current_path(dir);
    for (const std::string& chosen : spellings) {
        SCOPED_TRACE(chosen);
        port.messageBoxes.clear();
        fakeclient::Reset();
        Answer(chosen);
        Run(&TFrmPrincipal::ActnReparabancoExecute);
        // The refusal comes after the dialog and before any log line or client call.
        ASSERT_EQ(port.messageBoxes.size(), 2u);
        EXPECT_EQ(port.messageBoxes[1].text, kSameFile);
        EXPECT_EQ(port.messageBoxes[1].title, "Erro");
        EXPECT_EQ(port.messageBoxes[1].kind, MessageKind::Error);
        EXPECT_TRUE(port.log.empty());
        EXPECT_TRUE(ClientCalls().empty());
    }
    fs::current_path(before);
    EXPECT_EQ(ReadFile(source), "database bytes");
}

// banco.GBK and banco_1.GBK are taken, so the first free name is banco_2.GBK; the two existing
// files are never written, and only the backup the repair made is deleted.
TEST_F(RepairJob, AnExistingFileOfTheBackupNameSurvivesAndTheFirstFreeNameIsUsed) {
    const std::string existing = MakeFile("banco.GBK", "someone else's backup");
    MakeFile("banco_1.GBK", "another one");
    Answer(target);
    ScriptAllPasses();
    WriteBackupDuringTheBackup();
    Run(&TFrmPrincipal::ActnReparabancoExecute);

    EXPECT_EQ(form->ArquivoBackup, (dir / "banco_2.GBK").string());
    EXPECT_EQ(ReadFile(existing), "someone else's backup");
    EXPECT_EQ(ReadFile(dir / "banco_1.GBK"), "another one");
    EXPECT_FALSE(fs::exists(dir / "banco_2.GBK"));
    // Start index 2 is the backup pass, whose parameters must name the free file.
    EXPECT_NE(fakeclient::CallsTo("isc_service_start")[2].Bytes("spb").find("banco_2.GBK"), std::string::npos);
}

TEST_F(RepairJob, TheBackupGoesIntoTheNewFilesDirectoryNotTheProgramsOrTheSources) {
    fs::create_directory(dir / "novos");
    Answer((dir / "novos" / "banco_NOVO.FDB").string());
    ScriptAllPasses();
    Run(&TFrmPrincipal::ActnReparabancoExecute);
    EXPECT_EQ(form->ArquivoBackup, (dir / "novos" / "banco.GBK").string());
    // Both services hold exactly one backup file line, the same path, so the restore reads what
    // the backup wrote.
    EXPECT_EQ(form->IBRestoreService.BackupFile().Lines(), std::vector<std::string>{form->ArquivoBackup});
    EXPECT_EQ(form->IBBackupService.BackupFile().Lines(), std::vector<std::string>{form->ArquivoBackup});
    EXPECT_EQ(form->IBRestoreService.DatabaseName().Lines(),
              std::vector<std::string>{(dir / "novos" / "banco_NOVO.FDB").string()});
}

TEST_F(RepairJob, ASweepFailureLeavesNoTraceAndTheMendFollows) {
    struct Case {
        const char* why;
        std::function<void()> script;
    };
    // The sweep is refused at its start, or it fails after one line; either way the repair carries
    // on.
    const Case cases[] = {
        {"start refused",
         [] {
             Push("isc_service_start", Failure(kOtherError, {isc_arg_string, "x"}));
         }},
        {"output fails",
         [] {
             Push("isc_service_query", LineAnswer("half a line"));
             Push("isc_service_query", Failure(kOtherError, {isc_arg_string, "x"}));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Fresh();
        Answer(target);
        c.script();
        ScriptOutput(kMendOut);
        ScriptOutput(kBackupOut);
        ScriptBatchedOutput(kRestoreOut);
        Run(&TFrmPrincipal::ActnReparabancoExecute);

        std::vector<std::string> log = port.log;
        // The line read before the failure stays in the log as the server sent it; it is removed
        // here so the rest can be compared.
        std::erase(log, "half a line");  // a line read before the failure stays, as the server sent it
        EXPECT_EQ(log, Lines({{kStarted, "", kConnected}, kMendOut, kBackupOut, kRestoreOut, {"", kAttention, kDone}}));
        EXPECT_EQ(port.messageBoxes.size(), 1u) << "nothing shown";
        // Four starts: the refused sweep start is still a call, followed by the mend, the backup
        // and the restore.
        EXPECT_EQ(fakeclient::CallsTo("isc_service_start").size(), 4u);
        ExpectIdle();
    }
}

TEST_F(RepairJob, AFailingPassEndsTheRepairRestoredWithoutTheClosingLines) {
    struct Case {
        const char* why;
        std::function<void()> script;
        // The empty replies pushed before a failure let the earlier calls to that function
        // succeed, so the failure lands on the named pass; `starts` then counts the start calls
        // made, the failing one included.
        std::size_t starts;  // how many actions were started
    };
    const Case cases[] = {
        {"attach for the sweep", [] { Push("isc_service_attach", Failure(kLoginError)); }, 0},
        {"mend start",
         [] {
             ScriptOutput(kSweepOut);
             Push("isc_service_start", fakeclient::Reply{});
             Push("isc_service_start", Failure(kIoError, {isc_arg_string, "open", isc_arg_string, "x"}));
         },
         2},
        {"backup output",
         [] {
             ScriptOutput(kSweepOut);
             ScriptOutput(kMendOut);
             Push("isc_service_query", LineAnswer(kBackupOut[0]));
             Push("isc_service_query", Failure(kOtherError, {isc_arg_string, "x"}));
         },
         3},
        {"attach for the restore",
         [] {
             ScriptOutput(kSweepOut);
             ScriptOutput(kMendOut);
             ScriptOutput(kBackupOut);
             for (int i = 0; i < 3; ++i) Push("isc_service_attach", fakeclient::Reply{});
             Push("isc_service_attach", Failure(kLoginError));
         },
         3},
        {"restore start",
         [] {
             ScriptOutput(kSweepOut);
             ScriptOutput(kMendOut);
             ScriptOutput(kBackupOut);
             for (int i = 0; i < 3; ++i) Push("isc_service_start", fakeclient::Reply{});
             Push("isc_service_start", Failure(kOtherError, {isc_arg_string, "x"}));
         },
         4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Fresh();
        Answer(target);
        c.script();
        WriteBackupDuringTheBackup();
        Run(&TFrmPrincipal::ActnReparabancoExecute);

        EXPECT_EQ(fakeclient::CallsTo("isc_service_start").size(), c.starts);
        // No kDone line: a failing pass ends the repair without its closing lines.
        EXPECT_EQ(std::count(port.log.begin(), port.log.end(), kDone), 0);
        ASSERT_EQ(port.messageBoxes.size(), 2u);
        EXPECT_EQ(port.messageBoxes[1].title, "Erro!");
        // The error box comes after the window is restored: input group and menu enabled, busy
        // cursor off.
        EXPECT_TRUE(port.messageBoxes[1].inputGroupEnabled && port.messageBoxes[1].mainMenuEnabled &&
                    !port.messageBoxes[1].busyCursor);
        EXPECT_FALSE(fs::exists(form->ArquivoBackup)) << "no temporary backup is left";
        EXPECT_EQ(ReadFile(source), "database bytes");
        // Only here, after a pass failure, is the rescue offered, and the fake declines it once.
        EXPECT_EQ(port.rescueOffersDeclined, 1) << "the rescue is offered after the error box";
        ExpectIdle();
    }
}

TEST_F(RepairJob, ARefusedAttachInTheConnectionStepContactsNoServiceAndTouchesNoFile) {
    const std::string existing = MakeFile("banco.GBK", "keep");
    Answer(target);
    Push("isc_attach_database", Failure(kIoError, {isc_arg_string, "open", isc_arg_string, "x"}));
    Run(&TFrmPrincipal::ActnReparabancoExecute);

    // The connection step logs its empty result line and then the server's text; since it failed,
    // no service is contacted and the window is never locked for the run.
    EXPECT_EQ(port.log,
              (std::vector<std::string>{kStarted, "", "", "I/O error during \"open\" operation for file \"x\""}));
    EXPECT_TRUE(ServiceCalls().empty());
    ASSERT_EQ(port.messageBoxes.size(), 2u);
    EXPECT_EQ(port.messageBoxes[1].text, kBadFile);
    EXPECT_FALSE(port.messageBoxes[1].busyCursor);
    EXPECT_EQ(ReadFile(existing), "keep");
    EXPECT_EQ(std::count(port.calls.begin(), port.calls.end(), "SetInputGroupEnabled(false)"), 0);
    ExpectIdle();
}

// A database_info that answers and then fails with a network read error only chooses the
// kNotConnected line; all four passes still run.
TEST_F(RepairJob, AFalseConnectionAnswerOnlyChoosesTheLine) {
    Answer(target);
    Push("isc_database_info", fakeclient::Output(""));
    Push("isc_database_info", Failure(isc_net_read_err));
    ScriptAllPasses();
    Run(&TFrmPrincipal::ActnReparabancoExecute);
    EXPECT_EQ(
        port.log,
        Lines({{kStarted, "", kNotConnected}, kSweepOut, kMendOut, kBackupOut, kRestoreOut, {"", kAttention, kDone}}));
}

// The stored service settings; the restore's 4096 page size is the one its start carries.
TEST_F(RepairJob, ServicesKeepTheirStoredSettings) {
    EXPECT_EQ(form->IBBackupService.ServerName(), "localhost");
    EXPECT_EQ(form->IBBackupService.Protocol(), TProtocol::TCP);
    EXPECT_FALSE(form->IBBackupService.LoginPrompt());
    EXPECT_TRUE(form->IBBackupService.Verbose());
    EXPECT_EQ(form->IBBackupService.BlockingFactor(), 0);
    EXPECT_TRUE(form->IBBackupService.Options().Empty());
    EXPECT_EQ(form->IBRestoreService.ServerName(), "");
    EXPECT_EQ(form->IBRestoreService.Protocol(), TProtocol::TCP);
    EXPECT_FALSE(form->IBRestoreService.LoginPrompt());
    EXPECT_TRUE(form->IBRestoreService.Verbose());
    EXPECT_EQ(form->IBRestoreService.PageSize(), 4096);
    EXPECT_EQ(form->IBRestoreService.PageBuffers(), 0);
    EXPECT_EQ(form->IBRestoreService.Options().Bits(), 48);
    EXPECT_EQ(form->IBValidationService.ServerName(), "");
    EXPECT_EQ(form->IBValidationService.Protocol(), TProtocol::Local);
    EXPECT_TRUE(form->IBValidationService.LoginPrompt());
    EXPECT_TRUE(form->IBValidationService.Options().Empty());
}

TEST_F(RepairJob, FormDestroyDetachesEveryAttachedObject) {
    form->ConfiguraServico(TConfiguracao::TBackup);
    form->ConfiguraServico(TConfiguracao::TTesteConexao);
    form->IBDatabase.SetConnected(true);
    fakeclient::Reset();
    form->FormDestroy();
    // The service is detached before the database.
    EXPECT_EQ(ClientCalls(), (std::vector<std::string>{"isc_service_detach", "isc_detach_database"}));
    ExpectIdle();
}

// ---- what the mend found and fixed, from the server's log ------------------------------------

constexpr ISC_STATUS kValidationSummary = 335740952;

// Repairs whose mend start answers with a given status instead of success, and whose following
// queries bring the rest of the report and the server's log.
class RepairMendDetails : public RepairJob {
protected:
    // A repair whose mend answers with `mendStatus`; `afterMend` are the queries' answers between
    // the mend's start and the backup (completing the report, the server's log).
    void RepairWithMend(fakeclient::Reply mendStatus, const std::vector<fakeclient::Reply>& afterMend) {
        // The fake turns this status code into the heading text that opens the mend's report.
        fakeclient::SetMessage(kValidationSummary, "Summary of validation errors");
        Answer(target);
        ScriptOutput(kSweepOut);
        // An empty reply for the sweep's start, so `mendStatus` answers the second start, the
        // mend's.
        Push("isc_service_start", fakeclient::Reply{});  // the sweep
        Push("isc_service_start", std::move(mendStatus));
        for (const fakeclient::Reply& reply : afterMend) Push("isc_service_query", reply);
        ScriptOutput(kBackupOut);
        ScriptBatchedOutput(kRestoreOut);
        WriteBackupDuringTheBackup();
        Run(&TFrmPrincipal::ActnReparabancoExecute);
    }
};

TEST_F(RepairMendDetails, TheMendsReportIsFollowedByWhatItsRunFoundAndFixedInTheServersLog) {
    constexpr ISC_STATUS kPageWarnings = 335741057;
    // The @1 in the message is filled from the number argument pushed with the status, 2 here, as
    // the expected log line shows.
    fakeclient::SetMessage(kPageWarnings, "\tNumber of database page warnings\t: @1");
    const std::vector<std::string> found = {"Warning: Page 107 is an orphan", "Warning: Page 108 is an orphan"};
    const std::string fixed = "Validation finished: 0 errors, 2 warnings, 2 fixed";
    RepairWithMend(Failure(kValidationSummary, {isc_arg_gds, kPageWarnings, isc_arg_number, 2}),
                   LogAnswers(RunInLog(source, found, fixed)));

    // The mend's report comes first: heading, the warning count, an empty line, then the heading
    // line and the problems and result found in the server's log, and only then the backup.
    EXPECT_EQ(port.log, Lines({{kStarted, "", kConnected},
                               kSweepOut,
                               {"Summary of validation errors", "\tNumber of database page warnings\t: 2", "",
                                "Problemas registrados pelo servidor nesta validação:"},
                               found,
                               {fixed},
                               kBackupOut,
                               kRestoreOut,
                               {"", kAttention, kDone}}));
    EXPECT_EQ(port.messageBoxes.size(), 1u);
}

TEST_F(RepairMendDetails, AMendWithoutItsRunInTheLogSaysSoAndTheRepairGoesOn) {
    // The heading alone: one query to complete it (answered normally), then the log, empty.
    RepairWithMend(Failure(kValidationSummary), {LineAnswer(""), LogAnswer("")});

    // With an empty server log the repair says only the summary is available and goes on through
    // the backup and the restore.
    EXPECT_EQ(port.log, Lines({{kStarted, "", kConnected},
                               kSweepOut,
                               {"Summary of validation errors", "",
                                "O log do servidor não registrou esta validação: só o resumo acima está disponível."},
                               kBackupOut,
                               kRestoreOut,
                               {"", kAttention, kDone}}));
    EXPECT_EQ(fakeclient::CallsTo("isc_service_start").size(), 5u) << "no online validation after a mend";
}

}  // namespace
}  // namespace tovanel::testing
