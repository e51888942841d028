/*
 * Fixtures for the fault tests: ServerFault keeps a private server instance running around each
 * test, hands out work directories and tmpfs mounts that it records for cleanup, and checks by
 * device and inode that a job left a file alone. ConsoleFault adds a TFrmPrincipal window driven
 * through a scripted GuardedPort. SetUp refuses the instance named "main" and starts the server;
 * it skips the test when a private instance cannot start, unless a server was provided. TearDown
 * keeps a fixed order: it stops the server if anything is mounted, detaches the mounts, restarts
 * the server, then removes fresh files and work directories. Repair, Verify and Test fill the
 * inputs, queue the dialog answers in the order the job asks for them, then run the command as the
 * window would.
 */
#include "FaultFixture.h"
#include "WindowChecks.h"

#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <iostream>

namespace faults {

// The identity is the pair of device and inode. Nothing is returned when stat fails, for example
// when the path is gone, and ExpectSameFile turns that into a failure.
std::optional<FileIdentity> FileIdentity::Of(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileIdentity{info.st_dev, info.st_ino};
}

bool GuardedPort::FileExists(const std::string& path) const {
    const bool exists = FakeUiPort::FileExists(path);
    // The hook runs only when the file was found, after the base answer is taken, so a test can
    // change or remove the file between the guard's check and the job's use of it.
    if (exists && afterFileExists) afterFileExists(path);
    return exists;
}

void Record(const std::string& fault, const std::string& seen, const std::string& leftOnDisk) {
    std::cout << "[fault] " << fault << " | seen: " << seen << " | left: " << leftOnDisk << std::endl;
}

void ServerFault::SetUp() {
    // Stopping the server is part of these tests, so the shared instance is refused before
    // anything starts.
    ASSERT_NE(server().instanceName(), "main") << "fault tests stop the server: they need an instance of their own";
    try {
        server().start();
    } catch (const std::exception& e) {
        // With a server provided from outside, failing to start is a test failure; otherwise the
        // machine cannot host a private instance and the test is skipped.
        if (testserver::serverWasProvided()) GTEST_FAIL() << e.what();
        GTEST_SKIP() << "cannot start a private instance here: " << e.what();
    }
    ASSERT_TRUE(server().reachable());
}

void ServerFault::TearDown() {
    // A server holding a file system of the test lets go of it only when it stops.
    if (!mounts_.empty()) server().stop();
    // MNT_DETACH unmounts lazily, so a handle still open does not block it; the result is not
    // checked.
    for (const fs::path& mounted : mounts_) ::umount2(mounted.c_str(), MNT_DETACH);
    // The next test finds a running server, whatever this one did to it.
    if (!server().reachable()) server().start();
    // Fresh files go first, then each work directory is removed whole, with anything the job wrote
    // into it.
    server().removeFreshFiles();
    for (const fs::path& directory : directories_) fs::remove_all(directory);
}

fs::path ServerFault::WorkDir(const std::string& stem, bool writableByServer) {
    const fs::path directory = server().freshPath(stem, "");
    fs::create_directories(directory);
    // Recorded so TearDown removes it even when the test stops midway.
    directories_.push_back(directory);
    if (writableByServer) {
        struct stat owner {};
        // The directory takes the owner of the scratch directory as the server's account. When
        // stat fails, the chown is skipped and only the permissions below are set.
        if (::stat(server().scratch().c_str(), &owner) == 0) {
            EXPECT_EQ(::chown(directory.c_str(), owner.st_uid, owner.st_gid), 0);
        }
        // Mode 0770: the owner and group may write.
        fs::permissions(directory, fs::perms::owner_all | fs::perms::group_all);
    } else {
        // Mode 0755: an account other than the owner may read and enter but not create files.
        fs::permissions(directory, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    }
    return directory;
}

std::optional<fs::path> ServerFault::SmallFileSystem(const std::string& stem, const std::string& size) {
    const fs::path directory = WorkDir(stem);
    // mode=1777 makes the mount root writable by everyone, with the sticky bit; the size text is
    // passed through as given, for example "1M".
    const std::string options = "size=" + size + ",mode=1777";
    // The server runs in a mount namespace of its own, copied when it starts: it is restarted
    // after the mount to see it.
    server().stop();
    // When the mount fails, the server is started again and nothing is returned, so the caller can
    // skip.
    if (::mount("tovanel-full", directory.c_str(), "tmpfs", 0, options.c_str()) != 0) {
        server().start();
        return std::nullopt;
    }
    // Recorded so TearDown stops the server before it detaches the mount.
    mounts_.push_back(directory);
    server().start();
    return directory;
}

fs::path ServerFault::HealthyDatabase(const std::string& stem) {
    const fs::path database = server().freshPath(stem);
    server().createHealthyDatabase(database);
    return database;
}

void ServerFault::ExpectSourceIntact(const fs::path& database, const std::optional<FileIdentity>& before) {
    ExpectSameFile(database, before);
    // The job may have left the server stopped; it is started again so the rows can be counted.
    if (!server().reachable()) server().start();
    EXPECT_EQ(server().countRows(database), testserver::PrivateServer::healthyRowCounts());
}

void ConsoleFault::SetUp() {
    ServerFault::SetUp();
    // A skip or fatal failure returns only from the base SetUp, so the window is built only when
    // the server is up.
    if (IsSkipped() || HasFatalFailure()) return;
    form = std::make_unique<TFrmPrincipal>(port);
    form->FormCreate();
}

void ConsoleFault::TearDown() {
    // The window goes before the base tear-down restarts the server and removes the files.
    form.reset();
    ServerFault::TearDown();
}

void ConsoleFault::Fill(const fs::path& database) {
    port.databasePath = database.string();
    port.user = server().user();
    port.password = server().password();
}

void ConsoleFault::Run(void (TFrmPrincipal::*command)()) { tovanel::testing::RunAsWindow(*form, command); }

void ConsoleFault::Repair(const fs::path& database, const fs::path& target) {
    Fill(database);
    // Answers are consumed in queue order: Yes for the confirmation, then the target path for the
    // save dialog.
    port.QueueAnswer(tovanel::kButtonYes);
    port.QueueSaveDialog(target.string());
    Run(&TFrmPrincipal::ActnReparabancoExecute);
}

void ConsoleFault::Verify(const fs::path& database, std::optional<int> offerAnswer) {
    Fill(database);
    port.QueueAnswer(tovanel::kButtonYes);
    // The second answer is queued only when the test expects the job to offer a repair.
    if (offerAnswer) port.QueueAnswer(*offerAnswer);
    Run(&TFrmPrincipal::ActnVerificarBancoExecute);
}

void ConsoleFault::Test(const fs::path& database) {
    Fill(database);
    Run(&TFrmPrincipal::ActnTestaConexaoExecute);
}

void ConsoleFault::ExpectWindowRestored() const { tovanel::testing::ExpectWindowIdle(port, *form); }

void ConsoleFault::ExpectOneErrorBox(const std::string& text, const std::string& title) const {
    std::vector<const tovanel::testing::MessageBoxCall*> errors;
    for (const auto& box : port.messageBoxes)
        if (box.kind == tovanel::MessageKind::Error) errors.push_back(&box);
    // Only boxes of kind Error count; when there is not exactly one, the port's log is printed.
    ASSERT_EQ(errors.size(), 1u) << port.LogText();
    EXPECT_EQ(errors[0]->title, title);
    EXPECT_FALSE(errors[0]->text.empty());
    if (!text.empty()) {
        EXPECT_EQ(errors[0]->text, text);
    }
    // The box comes after the window was given back to the operator.
    EXPECT_FALSE(errors[0]->busyCursor);
    EXPECT_TRUE(errors[0]->inputGroupEnabled);
    EXPECT_TRUE(errors[0]->mainMenuEnabled);
}

void ServerFault::ExpectNoBackupIn(const fs::path& directory) {
    // Only the directory's own entries are looked at, not those below it.
    for (const auto& entry : fs::directory_iterator(directory))
        EXPECT_NE(entry.path().extension(), ".GBK") << entry.path() << " was left behind";
}

void ServerFault::ExpectSameFile(const fs::path& path, const std::optional<FileIdentity>& before) {
    // A missing earlier identity fails here, before anything is compared.
    ASSERT_TRUE(before.has_value());
    const auto now = FileIdentity::Of(path);
    ASSERT_TRUE(now.has_value()) << path << " was deleted";
    EXPECT_EQ(*now, *before) << path << " was replaced by another file";
}

std::string ConsoleFault::SeenText() const {
    // When there is no box, the log stands in for it.
    if (port.messageBoxes.empty()) return "(no box) log: " + port.LogText();
    std::string text = port.messageBoxes.back().title + ": " + port.messageBoxes.back().text;
    std::replace(text.begin(), text.end(), '\r', '/');
    // Both CR and LF become "/", so "a\r\nb" reads "a//b".
    std::replace(text.begin(), text.end(), '\n', '/');
    return text;
}

std::string ServerFault::Listing(const fs::path& directory) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        names.push_back(entry.path().filename().string() + " (" +
                        (entry.is_regular_file() ? std::to_string(entry.file_size()) : std::string("dir")) + ")");
    // Sorting makes the text independent of directory order, for example "a.fdb (4096), sub
    // (dir)"; an empty directory gives "(nothing)".
    std::sort(names.begin(), names.end());
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "(nothing)" : text;
}

}  // namespace faults
