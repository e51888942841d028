/*
 * Makes the rescue's working copy and tracks every temporary file a rescue creates. A process-wide
 * registry guarded by a mutex holds each path that RescueTempFiles or UnfinishedFile registers. A
 * path leaves the registry when it is removed, kept, or its owner ends.
 * EndProcessRemovingRescueFiles deletes whatever is still registered before exiting.
 * MakeWorkingCopy runs its checks first (server holding the file open, readability, free room),
 * then claims the first free candidate name and registers it before copying into it.
 */
#include "WorkingCopy.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

#include "PlatformFiles.h"
#include "RepairNames.h"

using namespace fbaccess;

namespace tovanel {
namespace {

// Rounds up to whole mebibytes: 1 byte gives "1", 1048577 bytes give "2", 0 gives "0".
std::string Megabytes(std::uint64_t bytes) { return std::to_string((bytes + (1u << 20) - 1) >> 20); }

[[noreturn]] void Refuse(const char* format, std::initializer_list<TErrorArg> args) {
    throw ERescueError(FormatErrorText(format, std::span<const TErrorArg>(args.begin(), args.size())));
}

std::string Reason(const std::system_error& failure) { return failure.code().message(); }

void CheckRoom(const std::string& directory, std::uint64_t needed) {
    const std::uint64_t free = FreeBytesInDirectory(directory);
    if (free < needed) Refuse(kRescueNoSpace, {directory, Megabytes(needed), Megabytes(free)});
}

// Every file a rescue of this process has begun and would remove if it failed.
struct UnfinishedFiles {
    std::mutex mutex;
    // A multiset, because the same path can be registered more than once. Forget removes one
    // registration and leaves the others in place.
    std::multiset<std::string> paths;

