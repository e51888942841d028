#pragma once
// Server calls made in place, for a rescue a test stops at a moment of its choosing.

#include <functional>
#include <utility>

#include "ServerCalls.h"

namespace tovanel {

// Makes every call in place; asks for the stop once `stopWhen` says so.
class CallsStoppedWhen final : public ServerCalls {
public:
    explicit CallsStoppedWhen(std::function<bool()> stopWhen) : stopWhen_(std::move(stopWhen)) {}
    bool StopRequested() const override { return stopWhen_(); }

protected:
    void RunCall(ServerPhase, const std::function<void()>& call) override { call(); }

private:
    std::function<bool()> stopWhen_;
};

}  // namespace tovanel
