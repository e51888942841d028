/*
 * Fixture over the real test server whose Inspect runs the CLI on a database, with a fresh report
 * path per call, and returns the process result with the parsed report.
 */
#pragma once
// tovanel-cli inspect run as the operator runs it, with its JSON report read back.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <string>

#include "CliProcess.h"
#include "PrivateServer.h"

namespace inspecttest {

class InspectCliTest : public testserver::RealServerTest {
protected:
    struct Run {
        clitest::CliResult result;
        nlohmann::json report;
    };

    Run Inspect(const std::filesystem::path& database) {
        // A new path per call keeps one run from reading back an earlier run's report.
        const auto report = server().freshPath("inspect-report", ".json");
        Run run;
        clitest::CliLaunch launch;
        launch.args = {"inspect", database.string(), "--report", report.string()};
        run.result = clitest::CliProcess(launch).finish();
        std::ifstream in(report);
        EXPECT_TRUE(in.good()) << "no report: " << run.result.err;
        // When the report can't be opened, the failed expectation shows stderr and the report
        // stays default-constructed (null).
        if (in.good()) run.report = nlohmann::json::parse(in);
        return run;
    }
};

}  // namespace inspecttest
