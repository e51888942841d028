// "&Teste conexão": attach, test, detach, and what the log and the boxes show in each case.

#include "JobsFixture.h"

namespace tovanel::testing {
namespace {

using fakeclient::Failure;
using fakeclient::Push;

// Shares the JobsTest fixture unchanged; each test drives the connection test through Run and
// reads the fake UI port and the fake client library.
class ConnectionTestJob : public JobsTest {};

// What happens to the database connection in one row of the table, scripted on the fake.
struct ConnectionCase {
    // Passed to SCOPED_TRACE, so a failing expectation names the row it came from.
    const char* why;
    // Queues the fake client's answers for this row before the command runs; an empty lambda
    // leaves every call to succeed.
    std::function<void()> script;
    std::vector<std::string> log;  // after the command; a failure's box is followed by the server's lines
    std::string box;               // text of the "Erro!" box, or empty for none
};

// Each row is checked on a fresh form, so one row's queued failures or log lines cannot reach the
// next.
TEST_F(ConnectionTestJob, LogsTheResultOrAnEmptyLineThenShowsTheFailureWithTheWindowRestored) {
    const ConnectionCase cases[] = {
        {"attach and test succeed", [] {}, {kChecking, kConnected}, ""},
        {"attach succeeds, the test request fails",
         [] {
             // The first isc_database_info is the dialect query made during the attach; answering
             // it lets the second call, the test request itself, be the one that fails.
             Push("isc_database_info", fakeclient::Output(""));  // the dialect query answers
             Push("isc_database_info", Failure(isc_net_read_err));
         },
         {kChecking, kNotConnected},
         ""},
        {"server not reachable",
         [] {
             // A network failure with the host name as its argument; the server's line quotes that
             // host, and the box is kServerOff.
             Push("isc_attach_database", Failure(kNetworkError, {isc_arg_string, "localhost"}));
         },
         {kChecking, "", "Unable to complete network request to host \"localhost\""},
         kServerOff},
        {"wrong path",
         [] {
             // The I/O error carries the operation and the file as two string arguments, both
             // quoted in the logged line.
             Push("isc_attach_database", Failure(kIoError, {isc_arg_string, "open", isc_arg_string, "/x"}));
         },
         {kChecking, "", "I/O error during \"open\" operation for file \"/x\""},
         kBadFile},
        {"wrong credentials",
         [] { Push("isc_attach_database", Failure(kLoginError)); },
         {kChecking, "",
          "Your user name and password are not defined. Ask your database administrator to set up a "
          "Firebird login"},
         kBadLogin},
        {"another failure shows the server's text",
         [] {
             // A code that no rule maps gets no fixed text, so the box shows the server's own
             // line.
             Push("isc_attach_database", Failure(kOtherError, {isc_arg_string, "x"}));
         },
         {kChecking, "", "file x is not a valid database"},
         "file x is not a valid database"},
    };
    for (const ConnectionCase& c : cases) {
        SCOPED_TRACE(c.why);
        // Resets the form, the port and the fake client before the row's script queues anything.
        Fresh();
        c.script();

        Run(&TFrmPrincipal::ActnTestaConexaoExecute);

        EXPECT_EQ(port.log, c.log);
        ExpectIdle();
        // A row with no box must leave the message box list empty; the box checks below do not
        // apply to it.
        if (c.box.empty()) {
            EXPECT_TRUE(port.messageBoxes.empty());
            continue;
        }
        ASSERT_EQ(port.messageBoxes.size(), 1u);
        const MessageBoxCall& box = port.messageBoxes[0];
        EXPECT_EQ(box.text, c.box);
        EXPECT_EQ(box.title, "Erro!");
        EXPECT_EQ(box.kind, MessageKind::Error);
        // The box is recorded with the window's state at the moment it opens, so this checks that
        // the inputs, menu and cursor were already given back.
        EXPECT_TRUE(box.inputGroupEnabled && box.mainMenuEnabled && !box.busyCursor)
            << "the window is restored before any error box";
        // Two log lines (kChecking and the empty line) exist when the box opens; the server's line
        // is appended only after it, e.g. the wrong-credentials row ends with three lines.
        EXPECT_EQ(box.logLines, 2u);
    }
}

TEST_F(ConnectionTestJob, AFailureWhileLoggingTheResultStillRestoresTheWindow) {
    // Throws only when the success line is logged, i.e. after the attach and the test request have
    // succeeded; the exception's text then becomes the error box.
    port.onAppendLog = [](const std::string& line) {
        if (line == kConnected) throw std::runtime_error("log unavailable");
    };

    Run(&TFrmPrincipal::ActnTestaConexaoExecute);

    ExpectIdle();
    ASSERT_EQ(port.messageBoxes.size(), 1u);
    EXPECT_EQ(port.messageBoxes[0].text, "log unavailable");
}

// port.calls records every port call in order, so the comparison fixes both which window steps
// happen and their sequence around the box.
TEST_F(ConnectionTestJob, WindowStepsComeInOrderAndTheCleanUpRunsBeforeTheBox) {
    Push("isc_attach_database", Failure(kLoginError));
    Run(&TFrmPrincipal::ActnTestaConexaoExecute);
    const std::vector<std::string> expected = {
        "SetMainMenuEnabled(false)",
        "SetInputGroupEnabled(false)",
        "SetBusyCursor(true)",
        "ClearLog()",
        "AppendLog(" + kChecking + ")",
        "AppendLog()",
        // The window comes back as after every job: inputs, menu, cursor.
        "SetInputGroupEnabled(true)",
        "SetMainMenuEnabled(true)",
        "SetBusyCursor(false)",
        "SetBusyCursor(false)",
        "MessageBox(Erro!, 16, " + kBadLogin + ")",
        "AppendLog(Your user name and password are not defined. Ask your database administrator to set up a "
        "Firebird login)",
    };
    EXPECT_EQ(port.calls, expected);
}

// The default fake answers every call with success; the two info calls are the dialect query and
// the test request.
TEST_F(ConnectionTestJob, AttachesTestsAndDetachesWithTheClientCallsOfOneTest) {
    Run(&TFrmPrincipal::ActnTestaConexaoExecute);
    EXPECT_EQ(ClientCalls(), (std::vector<std::string>{"isc_attach_database", "isc_database_info", "isc_database_info",
                                                       "isc_detach_database"}));
    const auto info = fakeclient::CallsTo("isc_database_info");
    // The second info call, the test request, asks for the base level item only.
    EXPECT_EQ(info[1].Bytes("items"), fakeclient::Bytes({isc_info_base_level}));
}

TEST_F(ConnectionTestJob, AFailedAttachMakesNoFurtherClientCall) {
    // When the attach fails nothing is attached, so neither info request nor detach follows.
    Push("isc_attach_database", Failure(kLoginError));
    Run(&TFrmPrincipal::ActnTestaConexaoExecute);
    EXPECT_EQ(ClientCalls(), std::vector<std::string>{"isc_attach_database"});
}

TEST_F(ConnectionTestJob, SendsThePathExactlyAsTypedAfterLocalhostAndTheCredentialsUntrimmed) {
    // The doubled slash and the "/./" are kept as typed; the file exists only under the normalised
    // path, so the guard must resolve it while the attach sends it unchanged.
    const std::string typed = dir.string() + "//sub/./Banco Novo.fdb";
    MakeFile("sub/Banco Novo.fdb");
    port.databasePath = typed;
    port.user = "SYSDBA";  // the user edit holds upper case only
    port.password = " pass ";

    Run(&TFrmPrincipal::ActnTestaConexaoExecute);

    const auto attach = fakeclient::CallsTo("isc_attach_database");
    ASSERT_EQ(attach.size(), 1u);
    EXPECT_EQ(attach[0].Bytes("name"), "localhost:" + typed);
    // Version byte 1, then tag 28 with length 6 and "SYSDBA", then tag 29 with length 6 and " pass
    // ": the spaces count toward the length and are sent.
    EXPECT_EQ(attach[0].Bytes("dpb"), fakeclient::Bytes({1, 28, 6}) + "SYSDBA" + fakeclient::Bytes({29, 6}) + " pass ");
    // The connection's name keeps the same "localhost:" prefix and typed path that went into the
    // attach.
    EXPECT_EQ(form->IBDatabase.DatabaseName(), "localhost:" + typed);
}

// A success, then a failure, then a success: each run's log starts empty, so no line of an earlier
// run survives.
TEST_F(ConnectionTestJob, ASecondTestClearsTheLogFirst) {
    Run(&TFrmPrincipal::ActnTestaConexaoExecute);
    Push("isc_attach_database", Failure(kLoginError));
    Run(&TFrmPrincipal::ActnTestaConexaoExecute);
    ASSERT_EQ(port.log.size(), 3u);
    EXPECT_EQ(port.log[1], "");
    EXPECT_TRUE(port.log[2].starts_with("Your user name and password are not defined")) << port.log[2];
    Run(&TFrmPrincipal::ActnTestaConexaoExecute);
    EXPECT_EQ(port.log, (std::vector<std::string>{kChecking, kConnected}));
}

// The second run replaces the user and password lines instead of adding new ones, so Params keeps
// two lines.
TEST_F(ConnectionTestJob, LaterTestsRewriteTheCredentialLinesInPlace) {
    Run(&TFrmPrincipal::ActnTestaConexaoExecute);
    port.user = "OUTRO";
    port.password = "x";
    Run(&TFrmPrincipal::ActnTestaConexaoExecute);
    EXPECT_EQ(form->IBDatabase.Params().Lines(), (std::vector<std::string>{"user_name=OUTRO", "password=x"}));
    // The second attach carries the new values: length 5 for "OUTRO" and 1 for "x".
    EXPECT_EQ(fakeclient::CallsTo("isc_attach_database")[1].Bytes("dpb"),
              fakeclient::Bytes({1, 28, 5}) + "OUTRO" + fakeclient::Bytes({29, 1}) + "x");
}

// A guard stop must log nothing and make no client call; the boxes here are titled "Erro", unlike
// the "Erro!" of a failed connection.
TEST_F(ConnectionTestJob, GuardStopsItBeforeAnythingIsTouched) {
    struct GuardCase {
        const char* why;
        std::function<void()> arrange;
        std::string box;  // empty: no box at all
    };
    const GuardCase cases[] = {
        {"a job is running", [&] { form->Executando = true; }, ""},
        {"password missing", [&] { port.password = " "; }, "* Senha do banco de dados não informada!"},
        {"no such file", [&] { port.databasePath = source + ".nao"; }, "Banco de dados não encontrato!"},
        {"a directory", [&] { port.databasePath = dir.string(); }, "Banco de dados não encontrato!"},
    };
    for (const GuardCase& c : cases) {
        SCOPED_TRACE(c.why);
        Fresh();
        c.arrange();
        Run(&TFrmPrincipal::ActnTestaConexaoExecute);
        EXPECT_TRUE(port.log.empty());
        EXPECT_TRUE(ClientCalls().empty());
        if (c.box.empty()) {
            EXPECT_TRUE(port.calls.empty());
        } else {
            ASSERT_EQ(port.messageBoxes.size(), 1u);
            EXPECT_EQ(port.messageBoxes[0].text, c.box);
            EXPECT_EQ(port.messageBoxes[0].title, "Erro");
        }
    }
}

// The form starts with no database name, no parameters and no login prompt, and a successful test
// detaches again.
TEST_F(ConnectionTestJob, TheDatabaseConnectionStartsWithoutLoginPromptAndStaysDetached) {
    EXPECT_FALSE(form->IBDatabase.LoginPrompt());
    EXPECT_EQ(form->IBDatabase.DatabaseName(), "");
    EXPECT_EQ(form->IBDatabase.Params().Count(), 0u);
    Run(&TFrmPrincipal::ActnTestaConexaoExecute);
    EXPECT_FALSE(form->IBDatabase.Connected());
}

}  // namespace
}  // namespace tovanel::testing
