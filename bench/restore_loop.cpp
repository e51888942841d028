// Where the repair's restore spends its time beyond the server's own restore: one verbose
// restore of the same backup, alternating,
//   - "repair":  as the repair runs it: TIBRestoreService configured as the repair configures
//                it, each output query run through the ServerCallWaiter, each line appended to a
//                terminal port's log (tovanel-cli's, writing to /dev/null);
//   - "batched": as the repair runs it, with every line the server has ready taken in one
//                round trip (ReadServiceOutputInBatches);
//   - "direct":  the same service and line-by-line queries, called on this thread, lines dropped;
//   - "tool":    the server's tool's own loop over the client library: a line per query, 16 KB
//                answer buffer (gbak -c -v -se).
//
//   bench_restore_loop BACKUP DATABASE [RUNS]
//
// DATABASE is replaced by every run and removed at the end. User and password come from
// ISC_USER and ISC_PASSWORD; FIREBIRD must point at the instance to reach.
#include "BareServiceClient.h"
#include "BenchCommon.h"
#include "IBRestoreService.h"
#include "ServerCallWaiter.h"
#include "ServiceOutput.h"
#include "TerminalUiPort.h"

#include <dlfcn.h>
#include <ibase.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace fbaccess;

namespace {

using bench::AddText;
using bench::BareClient;
using bench::Check;

struct Credentials {
    std::string user = bench::EnvOr("ISC_USER", "SYSDBA");
    std::string password = bench::EnvOr("ISC_PASSWORD", "ravenpike");
};

struct RunResult {
    double seconds = 0;
    long lines = 0;
};

void Configure(TIBRestoreService& service, const std::string& backup, const std::string& database,
               const Credentials& credentials) {
    service.SetServerName("localhost");
    service.SetOptions({TRestoreOption::Replace, TRestoreOption::CreateNewDB});
    service.SetProtocol(TProtocol::TCP);
    service.DatabaseName().Clear();
    service.DatabaseName().Add(database);
    service.BackupFile().Clear();
    service.BackupFile().Add(backup);
    service.Params().SetValue("user_name", credentials.user);
    service.Params().SetValue("password", credentials.password);
    service.SetLoginPrompt(false);
    service.SetVerbose(true);
}

RunResult RestoreAsTheRepair(const std::string& backup, const std::string& database, const Credentials& credentials,
                             bool batched) {
    std::ofstream sink("/dev/null");
    std::istringstream noInput;
    tovanel::cli::TerminalUiPort port({sink, sink, noInput, false}, true, std::nullopt, "/");
    tovanel::ServerCallWaiter waiter(port);
    RunResult result;
    const auto start = bench::Clock::now();
    TIBRestoreService service;
    Configure(service, backup, database, credentials);
    waiter.BeginPhase(tovanel::ServerPhase::Restore);
    waiter.Run([&] { service.Attach(); });
    waiter.Run([&] { service.ServiceStart(); });
    const auto append = [&](const std::string& line) {
        port.AppendLog(line);
        port.ProcessPendingEvents();
    };
    result.lines = static_cast<long>(batched ? tovanel::ReadServiceOutputInBatches(service, waiter, append)
                                             : tovanel::ReadServiceOutput(service, waiter, append));
    service.SetActive(false);
    result.seconds = bench::SecondsBetween(start, bench::Clock::now());
    return result;
}

RunResult RestoreDirect(const std::string& backup, const std::string& database, const Credentials& credentials) {
    RunResult result;
    const auto start = bench::Clock::now();
    TIBRestoreService service;
    Configure(service, backup, database, credentials);
    service.Attach();
    service.ServiceStart();
    for (std::string line = service.GetNextLine(); !line.empty(); line = service.GetNextLine()) ++result.lines;
    service.SetActive(false);
    result.seconds = bench::SecondsBetween(start, bench::Clock::now());
    return result;
}

// ---- the tool's loop over the client library ---------------------------------------------------

void AddInt(std::string& block, char item, std::uint32_t value) {
    block += item;
    for (int i = 0; i < 4; ++i) block += static_cast<char>((value >> (8 * i)) & 0xFF);
}

RunResult RestoreAsTheTool(const BareClient& client, const std::string& backup, const std::string& database,
                           const Credentials& credentials) {
    RunResult result;
    ISC_STATUS status[20] = {};
    const auto start = bench::Clock::now();
    std::string attachBlock{static_cast<char>(isc_spb_version), static_cast<char>(isc_spb_current_version)};
    AddText(attachBlock, isc_spb_user_name, credentials.user, false);
    AddText(attachBlock, isc_spb_password, credentials.password, false);
    const std::string serviceName = "localhost:service_mgr";
    isc_svc_handle handle = 0;
    Check(client.attach_(status, static_cast<unsigned short>(serviceName.size()), serviceName.c_str(), &handle,
                         static_cast<unsigned short>(attachBlock.size()), attachBlock.data()),
          status, "attach");
    // create and replace, verbose, as gbak -c -rep -v.
    std::string startBlock{static_cast<char>(isc_action_svc_restore)};
    AddInt(startBlock, isc_spb_options, isc_spb_res_create | isc_spb_res_replace);
    startBlock += static_cast<char>(isc_spb_verbose);
    AddText(startBlock, isc_spb_bkp_file, backup, true);
    AddText(startBlock, isc_spb_dbname, database, true);
    Check(client.start_(status, &handle, nullptr, static_cast<unsigned short>(startBlock.size()), startBlock.data()),
          status, "start");
    const char request = isc_info_svc_line;
    std::vector<char> buffer(16384);
    for (;;) {
        Check(client.query_(status, &handle, nullptr, 0, nullptr, 1, &request,
                            static_cast<unsigned short>(buffer.size()), buffer.data()),
              status, "query");
        if (buffer[0] != isc_info_svc_line) throw std::runtime_error("unexpected answer");
        const long length = static_cast<unsigned char>(buffer[1]) | static_cast<unsigned char>(buffer[2]) << 8;
        if (length == 0) break;
        ++result.lines;
    }
    Check(client.detach_(status, &handle), status, "detach");
    result.seconds = bench::SecondsBetween(start, bench::Clock::now());
    return result;
}

}  // namespace

