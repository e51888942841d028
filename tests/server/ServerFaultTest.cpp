// Stopping, killing and restarting the instance, on the "fault" instance that these tests own
// (see CMakeLists.txt), so the shared one never goes away under other tests.
#include "PrivateServer.h"

namespace {

using testserver::PrivateServer;

class FaultInstance : public testserver::OwnInstanceTest {
protected:
    // Any query that needs a live attachment will do; counting clientes means a success also shows
    // the healthy database is attached and readable, and a failure carries the client's network
    // error in its output.
    testserver::CommandResult select(const std::filesystem::path& db) {
        return server().isql(db, "select count(*) from clientes;");
    }
};

TEST_F(FaultInstance, StoppedInstanceRefusesConnectionsAndStartBringsItBack) {
    const auto db = server().freshPath("fault_stop");
    server().createHealthyDatabase(db);
    server().stop();
    EXPECT_FALSE(server().reachable());
    // The database file is still in place and only the server is down, so the failure must be the
    // network refusal checked below.
    const auto refused = select(db);
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.output.find("Unable to complete network request to host"), std::string::npos) << refused.output;
    server().start();
    EXPECT_TRUE(select(db).ok());
}

TEST_F(FaultInstance, KilledInstanceIsGoneAndTheDatabaseSurvivesARestart) {
    const auto db = server().freshPath("fault_kill");
    server().createHealthyDatabase(db);
    // Unlike the test above, which uses stop() and start(), this one uses kill() and then
    // restart(); comparing countRows with healthyRowCounts shows every table's rows came through.
    server().kill();
    EXPECT_FALSE(server().reachable());
    server().restart();
    EXPECT_TRUE(server().reachable());
    EXPECT_EQ(server().countRows(db), PrivateServer::healthyRowCounts());
}

// Starting first means the check does not rest on the state the instance was in; a second start()
// or stop() must neither throw nor change reachability.
TEST_F(FaultInstance, StartAndStopAreIdempotent) {
    server().start();
    server().start();
    EXPECT_TRUE(server().reachable());
    server().stop();
    server().stop();
    EXPECT_FALSE(server().reachable());
}

TEST_F(FaultInstance, InstanceThatHitAConsistencyCheckStillStopsAndComesBack) {
    const auto db = server().freshPath("fault_bugcheck");
    server().createDamagedDatabase(db, fbdamage::Kind::Records);
    // Reading every field of the garbled records trips the server's consistency check.
    const auto read = server().isql(db,
                                    "select max(nome) from clientes; select max(obs) from pedidos;"
                                    " select max(descricao) from produtos;");
    // ASSERT rather than EXPECT: if the consistency check was not tripped, the stop and start
    // below would prove nothing about a server in that state.
    ASSERT_NE(read.output.find("internal Firebird consistency check"), std::string::npos) << read.output;
    server().stop();
    EXPECT_FALSE(server().reachable());
    server().start();
    // A new healthy database, not the damaged one, shows that the restarted server creates and
    // serves databases normally.
    const auto healthy = server().freshPath("fault_after");
    server().createHealthyDatabase(healthy);
    EXPECT_EQ(server().countRows(healthy), PrivateServer::healthyRowCounts());
}

}  // namespace
