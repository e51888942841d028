#pragma once
// How far a job's current phase has gone, as a front end shows it: plain C++, no toolkit type.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tovanel {

struct ProgressValue {
    std::string phase;        // shown as it stands, e.g. "Backup" or "Resgate: lendo páginas"
    std::uint64_t done = 0;   // never above total
    std::uint64_t total = 0;  // above zero
    // Nothing until the rate so far allows an estimate.
    std::optional<std::chrono::seconds> left;

    int Percent() const noexcept {
        if (total == 0) return 0;
        return static_cast<int>((done >= total ? total : done) * 100 / total);
    }
    friend bool operator==(const ProgressValue&, const ProgressValue&) = default;
};

}  // namespace tovanel
