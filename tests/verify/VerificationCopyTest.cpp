// The verification's working copy on a real file system: beside the original, the same bytes and
// permission bits, registered for removal, removed when its owner ends; a file another open holds
// locked, as the server does every database it has open, is refused; the deadline cuts the copy.

#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "VerificationCopy.h"

namespace tovanel {
namespace {

namespace fs = std::filesystem;

class VerificationCopyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X's in place and creates the directory, or returns null; the
        // ASSERT then ends SetUp before any path is built from a name that was never filled in.
        char pattern[] = "/tmp/tovanel-copy-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
        original = dir / "Banco Dados.FDB";
        // 5000 'x' plus "fim" make the 5003 bytes the tests below expect of both copy and
        // original; the unnamed stream is flushed and closed at the end of this statement, before
        // the permissions are set.
        std::ofstream(original, std::ios::binary) << std::string(5000, 'x') << "fim";
        // Owner and group read/write is an uncommon mode, so when the copy's bits match it they
        // were carried over from the original rather than from the process's defaults.
        fs::permissions(
            original, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write);
    }
    // remove_all also takes any copy a failing test left behind in the directory.
    void TearDown() override { fs::remove_all(dir); }
    // Reads the whole file as one string; a file that cannot be opened gives an empty string,
    // because the failed stream yields no characters.
    static std::string Bytes(const fs::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    fs::path dir;
    fs::path original;
};

TEST_F(VerificationCopyTest, IsMadeBesideTheOriginalUnderAFreshNameAndGoesWithItsOwner) {
    std::string path;
    {
        RescueTempFiles temps;
        const WorkingCopy copy = MakeVerificationCopy(original.string(), "7_42", temps);
        path = copy.path;
        // The original's stem, then "_VERIFICA_" and the tag, with ".tmp" in place of ".FDB", in
        // the same directory; the space in the name is kept.
        EXPECT_EQ(path, (dir / "Banco Dados_VERIFICA_7_42.tmp").string());
        EXPECT_EQ(Bytes(path), Bytes(original));
        EXPECT_EQ(copy.bytes, 5003u);
        EXPECT_EQ(fs::status(path).permissions(), fs::status(original).permissions());
        EXPECT_EQ(temps.Paths(), std::vector<std::string>{path});
        EXPECT_TRUE(AnyRescueUnfinished()) << "a stop signal would remove it";

        // A second copy with the same tag takes the next free name.
        RescueTempFiles other;
        EXPECT_EQ(MakeVerificationCopy(original.string(), "7_42", other).path,
                  (dir / "Banco Dados_VERIFICA_7_42_1.tmp").string());
    }
    // Once both registers have ended, the first copy is gone and no rescue counts as unfinished,
    // while the original keeps its 5003 bytes untouched.
    EXPECT_FALSE(fs::exists(path));
    EXPECT_FALSE(AnyRescueUnfinished());
    EXPECT_EQ(Bytes(original), std::string(5000, 'x') + "fim");
    EXPECT_NE(FreshCopyTag(), FreshCopyTag());
}

TEST_F(VerificationCopyTest, AFileHeldLockedAsTheServerHoldsItsOpenDatabasesIsRefused) {
    // flock locks belong to this open file description; an exclusive non-blocking lock must
    // succeed here, or the refusal below would not show that a lock caused it.
    const int held = ::open(original.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    RescueTempFiles temps;
    try {
        MakeVerificationCopy(original.string(), "T", temps);
        ADD_FAILURE() << "no refusal";
    } catch (const VerificationCopyError& refusal) {
        // The message has two sentences separated by a carriage return, with the original's full
        // path in the first.
        EXPECT_EQ(std::string(refusal.what()), "O servidor está com o banco de dados " + original.string() +
                                                   " aberto.\rFeche todas as conexões com ele antes da verificação.");
    }
    ::close(held);
    // Only the original is left in the directory, so a refused copy leaves no partial file behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "nothing was made";
    // Closing the descriptor releases the flock, and the same tag "T" is accepted because nothing
    // was made by the refused attempt.
    EXPECT_NO_THROW(MakeVerificationCopy(original.string(), "T", temps)) << "the lock gone, the copy is made";
}

TEST_F(VerificationCopyTest, AMissingOriginalIsRefusedWithTheSystemsReason) {
    RescueTempFiles temps;
    try {
        MakeVerificationCopy((dir / "nada.fdb").string(), "T", temps);
        ADD_FAILURE() << "no refusal";
    } catch (const VerificationCopyError& refusal) {
        // The text after the colon is the C library's wording for a missing file, so this
        // expectation depends on that wording.
        EXPECT_EQ(std::string(refusal.what()), "Não foi possível ler o banco de dados " + (dir / "nada.fdb").string() +
                                                   ": No such file or directory.");
    }
}

TEST_F(VerificationCopyTest, TheDeadlineCutsTheCopyOnlyOnceItHasPassed) {
    RescueTempFiles temps;
    const std::string copy = MakeVerificationCopy(original.string(), "T", temps).path;
    {
        // A deadline an hour away ends at the block's close without passing, and the full copy
        // must survive its end.
        const CopyDeadline far(copy, std::chrono::hours(1));
        EXPECT_FALSE(far.Passed());
    }
    EXPECT_EQ(fs::file_size(copy), 5003u) << "ended before its time, it leaves the copy";
    {
        const CopyDeadline near(copy, std::chrono::milliseconds(10));
        // A 200 ms sleep leaves a wide margin over the 10 ms deadline, so Passed does not depend
        // on scheduling.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        EXPECT_TRUE(near.Passed());
    }
    // Ending after its deadline passed cuts the copy to zero bytes, while the original beside it
    // keeps its full size.
    EXPECT_EQ(fs::file_size(copy), 0u);
    EXPECT_EQ(fs::file_size(original), 5003u);
}

}  // namespace
}  // namespace tovanel
