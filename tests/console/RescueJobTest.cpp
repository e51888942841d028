// "Res&gate" before any server work: the guard, the confirmation, the proposed name and the
// same-file refusal; and the offer after a failed repair.

#include "JobsFixture.h"
#include "RescueJob.h"

namespace tovanel::testing {
namespace {

using fakeclient::Failure;
using fakeclient::Push;

// The fixture from JobsFixture, where client calls go to fakeclient and dialogs to the port's
// queues.
class RescueCommand : public JobsTest {};

TEST_F(RescueCommand, NoToTheConfirmationEndsItBeforeAnythingElse) {
    // With No as the only answer, the command must stop at its confirmation: no dialog, no log, no
    // client call, and no rescue recorded.
    port.QueueAnswer(kButtonNo);
    Run(&TFrmPrincipal::ActnResgateExecute);
    ASSERT_EQ(port.messageBoxes.size(), 1u);
    EXPECT_EQ(port.messageBoxes[0].text, kConfirmRescue);
    EXPECT_EQ(port.messageBoxes[0].title, "Pergunta");
    EXPECT_EQ(port.messageBoxes[0].kind, MessageKind::Confirmation);
    EXPECT_TRUE(port.saveDialogs.empty());
    EXPECT_TRUE(port.log.empty());
    EXPECT_TRUE(ClientCalls().empty());
    EXPECT_FALSE(form->UltimoResgate());
}

// The proposal is the stem, then "_RESGATE", then the extension in upper case. The stem is cut at
// the file name's first dot, so "Banco.old.Fdb" gives "Banco_RESGATE.FDB"; the dot in "dados.v2"
// is ignored. Only an fdb extension, in any case, preselects the Firebird filter; gdb or no
// extension preselects Interbase.
TEST_F(RescueCommand, ProposesTheStemWithResgateAndTheUpperCaseExtension) {
    struct Case {
        const char* file;
        const char* proposed;
        FileFilter filter;
    } const cases[] = {
        {"banco.fdb", "banco_RESGATE.FDB", FileFilter::Firebird},
        {"banco.gdb", "banco_RESGATE.GDB", FileFilter::Interbase},
        {"banco", "banco_RESGATE", FileFilter::Interbase},
        {"dados.v2/Banco.old.Fdb", "Banco_RESGATE.FDB", FileFilter::Firebird},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        // Fresh resets the fixture for each case so the dialog and log counts start empty.
        Fresh();
        port.databasePath = MakeFile(c.file);
        port.QueueAnswer(kButtonYes);
        port.QueueSaveDialog(std::nullopt);  // cancelled: the command ends
        Run(&TFrmPrincipal::ActnResgateExecute);
        ASSERT_EQ(port.saveDialogs.size(), 1u);
        EXPECT_EQ(port.saveDialogs[0].proposedName, c.proposed);
        // The dialog opens in the database's own directory.
        EXPECT_EQ(port.saveDialogs[0].initialDir, fs::path(port.databasePath).parent_path().string());
        EXPECT_EQ(port.saveDialogs[0].preselected, c.filter);
        EXPECT_TRUE(port.log.empty());
        EXPECT_TRUE(ClientCalls().empty());
    }
}

TEST_F(RescueCommand, RefusesTheSourceFileAsTheNewOne) {
    // A symbolic link to the source must be refused like the source itself, so the comparison
    // follows links.
    fs::create_symlink(source, dir / "atalho.fdb");
    for (const std::string& chosen : {source, (dir / "atalho.fdb").string()}) {
        SCOPED_TRACE(chosen);
        // The boxes and client calls are cleared for each choice, so each pass checks only its own
        // confirmation and refusal.
        port.messageBoxes.clear();
        fakeclient::Reset();
        port.QueueAnswer(kButtonYes);
        port.QueueSaveDialog(chosen);
        Run(&TFrmPrincipal::ActnResgateExecute);
        ASSERT_EQ(port.messageBoxes.size(), 2u);
        EXPECT_EQ(port.messageBoxes[1].text, "O banco de dados destinho não pode ser igual ao origem");
        EXPECT_EQ(port.messageBoxes[1].kind, MessageKind::Error);
        EXPECT_TRUE(ClientCalls().empty());
        // The source's bytes are unchanged after each refusal.
        EXPECT_EQ(ReadFile(source), "database bytes");
    }
}

TEST_F(RescueCommand, DoesNothingWhileAnotherJobRuns) {
    // While a job runs, the command returns at once, with no box and no dialog. The flag is reset
    // so later code sees an idle form.
    form->Executando = true;
    Run(&TFrmPrincipal::ActnResgateExecute);
    EXPECT_TRUE(port.messageBoxes.empty());
    EXPECT_TRUE(port.saveDialogs.empty());
    form->Executando = false;
}

TEST_F(RescueCommand, AFailedRepairOffersTheRescueAfterItsErrorBoxYesByDefault) {
    // The port is set not to decline the rescue offer, so the offer's box appears and takes the
    // next queued answer.
    port.declineRescueOffer = false;
    port.QueueAnswer(kButtonYes);                             // the repair's confirmation
    port.QueueSaveDialog((dir / "banco_NOVO.FDB").string());  // the repair's new file
    // The sweep's service attach fails with a login error, which makes the repair fail right after
    // its dialog.
    Push("isc_service_attach", Failure(kLoginError));         // the sweep cannot attach
    port.QueueAnswer(kButtonYes);                             // the offer
    port.QueueSaveDialog(std::nullopt);                       // the rescue's dialog, cancelled
    Run(&TFrmPrincipal::ActnReparabancoExecute);

    // The three boxes are the repair's confirmation, its error and then the offer.
    ASSERT_EQ(port.messageBoxes.size(), 3u);
    EXPECT_EQ(port.messageBoxes[1].kind, MessageKind::Error) << "the repair's failure first";
    EXPECT_EQ(port.messageBoxes[2].text, kOfferRescue);
    EXPECT_EQ(port.messageBoxes[2].title, "Pergunta");
    EXPECT_EQ(port.messageBoxes[2].kind, MessageKind::QuestionYesDefault);
    // The input group and the main menu are enabled again by the time the offer shows.
    EXPECT_TRUE(port.messageBoxes[2].inputGroupEnabled && port.messageBoxes[2].mainMenuEnabled);
    ASSERT_EQ(port.saveDialogs.size(), 2u) << "Yes goes straight to the rescue's dialog, no second confirmation";
    EXPECT_EQ(port.saveDialogs[1].proposedName, "banco_RESGATE.FDB");
    // Every queued reply was consumed, including the cancel of the rescue's dialog.
    EXPECT_TRUE(port.AllAnswersUsed());
    ExpectIdle();
}

}  // namespace
}  // namespace tovanel::testing
