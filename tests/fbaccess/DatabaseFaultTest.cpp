// TIBDatabase when the server goes away: stopped before the attach, killed while attached. Runs
// on the fault tests' own instance (see CMakeLists.txt).
#include "DatabaseOnServer.h"

using namespace fbaccess;

namespace {

using testserver::PrivateServer;

// Every test in this fixture uses the one PrivateServer instance. SetUp starts it before each test
// because the previous test may have stopped or killed it. TearDown removes the files that test
// made.
class DatabaseServerFault : public ::testing::Test {
protected:
    static void TearDownTestSuite() {
        // Runs once after the suite's last test and leaves any instance named main running.
        if (PrivateServer::instance().instanceName() != "main") PrivateServer::instance().stop();
    }
    void SetUp() override {
        // These tests stop and kill the server, so they refuse to run on the instance named main.
        ASSERT_NE(server().instanceName(), "main") << "fault tests must run on an instance of their own";
        try {
            server().start();
        } catch (const std::exception& e) {
            // If a server was provided, failing to start it fails the test; otherwise the test is
            // skipped because no private instance can run here.
            if (testserver::serverWasProvided()) GTEST_FAIL() << e.what();
            GTEST_SKIP() << "cannot start a private instance here: " << e.what();
        }
    }
    void TearDown() override { server().removeFreshFiles(); }
    PrivateServer& server() { return PrivateServer::instance(); }
};

TEST_F(DatabaseServerFault, StoppedInstanceGivesTheNetworkRequestText) {
    const auto path = server().freshPath("stopped");
    server().createHealthyDatabase(path);
    // The database file exists but nothing listens, so the attach fails at the network level, not
    // with a database error.
    server().stop();
    TIBDatabase db;
    testserver::configureAsConsole(db, PrivateServer::remote(path), "SYSDBA", server().password());
    try {
        db.Open();
        FAIL() << "attach succeeded with the server stopped";
    } catch (const EIBInterBaseError& e) {
        EXPECT_NE(std::string(e.what()).find("Unable to complete network request to host"), std::string::npos)
            << e.what();
    }
    EXPECT_FALSE(db.Connected());
}

TEST_F(DatabaseServerFault, KilledInstanceMakesTestConnectedAnswerFalse) {
    const auto path = server().freshPath("killed");
    server().createHealthyDatabase(path);
    TIBDatabase db;
    testserver::configureAsConsole(db, PrivateServer::remote(path), "SYSDBA", server().password());
    db.Open();
    ASSERT_TRUE(db.TestConnected());
    server().kill();
    // Starts true so that a TestConnected that throws before assigning cannot pass the check
    // below.
    bool answer = true;
    EXPECT_NO_THROW(answer = db.TestConnected());
    EXPECT_FALSE(answer);
    EXPECT_FALSE(db.Connected()) << "a dead attachment counts as detached";
    // Close on an attachment already dropped as dead must not reach the killed server with a
    // failing detach.
    EXPECT_NO_THROW(db.Close());
}

TEST_F(DatabaseServerFault, AttachWorksAgainAfterARestart) {
    const auto path = server().freshPath("restarted");
    server().createHealthyDatabase(path);
    // The file created before the kill must still attach once the instance is started again.
    server().kill();
    server().start();
    TIBDatabase db;
    testserver::configureAsConsole(db, PrivateServer::remote(path), "SYSDBA", server().password());
    db.Open();
    EXPECT_TRUE(db.TestConnected());
}

}  // namespace
