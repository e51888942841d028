// A file whose page inventory holds garbage: the server's validation of such a file has run for
// over an hour and grown it to 2 TB, so no job hands it to the server's validation. Verifica says
// why from the file's own pages and offers the rescue, the repair refuses before any server step,
// the rescue saves every row without validating its copy; the file stays byte for byte as it was.

#include <fstream>

#include "ConsoleOnServer.h"
#include "PageSurgery.h"

namespace tovanel::testing {
namespace {

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class StructureCheckOnServer : public ConsoleOnServer {
protected:
    // The sample database with garbage over page 1, its page header kept.
    fs::path GarbledInventory(const std::string& stem) {
        const fs::path path = server().freshPath(stem);
        server().createHealthyDatabase(path);
        ondisktest::GarbageAfterPageHeader(path, 1, 7);
        return path;
    }
    // Whether the server's log names the file (every validation and attach of it does).
    bool ServerLogNames(const fs::path& path) {
        const std::string log = ReadBytes(server().home() / "log" / "firebird3.0.log");
        return log.find("Database: " + path.string()) != std::string::npos;
    }
    bool LogContains(const std::string& piece) const {
        for (const auto& line : port.log)
            if (line.find(piece) != std::string::npos) return true;
        return false;
    }
};

TEST_F(StructureCheckOnServer, VerificaListsTheInventoryFromThePagesOffersTheRescueAndNeverValidates) {
    const fs::path file = GarbledInventory("estrutura_verifica");
    const std::string before = ReadBytes(file);
    Use(file);
    port.QueueAnswer(kButtonYes);  // the confirmation
    port.QueueAnswer(kButtonNo);   // the rescue offer
    Run(&TFrmPrincipal::ActnVerificarBancoExecute);

    EXPECT_TRUE(LogContains("A estrutura do arquivo está danificada: a página 1 (inventário de páginas)"))
        << port.log.size();
    EXPECT_TRUE(LogContains("A validação do servidor não foi executada"));
    ASSERT_EQ(port.messageBoxes.size(), 2u);
    EXPECT_EQ(port.messageBoxes[1].text, TFrmPrincipal::kOfferRescueStructureText);
    EXPECT_TRUE(ErrorBoxes().empty()) << "a verification that listed problems is no failure";
    EXPECT_EQ(form->LastJobOutcome(), JobOutcome::FoundProblems);
    EXPECT_TRUE(form->EncontrouErro);
    ASSERT_TRUE(form->UltimaVerificacao());
    ASSERT_EQ(form->UltimaVerificacao()->problems.size(), 1u);
    EXPECT_EQ(form->UltimaVerificacao()->problems[0].page, 1u);
    EXPECT_FALSE(ServerLogNames(file)) << "the server never validated nor attached the file";
    EXPECT_EQ(ReadBytes(file), before) << "the file is byte for byte as it was";
    ExpectIdle();
}

TEST_F(StructureCheckOnServer, TheRepairRefusesWithABoxBeforeAnyServerStep) {
    const fs::path file = GarbledInventory("estrutura_repara");
    const std::string before = ReadBytes(file);
    const fs::path target = server().freshPath("estrutura_repara_novo");
    Use(file);
    port.QueueAnswer(kButtonYes);
    port.QueueSaveDialog(target.string());
    Run(&TFrmPrincipal::ActnReparabancoExecute);

    ASSERT_EQ(ErrorBoxes().size(), 1u);
    EXPECT_TRUE(ErrorBoxes()[0].starts_with("A estrutura do BD está danificada!\ra página 1 (inventário de páginas)"))
        << ErrorBoxes()[0];
    EXPECT_NE(ErrorBoxes()[0].find("o arquivo não foi alterado"), std::string::npos);
    EXPECT_EQ(form->LastJobOutcome(), JobOutcome::Failed);
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(ServerLogNames(file));
    EXPECT_EQ(ReadBytes(file), before);
    ExpectIdle();
}

// The rescue mends its copy's page inventory from the pages before the server sees the copy; the
// server then validates a sound copy, and every row is saved.
TEST_F(StructureCheckOnServer, TheRescueMendsItsCopysPageInventoryAndSavesEveryRow) {
    const fs::path file = GarbledInventory("estrutura_resgate");
    const std::string before = ReadBytes(file);
    const fs::path target = server().freshPath("estrutura_resgate_novo");
    Use(file);
    port.QueueAnswer(kButtonYes);
    port.QueueSaveDialog(target.string());
    Run(&TFrmPrincipal::ActnResgateExecute);

    EXPECT_TRUE(LogContains("Página estrutural danificada na cópia: "));
    EXPECT_TRUE(LogContains("A cópia de trabalho foi reparada: o servidor pode abri-la."));
    ASSERT_TRUE(form->UltimoResgate() && form->UltimoResgate()->reopening);
    EXPECT_TRUE(form->UltimoResgate()->reopening->reopened);
    ASSERT_TRUE(form->UltimoResgate());
    EXPECT_EQ(form->UltimoResgate()->outcome, RescueOutcome::NewDatabaseMade) << form->UltimoResgate()->FailureText();
    EXPECT_EQ(server().countRows(target), testserver::PrivateServer::healthyRowCounts());
    EXPECT_EQ(ReadBytes(file), before);
    ExpectIdle();
}

TEST_F(StructureCheckOnServer, AHealthyFileIsVerifiedAsBeforeWithoutAWordFromTheCheck) {
    const fs::path file = server().freshPath("estrutura_sadio");
    server().createHealthyDatabase(file);
    Use(file);
    port.QueueAnswer(kButtonYes);
    Run(&TFrmPrincipal::ActnVerificarBancoExecute);
    EXPECT_FALSE(LogContains("estrutura"));
    EXPECT_EQ(form->LastJobOutcome(), JobOutcome::Succeeded);
}

}  // namespace
}  // namespace tovanel::testing
