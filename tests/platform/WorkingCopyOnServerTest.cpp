// The working copy against the real server: a byte-identical copy beside the new file that the
// server can attach, the original unchanged, and the refusals that come before anything is
// written.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "DatabaseOnServer.h"
#include "PlatformCopy.h"
#include "RescueServerSupport.h"
#include "WorkingCopy.h"

using namespace fbaccess;

namespace tovanel::testing {
namespace {

// Runs against a real server. SetUp returns early when the base fixture failed or skipped, before
// the service is attached; TearDown detaches only when attached and removes directory only when
// one was set.
class WorkingCopyOnServer : public testserver::RealServerTest {
protected:
    void SetUp() override {
        RealServerTest::SetUp();
        if (HasFatalFailure() || IsSkipped()) return;
        ConfigureServerInfo(info, server());
        info.Attach();
        // directory comes from DirectoryForTheServer, and NewFile places the new database inside
        // it.
        directory = DirectoryForTheServer(server(), "copia");
    }
    void TearDown() override {
        if (info.Active()) info.Detach();
        if (!directory.empty()) fs::remove_all(directory);
        RealServerTest::TearDown();
    }
    std::string NewFile() const { return (directory / "banco_RESGATE.FDB").string(); }

    TIBServerInfoService info;
    fs::path directory;
};

// The copy lives only as long as the RescueTempFiles that registered it: once the block closes,
// its file must be gone and the directory empty.
TEST_F(WorkingCopyOnServer, CopyIsByteIdenticalAttachableAndGoneAtTheEnd) {
    const fs::path original = server().freshPath("original");
    server().createDamagedDatabase(original, fbdamage::Kind::Records);
    // The bytes are read before copying, so the last comparison catches any write to the original.
    const std::string before = FileBytes(original);
    std::string copyPath;
    {
        RescueTempFiles temps;
        const WorkingCopy copy = MakeWorkingCopy(info, original.string(), NewFile(), temps);
        copyPath = copy.path;
        EXPECT_EQ(fs::path(copy.path).parent_path(), directory) << "the copy lies beside the new file";
        EXPECT_EQ(copy.bytes, before.size());
        EXPECT_EQ(FileBytes(copy.path), before);
        // The server can attach and write it: a validation changes its header page.
        EXPECT_TRUE(server().validate(copy.path).exitCode >= 0);
        EXPECT_NO_THROW(server().countRows(copy.path));
        // The copy is the only registered file, so its removal at the end comes from temps.
        EXPECT_EQ(temps.Paths(), std::vector<std::string>{copy.path});
    }
    EXPECT_FALSE(fs::exists(copyPath)) << "the copy is removed when the rescue ends";
    EXPECT_EQ(FileBytes(original), before) << "the original is byte for byte as it was";
    EXPECT_TRUE(FilesIn(directory).empty());
}

// WorkingCopyCandidate with the token "7e" gives the names MakeWorkingCopy tries, in order. Index
// 0 is taken by an unregistered file, so the copy lands on index 1, and RemoveAll leaves the
// foreign file in place.
TEST_F(WorkingCopyOnServer, TakenNamesAreSkippedNeverOverwritten) {
    const fs::path original = server().freshPath("original");
    server().createHealthyDatabase(original);
    const std::string first = WorkingCopyCandidate(NewFile(), "banco_RESGATE", "7e", 0);
    const std::string second = WorkingCopyCandidate(NewFile(), "banco_RESGATE", "7e", 1);
    { std::ofstream(first) << "someone else's"; }
    RescueTempFiles temps;
    const WorkingCopy copy = MakeWorkingCopy(info, original.string(), NewFile(), temps, "7e");
    EXPECT_EQ(copy.path, second);
    EXPECT_EQ(FileBytes(first), "someone else's");
    temps.RemoveAll();
    EXPECT_TRUE(fs::exists(first)) << "only the rescue's own files are removed";
}

// A console connection keeps the original open. MakeWorkingCopy must throw ERescueError naming the
// path before it creates a file or registers a temporary.
TEST_F(WorkingCopyOnServer, OriginalHeldOpenByTheServerIsRefusedBeforeAnythingIsWritten) {
    const fs::path original = server().freshPath("aberto");
    server().createHealthyDatabase(original);
    TIBDatabase holder;
    testserver::configureAsConsole(holder, testserver::PrivateServer::remote(original), server().user(),
                                   server().password());
    holder.SetConnected(true);
    RescueTempFiles temps;
    try {
        MakeWorkingCopy(info, original.string(), NewFile(), temps);
        ADD_FAILURE() << "an original the server holds open must be refused";
    } catch (const ERescueError& refusal) {
        EXPECT_NE(std::string(refusal.what()).find(original.string()), std::string::npos) << refusal.what();
        EXPECT_NE(std::string(refusal.what()).find("aberto"), std::string::npos) << refusal.what();
    }
    EXPECT_TRUE(FilesIn(directory).empty());
    EXPECT_TRUE(temps.Paths().empty());
    holder.SetConnected(false);
}

// A way to make an original that cannot be read; each one becomes its own test, named after name.
struct UnreadableCase {
    const char* name;
    void (*make)(const fs::path& path);
};

class UnreadableOriginal : public WorkingCopyOnServer, public ::testing::WithParamInterface<UnreadableCase> {};

TEST_P(UnreadableOriginal, StopsWithAClearMessageAndWritesNothing) {
    const fs::path original = server().freshPath("ilegivel");
    GetParam().make(original);
    RescueTempFiles temps;
    try {
        MakeWorkingCopy(info, original.string(), NewFile(), temps);
        ADD_FAILURE() << "an unreadable original must stop the rescue";
    } catch (const ERescueError& refusal) {
        const std::string text = refusal.what();
        // rfind(prefix, 0) returns 0 only when the text starts with prefix, so the message must
        // open with the fixed words and the path.
        EXPECT_EQ(text.rfind("Não foi possível ler o banco de dados " + original.string() + ": ", 0), 0u) << text;
    }
    EXPECT_TRUE(FilesIn(directory).empty());
}

// The three makers leave nothing at the path, make a directory there, or make a link to a path
// that does not exist.
INSTANTIATE_TEST_SUITE_P(
    Kinds, UnreadableOriginal,
    ::testing::Values(UnreadableCase{"missing", [](const fs::path&) {}},
                      UnreadableCase{"directory", [](const fs::path& p) { fs::create_directory(p); }},
                      UnreadableCase{"dangling_link",
                                     [](const fs::path& p) { fs::create_symlink(p.string() + ".nada", p); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WorkingCopyOnServer, TooLittleFreeSpaceIsRefusedBeforeAnythingIsWritten) {
    // A sparse original larger than the free room: it takes no space itself.
    const fs::path original = server().freshPath("enorme");
    // Free room is measured in the directory where the copy would be written.
    const std::uint64_t free = FreeBytesInDirectory(directory.string());
    {
        const int fd = ::open(original.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        ASSERT_GE(fd, 0);
        // The length is half the free bytes plus 1 MiB (1u << 20), so one copy would fit, yet
        // refusal is expected. With 8 GiB free the file is 4 GiB plus 1 MiB, and twice that
        // exceeds the room by 2 MiB.
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(free / 2 + (1u << 20))), 0);
        ::close(fd);
    }
    RescueTempFiles temps;
    try {
        MakeWorkingCopy(info, original.string(), NewFile(), temps);
        ADD_FAILURE() << "a directory short of room must be refused";
    } catch (const ERescueError& refusal) {
        // Again a prefix test, this time on the message naming the short directory.
        EXPECT_EQ(std::string(refusal.what()).rfind("Espaço livre insuficiente em " + directory.string() + ":", 0), 0u)
            << refusal.what();
    }
    EXPECT_TRUE(FilesIn(directory).empty());
}

}  // namespace
}  // namespace tovanel::testing
