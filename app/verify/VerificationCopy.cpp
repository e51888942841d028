/*
 * Makes the verification's working copy beside the original and bounds how long the server may
 * work on it. MakeVerificationCopy opens the original and refuses when another process holds it.
 * It takes the first candidate name that CreateCopyTarget accepts and registers that name in
 * `temps` before any byte is copied. Each system error becomes a VerificationCopyError text for
 * the operator. BoundsFor derives each phase's time limit from the file's size, and CopyDeadline
 * runs one thread that cuts the copy when the time passes, unless the destructor cancels it first.
 */
#include "VerificationCopy.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include <chrono>
#include <optional>
#include <system_error>

#include "PlatformCopy.h"
#include "RepairNames.h"

using namespace fbaccess;

namespace tovanel {
namespace {

// Rounds up to whole mebibytes: one byte gives "1", exactly 1 MiB gives "1", and 1 MiB plus one
// byte gives "2".
std::string Megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20); }

[[noreturn]] void Refuse(const char* format, std::initializer_list<TErrorArg> args) {
    throw VerificationCopyError(FormatErrorText(format, std::span<const TErrorArg>(args.begin(), args.size())));
}

constexpr std::uint64_t kLeastKeptFree = 16u << 20;

}  // namespace

std::uint64_t SpaceKeptBesidesVerificationCopy(std::uint64_t originalSize) {
    // One eighth of the original, but never under 16 MiB: a 64 MiB file keeps 16 MiB, and a 1 GiB
    // file keeps 128 MiB.
    return std::max(originalSize / 8, kLeastKeptFree);
}

std::string VerificationCopyCandidate(const std::string& original, const std::string& tag, unsigned attempt) {
    std::string directory = DirectoryPart(original);
    if (!directory.empty() && directory.back() != '/') directory += '/';
    // Attempt 0 has no suffix, and attempt 2 adds "_2" before ".tmp".
    const std::string suffix = attempt == 0 ? "" : "_" + std::to_string(attempt);
    return directory + DeriveRepairNames(original).stem + "_VERIFICA_" + tag + suffix + ".tmp";
}

std::string FreshCopyTag() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(::getpid()) + "_" +
           std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

WorkingCopy MakeVerificationCopy(const std::string& original, const std::string& tag, RescueTempFiles& temps) {
    std::optional<ReadableFile> source;
    try {
        source.emplace(original);
        if (LockedByAnotherProcess(*source)) Refuse(kVerifyHeldOpen, {original});
    } catch (const std::system_error& failure) {
        Refuse(kVerifyUnreadable, {original, failure.code().message()});
    }
    const std::string directory = DirectoryPart(original).empty() ? "." : DirectoryPart(original);
    const std::uint64_t kept = SpaceKeptBesidesVerificationCopy(source->Size());
    WorkingCopy copy;
    try {
        // Tries the names in order until CreateCopyTarget accepts one; a false return moves on to
        // the next suffix.
        for (unsigned attempt = 0;; ++attempt) {
            copy.path = VerificationCopyCandidate(original, tag, attempt);
            if (CreateCopyTarget(*source, copy.path)) break;
        }
        // Registered before CloneOrCopy writes, so the RemoveAll in the catch also takes a copy
        // that was only partly written.
        temps.Add(copy.path);
        // Not flushed to disk: the server reads it through the same page cache, and it is thrown
        // away when the verification ends.
        copy.method = CloneOrCopy(*source, copy.path, kept, false);
    } catch (const std::system_error& failure) {
        temps.RemoveAll();
        // The text gives what is needed as the original plus the room kept: a 200 MiB file needs
        // 200 + 25 = 225 MB.
        if (failure.code() == std::errc::no_space_on_device)
            Refuse(kVerifyNoSpace,
                   {directory, Megabytes(source->Size() + kept), Megabytes(FreeBytesInDirectory(directory))});
        Refuse(kVerifyCopyFailed, {copy.path, failure.code().message()});
    }
    copy.bytes = source->Size();
    return copy;
}

VerificationBounds BoundsFor(std::uint64_t fileBytes) {
    const auto megabytes = static_cast<std::chrono::seconds::rep>(fileBytes >> 20);
    // Validation gets 60 s plus 1 s per 4 MiB, and the read check gets 120 s plus 1 s per 2 MiB. A
    // 200 MiB file gets 110 s and 220 s, and a file under 1 MiB gets 60 s and 120 s.
    return {std::chrono::seconds(60 + megabytes / 4), std::chrono::seconds(120 + megabytes / 2)};
}

CopyDeadline::CopyDeadline(const std::string& copy, std::chrono::steady_clock::duration after)
    : fd_(::open(copy.c_str(), O_WRONLY | O_CLOEXEC)) {
    const auto at = std::chrono::steady_clock::now() + after;
    // Without a descriptor no thread starts, so Passed stays false. The thread captures `this`,
    // which is why the destructor joins it.
    if (fd_ >= 0) thread_ = std::thread([this, at] { Wait(at); });
}

CopyDeadline::~CopyDeadline() {
    {
        std::lock_guard lock(mutex_);
        // Set under the mutex so that the waiting thread's predicate cannot miss it between its
        // check and its sleep.
        cancelled_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    // Closed only after the join, so the thread never truncates a descriptor that has already been
    // closed.
    if (fd_ >= 0) ::close(fd_);
}

void CopyDeadline::Wait(std::chrono::steady_clock::time_point at) noexcept {
    std::unique_lock lock(mutex_);
    // Returns early when cancelled before `at`; at the timeout the predicate is false and the cut
    // goes ahead.
    if (wake_.wait_until(lock, at, [this] { return cancelled_; })) return;
    // Said before the cut: the server's failure on the cut copy can reach the job at once.
    passed_.store(true);
    // The result is ignored: Passed is already true even if the cut fails.
    [[maybe_unused]] const int cut = ::ftruncate(fd_, 0);
}

}  // namespace tovanel
