// The details of a validation listed from the tail of the server's log file are those that the
// whole log, fetched through the service manager, gives for the same run.

#include <unistd.h>

#include "RunDetailsRoutes.h"

namespace tovanel::testing {
namespace {

namespace fs = std::filesystem;
using testserver::PrivateServer;

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "|\n";
    return text;
}

class ServerLogFileOnServer : public testserver::RealServerTest {};

TEST_F(ServerLogFileOnServer, TheTailOfTheLogFileListsTheSameDetailsAsTheWholeLogThroughTheService) {
    for (const fbdamage::Kind kind :
         {fbdamage::Kind::Records, fbdamage::Kind::BTree, fbdamage::Kind::ZeroPage, fbdamage::Kind::Count}) {
        SCOPED_TRACE(std::string(fbdamage::kindName(kind)));
        const auto db = server().freshPath("cauda");
        server().createDamagedDatabase(db, kind);
        const ValidatedRun run = ValidateAndListBothWays(db);
        SCOPED_TRACE("from the file:\n" + Joined(run.fromFile.lines) + "through the service:\n" +
                     Joined(run.fromService.lines));

        ASSERT_TRUE(run.logFile.has_value()) << "the server's log file was not found";
        if (::getuid() == 0) {  // the instance's own log directory covers the system's for its server
            EXPECT_TRUE(fs::equivalent(*run.logFile, server().home() / "log" / "firebird3.0.log")) << *run.logFile;
        }
        EXPECT_EQ(run.fromFile.source, RunDetailsSource::ServerLogFile);
        EXPECT_EQ(run.fromService.source, RunDetailsSource::ServerLog);
        EXPECT_FALSE(run.fromFile.problems.empty());
        EXPECT_EQ(run.fromFile.lines, run.fromService.lines);
        EXPECT_EQ(run.fromFile.problems, run.fromService.problems);
        ASSERT_FALSE(run.fromFile.lines.empty());
        EXPECT_TRUE(run.fromFile.lines.back().starts_with("Validation finished: ")) << run.fromFile.lines.back();
    }
}

}  // namespace
}  // namespace tovanel::testing
