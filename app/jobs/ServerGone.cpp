#include "ServerGone.h"

#include <algorithm>
#include <iterator>

#include "IBErrors.h"
#include "IBSqlError.h"

using namespace fbaccess;

namespace tovanel {

namespace {

constexpr ISC_STATUS kServerGoneCodes[] = {isc_network_error, isc_net_read_err, isc_net_write_err,
                                           isc_lost_db_connection};

}  // namespace

bool CodesSayServerGone(std::span<const ISC_STATUS> codes) noexcept {
    return std::any_of(codes.begin(), codes.end(), [](ISC_STATUS code) {
        return std::find(std::begin(kServerGoneCodes), std::end(kServerGoneCodes), code) != std::end(kServerGoneCodes);
    });
}

std::vector<ISC_STATUS> ServerCodesOf(const std::exception& failure) {
    if (const auto* statement = dynamic_cast<const EIBSqlError*>(&failure)) return statement->Codes();
    if (const auto* gone = dynamic_cast<const ServerGoneError*>(&failure)) return gone->Codes();
    if (const auto* server = dynamic_cast<const EIBError*>(&failure); server && server->IBErrorCode() != 0)
        return {static_cast<ISC_STATUS>(server->IBErrorCode())};
    return {};
}

bool ServerGone(const std::exception& failure, const ServerProbe& answers) {
    // A lost connection with the server still answering (one attachment's process gone, the
    // connection cut) is not the server gone: where a probe can be made, it decides.
    if (answers) return !answers();
    return CodesSayServerGone(ServerCodesOf(failure));
}

}  // namespace tovanel
