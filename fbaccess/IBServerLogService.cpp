#include "IBServerLogService.h"

#include <chrono>

namespace fbaccess {

namespace {

// The largest answer the client library can be told about (its length is 16 bits).
constexpr int32_t kLogChunkSize = 65535;
// How long the server may take to have the next part of the log ready before it answers anyway.
constexpr std::chrono::seconds kLogWait{5};

}  // namespace

TIBServerLogService::TIBServerLogService() { SetBufferSize(kLogChunkSize); }

void TIBServerLogService::PrepareStartParams() {
    RecordAction(isc_action_svc_get_fb_log);
    FStartParams = TBlockWriter();
    FStartParams.Byte(isc_action_svc_get_fb_log);
}

// Read as lines, not chunks: the server marks its answer as the end once the action has
// finished, even when the answer filled the buffer and more of the log waits behind it (seen on a
// busy machine: the log's last lines were missing). Only an empty finished answer ends the log.
std::string TIBServerLogService::FetchLog() {
    ServiceStart();
    std::string log;
    while (!Eof())
        for (const std::string& line : GetNextLines(kLogWait)) {
            log += line;
            log += '\n';
        }
    return log;
}

}  // namespace fbaccess