    // Never destroyed: a thread that ends the process may still use it while the process exits.
    static UnfinishedFiles& Of() {
        // The union's empty destructor means the member is never destroyed. The static instance
        // therefore stays usable while the process exits.
        union Never {
            UnfinishedFiles files;
            Never() : files() {}
            ~Never() {}
        };
        static Never never;
        return never.files;
    }
    void Add(const std::string& path) {
        std::lock_guard lock(mutex);
        paths.insert(path);
    }
    void Forget(const std::string& path) noexcept {
        std::lock_guard lock(mutex);
        // Erasing by iterator drops a single copy; erasing by key would drop every registration of
        // the path.
        if (const auto found = paths.find(path); found != paths.end()) paths.erase(found);
    }
};

// Counts as done when the removal succeeded or no regular file remains at the path.
bool RemovedOrGone(const std::string& path) noexcept { return RemoveFileQuietly(path) || !RegularFileExists(path); }

}  // namespace

bool AnyRescueUnfinished() noexcept {
    UnfinishedFiles& files = UnfinishedFiles::Of();
    std::lock_guard lock(files.mutex);
    return !files.paths.empty();
}

void EndProcessRemovingRescueFiles(int status) noexcept {
    UnfinishedFiles& files = UnfinishedFiles::Of();
    files.mutex.lock();  // held to the end: no rescue names another file
    for (const std::string& path : files.paths) RemovedOrGone(path);
    // _Exit runs no destructors and no exit handlers, so the mutex is never released and other
    // threads calling Add block until the process is gone.
    std::_Exit(status);
}

UnfinishedFile::UnfinishedFile(std::string path) : path_(std::move(path)) { UnfinishedFiles::Of().Add(path_); }

UnfinishedFile::~UnfinishedFile() { UnfinishedFiles::Of().Forget(path_); }

RescueTempFiles::~RescueTempFiles() {
    // Paths that could not be removed are also dropped from the registry here, so the process-end
    // cleanup no longer touches them.
    for (const std::string& left : RemoveAll()) UnfinishedFiles::Of().Forget(left);
}

void RescueTempFiles::Add(const std::string& path) {
    UnfinishedFiles::Of().Add(path);
    paths_.push_back(path);
}

std::vector<std::string> RescueTempFiles::RemoveAll() noexcept {
    std::vector<std::string> left;
    for (const std::string& path : paths_) {
        if (RemovedOrGone(path))
            UnfinishedFiles::Of().Forget(path);
        else
            left.push_back(path);
    }
    // Only the failures stay listed, so a later RemoveAll or the destructor tries them again.
    paths_ = left;
    return left;
}

void RescueTempFiles::Keep(const std::string& path) noexcept {
    const auto place = std::find(paths_.begin(), paths_.end(), path);
    // A path that was never added is ignored.
    if (place == paths_.end()) return;
    paths_.erase(place);
    UnfinishedFiles::Of().Forget(path);
}

bool ServerHoldsOpen(const TAttachedDatabases& open, const std::string& original) {
    for (const std::string& name : open.Names)
        if (IsSameDatabaseFile(name, original)) return true;
    return false;
}

// For a 1 GiB original, this is 2 GiB: the new database plus the temporary backup.
std::uint64_t SpaceNeededBesidesCopy(std::uint64_t originalSize) { return 2 * originalSize; }

std::string WorkingCopyCandidate(const std::string& newDatabase, const std::string& stem, const std::string& token,
                                 unsigned attempt) {
    std::string directory = DirectoryPart(newDatabase);
    if (!directory.empty() && directory.back() != '/') directory += '/';
    // With new database "/d/Loja_NOVO.FDB", stem "Loja_NOVO" and token "ab12", attempt 0 gives
    // "/d/Loja_NOVO_COPIA_ab12.tmp" and attempt 2 gives "/d/Loja_NOVO_COPIA_ab12_2.tmp".
    const std::string suffix = attempt == 0 ? "" : "_" + std::to_string(attempt);
    return directory + stem + "_COPIA_" + token + suffix + ".tmp";
}

std::string FreshNameToken() {
    static std::atomic<unsigned> counter{0};
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    char token[64];
    // The process id, the time in microseconds and the counter are written in hex with no
    // separator. The counter keeps two calls in the same microsecond of one process apart.
    std::snprintf(token, sizeof token, "%lx%llx%x", static_cast<unsigned long>(::getpid()),
                  static_cast<unsigned long long>(std::chrono::duration_cast<std::chrono::microseconds>(now).count()),
                  counter.fetch_add(1));
    return token;
}

WorkingCopy MakeWorkingCopy(TIBServerInfoService& server, const std::string& original, const std::string& newDatabase,
                            RescueTempFiles& temps, const std::string& token) {
    if (ServerHoldsOpen(server.AttachedDatabases(), original)) Refuse(kRescueHeldOpen, {original});

    std::optional<ReadableFile> source;
    try {
        source.emplace(original);
    } catch (const std::system_error& failure) {
        Refuse(kRescueUnreadable, {original, Reason(failure)});
    }
    // A bare file name lives in the current directory, so free room is measured at ".".
    const std::string directory = DirectoryPart(newDatabase).empty() ? "." : DirectoryPart(newDatabase);
    const std::uint64_t besides = SpaceNeededBesidesCopy(source->Size());
    CheckRoom(directory, besides);

    const std::string stem = DeriveRepairNames(newDatabase).stem;
    WorkingCopy copy;
    try {
        for (unsigned attempt = 0;; ++attempt) {
            copy.path = WorkingCopyCandidate(newDatabase, stem, token, attempt);
            // A candidate whose text equals the new database or the original is skipped, never
            // opened.
            if (copy.path == newDatabase || copy.path == original) continue;
            // When CreateCopyTarget answers false, the next candidate is tried. The loop ends only
            // on success or on a thrown error.
            if (CreateCopyTarget(*source, copy.path)) break;
        }
        // Registered before CloneOrCopy writes anything, so a failure or an early exit removes the
        // partial copy.
        temps.Add(copy.path);
        copy.method = CloneOrCopy(*source, copy.path, besides);
    } catch (const std::system_error& failure) {
        // Removes every file registered in temps so far, not only this copy.
        temps.RemoveAll();
        if (failure.code() == std::errc::no_space_on_device)
            Refuse(kRescueNoSpace,
                   {directory, Megabytes(source->Size() + besides), Megabytes(FreeBytesInDirectory(directory))});
        Refuse(kRescueCopyFailed, {copy.path, Reason(failure)});
    }
    copy.bytes = source->Size();
    return copy;
}

}  // namespace tovanel
