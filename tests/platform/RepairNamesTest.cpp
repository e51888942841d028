/*
 * Checks the names derived for a repair from a database path, and the file checks made around
 * them. DeriveRepairNames cuts the stem of the base name at its first dot and takes an upper-cased
 * extension from its last dot, then builds the proposed new name and the backup name from those
 * two. DirectoryPart gives the parent without a trailing separator. TemporaryBackupPath picks a
 * free backup name in the new file's directory, and IsSameDatabaseFile tells whether two spellings
 * reach one file. The fixture makes a fresh temporary directory for each test and removes it
 * afterwards.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "RepairNames.h"

namespace tovanel {
namespace {
namespace fs = std::filesystem;

// The input path and the four names expected from it.
struct NameCase {
    std::string path;
    std::string stem, extension, proposed, backup;
};

TEST(RepairNames, StemIsCutAtTheFirstDotAndExtensionTakenFromTheLast) {
    // Only ASCII letters are upper-cased, so ".fdé" becomes ".FDé", and a trailing dot gives the
    // extension ".". Dots in directory names such as "/dados.v2" are ignored, and the backup name
    // is always the stem plus ".GBK".
    const NameCase cases[] = {
        {"/dados/banco", "banco", "", "banco_NOVO", "banco.GBK"},
        {"/dados/banco.fdb", "banco", ".FDB", "banco_NOVO.FDB", "banco.GBK"},
        {"/dados/banco.gdb", "banco", ".GDB", "banco_NOVO.GDB", "banco.GBK"},
        {"/dados/banco.old.fdb", "banco", ".FDB", "banco_NOVO.FDB", "banco.GBK"},
        {"/dados/.fdb", "", ".FDB", "_NOVO.FDB", ".GBK"},
        {"/dados.v2/banco", "banco", "", "banco_NOVO", "banco.GBK"},
        {"/dados.v2/banco.Fdb", "banco", ".FDB", "banco_NOVO.FDB", "banco.GBK"},
        {"banco.fdb", "banco", ".FDB", "banco_NOVO.FDB", "banco.GBK"},
        {"/dados/banco.", "banco", ".", "banco_NOVO.", "banco.GBK"},
        {"/dados/Ação.fdb", "Ação", ".FDB", "Ação_NOVO.FDB", "Ação.GBK"},
        {"/dados/banco.fdé", "banco", ".FDé", "banco_NOVO.FDé", "banco.GBK"},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.path);
        const RepairNames names = DeriveRepairNames(c.path);
        EXPECT_EQ(names.stem, c.stem);
        EXPECT_EQ(names.extension, c.extension);
        EXPECT_EQ(names.proposedNewName, c.proposed);
        EXPECT_EQ(names.backupName, c.backup);
    }
}

TEST(RepairNames, DirectoryPartHasNoTrailingSeparator) {
    EXPECT_EQ(DirectoryPart("/dados/sub/banco.fdb"), "/dados/sub");
    EXPECT_EQ(DirectoryPart("/dados.v2/banco"), "/dados.v2");
    // The root keeps its separator, because cutting it would give the empty string that a bare
    // name yields.
    EXPECT_EQ(DirectoryPart("/banco.fdb"), "/");
    EXPECT_EQ(DirectoryPart("banco.fdb"), "");
}

class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tovanel-names-XXXXXX";
        // If mkdtemp fails, the ASSERT ends the test before dir is set.
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir = pattern;
    }
    void TearDown() override { fs::remove_all(dir); }
    // Creates p, or truncates it when it exists, and writes bytes into it.
    void Touch(const fs::path& p, const std::string& bytes = "x") { std::ofstream(p) << bytes; }
    fs::path dir;
};

using TemporaryBackup = TempDir;

TEST_F(TemporaryBackup, GoesIntoTheNewFilesDirectory) {
    EXPECT_EQ(TemporaryBackupPath((dir / "banco_NOVO.FDB").string(), "banco"), (dir / "banco.GBK").string());
}

// After the plain name, numbering starts at 1 and the lowest free number is taken: with banco_1
// and banco_3 present, banco_2 is chosen.
TEST_F(TemporaryBackup, TakesTheFirstFreeNumberedNameWhenTheNameIsTaken) {
    Touch(dir / "banco.GBK");
    EXPECT_EQ(TemporaryBackupPath((dir / "novo.fdb").string(), "banco"), (dir / "banco_1.GBK").string());
    Touch(dir / "banco_1.GBK");
    Touch(dir / "banco_3.GBK");
    EXPECT_EQ(TemporaryBackupPath((dir / "novo.fdb").string(), "banco"), (dir / "banco_2.GBK").string());
}

// Any entry holds a name, including a directory or a link to nothing, not only a regular file.
TEST_F(TemporaryBackup, ADirectoryOrADanglingLinkAlsoTakesTheName) {
    fs::create_directory(dir / "banco.GBK");
    fs::create_symlink(dir / "nowhere", dir / "banco_1.GBK");
    EXPECT_EQ(TemporaryBackupPath((dir / "novo.fdb").string(), "banco"), (dir / "banco_2.GBK").string());
}

// The new database's own path counts as taken even though no file exists there yet.
TEST_F(TemporaryBackup, NeverTakesTheNameOfTheNewDatabaseFile) {
    EXPECT_EQ(TemporaryBackupPath((dir / "banco.GBK").string(), "banco"), (dir / "banco_1.GBK").string());
}

// Names are compared case for case: banco.gbk does not take banco.GBK.
TEST_F(TemporaryBackup, OtherCaseOfTheNameIsAnotherFile) {
    Touch(dir / "banco.gbk");
    EXPECT_EQ(TemporaryBackupPath((dir / "novo.fdb").string(), "banco"), (dir / "banco.GBK").string());
}

// With an empty stem, ".GBK" being taken leads to "_1.GBK".
TEST_F(TemporaryBackup, EmptyStemStillGetsAFreeName) {
    Touch(dir / ".GBK");
    EXPECT_EQ(TemporaryBackupPath((dir / "_NOVO.FDB").string(), ""), (dir / "_1.GBK").string());
}

using SameFile = TempDir;

// Equal text matches without consulting the file system, so a path that does not exist is still
// the same as itself.
TEST_F(SameFile, EqualTextIsTheSameFileEvenWhenAbsent) {
    EXPECT_TRUE(IsSameDatabaseFile("/nao/existe.fdb", "/nao/existe.fdb"));
}

TEST_F(SameFile, AnotherSpellingOfAnExistingSourceIsTheSameFile) {
    Touch(dir / "banco.fdb");
    fs::create_symlink(dir / "banco.fdb", dir / "link.fdb");
    fs::create_hard_link(dir / "banco.fdb", dir / "hard.fdb");
    const std::string source = (dir / "banco.fdb").string();
    EXPECT_TRUE(IsSameDatabaseFile((dir / "link.fdb").string(), source));
    EXPECT_TRUE(IsSameDatabaseFile((dir / "hard.fdb").string(), source));
    EXPECT_TRUE(IsSameDatabaseFile((dir / "." / "banco.fdb").string(), source));
    EXPECT_TRUE(IsSameDatabaseFile(dir.string() + "//banco.fdb", source));

    // The working directory is moved into dir so that relative paths resolve there. A failing
    // EXPECT does not end the test, so the restore below still runs.
    const fs::path before = fs::current_path();
    fs::current_path(dir);
    EXPECT_TRUE(IsSameDatabaseFile("./banco.fdb", source));
    EXPECT_TRUE(IsSameDatabaseFile(source, "banco.fdb"));
    fs::current_path(before);
}

TEST_F(SameFile, ADifferentOrAbsentFileIsNotTheSame) {
    Touch(dir / "banco.fdb");
    Touch(dir / "copia.fdb");
    const std::string source = (dir / "banco.fdb").string();
    EXPECT_FALSE(IsSameDatabaseFile((dir / "copia.fdb").string(), source));
    // A different-case name and a distinct file are both not the same, even where the contents
    // match.
    EXPECT_FALSE(IsSameDatabaseFile((dir / "BANCO.FDB").string(), source));
    EXPECT_FALSE(IsSameDatabaseFile((dir / "banco_NOVO.FDB").string(), source));
}

}  // namespace
}  // namespace tovanel
