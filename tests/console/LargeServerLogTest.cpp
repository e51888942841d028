// A server log of many megabytes of older entries: the details of this run are still listed from
// the log file's tail, the same as through the service. On an instance of its own (the no-log
// test's, one at a time), whose log is written before its server starts and removed at the end,
// so the shared instance's log does not grow.

#include <unistd.h>

#include <chrono>
#include <fstream>

#include "RunDetailsRoutes.h"

namespace tovanel::testing {
namespace {

namespace fs = std::filesystem;
using testserver::PrivateServer;

constexpr std::size_t kOlderBytes = 24u << 20;

fs::path LogFile() { return PrivateServer::instance().home() / "log" / "firebird3.0.log"; }

// "Thu Dec 10 11:24:13 2026", as the server writes its header lines.
std::string HeaderTime(std::time_t moment) {
    std::tm local{};
    localtime_r(&moment, &local);
    char text[64];
    std::strftime(text, sizeof text, "%a %b %e %H:%M:%S %Y", &local);
    return text;
}

// Older entries as the server writes them, a validation of the same file among them (runs of
// earlier days must not be taken for this one).
std::string OlderEntries(const fs::path& db, std::size_t bytes) {
    const std::time_t yesterday = std::time(nullptr) - 86400;
    std::string text;
    for (long i = 0; text.size() < bytes; ++i) {
        const std::string head = "\n\ntovanel-host\t" + HeaderTime(yesterday + i / 50) + "\n";
        const std::string database = "\tDatabase: " + db.string() + "\n";
        text += head + database + "\tValidation started\n";
        text += head + database + "\tError: Page 4242 wrong type (expected data 5 encountered 0)\n";
        text += head + "\tINET/inet_error: read errno = 104, client host = vm, address = 127.0.0.1/" +
                std::to_string(40000 + i % 20000) + ", user = root\n";
        text += head + database + "\tValidation finished: 1 errors, 0 warnings, 0 fixed\n";
    }
    return text;
}

class LargeServerLog : public testserver::RealServerTest {
protected:
    static void SetUpTestSuite() {
        try {
            PrivateServer& server = PrivateServer::instance();
            server.stop();
            fs::create_directories(LogFile().parent_path());
            fs::permissions(LogFile().parent_path(), fs::perms::owner_write, fs::perm_options::add);
            fs::remove(LogFile());
            server.start();
        } catch (const std::exception& e) {
            setUpFailure = e.what();
        }
    }
    static void TearDownTestSuite() {
        PrivateServer::instance().stop();
        std::error_code ignored;
        fs::remove(LogFile(), ignored);
    }
    void SetUp() override {
        if (!setUpFailure.empty()) GTEST_FAIL() << "the instance could not be prepared: " << setUpFailure;
        RealServerTest::SetUp();
    }

    static inline std::string setUpFailure;
};

TEST_F(LargeServerLog, ThisRunsDetailsAreListedFromTheTailOfALogOfManyMegabytes) {
    const auto db = server().freshPath("grande");
    server().createDamagedDatabase(db, fbdamage::Kind::ZeroPage);
    // The older entries go in front of what the server wrote so far, while it is stopped.
    server().stop();
    std::string written;
    if (std::ifstream in{LogFile(), std::ios::binary}) written.assign(std::istreambuf_iterator<char>(in), {});
    std::ofstream(LogFile(), std::ios::binary | std::ios::trunc) << OlderEntries(db, kOlderBytes) << written;
    server().handToServer(LogFile());
    server().start();
    ASSERT_GE(fs::file_size(LogFile()), kOlderBytes);

    const ValidatedRun run = ValidateAndListBothWays(db);
    ASSERT_TRUE(run.logFile.has_value());
    if (::getuid() == 0) {
        EXPECT_TRUE(fs::equivalent(*run.logFile, LogFile())) << *run.logFile;
    }
    EXPECT_EQ(run.fromFile.source, RunDetailsSource::ServerLogFile);
    EXPECT_EQ(run.fromService.source, RunDetailsSource::ServerLog);
    ASSERT_FALSE(run.fromFile.problems.empty());
    EXPECT_EQ(run.fromFile.lines, run.fromService.lines);
    for (const std::string& problem : run.fromFile.problems)
        EXPECT_EQ(problem.find("Page 4242 "), std::string::npos) << "an older run's problem: " << problem;
}

}  // namespace
}  // namespace tovanel::testing
