/*
 * Makes a temporary copy of a database file in the same directory, under a name of its own, for
 * verification. MakeVerificationCopy opens the original, refuses one another process holds, finds
 * a free candidate name, records it with the rescue's temporary files, then clones or copies while
 * keeping SpaceKeptBesidesVerificationCopy free. Failures reach the caller as an
 * EVerificationCopyError carrying a formatted text.
 */
#include "VerificationCopy.h"

#include <unistd.h>

#include <chrono>
#include <optional>
#include <system_error>

#include "PlatformCopy.h"
#include "RepairNames.h"

namespace tovanel {
namespace {

std::string Megabytes(std::uint64_t bytes) {
    // Rounds up to whole mebibytes: 1 byte gives 1, 1048576 gives 1 and 1048577 gives 2.
    return std::to_string((bytes + (1u << 20) - 1) >> 20);
}

[[noreturn]] void Refuse(const char* format, std::initializer_list<TErrorArg> args) {
    throw EVerificationCopyError(FormatErrorText(format, std::span<const TErrorArg>(args.begin(), args.size())));
}

constexpr std::uint64_t kLeastKeptFree = 16u << 20;

}  // namespace

std::uint64_t SpaceKeptBesidesVerificationCopy(std::uint64_t originalSize) {
    // An eighth of the original, but never under 16 MiB: a 1 GiB file keeps 128 MiB free, while a
    // 64 MiB file keeps 16 MiB.
    return std::max(originalSize / 8, kLeastKeptFree);
}

std::string VerificationCopyCandidate(const std::string& original, const std::string& tag, unsigned attempt) {
    std::string directory = DirectoryPart(original);
    if (!directory.empty() && directory.back() != '/') directory += '/';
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
        // Tries names with rising attempt numbers until CreateCopyTarget accepts one; attempt 0
        // has no suffix, and attempt 2 ends in "_2.tmp".
        for (unsigned attempt = 0;; ++attempt) {
            copy.path = VerificationCopyCandidate(original, tag, attempt);
            if (CreateCopyTarget(*source, copy.path)) break;
        }
        // Registered before copying, so a copy that fails part-way is among the files RemoveAll
        // deletes below.
        temps.Add(copy.path);
        copy.method = CloneOrCopy(*source, copy.path, kept);
    } catch (const std::system_error& failure) {
        temps.RemoveAll();
        if (failure.code() == std::errc::no_space_on_device)
            Refuse(kVerifyNoSpace,
                   {directory, Megabytes(source->Size() + kept), Megabytes(FreeBytesInDirectory(directory))});
        Refuse(kVerifyCopyFailed, {copy.path, failure.code().message()});
    }
    copy.bytes = source->Size();
    return copy;
}

}  // namespace tovanel
