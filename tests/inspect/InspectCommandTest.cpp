// "&Diagnóstico" through the window's logic and the scripted port: the path is all it asks for,
// no user or password, no call into the client library; the window is held while the pages are
// read and given back after; the log lists what was found and the outcome says it.
#include "InspectionReport.h"
#include "JobsFixture.h"
#include "TestImage.h"

namespace tovanel::testing {
namespace {

class InspectCommand : public JobsTest {
protected:
    // A healthy image of one table (relation 130, four pages of two rows), or with `damage` done.
    std::string Image(const std::function<void(ondisktest::Image&)>& damage = {}) {
        ondisktest::Image image = ondisktest::HealthyImage(1024, 4, 130, {{40, 0}, {60, 0}});
        if (damage) damage(image);
        const std::vector<std::uint8_t> bytes = image.bytes();
        return MakeFile("diagnostico.fdb", std::string(bytes.begin(), bytes.end()));
    }
};

TEST_F(InspectCommand, NeedsNoUserOrPasswordAndNeverCallsTheClient) {
    port.databasePath = Image();
    port.user.clear();
    port.password.clear();
    Run(&TFrmPrincipal::ActnDiagnosticoExecute);
    EXPECT_TRUE(port.messageBoxes.empty()) << port.messageBoxes[0].text;
    EXPECT_TRUE(ClientCalls().empty()) << "the server is never asked";
    ASSERT_TRUE(form->UltimoDiagnostico());
    EXPECT_EQ(form->UltimoDiagnostico()->verdict, InspectionVerdict::Sound);
    EXPECT_EQ(form->LastJobOutcome(), JobOutcome::Succeeded);
    ASSERT_GE(port.log.size(), 3u);
    EXPECT_EQ(port.log[0], "Aguarde... Processo iniciado.");
    EXPECT_EQ(port.log[1], "");
    EXPECT_EQ(port.log.back().rfind("Tempo: ", 0), 0u);
    EXPECT_NE(port.LogText().find("Tabela 130: 4 página(s) de dados, 8 registro(s) encontrado(s)"), std::string::npos)
        << port.LogText();
    ExpectIdle();
}

TEST_F(InspectCommand, HoldsTheWindowWhileItReads) {
    port.databasePath = Image();
    bool heldAtFirstLine = false;
    port.onAppendLog = [&](const std::string& line) {
        if (line.rfind("Diagnóstico das páginas", 0) == 0)
            heldAtFirstLine = !port.mainMenuEnabled && !port.inputGroupEnabled && form->Executando;
    };
    Run(&TFrmPrincipal::ActnDiagnosticoExecute);
    EXPECT_FALSE(heldAtFirstLine) << "the findings are listed once the window is given back";
    ASSERT_NE(std::find(port.calls.begin(), port.calls.end(), "SetMainMenuEnabled(false)"), port.calls.end())
        << ::testing::PrintToString(port.calls);
    ExpectIdle();
}

TEST_F(InspectCommand, OutcomesFollowWhatWasFound) {
    struct Case {
        const char* name;
        std::function<void(ondisktest::Image&)> damage;
        JobOutcome outcome;
        std::size_t boxes;
    };
    const Case cases[] = {
        {"sound", {}, JobOutcome::Succeeded, 0},
        {"a damaged page", [](ondisktest::Image& i) { i.page(3)[0] = 99; }, JobOutcome::FoundProblems, 0},
        {"another version, read in its own layout", [](ondisktest::Image& i) { ondisktest::AsVersion(i, 11, 2, true); },
         JobOutcome::Succeeded, 0},
        {"InterBase's own structure", [](ondisktest::Image& i) { ondisktest::PutU16(i.page(0), 18, 0x000D); },
         JobOutcome::Failed, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fresh();
        port.databasePath = Image(c.damage);
        Run(&TFrmPrincipal::ActnDiagnosticoExecute);
        EXPECT_EQ(form->LastJobOutcome(), c.outcome);
        EXPECT_EQ(port.messageBoxes.size(), c.boxes);
        ExpectIdle();
    }
}

// The close request's Yes while the pages are read: the reading ends, an error box says so, and
// the window is given back. Here the stop is asked as soon as the job has begun.
TEST_F(InspectCommand, TheOperatorsStopEndsItWithItsOwnBox) {
    port.databasePath = Image();
    port.onAppendLog = [&](const std::string& line) {
        if (line == "Aguarde... Processo iniciado.") port.stopRequested = true;
    };
    Run(&TFrmPrincipal::ActnDiagnosticoExecute);
    EXPECT_EQ(form->LastJobOutcome(), JobOutcome::Stopped);
    ASSERT_EQ(port.messageBoxes.size(), 1u);
    EXPECT_EQ(port.messageBoxes[0].text, kInspectionStoppedText);
    EXPECT_EQ(port.messageBoxes[0].kind, MessageKind::Error);
    EXPECT_EQ(port.LogText().find("Tabela 130"), std::string::npos) << "nothing half-read is listed";
    ExpectIdle();

    port.onAppendLog = {};
    Run(&TFrmPrincipal::ActnDiagnosticoExecute);
    EXPECT_EQ(form->LastJobOutcome(), JobOutcome::Succeeded) << "the next run starts without the old stop";
}

TEST_F(InspectCommand, TheGuardAsksForThePathAloneAndAnExistingFile) {
    struct Case {
        std::string path;
        std::string box;
    };
    const Case cases[] = {{"   ", "* Caminho do banco de dados não informado!\r"},
                          {(dir / "absent.fdb").string(), kNotFound}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Fresh();
        port.databasePath = c.path;
        port.user.clear();
        port.password.clear();
        Run(&TFrmPrincipal::ActnDiagnosticoExecute);
        ASSERT_EQ(port.messageBoxes.size(), 1u);
        EXPECT_EQ(port.messageBoxes[0].text, c.box) << "nothing about the user or password";
        EXPECT_TRUE(port.log.empty());
        EXPECT_FALSE(form->UltimoDiagnostico());
        EXPECT_EQ(form->LastJobOutcome(), JobOutcome::Failed);
    }
}

}  // namespace
}  // namespace tovanel::testing
