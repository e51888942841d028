// "&Repara" against the private instance: the whole repair on damaged databases, with the rows
// recovered compared to what the server's own tools recover from a copy of the same file, and
// the failure paths.

#include <unistd.h>

#include <fstream>

#include "ConsoleOnServer.h"
#include "DatabaseOnServer.h"

using namespace fbaccess;

namespace tovanel::testing {
namespace {

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class RepairOnServer : public ConsoleOnServer {
protected:
    // Each recorded directory is removed before the base teardown runs. remove_all succeeds
    // because the test's own account keeps full rights on the directory.
    void TearDown() override {
        for (const fs::path& d : directories_) fs::remove_all(d);
        ConsoleOnServer::TearDown();
    }
    // Runs the repair of `source` into `target`, answering Yes and choosing target.
    void Repair(const fs::path& source, const fs::path& target) {
        // The queued replies are used in the order the command asks for them: first the Yes to the
        // confirmation, then the save dialog's answer, which is the target path. Both must be
        // queued before Run because the command asks during the run.
        Use(source);
        port.QueueAnswer(kButtonYes);
        port.QueueSaveDialog(target.string());
        Run(&TFrmPrincipal::ActnReparabancoExecute);
    }
    // A directory of the scratch area that the server's account cannot write into.
    fs::path DirectoryTheServerCannotWrite() {
        // The process id in the name keeps separate test processes from sharing one directory.
        // create_directory does nothing if the directory is already there.
        const fs::path d = server().scratch() / ("somente-leitura-" + std::to_string(::getpid()));
        fs::create_directory(d);
        // The owner (the test's account) gets full rights, but group and others may only read and
        // enter. An account outside the owner cannot create the backup file in it.
        fs::permissions(d, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
        // Recorded so that TearDown removes the directory even when the test fails part way.
        directories_.push_back(d);
        return d;
    }
    // A line counts if the piece appears anywhere in it. For example, every gbak verbose line
    // contains "gbak:".
    std::size_t CountLinesContaining(const std::string& piece) const {
        return std::count_if(port.log.begin(), port.log.end(),
                             [&](const std::string& line) { return line.find(piece) != std::string::npos; });
    }
    // These checks are shared by both failure tests. There is exactly one error box and no done
    // line. The temporary backup name was chosen, but the file is gone. The source keeps its
    // inode, so it was not deleted and replaced, and the server can still count its rows.
    void ExpectFailedRepairLeftNoTrace(const fs::path& source, ino_t sourceInode) {
        EXPECT_EQ(ErrorBoxes().size(), 1u);
        EXPECT_FALSE(LogHas(kDone));
        // A backup name that is not empty proves the repair got as far as choosing one, so the
        // check of its absence on the next line means something.
        EXPECT_FALSE(form->ArquivoBackup.empty());
        EXPECT_FALSE(fs::exists(form->ArquivoBackup)) << "no temporary backup is left";
        EXPECT_EQ(Inode(source), sourceInode) << "the source is neither deleted nor replaced";
        EXPECT_NO_THROW(server().countRows(source));
        ExpectIdle();
    }

private:
    std::vector<fs::path> directories_;
};

// Runs the whole repair once for each kind of damage.
class RepairOfDamage : public RepairOnServer, public ::testing::WithParamInterface<fbdamage::Kind> {};

TEST_P(RepairOfDamage, RecoversTheRowsTheServersOwnToolsRecover) {
    // The kind's name goes into the file name so each instance works on its own file.
    const fs::path damaged = server().freshPath(std::string("rep_") + std::string(fbdamage::kindName(GetParam())));
    server().createDamagedDatabase(damaged, GetParam());
    // The reference is what the server's own tools recover from a copy of the damaged file. Its
    // counts are the result the repair must match.
    const testserver::ReferenceRepair reference = server().referenceRepair(damaged);
    // BTree damage is left out of this check, so only the other kinds must show fewer rows than a
    // healthy database.
    if (GetParam() != fbdamage::Kind::BTree) {
        EXPECT_NE(reference.counts, testserver::PrivateServer::healthyRowCounts()) << "the damage costs rows";
    }
    const fs::path target = server().freshPath("novo");

    Repair(damaged, target);

    // The ternary keeps the failure message from indexing an empty vector.
    EXPECT_TRUE(ErrorBoxes().empty()) << (ErrorBoxes().empty() ? "" : ErrorBoxes()[0]);
    // At least six lines ensure the first three and the last three lines checked below are all in
    // range.
    ASSERT_GE(port.log.size(), 6u);
    EXPECT_EQ(std::vector<std::string>(port.log.begin(), port.log.begin() + 3),
              (std::vector<std::string>{kStarted, "", kConnected}));
    EXPECT_EQ(std::vector<std::string>(port.log.end() - 3, port.log.end()),
              (std::vector<std::string>{"", kAttention, kDone}));
    EXPECT_GE(CountLinesContaining("Summary of validation errors"), 1u) << "the mend's report";
    EXPECT_GE(CountLinesContaining("gbak:"), 10u) << "the backup's and the restore's verbose output";
    // The backup is named from the source's stem plus ".GBK" and placed in the new file's
    // directory.
    EXPECT_EQ(form->ArquivoBackup, (target.parent_path() / (form->ArquivoBdadosSemExtencao + ".GBK")).string());
    EXPECT_FALSE(fs::exists(form->ArquivoBackup)) << "the temporary backup is deleted";
    ASSERT_TRUE(fs::exists(target));
    EXPECT_EQ(server().countRows(target), reference.counts);
    ExpectIdle();
}

// The name generator turns each kind into a readable test name.
INSTANTIATE_TEST_SUITE_P(EachKind, RepairOfDamage, ::testing::ValuesIn(fbdamage::allKinds()),
                         [](const auto& info) { return std::string(fbdamage::kindName(info.param)); });

TEST_F(RepairOnServer, AHealthyDatabaseKeepsEveryRow) {
    const fs::path source = server().freshPath("inteiro");
    server().createHealthyDatabase(source);
    const fs::path target = server().freshPath("inteiro_novo");
    Repair(source, target);
    EXPECT_TRUE(LogHas(kDone));
    EXPECT_EQ(server().countRows(target), testserver::PrivateServer::healthyRowCounts());
}

// Text in WIN1252, ISO8859 and NONE columns must come through the repair byte for byte.
TEST_F(RepairOnServer, KeepsTheBytesOfWin1252Iso8859AndNoneTextOfADamagedDatabase) {
    const fs::path source = server().freshPath("latin1");
    server().createDamagedTextDatabase(source);
    const fs::path target = server().freshPath("latin1_novo");

    Repair(source, target);

    ASSERT_TRUE(LogHas(kDone)) << (ErrorBoxes().empty() ? "" : ErrorBoxes()[0]);
    const auto check = server().checkPortugueseText(target);
    EXPECT_EQ(check.rows, testserver::PrivateServer::healthyRowCounts().at("CLIENTES"));
    // gtest evaluates the streamed message only on failure, so mismatches[0] is read only when the
    // vector is not empty.
    EXPECT_TRUE(check.mismatches.empty()) << check.mismatches.size() << " differ, first: " << check.mismatches[0];
    // CLIENTES keeps every row while PEDIDOS loses some, which shows the damage really hit the
    // rows.
    EXPECT_LT(server().countRows(target).at("PEDIDOS"), testserver::PrivateServer::healthyRowCounts().at("PEDIDOS"))
        << "the damage cost rows of PEDIDOS";
}

TEST_F(RepairOnServer, AnExistingBackupNameNextToTheNewFileSurvivesByteForByte) {
    const fs::path source = server().freshPath("vizinho");
    server().createHealthyDatabase(source);
    const fs::path target = server().freshPath("vizinho_novo");
    // This is the first name the repair would try for its backup, built from the source's stem in
    // the target's directory.
    const fs::path taken = target.parent_path() / (source.stem().string() + ".GBK");
    const std::string bytes = "a backup that belongs to someone else\n";
    std::ofstream(taken, std::ios::binary) << bytes;

    Repair(source, target);
    // Because the first name is taken, the repair must move on to the next free name with the "_1"
    // suffix.
    fs::path freeName = target.parent_path() / (source.stem().string() + "_1.GBK");
    const std::string stillThere = ReadFile(taken);
    // The test's own file is read before removal; the reads and checks below do not depend on it.
    fs::remove(taken);

    EXPECT_TRUE(LogHas(kDone));
    EXPECT_EQ(stillThere, bytes);
    EXPECT_EQ(form->ArquivoBackup, freeName.string());
    // After a success the temporary backup under the free name is deleted too.
    EXPECT_FALSE(fs::exists(freeName));
    EXPECT_EQ(server().countRows(target), testserver::PrivateServer::healthyRowCounts());
}

TEST_F(RepairOnServer, ABackupTheServerCannotWriteEndsTheRepairWithoutTrace) {
    const fs::path source = server().freshPath("sem_escrita");
    server().createDamagedDatabase(source, fbdamage::Kind::BTree);
    // The inode is taken before the repair so ExpectFailedRepairLeftNoTrace can tell whether the
    // source was replaced.
    const ino_t inode = Inode(source);
    // The backup goes beside the target, so placing the target in a directory the server cannot
    // write makes the backup fail.
    const fs::path target = DirectoryTheServerCannotWrite() / "novo.fdb";

    Repair(source, target);

    ExpectFailedRepairLeftNoTrace(source, inode);
    EXPECT_FALSE(fs::exists(target));
    // The name still follows the usual rule even though the file could never be written.
    EXPECT_EQ(form->ArquivoBackup, (target.parent_path() / (source.stem().string() + ".GBK")).string());
}

TEST_F(RepairOnServer, ARestoreOverAFileHeldOpenEndsTheRepairWithoutTrace) {
    const fs::path source = server().freshPath("ocupado");
    server().createHealthyDatabase(source);
    const ino_t inode = Inode(source);
    const fs::path target = server().freshPath("ocupado_novo");
    // The target already exists, so the restore must write over a live database.
    server().createHealthyDatabase(target);
    TIBDatabase holder;
    // The connection goes through the server to the target and stays open for the whole repair.
    testserver::configureAsConsole(holder, testserver::PrivateServer::remote(target), "SYSDBA", server().password());
    holder.Open();

    Repair(source, target);
    // Closing only after Run keeps the target held while the restore tries to replace it.
    holder.Close();

    ExpectFailedRepairLeftNoTrace(source, inode);
    // At least one gbak line shows the backup ran, so the failure came at the restore.
    EXPECT_GE(CountLinesContaining("gbak:"), 1u) << "the backup ran";
}

}  // namespace
}  // namespace tovanel::testing
