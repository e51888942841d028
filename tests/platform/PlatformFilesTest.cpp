// The file-system operations behind the port: existence test, deletion, executable path.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "PlatformFiles.h"
#include "TempDir.h"

namespace tovanel::testing {
namespace {

namespace fs = std::filesystem;

// Builds each kind of entry a plain existence check could accept: a chain of two symbolic links, a
// dangling link, a directory named like a database file and a FIFO. Only a path whose final
// target, after every link is followed, is a regular file may give true.
TEST(RegularFileExists, TrueOnlyForRegularFilesLinksFollowed) {
    TempDir dir;
    const std::string file = dir.MakeFile("banco.fdb");
    fs::create_symlink(file, dir.Path() / "link");
    fs::create_symlink(dir.Path() / "link", dir.Path() / "link-to-link");
    fs::create_symlink(dir.Path() / "missing", dir.Path() / "dangling");
    fs::create_directory(dir.Path() / "sub.fdb");
    // mkfifo returns 0 on success; the ASSERT stops the test here, so the checks below never run
    // against a FIFO that was not made.
    ASSERT_EQ(::mkfifo((dir.Path() / "fifo").c_str(), 0600), 0);

    EXPECT_TRUE(RegularFileExists(file));
    EXPECT_TRUE(RegularFileExists((dir.Path() / "link").string()));
    EXPECT_TRUE(RegularFileExists((dir.Path() / "link-to-link").string()));
    // The ".." step through sub.fdb is resolved by the file system rather than by the text, so a
    // directory inside the path is fine as long as the path ends at a regular file.
    EXPECT_TRUE(RegularFileExists((dir.Path() / "sub.fdb" / ".." / "banco.fdb").string()));
    EXPECT_FALSE(RegularFileExists((dir.Path() / "dangling").string()));
    EXPECT_FALSE(RegularFileExists((dir.Path() / "sub.fdb").string()));
    EXPECT_FALSE(RegularFileExists((dir.Path() / "fifo").string()));
    // /dev/null exists but is a character device, not a regular file.
    EXPECT_FALSE(RegularFileExists("/dev/null"));
    // An empty path names nothing and gives false instead of raising.
    EXPECT_FALSE(RegularFileExists(""));
    EXPECT_FALSE(RegularFileExists(file + "/x"));  // a file used as a directory
}

// std::string("\0.other", 7) keeps the NUL inside the string. A check that stopped at the NUL
// would see only the existing file and answer true, so the expected false requires the whole
// string to count.
TEST(RegularFileExists, APathWithAnEmbeddedNulIsNeverCutShort) {
    TempDir dir;
    const std::string file = dir.MakeFile("banco.fdb");
    EXPECT_FALSE(RegularFileExists(file + std::string("\0.other", 7)));
}

TEST(RegularFileExists, AnEmptyFileExists) {
    TempDir dir;
    // The braces on the next line close the stream at once and leave a zero-byte file: the size
    // plays no part, only the type.
    const auto file = dir.Path() / "vazio.fdb";
    { std::ofstream create(file); }
    EXPECT_TRUE(RegularFileExists(file.string()));
}

// Outcomes come back as a bool, not as an exception. The first call deletes the file and gives
// true, while a file already gone, a directory (which stays) and a path with an embedded NUL each
// give false.
TEST(RemoveFileQuietly, DeletesAndReportsFailureWithoutRaising) {
    TempDir dir;
    const std::string file = dir.MakeFile("banco.GBK");
    EXPECT_TRUE(RemoveFileQuietly(file));
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(RemoveFileQuietly(file));
    EXPECT_FALSE(RemoveFileQuietly(dir.Path().string()));
    EXPECT_TRUE(fs::exists(dir.Path()));
    EXPECT_FALSE(RemoveFileQuietly(file + std::string("\0x", 2)));
}

// fs::equivalent compares the file each path reaches, so any spelling of this executable passes;
// the '/' check requires an absolute path.
TEST(RunningExecutablePath, NamesThisTestProgram) {
    const std::string path = RunningExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.front(), '/');
    EXPECT_TRUE(fs::equivalent(path, "/proc/self/exe"));
}

struct DirectoryCase {
    std::string path;
    std::string directory;
};

// gtest calls PrintTo to show a parameter in failure output; printing the path alone keeps those
// messages short.
void PrintTo(const DirectoryCase& value, std::ostream* out) { *out << value.path; }

class DirectoryWithSeparatorCases : public ::testing::TestWithParam<DirectoryCase> {};

TEST_P(DirectoryWithSeparatorCases, KeepsEverythingUpToTheLastSeparator) {
    EXPECT_EQ(DirectoryWithSeparator(GetParam().path), GetParam().directory);
}

// "/a.b/c" shows a dot in a directory name does not move the cut, and "tovanel", with no
// separator, gives the empty string.
INSTANTIATE_TEST_SUITE_P(Cases, DirectoryWithSeparatorCases,
                         ::testing::Values(DirectoryCase{"/usr/bin/tovanel", "/usr/bin/"},
                                           DirectoryCase{"/tovanel", "/"}, DirectoryCase{"tovanel", ""},
                                           DirectoryCase{"/a.b/c", "/a.b/"}));

}  // namespace
}  // namespace tovanel::testing
