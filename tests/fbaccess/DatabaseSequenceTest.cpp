// The client calls TIBDatabase makes, in order, and its state after each kind of failure.
#include "FakeClient.h"
#include "FakeDatabase.h"
#include "IBDatabase.h"
#include "IBErrors.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace fbaccess;

namespace {

using fakeclient::Bytes;
using Names = std::vector<std::string>;

// The action raises EIBClientError of the kind, with the kind's text.
void ExpectClientError(const std::function<void()>& action, TIBClientErrorKind kind, const char* text) {
    // Passes only for an EIBClientError; any other exception propagates and fails the test.
    try {
        action();
        ADD_FAILURE() << "nothing raised; expected: " << text;
    } catch (const EIBClientError& e) {
        // SQLCode of a client error is its kind's ordinal, so the kind is compared there.
        EXPECT_EQ(e.SQLCode(), kind);
        EXPECT_STREQ(e.what(), text);
    }
}

// The server's error raised by the action: its text, primary code and, when given, SQL code.
void ExpectServerError(const std::function<void()>& action, ISC_STATUS code, const char* text,
                       std::optional<long> sqlCode = std::nullopt) {
    try {
        action();
        ADD_FAILURE() << "nothing raised; expected: " << text;
    } catch (const EIBInterBaseError& e) {
        EXPECT_EQ(e.IBErrorCode(), code);
        EXPECT_STREQ(e.what(), text);
        // The SQL code is checked only when the caller gives one, because most scripted failures
        // set no SQL code in the fake.
        if (sqlCode) {
            EXPECT_EQ(e.SQLCode(), *sqlCode);
        }
    }
}

constexpr ISC_STATUS kLogin = 335544472;      // isc_login
constexpr ISC_STATUS kIoError = 335544344;    // isc_io_error
constexpr ISC_STATUS kBadHandle = 335544324;  // isc_bad_db_handle

// The calls that matter for a sequence; the message calls of a raised error are left out.
Names ClientCalls() { return fakeclient::CallNames({"isc_interprete", "isc_sqlcode"}); }

class DatabaseSequence : public testing::Test {
protected:
    // Reset clears the scripted replies and recorded calls left by the previous test. The login
    // code's message and SQL code are set for every test because several tests raise it.
    void SetUp() override {
        fakeclient::Reset();
        fakeclient::SetMessage(kLogin,
                               "Your user name and password are not defined. Ask your database "
                               "administrator to set up a Firebird login.");
        fakeclient::SetSqlCode(kLogin, -902);
    }
    TIBDatabase db;
};

// Traces the console's full sequence. SetConnected(true) attaches, and the Open after it makes no
// second attach. TestConnected adds one info call, and Close detaches.
TEST_F(DatabaseSequence, ConsoleTestMakesExactlyTheseCalls) {
    fbtest::Configure(db, "SYSDBA", "masterkey");
    fakeclient::Push("isc_attach_database", fakeclient::Handle(4711));
    fakeclient::Push("isc_database_info", fakeclient::Output(fbtest::DialectReply(3)));
    // Second info reply, answering the base-level query (item 13) that TestConnected makes.
    fakeclient::Push("isc_database_info", fakeclient::Output(Bytes({13, 2, 0, 1, 12, 1})));

    db.SetConnected(true);
    EXPECT_EQ(db.DBSQLDialect(), 3);
    db.Open();
    EXPECT_TRUE(db.TestConnected());
    db.Close();
    // A normal Close resets the database dialect to 1, unlike the forced close in LostConnection,
    // which keeps it.
    EXPECT_EQ(db.DBSQLDialect(), 1);
    db.SetConnected(false);

    EXPECT_EQ(ClientCalls(), (Names{"isc_attach_database", "isc_database_info", "isc_vax_integer", "isc_vax_integer",
                                    "isc_database_info", "isc_detach_database"}));
    const auto calls = fakeclient::Calls();
    // Each call must receive the calling thread's status vector, compared here by address.
    const auto status = reinterpret_cast<intptr_t>(ThreadStatusVector());

    const auto& attach = calls[0];
    EXPECT_EQ(attach.Number("status"), status);
    EXPECT_EQ(attach.Bytes("name"), "localhost:/data/base.fdb");
    // The length of "localhost:/data/base.fdb": 10 + 6 + 8 = 24 characters.
    EXPECT_EQ(attach.Number("name_length"), 24);
    // The attach is given a zero handle; the fake returns 4711, and every later call must pass
    // that value.
    EXPECT_EQ(attach.Number("handle"), 0);
    // Version byte 1, then isc_dpb_user_name (0x1C) with length 6 and "SYSDBA", then
    // isc_dpb_password (0x1D) with length 9 and "masterkey".
    EXPECT_EQ(attach.Bytes("dpb"), Bytes({1, 0x1C, 6, 'S', 'Y', 'S', 'D', 'B', 'A', 0x1D, 9}) + "masterkey");
    // The version byte plus two tag-and-length pairs is 1 + 2 + 2 = 5 bytes, then the 6 and 9 text
    // bytes.
    EXPECT_EQ(attach.Number("dpb_length"), 5 + 6 + 9);

    const auto& dialect = calls[1];
    EXPECT_EQ(dialect.Number("status"), status);
    EXPECT_EQ(dialect.Number("handle"), 4711);
    EXPECT_EQ(dialect.Bytes("items"), Bytes({62}));
    EXPECT_EQ(dialect.Number("item_length"), 1);
    EXPECT_EQ(dialect.Number("buffer_length"), 512);

    // The dialect reply is read in two steps: first the two-byte length, {1, 0}, which gives 1,
    // then the one-byte value 3.
    EXPECT_EQ(calls[2].Bytes("bytes"), Bytes({1, 0}));
    EXPECT_EQ(calls[3].Bytes("bytes"), Bytes({3}));

    const auto& baseLevel = calls[4];
    EXPECT_EQ(baseLevel.Number("handle"), 4711);
    EXPECT_EQ(baseLevel.Bytes("items"), Bytes({13}));
    EXPECT_EQ(baseLevel.Number("buffer_length"), 512);

    EXPECT_EQ(calls[5].Number("handle"), 4711);
    EXPECT_EQ(calls[5].Number("status"), status);
}

TEST_F(DatabaseSequence, FailedAttachCallsOnlyTheAttachAndStaysDetached) {
    fbtest::Configure(db, "SYSDBA", "wrong");
    fakeclient::Push("isc_attach_database", fakeclient::Failure(kLogin));
    ExpectServerError([&] { db.SetConnected(true); }, kLogin,
                      "Your user name and password are not defined. Ask your database administrator to "
                      "set up a Firebird login",
                      -902);
    // The object stays detached after a failed attach, so the calls below find nothing to do and
    // make no client call.
    EXPECT_FALSE(db.Connected());
    // The console's test goes on with these; none of them reaches the client.
    EXPECT_FALSE(db.TestConnected());
    EXPECT_NO_THROW(db.Close());
    EXPECT_NO_THROW(db.SetConnected(false));
    EXPECT_EQ(ClientCalls(), (Names{"isc_attach_database"}));
}

// The status code is an I/O error but its SQL code is -551, so the choice of exception follows the
// SQL code, not the status code.
TEST_F(DatabaseSequence, SqlCode551OnAttachRaisesTheRoleError) {
    fbtest::Configure(db);
    fakeclient::SetSqlCode(kIoError, -551);
    fakeclient::Push("isc_attach_database", fakeclient::Failure(kIoError));
    EXPECT_THROW(db.Open(), EIBInterBaseRoleError);
    EXPECT_FALSE(db.Connected());
}

TEST_F(DatabaseSequence, NoClientCallWhenNothingChanges) {
    fbtest::Configure(db);
    db.Close();
    db.SetConnected(false);
    EXPECT_FALSE(db.TestConnected());
    fbtest::ScriptAttach();
    db.SetConnected(true);
    // Clears the attach's recorded calls so that only the second Open and SetConnected(true) are
    // checked, and they must make none.
    fakeclient::Reset();
    db.Open();
    db.SetConnected(true);
    EXPECT_TRUE(fakeclient::Calls().empty());
    EXPECT_TRUE(db.Connected());
}

// Without Configure the database name is empty, and Open refuses before any client call.
TEST_F(DatabaseSequence, EmptyDatabaseNameIsRefusedBeforeAnyCall) {
    db.SetLoginPrompt(false);
    ExpectClientError([&] { db.Open(); }, ceDatabaseNameMissing, "Database name is missing");
    EXPECT_TRUE(fakeclient::Calls().empty());
}

// No login handler is set here, so turning the login prompt on makes Open cancel before attaching.
TEST_F(DatabaseSequence, LoginPromptWithoutALoginStepCancels) {
    fbtest::Configure(db);
    db.SetLoginPrompt(true);
    ExpectClientError([&] { db.Open(); }, ceOperationCancelled, "Operation cancelled at user's request");
    EXPECT_TRUE(fakeclient::Calls().empty());
    EXPECT_FALSE(db.Connected());
}

TEST_F(DatabaseSequence, ChangesWhileAttachedAreRefused) {
    fbtest::Configure(db);
    fbtest::ScriptAttach();
    db.Open();
    const auto before = db.Params().Lines();

    // Setting the name to the text it already has is accepted; the refused changes below differ
    // from it.
    db.SetDatabaseName("localhost:/data/base.fdb");  // the same text passes
    for (auto change : std::initializer_list<std::function<void()>>{
             [&] { db.SetDatabaseName("localhost:/other.fdb"); },
             [&] { db.Params().SetValue("user_name", "SYSDBA"); },  // same text, still a change
             [&] { db.Params().SetValue("password", ""); }, [&] { db.SetParams(TParamList{"user_name=x"}); }}) {
        ExpectClientError(change, ceDatabaseOpen, "Cannot perform operation -- DB is currently open");
    }
    EXPECT_EQ(db.DatabaseName(), "localhost:/data/base.fdb");
    // Each refused change leaves the name and the parameter lines exactly as they were.
    EXPECT_EQ(db.Params().Lines(), before);
    EXPECT_TRUE(db.Connected());
}

TEST_F(DatabaseSequence, CheckActiveOnADetachedConnection) {
    ExpectClientError([&] { db.CheckActive(); }, ceDatabaseClosed, "Cannot perform operation -- DB is not open");
}

class LostConnection : public DatabaseSequence, public testing::WithParamInterface<ISC_STATUS> {};

// Whatever the base-level query meets, TestConnected answers false, detaches, raises nothing.
TEST_P(LostConnection, TestConnectedAnswersFalseAndDetaches) {
    fbtest::Configure(db);
    fbtest::ScriptAttach();
    db.Open();
    fakeclient::Reset();
    // Both the base-level query and the detach that follows it fail with the parameter code; the
    // detach failure is swallowed.
    fakeclient::Push("isc_database_info", fakeclient::Failure(GetParam()));
    fakeclient::Push("isc_detach_database", fakeclient::Failure(GetParam()));

    bool answer = true;
    EXPECT_NO_THROW(answer = db.TestConnected());
    EXPECT_FALSE(answer);
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(ClientCalls(), (Names{"isc_database_info", "isc_detach_database"}));
    // The dialect read at attach survives the forced close.
    EXPECT_EQ(db.DBSQLDialect(), 3) << "a forced close keeps the dialect";
    EXPECT_NO_THROW(db.Close());
}

INSTANTIATE_TEST_SUITE_P(Codes, LostConnection,
                         testing::Values(isc_lost_db_connection, isc_net_read_err, isc_net_write_err, kBadHandle));

// The first detach fails, so Close detaches a second time with the same handle 99. That also
// fails, but the error raised is the first one, and the object ends detached.
TEST_F(DatabaseSequence, FailedDetachDetachesAgainAndRaisesTheFirstError) {
    fbtest::Configure(db);
    fakeclient::Push("isc_attach_database", fakeclient::Handle(99));
    fakeclient::Push("isc_database_info", fakeclient::Output(fbtest::DialectReply(3)));
    db.Open();
    fakeclient::SetMessage(kIoError, "first detach failed");
    fakeclient::SetMessage(kBadHandle, "second detach failed");
    fakeclient::Push("isc_detach_database", fakeclient::Failure(kIoError));
    fakeclient::Push("isc_detach_database", fakeclient::Failure(kBadHandle));
    ExpectServerError([&] { db.Close(); }, kIoError, "first detach failed");
    EXPECT_FALSE(db.Connected());
    const auto detaches = fakeclient::CallsTo("isc_detach_database");
    ASSERT_EQ(detaches.size(), 2u);
    EXPECT_EQ(detaches[0].Number("handle"), 99);
    EXPECT_EQ(detaches[1].Number("handle"), 99);
}

TEST_F(DatabaseSequence, LostConnectionDuringTheDialectQueryForceCloses) {
    fbtest::Configure(db);
    fakeclient::SetMessage(isc_lost_db_connection, "connection lost to database");
    // An empty scripted reply lets the attach succeed; the dialect query then loses the
    // connection.
    fakeclient::Push("isc_attach_database", {});
    fakeclient::Push("isc_database_info", fakeclient::Failure(isc_lost_db_connection));
    ExpectServerError([&] { db.Open(); }, isc_lost_db_connection, "connection lost to database");
    EXPECT_FALSE(db.Connected());
    // A lost connection makes Open detach itself before raising.
    EXPECT_EQ(ClientCalls(), (Names{"isc_attach_database", "isc_database_info", "isc_detach_database"}));
}

// A failure other than a lost connection propagates out of Open while the attachment stays open.
// The following Close then detaches normally.
TEST_F(DatabaseSequence, OtherDialectQueryFailureLeavesTheAttachmentOpen) {
    fbtest::Configure(db);
    fakeclient::Push("isc_attach_database", {});
    fakeclient::Push("isc_database_info", fakeclient::Failure(kIoError));
    EXPECT_THROW(db.Open(), EIBInterBaseError);
    EXPECT_TRUE(db.Connected());
    db.Close();
    EXPECT_FALSE(db.Connected());
    EXPECT_EQ(ClientCalls(), (Names{"isc_attach_database", "isc_database_info", "isc_detach_database"}));
}

// Reply {1} carries no dialect item, so no isc_vax_integer call is made. Both dialects drop to 1,
// and OnDialectDowngradeWarning fires exactly once.
TEST_F(DatabaseSequence, AReplyWithoutTheDialectMeansDialect1AndDowngrades) {
    fbtest::Configure(db);
    int warnings = 0;
    db.OnDialectDowngradeWarning = [&](TIBDatabase&) { ++warnings; };
    fakeclient::Push("isc_attach_database", {});
    fakeclient::Push("isc_database_info", fakeclient::Output(Bytes({1})));
    db.Open();
    EXPECT_EQ(db.DBSQLDialect(), 1);
    EXPECT_EQ(db.SQLDialect(), 1);
    EXPECT_EQ(warnings, 1);
    EXPECT_EQ(ClientCalls(), (Names{"isc_attach_database", "isc_database_info"}));
}

TEST_F(DatabaseSequence, EventsSurroundTheSequences) {
    fbtest::Configure(db);
    std::vector<std::string> events;
    db.BeforeConnect = [&](TIBDatabase& d) { events.push_back(d.Connected() ? "before+" : "before-"); };
    db.AfterConnect = [&](TIBDatabase& d) { events.push_back(d.Connected() ? "after+" : "after-"); };
    db.BeforeDisconnect = [&](TIBDatabase& d) { events.push_back(d.Connected() ? "bdis+" : "bdis-"); };
    db.AfterDisconnect = [&](TIBDatabase& d) { events.push_back(d.Connected() ? "adis+" : "adis-"); };
    fbtest::ScriptAttach();
    db.Open();
    db.Close();
    // The connect events see the state before and after the attach, and the disconnect events see
    // the state before and after the detach.
    EXPECT_EQ(events, (std::vector<std::string>{"before-", "after+", "bdis+", "adis-"}));
}

TEST_F(DatabaseSequence, CallRaisesOnlyForAPositiveResult) {
    fbtest::Configure(db);
    fbtest::ScriptAttach();
    db.Open();
    ISC_STATUS* status = ThreadStatusVector();
    // Gives the raised error a message to read from this thread's status vector.
    status[0] = isc_arg_gds;
    status[1] = kIoError;
    status[2] = isc_arg_end;
    // Zero and negative results are returned as they are; only a positive result with the flag set
    // raises, and that leaves the attachment connected.
    EXPECT_EQ(db.Call(-3, true), -3);
    EXPECT_EQ(db.Call(kIoError, false), kIoError);
    EXPECT_THROW(db.Call(kIoError, true), EIBInterBaseError);
    EXPECT_TRUE(db.Connected());
}

TEST(DatabaseDestruction, DetachesAnOpenAttachment) {
    fakeclient::Reset();
    {
        TIBDatabase db;
        fbtest::Configure(db);
        fbtest::ScriptAttach();
        db.Open();
        // Clears the attach's calls so that only the destructor's calls remain recorded.
        fakeclient::Reset();
    }
    EXPECT_EQ(fakeclient::CallNames(), (Names{"isc_detach_database"}));
}

// Two failing detaches are scripted: the destructor retries as Close does and drops the error
// instead of throwing out of the destructor.
TEST(DatabaseDestruction, DropsAFailingDetach) {
    fakeclient::Reset();
    {
        TIBDatabase db;
        fbtest::Configure(db);
        fbtest::ScriptAttach();
        db.Open();
        fakeclient::Reset();
        fakeclient::Push("isc_detach_database", fakeclient::Failure(kIoError));
        fakeclient::Push("isc_detach_database", fakeclient::Failure(kIoError));
    }
    EXPECT_EQ(fakeclient::CallNames({"isc_interprete", "isc_sqlcode"}),
              (Names{"isc_detach_database", "isc_detach_database"}));
}

TEST(DatabaseIndexOfDBConst, FindsTheNameAtTheStartOrAfterThePrefix) {
    TIBDatabase db;
    // Matching ignores case and an isc_dpb_ prefix. "password" finds the prefixed entry at index
    // 1, "xuser_name" does not count as user_name, so the first match is index 3, and an absent
    // name gives -1.
    db.Params().Assign({"lc_ctype=UTF8", "ISC_DPB_PASSWORD=x", "xuser_name=y", "user_name=z"});
    EXPECT_EQ(db.IndexOfDBConst("password"), 1);
    EXPECT_EQ(db.IndexOfDBConst("user_name"), 3);
    EXPECT_EQ(db.IndexOfDBConst("sql_role_name"), -1);
}

}  // namespace
