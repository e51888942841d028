#pragma once
// A validation of a damaged file on the private instance, and its details listed twice: from the
// server's log file's tail and from the whole log through the service manager.

#include <ctime>
#include <optional>
#include <filesystem>
#include <string>
#include <vector>

#include "IBValidationService.h"
#include "PlatformServerLog.h"
#include "PrivateServer.h"
#include "ValidationDetails.h"

namespace tovanel::testing {

using fbaccess::LocalLogTime;
using fbaccess::TIBCustomService;
using fbaccess::TIBValidationService;
using fbaccess::TLogTime;
using fbaccess::TProtocol;
using fbaccess::TValidateOption;

struct ListedDetails {
    RunDetailsSource source = RunDetailsSource::None;
    std::vector<std::string> lines;
    std::vector<std::string> problems;
};

struct ValidatedRun {
    ListedDetails fromFile;                        // the log file's tail first
    ListedDetails fromService;                     // the whole log through the service
    std::optional<std::filesystem::path> logFile;  // the file found while attached
};

inline void ConfigureForInstance(TIBCustomService& service) {
    const testserver::PrivateServer& server = testserver::PrivateServer::instance();
    service.SetServerName("localhost");
    service.SetProtocol(TProtocol::TCP);
    service.Params().SetValue("user_name", server.user());
    service.Params().SetValue("password", server.password());
    service.SetLoginPrompt(false);
}

inline ListedDetails ListVia(const TIBValidationService& service, const TLogTime& startedAt, ServerLogRoute route) {
    ListedDetails listed;
    const ServerCallRunner direct = [](const std::function<void()>& call) { call(); };
    listed.source = ListRunDetails(
        service, startedAt, false, direct, [&](const std::string& line) { listed.lines.push_back(line); },
        [&](const std::string& problem) { listed.problems.push_back(problem); }, route);
    return listed;
}

// Validates `db` (full) as the verification does, then lists the run both ways while the
// validation's attachment is still open.
inline ValidatedRun ValidateAndListBothWays(const std::filesystem::path& db) {
    TIBValidationService service;
    ConfigureForInstance(service);
    service.SetDatabaseName(db.string());
    service.Attach();
    service.SetOptions({TValidateOption::ValidateDB, TValidateOption::ValidateFull});
    const TLogTime startedAt = LocalLogTime(std::time(nullptr));
    service.ServiceStart();  // a damaged file's summary comes as the output's lines
    for (std::string line = service.GetNextLine(); !line.empty(); line = service.GetNextLine()) {}
    ValidatedRun run;
    run.logFile = ConnectedServerLogFile();
    run.fromFile = ListVia(service, startedAt, ServerLogRoute::FileTailFirst);
    run.fromService = ListVia(service, startedAt, ServerLogRoute::ServiceOnly);
    service.SetActive(false);
    return run;
}

}  // namespace tovanel::testing
