// The rescue's bounds: the watched phase, its deadline and the files' sizes, looked at between
// calls and, during one, from the watchdog's thread.
#include "RescueRun.h"

namespace tovanel::rescue_run {

// The deadline counts from this call, and the cleared nextLook_ makes the first Overrun after it
// look at the files at once.
void RescueRun::WatchPhase(const std::string& phase, std::chrono::milliseconds budget, const std::string& file) {
    watch_ = PhaseWatch{std::chrono::steady_clock::now() + budget, phase, budget};
    watchedFile_ = file;
    nextLook_ = {};
}

std::optional<std::string> RescueRun::OverrunNow() {
    nextLook_ = {};
    return Overrun();
}

std::optional<std::string> RescueRun::Overrun() {
    if (!watch_) return std::nullopt;
    const auto now = std::chrono::steady_clock::now();
    // Looks are spaced kLookEvery apart until the deadline; once it has passed, every call looks.
    if (now < nextLook_ && now < watch_->deadline) return std::nullopt;
    nextLook_ = now + CallWatchdog::kLookEvery;
    return LookAtFiles(*watch_, now, copy_, request_.newDatabase, budget_.copyLimitBytes);
}

std::function<bool()> RescueRun::SizeWatch() const {
    // The watchdog is armed with the deadline itself, so this copy's endless deadline leaves the
    // look to judge sizes only; Wait builds it only while watch_ is set.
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
    // An unreadable size counts as 0 and unreadable free space as unlimited, so a failed look does
    // not end the phase.
    std::uint64_t freeBytes = UINT64_MAX;
    try {
        copyBytes = FileSizeOf(copy.path);
    } catch (...) {}
    try {
        if (RegularFileExists(newDatabase)) newBytes = FileSizeOf(newDatabase);
        const std::string directory = DirectoryPart(newDatabase);
        freeBytes = FreeBytesInDirectory(directory.empty() ? "." : directory);
    } catch (...) {}
    // The new database needs at most the original's size (a restore compacts).
    const std::uint64_t needed = copy.bytes > newBytes ? copy.bytes - newBytes : 0;
    // OverBudget is given the room the new database may still take: a 10 GB copy with 4 GB already
    // written needs 6 GB.
    try {
        return OverBudget(watch, now, copyBytes, copyLimit, freeBytes, needed);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace tovanel::rescue_run
