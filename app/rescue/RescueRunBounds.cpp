#include "RescueRun.h"

namespace tovanel::rescue_run {

// `file` is the one the phase's server work reads or writes: a call cut at the deadline ends
// the attachments to it.
void RescueRun::WatchPhase(const std::string& phase, std::chrono::milliseconds budget, const std::string& file) {
    watch_ = PhaseWatch{std::chrono::steady_clock::now() + budget, phase, budget};
    watchedFile_ = file;
    nextLook_ = {};
}

// Overrun() without waiting for the next look: after a call failed, was it cut?
std::optional<std::string> RescueRun::OverrunNow() {
    nextLook_ = {};
    return Overrun();
}

// Why the watched phase must end, if it must; the file system is looked at twice a second.
std::optional<std::string> RescueRun::Overrun() {
    if (!watch_) return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    if (now < nextLook_ && now < watch_->deadline) return std::nullopt;
    nextLook_ = now + CallWatchdog::kLookEvery;
    return LookAtFiles(*watch_, now, copy_, request_.newDatabase, budget_.copyLimitBytes);
}

// The size part of the look, for the watchdog's thread during a call: everything by value.
std::function<bool()> RescueRun::SizeWatch() const {
    PhaseWatch never = *watch_;
    never.deadline = std::chrono::steady_clock::time_point::max();
    return [never, copy = copy_, newDatabase = request_.newDatabase, limit = budget_.copyLimitBytes]() noexcept {
        return LookAtFiles(never, std::chrono::steady_clock::now(), copy, newDatabase, limit).has_value();
    };
}

std::optional<std::string> RescueRun::LookAtFiles(const PhaseWatch& watch, std::chrono::steady_clock::time_point now,
                                              const WorkingCopy& copy, const std::string& newDatabase,
                                              std::uint64_t copyLimit) noexcept {
    std::uint64_t copyBytes = 0, newBytes = 0;
    std::uint64_t freeBytes = UINT64_MAX;
    try {
        copyBytes = FileSizeOf(copy.path);
    } catch (...) {
    }
    try {
        if (RegularFileExists(newDatabase)) newBytes = FileSizeOf(newDatabase);
        const std::string directory = DirectoryPart(newDatabase);
        freeBytes = FreeBytesInDirectory(directory.empty() ? "." : directory);
    } catch (...) {
    }
    // The new database needs at most the original's size (a restore compacts).
    const std::uint64_t needed = copy.bytes > newBytes ? copy.bytes - newBytes : 0;
    try {
        return OverBudget(watch, now, copyBytes, copyLimit, freeBytes, needed);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace tovanel::rescue_run
