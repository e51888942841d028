#pragma once
// The one reader of a started service action's output: it asks for the next line, waiting off the
// user-interface thread, and hands every line to the caller, in the order the server sent them,
// until the empty line that ends the output. What a line means is the caller's business.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>

#include "IBServiceManager.h"
#include "ServerCallWaiter.h"

namespace tovanel {

using fbaccess::TIBControlAndQueryService;

using LineHandler = std::function<void(const std::string& line)>;

// Answers how many lines there were (0: the output was empty from the start).
std::size_t ReadServiceOutput(TIBControlAndQueryService& service, const ServerCallRunner& run,
                              const LineHandler& onLine);

// The same lines, but every line the server has ready comes in one round trip: an action that
// writes many lines (a verbose restore) then never waits for this program to ask for the next
// one. A round trip waits for the first line as long as the server is silent, and then up to
// about `gather` for more, so lines arrive in batches about that far apart.
std::size_t ReadServiceOutputInBatches(TIBControlAndQueryService& service, const ServerCallRunner& run,
                                       const LineHandler& onLine,
                                       std::chrono::seconds gather = std::chrono::seconds(1));

inline std::size_t ReadServiceOutput(TIBControlAndQueryService& service, ServerCallWaiter& waiter,
                                     const LineHandler& onLine) {
    return ReadServiceOutput(service, waiter.AsRunner(), onLine);
}

inline std::size_t ReadServiceOutputInBatches(TIBControlAndQueryService& service, ServerCallWaiter& waiter,
                                              const LineHandler& onLine) {
    return ReadServiceOutputInBatches(service, waiter.AsRunner(), onLine);
}

}  // namespace tovanel
