// tovanel-cli against a server that accepts the connection and never answers (a listener of this
// test, named to the client library as its server's port): SIGINT and SIGTERM still end the
// program, with the failure status, although the client library has by then installed its own
// handlers for them (which leave the attach waiting).

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "CliProcess.h"
#include "TempDir.h"

namespace {

namespace fs = std::filesystem;

// A socket on a free loopback port that accepts connections and never writes a byte.
class SilentServer {
public:
    SilentServer() {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, 4) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no loopback listener");
        port_ = ntohs(address.sin_port);
    }
    ~SilentServer() {
        for (int client : clients_) ::close(client);
        ::close(listener_);
    }
    int Port() const { return port_; }
    // Waits for the client's connection; false when none came within `limitMs`.
    bool Accept(int limitMs) {
        pollfd fd{listener_, POLLIN, 0};
        if (::poll(&fd, 1, limitMs) <= 0) return false;
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) return false;
        clients_.push_back(client);
        return true;
    }

private:
    int listener_ = -1;
    int port_ = 0;
    std::vector<int> clients_;
};

// The connection test is inside its attach, which the server never answers, when the signal
// comes: the program ends with 2 instead of waiting for ever. (The verification, the repair and
// the rescue stopped by a signal are CliServerTest's and CliServerStoppedTest's.)
TEST(CliSilentServer, ASignalEndsAConnectionTestTheServerNeverAnswers) {
    for (const int signal : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sigabbrev_np(signal));
        SilentServer server;
        tovanel::testing::TempDir dir;
        const fs::path firebird = dir.Path() / "firebird";
        fs::create_directory(firebird);
        std::ofstream(firebird / "firebird.conf") << "RemoteServicePort = " << server.Port() << "\n";
        const fs::path database = dir.Path() / "BANCO.FDB";
        std::ofstream(database) << std::string(8192, '\0');

        clitest::CliLaunch launch;
        launch.args = {"test", "-u", "SYSDBA", "--password-file", (dir.Path() / "senha").string(), database.string()};
        std::ofstream(dir.Path() / "senha") << "qualquer\n";
        launch.env["FIREBIRD"] = firebird.string();
        clitest::CliProcess child(launch);
        ASSERT_TRUE(server.Accept(60000)) << "the connection test never reached the listener\n"
                                          << child.collected().err;
        child.sendSignal(signal);
        // A generous limit, so that a program that waits for ever fails here rather than at the
        // child's own hang guard; no time is measured.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (child.running() && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        const bool ended = !child.running();
        if (!ended) child.sendSignal(SIGKILL);
        const clitest::CliResult result = child.finish();

        EXPECT_TRUE(ended) << "the signal left the program waiting on the server";
        EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
    }
}

}  // namespace
