// "&Verifica": confirmation, connection step, the validation report in the log, the window's
// restoration and the offer to repair.

#include "JobsFixture.h"

using namespace fbaccess;

namespace tovanel::testing {
namespace {

using fakeclient::Failure;
using fakeclient::Push;

// The lines the fake service queries answer with as the validation's report. The first line is
// also used as a trigger: the stop case sets the stop when it is logged, and the later-query
// failure case answers with it alone.
const std::vector<std::string> kReport = {"Summary of validation errors", "\tNumber of data page errors\t: 3"};

// This run's problems in the server's log, and how the verification lists them.
const std::vector<std::string> kProblems = {
    "Error: Data page 215 {sequence 15}, line 4 is bad in table PEDIDOS (129)",
    "Error: Page 333 wrong type (expected data encountered purposely undefined)", "Warning: Page 107 is an orphan"};
// These counts agree with kProblems, which has two lines starting "Error: " and one starting
// "Warning: ", so no mismatch warning is logged.
// AFinishCountThatDisagreesWithTheListedProblemsIsSaid raises the errors to 5 to get that warning.
const std::string kFinish = "Validation finished: 2 errors, 1 warnings, 0 fixed";
const std::string kLogHeading = "Problemas registrados pelo servidor nesta validação:";
// The tail a verification with problems should leave in the log, in this order: an empty line, the
// heading, each problem from the server's log, then the finish line.
const std::vector<std::string> kDetails = Lines({{"", kLogHeading}, kProblems, {kFinish}});

// The online validation's lines, where the log cannot give the run.
const std::vector<std::string> kOnlineLines = {"11:27:24.62 Validation started", "11:27:24.63 Relation 129 (PEDIDOS)",
                                               "11:27:24.63 Error: Data page 215 {sequence 15}, line 4 is bad",
                                               "11:27:24.65 Relation 129 (PEDIDOS) : 1 ERRORS found"};
// kFallsBack is appended directly to a reason (see the cases at 1029), so it starts with the
// period. The logged line reads as the reason followed by ". Seguem ...", with no separator added.
const std::string kFallsBack =
    ". Seguem as linhas da validação online, que não verifica as tabelas de sistema nem as páginas órfãs e "
    "não corrige nada:";

// Each test queues its answers in the order the boxes appear: first the confirmation, then any
// offer, then any later confirmation. It then runs the action through JobsTest's Run.
class VerificationJob : public JobsTest {
protected:
    // The validation's report, then the server's log holding this run.
    void ScriptReportAndLog(const std::string& finish = kFinish) {
        // The report is scripted first because the validation's queries are answered before the
        // server's log is fetched.
        ScriptOutput(kReport);
        // The run is logged under the copy's path, because the server validated the copy and not
        // the operator's file.
        PushLog(RunInLog(copy, kProblems, finish));
    }
};

// With an empty report the log holds exactly four lines, and the verification ends without setting
// EncontrouErro.
TEST_F(VerificationJob, NoReportedLineLogsNoErrorFound) {
    port.QueueAnswer(kButtonYes);
    ScriptOutput({});
    Run(&TFrmPrincipal::ActnVerificarBancoExecute);

    // The blank line between kStarted and kConnected comes before the connection step's result. In
    // the refused-attach case below, that result line is itself empty.
    EXPECT_EQ(port.log, (std::vector<std::string>{kStarted, "", kConnected, kNoErrors}));
    EXPECT_FALSE(form->EncontrouErro);
    // Only the confirmation is shown, so a clean run asks nothing more.
    ASSERT_EQ(port.messageBoxes.size(), 1u) << "no offer to repair";
    EXPECT_EQ(port.messageBoxes[0].text, kConfirmVerification);
    EXPECT_EQ(port.messageBoxes[0].title, "Pergunta");
    EXPECT_EQ(port.messageBoxes[0].kind, MessageKind::Confirmation);
    ExpectIdle();
}

TEST_F(VerificationJob, ReportedLinesAreListedUnderTheHeadingAndTheRepairIsOffered) {
    port.QueueAnswer(kButtonYes);
    port.QueueAnswer(kButtonNo);
    ScriptReportAndLog();
    Run(&TFrmPrincipal::ActnVerificarBancoExecute);

    // The report lines are preceded by kAttention, kErrorsFound and a blank line, and are followed
    // by the details drawn from the server's log.
    EXPECT_EQ(port.log, Lines({{kStarted, "", kConnected, kAttention, kErrorsFound, ""}, kReport, kDetails}));
    EXPECT_TRUE(form->EncontrouErro);
    ASSERT_EQ(port.messageBoxes.size(), 2u);
    const MessageBoxCall& offer = port.messageBoxes[1];
    EXPECT_EQ(offer.text, kOfferRepair);
    EXPECT_EQ(offer.title, "Erro");
    EXPECT_EQ(offer.kind, MessageKind::QuestionYesDefault);
    // The box call records the window's state when the box was shown. The input group and menu
    // must already be enabled and the busy cursor off.
    EXPECT_TRUE(offer.inputGroupEnabled && offer.mainMenuEnabled && !offer.busyCursor)
        << "the offer comes after the window was restored";
    ExpectIdle();
}

// The operator's stop ends the verification at its next check between server calls: during the
// copy, after the connection step, between the report's lines. The copy is removed, the file is
// as it was, every service attached is detached, one box says the verification was stopped, and
// nothing is offered.
TEST_F(VerificationJob, AStopEndsItAtTheNextCheckRemovingTheCopyAndOfferingNothing) {
    // Each case sets the stop at a different point. validationsStarted counts isc_service_start
    // calls: 0 when the stop comes before the validation starts, 1 when it comes while the report
    // is read.
    const struct {
        const char* when;
        std::function<void(FakeUiPort&)> arrange;
        std::vector<std::string> log;
        std::size_t validationsStarted;
    } cases[] = {
        {"asked while the copy is made (with the confirmation's Yes)",
         [](FakeUiPort& port) {
             // The confirmation's answer itself sets the stop, so the stop is already pending
             // while the copy is made. The log then ends after kStarted and its blank line.
             port.QueueAnswer([&port](const MessageBoxCall&) {
                 port.stopRequested = true;
                 return kButtonYes;
             });
         },
         {kStarted, ""},
         0},
        {"asked during the connection step",
         [](FakeUiPort& port) {
             port.QueueAnswer(kButtonYes);
             // onAppendLog sees each line as it is logged. Setting the stop when kConnected
             // appears ends the job before the validation is started.
             port.onAppendLog = [&port](const std::string& line) {
                 if (line == kConnected) port.stopRequested = true;
             };
         },
         {kStarted, "", kConnected},
         0},
        {"asked while the report is read",
         [](FakeUiPort& port) {
             port.QueueAnswer(kButtonYes);
             port.onAppendLog = [&port](const std::string& line) {
                 // The stop is set as the first report line is logged. That line stays in the log,
                 // and nothing after it is read.
                 if (line == kReport[0]) port.stopRequested = true;
             };
         },
         Lines({{kStarted, "", kConnected, kAttention, kErrorsFound, ""}, {kReport[0]}}), 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        Fresh();
        c.arrange(port);
        ScriptReportAndLog();
        Run(&TFrmPrincipal::ActnVerificarBancoExecute);

        EXPECT_EQ(port.log, c.log);
        ASSERT_EQ(port.messageBoxes.size(), 2u) << "the confirmation, then the stop; no offer";
        EXPECT_EQ(port.messageBoxes[1].text, kVerificationStopped);
        EXPECT_EQ(port.messageBoxes[1].title, "Erro");
        EXPECT_EQ(port.messageBoxes[1].kind, MessageKind::Error);
        EXPECT_EQ(form->LastJobOutcome(), JobOutcome::Stopped);
        // The count of service starts shows how far each case got before the stop.
        EXPECT_EQ(fakeclient::CallsTo("isc_service_start").size(), c.validationsStarted);
        // Equal attach and detach counts mean no service attachment outlives the stop.
        EXPECT_EQ(fakeclient::CallsTo("isc_service_attach").size(), fakeclient::CallsTo("isc_service_detach").size());
        EXPECT_FALSE(fs::exists(copy)) << "the working copy is removed";
        // The source still holds exactly the bytes it was given: the stop never touches the
        // operator's file.
        EXPECT_EQ(ReadFile(source), "database bytes");
        ExpectIdle();
    }
}

// A stop asked for an earlier job is no stop of the next: each job opens with the stop cleared.
TEST_F(VerificationJob, AStopLeftFromAnEarlierJobIsClearedWhenTheNextOpens) {
    // The stop is left set before the job opens. stopSettings records each value the job gives the
    // stop, so a single false means the job cleared it once at its start.
    port.stopRequested = true;
    port.QueueAnswer(kButtonYes);
    ScriptOutput({});
    Run(&TFrmPrincipal::ActnVerificarBancoExecute);
    EXPECT_EQ(port.stopSettings, std::vector<bool>{false});
    EXPECT_EQ(port.log, (std::vector<std::string>{kStarted, "", kConnected, kNoErrors}));
    EXPECT_EQ(form->LastJobOutcome(), JobOutcome::Succeeded);
}

// The server works on a copy of the file, never on the file itself: its validation is not
// read-only on a damaged file, and any attach writes the header page.
TEST_F(VerificationJob, StartsTheValidationWithValidateDbAndFullOnACopyBesideThePathAsTyped) {
    port.QueueAnswer(kButtonYes);
    ScriptOutput({});
    Run(&TFrmPrincipal::ActnVerificarBancoExecute);

    // With an empty report there is just one service attachment. No second one is opened to fetch
    // the log.
    EXPECT_EQ(ServiceCalls(), (std::vector<std::string>{"isc_service_attach", "isc_service_start", "isc_service_query",
                                                        "isc_service_detach"}));
    const auto attach = fakeclient::CallsTo("isc_service_attach");
    EXPECT_EQ(attach[0].Bytes("name"), "localhost:service_mgr");
    // The service parameter block is compared byte for byte and carries the fixture's user and
    // password.
    EXPECT_EQ(attach[0].Bytes("spb"),
              fakeclient::Bytes({2, 2, 28, 6}) + "SYSDBA" + fakeclient::Bytes({29, 9}) + "ravenpike");
    // The repair action names the copy, with its length in 16 bits, and is followed by two option
    // clusters compared as exact bytes. The operator's path never reaches the service.
    EXPECT_EQ(fakeclient::CallsTo("isc_service_start")[0].Bytes("spb"),
              fakeclient::Bytes({isc_action_svc_repair, isc_spb_dbname}) + Length16(copy.size()) + copy +
                  fakeclient::Bytes({isc_spb_options, 0x01, 0, 0, 0, isc_spb_options, 0x81, 0, 0, 0}));
    EXPECT_EQ(fakeclient::CallsTo("isc_attach_database")[0].Bytes("name"), "localhost:" + copy)
        << "the connection step attaches the copy too";
    EXPECT_FALSE(fs::exists(copy)) << "the copy is removed at the end";
    EXPECT_EQ(ReadFile(source), "database bytes");
    // The input still shows the operator's path after the run, not the copy's.
    EXPECT_EQ(port.databasePath, source);
    EXPECT_FALSE(form->IBValidationService.LoginPrompt());
    EXPECT_EQ(form->IBValidationService.ServerName(), "localhost");
    EXPECT_EQ(form->IBValidationService.Protocol(), TProtocol::TCP);
}

// A large file's copy is made off the window's thread: the window handles its events meanwhile,
// with the copy named as what it waits for, and the copy is gone at the end.
TEST_F(VerificationJob, TheCopyOfALargeFileLetsTheWindowHandleItsEvents) {
    // 256u << 20 is 268,435,456 bytes (256 MiB). The file is extended with zero bytes to reach
    // that size.
    fs::resize_file(source, 256u << 20);
    std::vector<std::optional<ServerPhase>> waitingFor;
    // Each pass over pending events records which server call the form says it is waiting for. At
    // least one pass must report ServerPhase::Copy.
    port.onProcessPendingEvents = [&] { waitingFor.push_back(form->ServerCallWaiting()); };
    port.QueueAnswer(kButtonYes);
    ScriptOutput({});
    Run(&TFrmPrincipal::ActnVerificarBancoExecute);

    EXPECT_NE(std::find(waitingFor.begin(), waitingFor.end(), std::optional<ServerPhase>(ServerPhase::Copy)),
              waitingFor.end());
    EXPECT_EQ(port.log, (std::vector<std::string>{kStarted, "", kConnected, kNoErrors}));
    EXPECT_FALSE(fs::exists(copy));
    // The source keeps its size after the copy has been made and removed.
    EXPECT_EQ(fs::file_size(source), 256u << 20);
    ExpectIdle();
}

// There are three answers: Yes to the confirmation, Yes to the offer, and No to the repair's own
// confirmation. The repair therefore stops before its save dialog.
TEST_F(VerificationJob, YesToTheOfferRunsTheRepairCommandWithItsOwnConfirmation) {
    port.QueueAnswer(kButtonYes);
    port.QueueAnswer(kButtonYes);  // the offer
    port.QueueAnswer(kButtonNo);   // the repair's own confirmation
    ScriptReportAndLog();
    Run(&TFrmPrincipal::ActnVerificarBancoExecute);

    ASSERT_EQ(port.messageBoxes.size(), 3u);
    EXPECT_EQ(port.messageBoxes[2].text, kConfirmRepair);
    EXPECT_EQ(port.log, Lines({{kStarted, "", kConnected, kAttention, kErrorsFound, ""}, kReport, kDetails}))
        << "No to the repair leaves the verification's log";
    // No save dialog was shown, because the repair ended at its confirmation.
    EXPECT_TRUE(port.saveDialogs.empty());
}

TEST_F(VerificationJob, AFalseConnectionAnswerOnlyChoosesTheLine) {
    port.QueueAnswer(kButtonYes);
    // The connection step's information calls are scripted to answer empty and then to fail. The
    // only effect is that kNotConnected replaces kConnected, while the validation still runs
    // through to kNoErrors.
    Push("isc_database_info", fakeclient::Output(""));
    Push("isc_database_info", Failure(isc_net_read_err));
    ScriptOutput({});
    Run(&TFrmPrincipal::ActnVerificarBancoExecute);
    EXPECT_EQ(port.log, (std::vector<std::string>{kStarted, "", kNotConnected, kNoErrors}));
}

TEST_F(VerificationJob, ARefusedAttachLogsAnEmptyLineAndTouchesNoService) {
    port.QueueAnswer(kButtonYes);
    // With the attach refused, the connection step logs an empty result line followed by the
    // server's message, and the job never reaches the service manager.
    Push("isc_attach_database", Failure(kNetworkError, {isc_arg_string, "localhost"}));
    Run(&TFrmPrincipal::ActnVerificarBancoExecute);

    EXPECT_EQ(port.log,
              (std::vector<std::string>{kStarted, "", "", "Unable to complete network request to host \"localhost\""}));
    EXPECT_TRUE(ServiceCalls().empty());
    ASSERT_EQ(port.messageBoxes.size(), 2u);
    EXPECT_EQ(port.messageBoxes[1].text, kServerOff);
    // logLines is the log's length when the box was shown. It is 3, so the server's fourth line
    // was logged after the box.
    EXPECT_EQ(port.messageBoxes[1].logLines, 3u) << "the server's line follows the box";
    EXPECT_FALSE(port.messageBoxes[1].busyCursor);
    // The attach fails before the window is put into its busy state, so there is nothing to
    // restore.
    EXPECT_EQ(std::count(port.calls.begin(), port.calls.end(), "SetInputGroupEnabled(false)"), 0)
        << "the input group and the menu are not touched before the connection step";
    ExpectIdle();
}

TEST_F(VerificationJob, AServiceFailureKeepsTheLinesSoFarRestoresTheWindowAndOffersNothing) {
    struct Case {
        const char* why;
        std::function<void()> script;
        std::vector<std::string> log;  // the server's line follows the box
    };
    const std::vector<std::string> head = {kStarted, "", kConnected};
    // Each case fails a different service call. The expected log keeps the lines logged so far,
    // followed by the failure's text built from its arguments.
    const Case cases[] = {
        {"service manager attach", [] { Push("isc_service_attach", Failure(kLoginError)); },
         Lines({head,
                {"Your user name and password are not defined. Ask your database administrator to set up a "
                 "Firebird login"}})},
        {"start",
         [] {
             Push("isc_service_start", Failure(kIoError, {isc_arg_string, "open", isc_arg_string, "x"}));
         },
         Lines({head, {"I/O error during \"open\" operation for file \"x\""}})},
        {"first query",
         [] {
             Push("isc_service_query", Failure(kOtherError, {isc_arg_string, "x"}));
         },
         Lines({head, {"file x is not a valid database"}})},
        {"a later query",
         [] {
             // The first query answers with one report line and the second fails. That line is
             // therefore logged under kAttention, kErrorsFound and a blank line before the
             // failure's text.
             Push("isc_service_query", LineAnswer(kReport[0]));
             Push("isc_service_query", Failure(kOtherError, {isc_arg_string, "x"}));
         },
         Lines({head, {kAttention, kErrorsFound, "", kReport[0], "file x is not a valid database"}})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Fresh();
        port.QueueAnswer(kButtonYes);
        c.script();
        Run(&TFrmPrincipal::ActnVerificarBancoExecute);

        EXPECT_EQ(port.log, c.log);
        // A service failure is not a finding: EncontrouErro stays false even after a report line
        // was read.
        EXPECT_FALSE(form->EncontrouErro);
        ASSERT_EQ(port.messageBoxes.size(), 2u) << "an error box and no offer";
        EXPECT_EQ(port.messageBoxes[1].title, "Erro!");
        EXPECT_TRUE(port.messageBoxes[1].inputGroupEnabled && port.messageBoxes[1].mainMenuEnabled);
        ExpectIdle();
    }
}

TEST_F(VerificationJob, AFailingDetachStillRestoresTheWindowAndEndsTheJob) {
    port.QueueAnswer(kButtonYes);
    ScriptReportAndLog();
    // Detaches are answered in call order. The first scripted reply is for the log's own
    // attachment and the second, which fails, is for the other one.
    Push("isc_service_detach", fakeclient::Reply{});  // the log's own attachment
    Push("isc_service_detach", Failure(kNetworkError, {isc_arg_string, "localhost"}));
    Run(&TFrmPrincipal::ActnVerificarBancoExecute);

    ASSERT_EQ(port.messageBoxes.size(), 2u);
    EXPECT_EQ(port.messageBoxes[1].text, kServerOff);
    EXPECT_TRUE(port.messageBoxes[1].inputGroupEnabled && port.messageBoxes[1].mainMenuEnabled);
    ExpectIdle();
    // canClose starts true, and a Yes is queued in case closing asks a question. The window must
    // still be closable after the failing detach.
    bool canClose = true;
    port.QueueAnswer(kButtonYes);
    form->FormCloseQuery(canClose);
    EXPECT_TRUE(canClose) << "the window can still be closed";
}

TEST_F(VerificationJob, EncontrouErroIsResetEvenWhenTheCommandThenDoesNothing) {
    struct Case {
        const char* why;
        std::function<void()> arrange;
    };
    // Each case makes the command return before any work: a job already running, an empty user, a
    // missing file, or No to the confirmation.
    const Case cases[] = {
        {"a job is running", [&] { form->Executando = true; }},
        {"an input is missing", [&] { port.user = ""; }},
        {"no such file", [&] { port.databasePath = source + "x"; }},
        {"No to the confirmation", [&] { port.QueueAnswer(kButtonNo); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Fresh();
        // The flag is set beforehand so that the check after the run shows the command cleared it
        // on entry, before deciding to do nothing.
        form->EncontrouErro = true;
        c.arrange();
        Run(&TFrmPrincipal::ActnVerificarBancoExecute);
        EXPECT_FALSE(form->EncontrouErro);
        EXPECT_TRUE(port.log.empty());
        EXPECT_TRUE(ClientCalls().empty());
        // No busy cursor was set, so the window's state was never changed.
        EXPECT_EQ(std::count(port.calls.begin(), port.calls.end(), "SetBusyCursor(true)"), 0);
    }
}

// Events are handled only while a call keeps the window waiting; a report that the server hands
// over at once is read without a pass over them.
TEST_F(VerificationJob, ProcessesNoEventsForAReportTheServerSendsAtOnce) {
    port.QueueAnswer(kButtonYes);
    port.QueueAnswer(kButtonNo);
    ScriptReportAndLog();
    Run(&TFrmPrincipal::ActnVerificarBancoExecute);
    // The scripted replies come back at once, so the event pump is never entered.
    EXPECT_EQ(port.pendingEventsProcessed, 0);
}

// ---- the run's problems, from the server's log or the online validation ----------------------

TEST_F(VerificationJob, TheLogIsFetchedThroughItsOwnServiceAttachmentWithTheSameCredentials) {
    port.QueueAnswer(kButtonYes);
    port.QueueAnswer(kButtonNo);
    ScriptReportAndLog();
    Run(&TFrmPrincipal::ActnVerificarBancoExecute);

    const auto attaches = fakeclient::CallsTo("isc_service_attach");
    // There are two attachments: the first for the validation and the second for fetching the log.
    // The second must reuse the first's name and parameter block.
    ASSERT_EQ(attaches.size(), 2u);
    EXPECT_EQ(attaches[1].Bytes("name"), "localhost:service_mgr");
    EXPECT_EQ(attaches[1].Bytes("spb"), attaches[0].Bytes("spb"));
    const auto starts = fakeclient::CallsTo("isc_service_start");
    ASSERT_EQ(starts.size(), 2u);
    // The second service start asks only for the server's log, with no database named.
    EXPECT_EQ(starts[1].Bytes("spb"), fakeclient::Bytes({isc_action_svc_get_fb_log}));
    const auto queries = fakeclient::CallsTo("isc_service_query");
    ASSERT_FALSE(queries.empty());
    // The last query reads the log to its end in one request.
    EXPECT_EQ(queries.back().Bytes("request"), fakeclient::Bytes({isc_info_svc_to_eof}));
    EXPECT_EQ(fakeclient::CallsTo("isc_service_detach").size(), 2u) << "both attachments end";
    // No scripted query reply is left over, so every one was consumed.
    EXPECT_EQ(fakeclient::Pending("isc_service_query"), 0u);
}

TEST_F(VerificationJob, AFinishCountThatDisagreesWithTheListedProblemsIsSaid) {
    port.QueueAnswer(kButtonYes);
    port.QueueAnswer(kButtonNo);
    // Five errors against the two "Error: " lines listed makes the counts disagree. The warning
    // line is logged just before the finish line.
    const std::string finish = "Validation finished: 5 errors, 1 warnings, 0 fixed";
    ScriptReportAndLog(finish);
    Run(&TFrmPrincipal::ActnVerificarBancoExecute);

    EXPECT_EQ(port.log,
              Lines({{kStarted, "", kConnected, kAttention, kErrorsFound, ""},
                     kReport,
                     {"", kLogHeading},
                     kProblems,
                     {"Atenção: o total do servidor não confere com os problemas registrados no log.", finish}}));
}

TEST_F(VerificationJob, WithoutTheRunInTheLogTheOnlineValidationsLinesAreListedAndTheRepairStillOffered) {
    struct Case {
        const char* why;
        // The log's script is pushed after the report's and before the online validation's,
        // matching the order the calls are made.
        std::function<void()> scriptLog;  // after the report's queries
        std::string reason;
    };
    const Case cases[] = {
        {"the log's attachment is refused (no administrator)",
         [] {
             // The first attach reply belongs to the validation and succeeds. The second belongs
             // to the log's attachment and is refused.
             Push("isc_service_attach", fakeclient::Reply{});  // the validation's own
             Push("isc_service_attach", Failure(kLoginError));
         },
         "Não foi possível ler o log do servidor (Your user name and password are not defined. Ask your "
         "database administrator to set up a Firebird login)"},
        {"the log holds no run of this database", [] { PushLog(RunInLog("/outro/banco.fdb", kProblems, kFinish)); },
         "O log do servidor não registrou esta validação"},
        {"the log is empty (the server could not write it)", [] { PushLog(""); },
         "O log do servidor não registrou esta validação"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Fresh();
        port.QueueAnswer(kButtonYes);
        port.QueueAnswer(kButtonNo);
        ScriptOutput(kReport);
        c.scriptLog();
        // These lines answer the online validation's queries, which run only after the log could
        // not supply the run.
        ScriptOutput(kOnlineLines);
        Run(&TFrmPrincipal::ActnVerificarBancoExecute);

        EXPECT_EQ(port.log, Lines({{kStarted, "", kConnected, kAttention, kErrorsFound, ""},
                                   kReport,
                                   {"", c.reason + kFallsBack},
                                   kOnlineLines}));
        const auto starts = fakeclient::CallsTo("isc_service_start");
        ASSERT_FALSE(starts.empty());
        // The fallback starts the online validate action on the copy, with no option clusters.
        EXPECT_EQ(starts.back().Bytes("spb"),
                  fakeclient::Bytes({isc_action_svc_validate, isc_spb_dbname}) + Length16(copy.size()) + copy);
        // The fallback still counts as having found problems, so the repair is offered as usual.
        EXPECT_TRUE(form->EncontrouErro);
        ASSERT_EQ(port.messageBoxes.size(), 2u) << "no error box, and the offer";
        EXPECT_EQ(port.messageBoxes[1].text, kOfferRepair);
        ExpectIdle();
    }
}

TEST_F(VerificationJob, WhenNeitherTheLogNorTheOnlineValidationCanBeHadTheSummaryStandsAlone) {
    port.QueueAnswer(kButtonYes);
    port.QueueAnswer(kButtonNo);
    ScriptOutput(kReport);
    // Three attaches are scripted: the validation's succeeds, while the log's and the online
    // validation's are both refused with the same login error.
    Push("isc_service_attach", fakeclient::Reply{});
    Push("isc_service_attach", Failure(kLoginError));
    Push("isc_service_attach", Failure(kLoginError));
    Run(&TFrmPrincipal::ActnVerificarBancoExecute);

    const std::string refused =
        " (Your user name and password are not defined. Ask your database administrator to set up a Firebird login)";
    EXPECT_EQ(
        port.log,
        Lines({{kStarted, "", kConnected, kAttention, kErrorsFound, ""},
               kReport,
               {"", "Não foi possível ler o log do servidor" + refused + kFallsBack,
                "Não foi possível executar a validação online" + refused + ": só o resumo acima está disponível."}}));
    ASSERT_EQ(port.messageBoxes.size(), 2u);
    EXPECT_EQ(port.messageBoxes[1].text, kOfferRepair);
    ExpectIdle();
}

TEST_F(VerificationJob, ARefusalBecauseOfALeftoverAttachmentIsExplainedAndNothingIsShutDown) {
    // This gives the refusal code the text that the failure's lines will show.
    fakeclient::SetMessage(isc_cant_validate, "secondary server attachments cannot validate databases");
    port.QueueAnswer(kButtonYes);
    Push("isc_service_start", Failure(isc_cant_validate));
    Run(&TFrmPrincipal::ActnVerificarBancoExecute);

    // log[3] is the explanation and log[4] the advice. Both come before the lines the failure
    // itself adds.
    ASSERT_GE(port.log.size(), 5u) << "the explanation, before the failure's own lines";
    EXPECT_EQ(port.log[3],
              "O servidor recusou a validação: uma validação anterior deste banco foi interrompida e deixou uma "
              "conexão presa no servidor.");
    EXPECT_NE(port.log[4].find("reinicie o servidor Firebird"), std::string::npos) << port.log[4];
    // Only the refused validation start is made; the job does not try to shut down the database or
    // clear the attachment.
    EXPECT_EQ(fakeclient::CallsTo("isc_service_start").size(), 1u) << "no shutdown, no other action";
    EXPECT_EQ(fakeclient::CallsTo("isc_attach_database").size(), 1u) << "only the connection step";
    ASSERT_EQ(port.messageBoxes.size(), 2u) << "the failure's box, no offer";
    EXPECT_EQ(port.messageBoxes[1].kind, MessageKind::Error);
    ExpectIdle();
}

// A clean report needs no details, so only the validation's attachment is made.
TEST_F(VerificationJob, AHealthyDatabaseFetchesNoLog) {
    port.QueueAnswer(kButtonYes);
    ScriptOutput({});
    Run(&TFrmPrincipal::ActnVerificarBancoExecute);
    // One attach means the log's second attachment was never opened.
    EXPECT_EQ(fakeclient::CallsTo("isc_service_attach").size(), 1u);
}

// The server opened the copy and failed on it while reading (its attach, the validation's start or
// a later answer): the file is damaged, and that is what the verification found, not a failure to
// run. The log says it in Portuguese first, with the page the server names, then in the server's
// own words naming the operator's file; no error box, the rescue offered, the outcome found
// problems. A failure to open the file at all stays a failure (the tests above).
TEST_F(VerificationJob, AServerFailingOnTheCopyItOpenedIsWhatTheVerificationFound) {
    // Each case fails a different call with the same error on the copy. "before" is what precedes
    // the finding and depends on how far the job got.
    const struct {
        const char* why;
        const char* failingCall;
        std::vector<std::string> before;  // what the log holds before the finding
    } cases[] = {
        {"attach", "isc_attach_database", {kStarted, "", ""}},  // its result line is the empty one
        {"validation's start", "isc_service_start", {kStarted, "", kConnected, ""}},
        {"validation's answer", "isc_service_query", {kStarted, "", kConnected, ""}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        Fresh();
        // The server reads a header's worth of bytes before it can fail on a page.
        source = MakeFile("grande.fdb", std::string(4096, 'x'));
        // The copy's path is set to the working copy's name beside the new source. The scripted
        // failure names this copy, and the log must show the source in its place.
        copy = (dir / "grande_VERIFICA_T.tmp").string();
        port.databasePath = source;
        // The Portuguese line gets its page from this message's "page 289".
        fakeclient::SetMessage(isc_page_type_err, "page 289 is of wrong type (expected 5, found 0)");
        port.QueueAnswer(kButtonYes);
        port.QueueAnswer(kButtonNo);
        // The failure names the copy and chains the page error after the I/O error. Both are
        // logged in the server's words, the copy's path replaced by the source.
        Push(c.failingCall,
             Failure(kIoError, {isc_arg_string, "read", isc_arg_string, copy.c_str(), isc_arg_gds, isc_page_type_err}));
        Run(&TFrmPrincipal::ActnVerificarBancoExecute);

        const std::vector<std::string> finding = {
            kAttention, "O servidor Firebird abriu o banco de dados, mas falhou ao lê-lo na página 289.",
            "O banco está danificado; o servidor disse:",
            "I/O error during \"read\" operation for file \"" + source + "\"",
            "page 289 is of wrong type (expected 5, found 0)"};
        // The finding comes straight after the lines logged before the failing call, with no error
        // text in between.
        EXPECT_EQ(port.log, Lines({c.before, finding}));
        EXPECT_EQ(form->LastJobOutcome(), JobOutcome::FoundProblems);
        EXPECT_TRUE(form->EncontrouErro);
        ASSERT_EQ(port.messageBoxes.size(), 2u) << "the confirmation and the offer, no error box";
        EXPECT_EQ(port.messageBoxes[1].text, TFrmPrincipal::kOfferRescueServerFailedText);
        // The offer is the rescue with the server-failure text; it is not the repair offer.
        EXPECT_EQ(port.messageBoxes[1].question, Question::OfferRescueStructure);
        ASSERT_TRUE(form->UltimaVerificacao().has_value());
        // serverFailure holds the server's own words, starting with the I/O error.
        EXPECT_EQ(form->UltimaVerificacao()->serverFailure.find("I/O error during \"read\""), 0u);
        EXPECT_FALSE(fs::exists(copy));
        ExpectIdle();
    }
}

}  // namespace
}  // namespace tovanel::testing
