// The rescue's decisions through the fake client library: what the job does between its calls,
// with the server's answers scripted and the calls made in place by a fake of ServerCalls.

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "FakeClient.h"
#include "FakeSql.h"
#include "RescueJob.h"

namespace tovanel {
namespace {

namespace fs = std::filesystem;

// Makes every call in place and asks for the stop once `stopAfter` calls have been made, telling
// `onStop` the first time it does; counts the calls made.
class StoppingCalls final : public ServerCalls {
public:
    StoppingCalls(std::size_t stopAfter, std::function<void()> onStop) : stopAfter_(stopAfter), onStop_(std::move(onStop)) {}
    bool StopRequested() const override {
        if (made_ < stopAfter_) return false;
        if (!told_) {
            told_ = true;
            onStop_();
        }
        return true;
    }
    std::size_t Made() const { return made_; }

protected:
    void RunCall(ServerPhase, const std::function<void()>& call) override {
        ++made_;
        call();
    }

private:
    std::size_t stopAfter_;
    std::function<void()> onStop_;
    mutable bool told_ = false;
    std::size_t made_ = 0;
};

// The server's answer to the list of open databases: none open.
fakeclient::Reply NoDatabaseOpen() {
    using namespace std::string_literals;
    return fakeclient::Output("\x32\x05\0\0\0\0\x06\0\0\0\0\x7f\x01"s);
}

class RescueDecisions : public ::testing::Test {
protected:
    void SetUp() override {
        std::setlocale(LC_ALL, "C.UTF-8");
        fakeclient::sql::Reset();
        dir = fs::temp_directory_path() / ("tovanel-rescue-decisions-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        original = (dir / "banco.fdb").string();
        std::ofstream(original, std::ios::binary) << "database bytes";
    }
    void TearDown() override { fs::remove_all(dir); }

    RescueRequest Request() const {
        RescueRequest request;
        request.original = original;
        request.newDatabase = (dir / "banco_RESGATE.FDB").string();
        request.login = {"SYSDBA", "masterkey"};
        return request;
    }

    std::vector<std::string> FilesLeft() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        return names;
    }

    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir;
    std::string original;
};

// Wherever between its calls the operator stops the rescue, it ends as stopped, in its own words,
// with no call asked for after the stop but those of its end, and every file it made removed: the
// working copy once it exists, the temporary backup, the half-made new database.
TEST_F(RescueDecisions, AStopBetweenCallsRemovesTheTemporaryFiles) {
    struct Case {
        const char* when;
        std::size_t stopAfter;
        bool copyMade;
    } const cases[] = {
        {"before the first call", 0, false},
        {"after the server's attach, before the copy", 1, false},
        {"after the copy", 2, true},
        {"after the copy's detach", 3, true},
        {"in the copy's validation", 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        fakeclient::sql::Reset();
        fakeclient::Push("isc_service_query", NoDatabaseOpen());
        std::vector<std::string> atTheStop;
        StoppingCalls calls(c.stopAfter, [&] { atTheStop = FilesLeft(); });
        std::vector<std::string> lines;
        const RescueReport report = RunRescue(
            Request(), [&](const RescueProgress& progress) { lines.push_back(progress.line); }, calls);
        EXPECT_EQ(report.outcome, RescueOutcome::Failed);
        ASSERT_TRUE(report.failure);
        EXPECT_EQ(report.failure->kind, RescueFailureKind::Stopped) << report.FailureText();
        EXPECT_EQ(report.failure->text, kRescueStopped);
        EXPECT_FALSE(report.serverDied) << "a stop is no dead server";
        EXPECT_EQ(calls.Made(), c.stopAfter + 1 + (c.copyMade ? 1 : 0))
            << "after the stop only the end's calls: the detach, and the look whether the server lets go of the copy";
        EXPECT_EQ(atTheStop.size(), c.copyMade ? 2u : 1u) << "the original, and the working copy once made";
        EXPECT_EQ(FilesLeft(), std::vector<std::string>{"banco.fdb"});
        EXPECT_EQ(ReadAll(original), "database bytes");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Removendo os arquivos temporários do resgate.");
    }
}

}  // namespace
}  // namespace tovanel
