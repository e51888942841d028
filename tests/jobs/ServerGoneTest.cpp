// The one decision "is the server gone": where the caller can probe the server, the probe decides
// (a lost connection to a server that still answers is one attachment's loss, mended by a
// reconnect); without a probe, the failure's codes decide.
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

#include "IBErrors.h"
#include "ServerGone.h"

using namespace fbaccess;

namespace tovanel::testing {
namespace {

struct GoneCase {
    const char* name;
    ISC_STATUS code;              // 0: a failure that is not the server's
    std::optional<bool> answers;  // the probe's answer; nothing: no probe
    bool gone;
};

class ServerGoneDecision : public ::testing::TestWithParam<GoneCase> {};

TEST_P(ServerGoneDecision, FollowsTheProbeWhereThereIsOneAndTheCodesElse) {
    const GoneCase& c = GetParam();
    const EIBError server(-902, static_cast<int32_t>(c.code), "failure");
    const std::runtime_error other("not the server's");
    const std::exception& failure = c.code == 0 ? static_cast<const std::exception&>(other) : server;
    int probes = 0;
    ServerProbe probe;
    if (c.answers)
        probe = [&] {
            ++probes;
            return *c.answers;
        };
    EXPECT_EQ(ServerGone(failure, probe), c.gone);
    EXPECT_EQ(probes, c.answers ? 1 : 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ServerGoneDecision,
                         ::testing::Values(GoneCase{"LostConnectionNoProbe", isc_network_error, std::nullopt, true},
                                           GoneCase{"ReadFailedNoProbe", isc_net_read_err, std::nullopt, true},
                                           GoneCase{"ConsistencyCheckNoProbe", isc_bug_check, std::nullopt, false},
                                           GoneCase{"NotTheServersNoProbe", 0, std::nullopt, false},
                                           GoneCase{"LostConnectionServerAnswers", isc_network_error, true, false},
                                           GoneCase{"LostConnectionServerSilent", isc_network_error, false, true},
                                           GoneCase{"ConsistencyCheckServerSilent", isc_bug_check, false, true},
                                           GoneCase{"NotTheServersServerAnswers", 0, true, false}),
                         [](const ::testing::TestParamInfo<GoneCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace tovanel::testing
