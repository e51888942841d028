// The time to list a validation's details from the server's log: the log file's tail against the
// whole log through the service manager, for the same run, alternating. The server's log size is
// whatever the instance's log holds (bench/run-details.sh fills it).
//
//   bench_run_details DATABASE [RUNS]
//
// DATABASE is a damaged file the local server opens; it is validated once (full), then its run
// listed RUNS times each way. User and password come from ISC_USER and ISC_PASSWORD.
#include "BenchCommon.h"
#include "IBValidationService.h"
#include "ValidationDetails.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

using namespace fbaccess;

namespace {

struct Listed {
    double seconds = 0;
    std::size_t lines = 0;
    tovanel::RunDetailsSource source = tovanel::RunDetailsSource::None;
};

Listed List(const TIBValidationService& service, const TLogTime& startedAt, tovanel::ServerLogRoute route) {
    Listed listed;
    const tovanel::ServerCallRunner direct = [](const std::function<void()>& call) { call(); };
    const auto start = bench::Clock::now();
    listed.source = tovanel::ListRunDetails(
        service, startedAt, false, direct, [&](const std::string&) { ++listed.lines; }, {}, route);
    listed.seconds = bench::SecondsBetween(start, bench::Clock::now());
    return listed;
}

const char* SourceName(tovanel::RunDetailsSource source) {
    switch (source) {
        case tovanel::RunDetailsSource::ServerLog: return "whole log through the service";
        case tovanel::RunDetailsSource::ServerLogFile: return "log file's tail";
        case tovanel::RunDetailsSource::OnlineValidation: return "online validation";
        case tovanel::RunDetailsSource::None: break;
    }
    return "nothing";
}

}  // namespace

int main(int argc, char* argv[]) try {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_run_details DATABASE [RUNS]\n");
        return 2;
    }
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    TIBValidationService service;
    service.SetServerName("localhost");
    service.SetProtocol(TProtocol::TCP);
    service.Params().SetValue("user_name", bench::EnvOr("ISC_USER", "SYSDBA"));
    service.Params().SetValue("password", bench::EnvOr("ISC_PASSWORD", "ravenpike"));
    service.SetLoginPrompt(false);
    service.SetDatabaseName(argv[1]);
    service.Attach();
    service.SetOptions({TValidateOption::ValidateDB, TValidateOption::ValidateFull});
    const TLogTime startedAt = LocalLogTime(std::time(nullptr));
    service.ServiceStart();
    for (std::string line = service.GetNextLine(); !line.empty(); line = service.GetNextLine()) {}

    std::vector<double> file, whole;
    for (int run = 1; run <= runs; ++run) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool fileTurn = (turn == 0) == (run % 2 == 1);
            const Listed listed =
                List(service, startedAt,
                     fileTurn ? tovanel::ServerLogRoute::FileTailFirst : tovanel::ServerLogRoute::ServiceOnly);
            std::printf("%-13s run %d: %8.3f s, %zu lines, from the %s\n", fileTurn ? "file first" : "service only",
                        run, listed.seconds, listed.lines, SourceName(listed.source));
            std::fflush(stdout);
            (fileTurn ? file : whole).push_back(listed.seconds);
        }
    }
    service.SetActive(false);
    std::printf("median file first %.3f s, median service only %.3f s\n", bench::Median(file), bench::Median(whole));
    return 0;
} catch (const std::exception& failure) {
    std::fprintf(stderr, "bench_run_details: %s\n", failure.what());
    return 1;
}
