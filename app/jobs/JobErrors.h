#pragma once
// What ends a job other than the server's own failure (EIBError and its kind, from the access
// layer): the operator's stop. Kept apart from the access layer's errors so a catch of server
// failures never swallows a stop, and a stop needs no guard to pass through one.

#include <stdexcept>
#include <string>

namespace tovanel {

// The operator asked the running job to stop; raised between server calls, never inside one.
class JobStopped : public std::runtime_error {
public:
    explicit JobStopped(const std::string& text) : std::runtime_error(text) {}
};

}  // namespace tovanel