int main(int argc, char* argv[]) try {
    if (argc < 3) {
        std::fprintf(stderr, "usage: bench_restore_loop BACKUP DATABASE [RUNS]\n");
        return 2;
    }
    const std::string backup = argv[1];
    const std::string database = argv[2];
    const int runs = argc > 3 ? std::atoi(argv[3]) : 5;
    const Credentials credentials;
    const BareClient client;
    constexpr int kWays = 4;
    const char* names[kWays] = {"repair", "batched", "direct", "tool"};
    auto restore = [&](int which) {
        switch (which) {
            case 0: return RestoreAsTheRepair(backup, database, credentials, false);
            case 1: return RestoreAsTheRepair(backup, database, credentials, true);
            case 2: return RestoreDirect(backup, database, credentials);
            default: return RestoreAsTheTool(client, backup, database, credentials);
        }
    };
    for (int which = 0; which < kWays; ++which) restore(which);  // untimed: caches warmed alike

    std::vector<double> times[kWays];
    for (int run = 1; run <= runs; ++run) {
        for (int turn = 0; turn < kWays; ++turn) {
            const int which = (turn + run) % kWays;  // each takes every place in the order in turn
            const RunResult result = restore(which);
            std::printf("%-7s run %d: %8.3f s, %ld lines\n", names[which], run, result.seconds, result.lines);
            std::fflush(stdout);
            times[which].push_back(result.seconds);
        }
    }
    bench::RemoveIfPresent(database);
    const double tool = bench::Median(times[kWays - 1]);
    for (int which = 0; which < kWays; ++which)
        std::printf("median %-7s %.3f s, ratio to tool %.4f\n", names[which], bench::Median(times[which]),
                    bench::Median(times[which]) / tool);
    return 0;
} catch (const std::exception& failure) {
    std::fprintf(stderr, "bench_restore_loop: %s\n", failure.what());
    return 1;
}
