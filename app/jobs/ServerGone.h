#pragma once
// The one place that decides whether a failed call means the server itself is gone, not only this
// call, this attachment or this file: by the failure's codes (the connection to the server lost or
// never made), or, where the caller can make one, by a probe of the server.

#include <ibase.h>

#include <exception>
#include <functional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace tovanel {

// Whether the codes say the connection to the server was lost or could not be made.
bool CodesSayServerGone(std::span<const ISC_STATUS> codes) noexcept;

// The server's codes of a failure: every code of a statement's failure, the primary code of any
// other server failure; none for a failure that is not the server's.
std::vector<ISC_STATUS> ServerCodesOf(const std::exception& failure);

// Whether the server answers a look that asks nothing of any database (a service attach).
using ServerProbe = std::function<bool()>;

// With a probe, gone when the server does not answer it (a lost connection to a server that still
// answers is one attachment's loss, which a reconnect mends); without one, when the failure's codes
// say the connection was lost or never made.
bool ServerGone(const std::exception& failure, const ServerProbe& answers = {});

// A job ends on this when the server is gone: nothing more is asked of it.
class ServerGoneError : public std::runtime_error {
public:
    explicit ServerGoneError(const std::string& text, std::vector<ISC_STATUS> codes = {})
        : std::runtime_error(text), codes_(std::move(codes)) {}
    const std::vector<ISC_STATUS>& Codes() const noexcept { return codes_; }

private:
    std::vector<ISC_STATUS> codes_;
};

}  // namespace tovanel
