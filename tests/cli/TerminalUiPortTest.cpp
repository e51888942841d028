// The terminal port on string streams: where each kind of output goes, how questions are
// answered, and what the save dialog returns. No server, no client library.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <sstream>
#include <streambuf>

#include "TempDir.h"
#include "RescueJob.h"
#include "TerminalUiPort.h"
#include "UFrmPrincipal.h"

namespace tovanel::cli {
namespace {

// An output buffer that hands its text on only when flushed (or full), as a pipe's stdio buffer
// does; `delivered` is what a reader at the other end would have seen.
class HoldingBuffer : public std::streambuf {
public:
    // Points the put area at the whole 4096-byte array, so writes pile up there and reach
    // `delivered` only through sync or overflow; until one of those runs, a reader sees nothing.
    HoldingBuffer() { setp(buffer_, buffer_ + sizeof buffer_); }
    std::string delivered;

protected:
    // Runs on a flush (std::flush, std::endl or ostream::flush). It moves the text between pbase
    // and pptr into `delivered`, then resets the put area to the start of the array so later
    // writes reuse it; returning 0 reports success to the stream.
    int sync() override {
        delivered.append(pbase(), pptr());
        setp(buffer_, buffer_ + sizeof buffer_);
        return 0;
    }
    // Reached when a write finds the array full. It delivers what is held first, then appends the
    // pending character itself unless it is eof, so no character is lost or reordered. not_eof
    // keeps an eof argument from being taken as failure.
    int_type overflow(int_type c) override {
        sync();
        if (!traits_type::eq_int_type(c, traits_type::eof())) delivered += traits_type::to_char_type(c);
        return traits_type::not_eof(c);
    }

private:
    // The test lines are far shorter than this, so only a flush can deliver them.
    char buffer_[4096];
};

// Every port a test builds writes to the same string streams, so text from successive ports
// accumulates unless a test empties it with str("").
class TerminalPort : public ::testing::Test {
protected:
    // Each call rebuilds the port in place, because emplace destroys the previous one; the
    // returned reference is valid only until the next call. Relative save paths resolve against
    // "/work/dir", and `output` is what answers the save dialog.
    TerminalUiPort& Port(bool yes = false, bool interactive = false, std::optional<std::string> output = {}) {
        port_.emplace(TerminalIo{out, err, in, interactive}, yes, std::move(output), "/work/dir");
        return *port_;
    }

    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;
    // Holds real files for the tests on an existing new file and on FileExists/RemoveFile.
    testing::TempDir dir;

private:
    // Optional, so the port, which takes its streams at construction, can be rebuilt with other
    // options inside one test.
    std::optional<TerminalUiPort> port_;
};

TEST_F(TerminalPort, LogLinesGoToStandardOutputUnchangedOneLineEach) {
    auto& port = Port();
    port.ClearLog();
    // An empty line still yields its own newline and trailing spaces are kept: exactly one output
    // line per call.
    port.AppendLog("Aguarde... Processo iniciado.");
    port.AppendLog("");
    port.AppendLog("gbak:writing tables ");
    EXPECT_EQ(out.str(), "Aguarde... Processo iniciado.\n\ngbak:writing tables \n");
    EXPECT_EQ(err.str(), "");
}

TEST_F(TerminalPort, EveryLogLineIsFlushedTheMomentItIsWritten) {
    HoldingBuffer held;
    std::ostream heldOut(&held);
    // Built on the holding stream rather than the fixture's ostringstream, which would show the
    // text whether it was flushed or not.
    TerminalUiPort port(TerminalIo{heldOut, err, in, false}, false, std::nullopt, "/");
    port.AppendLog("primeira");
    // Checked before any further write: AppendLog must flush each line, or a pipe reader would see
    // nothing until 4096 bytes had piled up.
    EXPECT_EQ(held.delivered, "primeira\n");
    port.AppendLog("segunda");
    EXPECT_EQ(held.delivered, "primeira\nsegunda\n");
}

TEST_F(TerminalPort, ErrorBoxGoesToStandardErrorAsTitleColonTextWithCrAsLineBreak) {
    auto& port = Port();
    // Error boxes return OK and write "title: text" to standard error. Each CR becomes a newline,
    // so the trailing CR in the second box gives the doubled newline expected below.
    EXPECT_EQ(port.ShowMessageBox("FireBird Server desativado\rou bloqueio pelo firewall!", "Erro!", MessageKind::Error,
                                  Question::None),
              kButtonOk);
    EXPECT_EQ(
        port.ShowMessageBox("* Usuario do banco de dados não informado!\r", "Erro", MessageKind::Error, Question::None),
        kButtonOk);
    EXPECT_EQ(err.str(),
              "Erro!: FireBird Server desativado\nou bloqueio pelo firewall!\n"
              "Erro: * Usuario do banco de dados não informado!\n\n");
    EXPECT_EQ(out.str(), "");
}

TEST(TerminalTextOfMessage, EachCrIsOneLineBreak) {
    const std::pair<std::string, std::string> cases[] = {
        {"a\rb", "a\nb"}, {"a\r\nb", "a\nb"}, {"a\nb", "a\nb"},
        {"\r\r", "\n\n"}, {"", ""},           {"sem quebra", "sem quebra"},
    };
    // CR LF counts as one break, while two lone CRs give two; a bare LF passes through unchanged.
    for (const auto& [text, shown] : cases) EXPECT_EQ(TerminalText(text), shown) << text;
}

TEST_F(TerminalPort, YesOptionAnswersEveryQuestionYesAndShowsIt) {
    auto& port = Port(/*yes=*/true);
    // This "n" must never be read: --yes prints the prompt with y appended, and the position must
    // stay at 0.
    in.str("n\n");
    EXPECT_EQ(port.ShowMessageBox("Confirma?\r  mesmo?", "Pergunta", MessageKind::Confirmation,
                                  Question::ConfirmVerification),
              kButtonYes);
    EXPECT_EQ(port.ShowMessageBox("Reparar?", "Erro", MessageKind::QuestionYesDefault, Question::OfferRepair),
              kButtonYes);
    EXPECT_EQ(err.str(), "Pergunta: Confirma?\n  mesmo? [y/N] y\nErro: Reparar? [y/N] y\n");
    EXPECT_EQ(in.tellg(), 0) << "--yes reads no answer";
    // One entry per question, in the order asked.
    EXPECT_EQ(port.outcome().answers, (std::vector<bool>{true, true}));
}

// Each command does one job: an offer of the rescue (after a failed repair, after a verification)
// is declined without a word, whatever its text and whatever --yes says; the text alone decides
// nothing.
TEST_F(TerminalPort, AnOfferOfTheRescueIsDeclinedWithoutAWordByItsIdentityEvenWithYes) {
    // Pairs each offer's identity with a text; the last entry uses an arbitrary text to show that
    // the text plays no part.
    const struct {
        Question question;
        const char* text;
    } offers[] = {
        {Question::OfferRescueAfterRepair, kOfferRescue},
        {Question::OfferRescueUnreadable, TFrmPrincipal::kOfferRescueText},
        {Question::OfferRescueStructure, TFrmPrincipal::kOfferRescueStructureText},
        {Question::OfferRescueAfterRepair, "um texto qualquer?"},
    };
    // With and without --yes, on an interactive port with "y" queued, each offer must return No,
    // print nothing and read nothing.
    for (const auto& offer : offers) {
        for (const bool yes : {true, false}) {
            SCOPED_TRACE(offer.text);
            auto& port = Port(yes, /*interactive=*/true);
            // clear() drops any eof flag left by the previous port, so the refilled stream would
            // be readable if the port tried to read it.
            in.clear();
            in.str("y\n");
            err.str("");
            EXPECT_EQ(port.ShowMessageBox(offer.text, "Pergunta", MessageKind::QuestionYesDefault, offer.question),
                      kButtonNo);
            EXPECT_EQ(err.str(), "") << "the job's own last words stay the last";
            EXPECT_EQ(in.tellg(), 0) << "nothing is read for the offer";
            // A declined offer is not counted among the answers.
            EXPECT_TRUE(port.outcome().answers.empty());
        }
    }
}

// The texts of the offers, asked under another identity, are ordinary questions: only the
// identity is read.
TEST_F(TerminalPort, AQuestionIsAnsweredByItsIdentityNotByItsText) {
    // Includes the repair offer's text. Asked as ConfirmRepair with the repair-offer decline set,
    // it shows that neither the offer texts nor that option change an ordinary question.
    const char* texts[] = {kOfferRescue, TFrmPrincipal::kOfferRescueText, TFrmPrincipal::kOfferRescueStructureText,
                           TFrmPrincipal::kOfferRepairText};
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        err.str("");
        auto& port = Port(/*yes=*/true);
        port.SetDeclineRepairOffer(true);
        EXPECT_EQ(port.ShowMessageBox(text, "Pergunta", MessageKind::Confirmation, Question::ConfirmRepair),
                  kButtonYes);
        // Built with TerminalText, so any CR in these texts matches the line breaks the port
        // prints.
        EXPECT_EQ(err.str(), "Pergunta: " + TerminalText(text) + " [y/N] y\n");
        EXPECT_EQ(port.outcome().answers, (std::vector<bool>{true}));
    }
}

TEST_F(TerminalPort, OnATerminalTheTypedAnswerDecidesAndNoIsTheDefault) {
    // Yes is y, yes, s or sim in any case and with surrounding spaces. Anything else counts as No:
    // an empty line, a doubled letter, another word, or end of input.
    const struct {
        std::string typed;
        bool yes;
    } cases[] = {
        {"y\n", true},  {"Y\n", true},    {"yes\n", true}, {"s\n", true},       {" SIM \n", true}, {"\n", false},
        {"n\n", false}, {"não\n", false}, {"yy\n", false}, {"talvez\n", false}, {"", false},  // end of input
    };
    for (const auto& c : cases) {
        // Both kinds default to No on a terminal; QuestionYesDefault does not turn an empty line
        // into yes.
        for (MessageKind kind : {MessageKind::Confirmation, MessageKind::QuestionYesDefault}) {
            SCOPED_TRACE(::testing::PrintToString(c.typed));
            err.str("");
            // The empty case leaves the stream at eof; clear() keeps that state from spilling into
            // the next case.
            in.clear();
            in.str(c.typed);
            auto& port = Port(false, /*interactive=*/true);
            EXPECT_EQ(port.ShowMessageBox("Confirma?", "Pergunta", kind, Question::ConfirmVerification),
                      c.yes ? kButtonYes : kButtonNo);
            EXPECT_TRUE(err.str().starts_with("Pergunta: Confirma? [y/N] ")) << err.str();
            EXPECT_FALSE(port.outcome().stoppedWithoutTerminal);
        }
    }
}

// Two answers sit on separate lines. The first question must consume only its own line, leaving
// "n" for the second.
TEST_F(TerminalPort, OnATerminalEachQuestionReadsItsOwnLine) {
    in.str("y\nn\n");
    auto& port = Port(false, true);
    EXPECT_EQ(port.ShowMessageBox("Primeira?", "Pergunta", MessageKind::Confirmation, Question::ConfirmRepair),
              kButtonYes);
    EXPECT_EQ(port.ShowMessageBox("Segunda?", "Erro", MessageKind::QuestionYesDefault, Question::OfferRepair),
              kButtonNo);
    EXPECT_EQ(port.outcome().answers, (std::vector<bool>{true, false}));
}

TEST_F(TerminalPort, WithoutTerminalAndWithoutYesTheQuestionStopsInsteadOfWaiting) {
    in.str("y\n");
    // Not interactive and no --yes: the answer is No and stoppedWithoutTerminal is set. The prompt
    // ends with a newline and a hint naming --yes, and the queued "y" stays unread.
    auto& port = Port(false, /*interactive=*/false);
    EXPECT_EQ(port.ShowMessageBox("Confirma?", "Pergunta", MessageKind::Confirmation, Question::ConfirmRepair),
              kButtonNo);
    EXPECT_TRUE(port.outcome().stoppedWithoutTerminal);
    EXPECT_EQ(in.tellg(), 0) << "nothing may be read from a non-terminal";
    EXPECT_TRUE(err.str().starts_with("Pergunta: Confirma? [y/N] \n")) << err.str();
    EXPECT_NE(err.str().find("use --yes"), std::string::npos) << err.str();
}

TEST_F(TerminalPort, NoRepairAnswersTheOfferToRepairNoWithoutAskingAndOnlyThatQuestion) {
    for (const bool yes : {false, true}) {
        SCOPED_TRACE(yes ? "with --yes" : "without --yes");
        err.str("");
        in.clear();
        in.str("y\ny\n");
        auto& port = Port(yes, /*interactive=*/true);
        // The decline affects only Question::OfferRepair. That offer gets No even with --yes,
        // nothing is read, the No is recorded and shown with the option's name. The next
        // ConfirmRepair still reads the queued "y", or is answered by --yes.
        port.SetDeclineRepairOffer(true);
        EXPECT_EQ(port.ShowMessageBox(TFrmPrincipal::kOfferRepairText, "Erro", MessageKind::QuestionYesDefault,
                                      Question::OfferRepair),
                  kButtonNo);
        EXPECT_EQ(in.tellg(), 0) << "nothing is read for the offer";
        EXPECT_FALSE(port.outcome().stoppedWithoutTerminal);
        EXPECT_NE(err.str().find("n (--no-repair)"), std::string::npos) << err.str();
        EXPECT_EQ(port.ShowMessageBox("Confirma?", "Pergunta", MessageKind::Confirmation, Question::ConfirmRepair),
                  kButtonYes)
            << "other questions are asked as before";
        EXPECT_EQ(port.outcome().answers, (std::vector<bool>{false, true}));
    }
}

TEST_F(TerminalPort, WithoutNoRepairTheOfferIsAnOrdinaryQuestion) {
    // Without SetDeclineRepairOffer, the repair offer follows --yes like any question.
    auto& port = Port(/*yes=*/true);
    EXPECT_EQ(port.ShowMessageBox(TFrmPrincipal::kOfferRepairText, "Erro", MessageKind::QuestionYesDefault,
                                  Question::OfferRepair),
              kButtonYes);
}

TEST_F(TerminalPort, SaveDialogProposesTheWindowsNameInTheSourceDirectoryAsAFullPath) {
    // An absolute directory is joined with the proposed name, and "/" gives no doubled slash. A
    // relative or empty directory resolves against the port's working directory. The path is
    // announced on standard error and sets newFileChosen, but is not counted as an answer.
    const struct {
        std::string initialDir, proposed, chosen;
    } cases[] = {
        {"/dados", "banco_NOVO.FDB", "/dados/banco_NOVO.FDB"},
        {"/", "banco_NOVO.FDB", "/banco_NOVO.FDB"},
        {"sub/dir", "banco_NOVO", "/work/dir/sub/dir/banco_NOVO"},
        {"", "_NOVO.FDB", "/work/dir/_NOVO.FDB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        err.str("");
        auto& port = Port();
        EXPECT_EQ(port.ShowSaveDialog(c.initialDir, c.proposed, FileFilter::Firebird), c.chosen);
        EXPECT_EQ(err.str(), "Informe o novo arquivo a ser gerado: " + c.chosen + "\n");
        EXPECT_TRUE(port.outcome().newFileChosen);
        EXPECT_TRUE(port.outcome().answers.empty());
    }
}

TEST_F(TerminalPort, OutputOptionAnswersTheSaveDialogExactlyAsGivenMadeAbsolute) {
    // The --output path is not normalized: a relative one is only prefixed with the working
    // directory, ".." included. The proposed name and the filter are ignored.
    EXPECT_EQ(Port(false, false, "/alvo/novo.fdb").ShowSaveDialog("/dados", "b_NOVO.FDB", FileFilter::Firebird),
              "/alvo/novo.fdb");
    EXPECT_EQ(Port(false, false, "novo").ShowSaveDialog("/dados", "b_NOVO.FDB", FileFilter::Interbase),
              "/work/dir/novo");
    EXPECT_EQ(Port(false, false, "../x/novo.fdb").ShowSaveDialog("/dados", "b_NOVO.FDB", FileFilter::Firebird),
              "/work/dir/../x/novo.fdb");
}

TEST_F(TerminalPort, AnExistingNewFileIsReplacedOnlyAfterAYes) {
    const std::string existing = dir.MakeFile("banco_NOVO.FDB");
    const std::string question = "Pergunta: O arquivo " + existing + " já existe.\nDeseja substituí-lo? [y/N] ";

    // Not interactive and no --yes, so the replacement question cannot be answered: the dialog
    // returns nullopt and flags stoppedWithoutTerminal.
    auto& noTerminal = Port(false, false, existing);
    EXPECT_EQ(noTerminal.ShowSaveDialog("/dados", "x", FileFilter::Firebird), std::nullopt);
    EXPECT_TRUE(noTerminal.outcome().stoppedWithoutTerminal);
    EXPECT_FALSE(noTerminal.outcome().newFileChosen);
    EXPECT_TRUE(err.str().starts_with(question)) << err.str();

    in.str("n\n");
    auto& declined = Port(false, true);
    // No --output here: the proposed name in the temp directory is the existing file, so the
    // question is asked and the queued "n" declines it.
    EXPECT_EQ(declined.ShowSaveDialog(dir.Path().string(), "banco_NOVO.FDB", FileFilter::Firebird), std::nullopt);
    EXPECT_FALSE(declined.outcome().newFileChosen);

    // Emptied so the --yes case's standard error is compared on its own.
    err.str("");
    auto& yes = Port(true, false, existing);
    EXPECT_EQ(yes.ShowSaveDialog("/dados", "x", FileFilter::Firebird), existing);
    EXPECT_EQ(err.str(), question + "y\nInforme o novo arquivo a ser gerado: " + existing + "\n");
    EXPECT_TRUE(yes.outcome().newFileChosen);
}

TEST_F(TerminalPort, InputsStartEmptyWithTheDefaultBoxTickedAndKeepWhatIsSet) {
    // Edits are stored strings: leading spaces survive and an edit never set reads empty. The
    // check box starts ticked.
    auto& port = Port();
    EXPECT_TRUE(port.CheckBoxChecked());
    EXPECT_EQ(port.EditText(UiEdit::LblEditBancodeDados), "");
    port.SetEditText(UiEdit::LblEditBancodeDados, " /d/b.fdb");
    port.SetEditText(UiEdit::MskEdtSenhaBD, "s");
    port.SetCheckBoxChecked(false);
    EXPECT_EQ(port.EditText(UiEdit::LblEditBancodeDados), " /d/b.fdb");
    EXPECT_EQ(port.EditText(UiEdit::MskEdtSenhaBD), "s");
    EXPECT_EQ(port.EditText(UiEdit::LblEdtUsuarioBD), "");
    EXPECT_FALSE(port.CheckBoxChecked());
}

TEST_F(TerminalPort, StatusTextIsKeptForPrintingAndNothingIsShown) {
    // Status text and colour are only stored for later printing; neither stream receives anything.
    auto& port = Port();
    port.SetStatusColor(Rgb{255, 0, 0});
    port.SetStatusText("Parado ou não instalado!");
    EXPECT_EQ(port.statusText(), "Parado ou não instalado!");
    EXPECT_EQ(out.str() + err.str(), "");
}

TEST_F(TerminalPort, FilesAreTheRealOnes) {
    auto& port = Port();
    const std::string file = dir.MakeFile("banco.fdb");
    EXPECT_TRUE(port.FileExists(file));
    // A directory does not count as an existing file, and RemoveFile reports false once the file
    // is gone.
    EXPECT_FALSE(port.FileExists(dir.Path().string()));
    EXPECT_TRUE(port.RemoveFile(file));
    EXPECT_FALSE(port.FileExists(file));
    EXPECT_FALSE(port.RemoveFile(file));
}

// ---- the status line while the server is silent ---------------------------------------------

TEST(ServerSilenceText, NamesThePhaseAndTheElapsedMinutesAndSeconds) {
    using std::chrono::milliseconds;
    // Elapsed time is cut to whole seconds, not rounded: 61999 ms gives 01:01 and 30500 ms gives
    // 00:30. Minutes never roll into hours, so 6000000 ms gives 100:00. Page reading has its own
    // wording because the file, not the server, is being read.
    const struct {
        ServerPhase phase;
        milliseconds elapsed;
        const char* text;
    } cases[] = {
        {ServerPhase::Connection, milliseconds(1000), "Conexão: aguardando o servidor... 00:01"},
        {ServerPhase::Validation, milliseconds(61999), "Validação: aguardando o servidor... 01:01"},
        {ServerPhase::Sweep, milliseconds(30500), "Varredura: aguardando o servidor... 00:30"},
        {ServerPhase::Mend, milliseconds(2000), "Correção: aguardando o servidor... 00:02"},
        {ServerPhase::Backup, milliseconds(600000), "Backup: aguardando o servidor... 10:00"},
        {ServerPhase::Restore, milliseconds(6000000), "Restauração: aguardando o servidor... 100:00"},
        {ServerPhase::ReadCheck, milliseconds(3000), "Leitura completa: aguardando o servidor... 00:03"},
        {ServerPhase::Copy, milliseconds(3000), "Cópia de trabalho: aguardando o servidor... 00:03"},
        {ServerPhase::Pump, milliseconds(75000), "Leitura das tabelas: aguardando o servidor... 01:15"},
        {ServerPhase::PageReading, milliseconds(4000), "Leitura das páginas: lendo o arquivo... 00:04"},
    };
    for (const auto& c : cases) EXPECT_EQ(ServerSilenceText(c.phase, c.elapsed), c.text);
}

class StatusLine : public ::testing::Test {
protected:
    TerminalUiPort& Port(bool onTerminal) {
        // The fifth TerminalIo field is what allows the status line, set apart from the
        // interactive flag, which is false here. --yes answers any question without reading.
        port_.emplace(TerminalIo{out, err, in, false, onTerminal}, true, std::nullopt, "/work/dir");
        return *port_;
    }
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in;

private:
    std::optional<TerminalUiPort> port_;
};

TEST_F(StatusLine, OnATerminalItIsRewrittenInPlaceAndErasedBeforeTheNextLogLine) {
    auto& port = Port(true);
    port.ShowServerSilence(ServerPhase::Sweep, std::chrono::seconds(1));
    port.ShowServerSilence(ServerPhase::Sweep, std::chrono::seconds(2));
    port.AppendLog("linha do servidor");
    port.AppendLog("outra");
    // Each status line starts with CR and ends with ESC[K, erasing to end of line, so a shorter
    // text leaves no remnant. Before the first log line a single "CR ESC[K" erases it; the second
    // log line writes no erase because nothing is shown.
    EXPECT_EQ(err.str(),
              "\rVarredura: aguardando o servidor... 00:01\x1b[K"
              "\rVarredura: aguardando o servidor... 00:02\x1b[K"
              "\r\x1b[K");
    EXPECT_EQ(out.str(), "linha do servidor\noutra\n") << "the log stays what the server sent";
}

TEST_F(StatusLine, ItIsErasedWhenTheCallEndsAndBeforeABoxOrAQuestion) {
    const struct {
        const char* what;
        std::function<void(TerminalUiPort&)> next;
        std::string errAfterErase;
    } cases[] = {
        {"the call ended", [](TerminalUiPort& port) { port.EndServerSilence(); }, ""},
        {"an error box",
         [](TerminalUiPort& port) { port.ShowMessageBox("falhou", "Erro!", MessageKind::Error, Question::None); },
         "Erro!: falhou\n"},
        {"a question",
         [](TerminalUiPort& port) {
             // The fixture's --yes answers this, hence the "y" expected after the prompt.
             port.ShowMessageBox("Sair?", "Pergunta", MessageKind::Confirmation, Question::ConfirmExit);
         },
         "Pergunta: Sair? [y/N] y\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        err.str("");
        auto& port = Port(true);
        port.ShowServerSilence(ServerPhase::Backup, std::chrono::seconds(3));
        c.next(port);
        port.EndServerSilence();  // nothing left to erase
        // Each case expects exactly one erase, and the extra EndServerSilence adds nothing, so the
        // port must track whether a line is on screen.
        EXPECT_EQ(err.str(), "\rBackup: aguardando o servidor... 00:03\x1b[K\r\x1b[K" + c.errAfterErase);
    }
}

TEST_F(StatusLine, NeverOnAPipeOrAFile) {
    // Without the terminal flag, neither status lines nor erases are written, and the log is
    // unchanged.
    auto& port = Port(false);
    port.ShowServerSilence(ServerPhase::Restore, std::chrono::seconds(5));
    port.AppendLog("gbak: finishing");
    port.EndServerSilence();
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(out.str(), "gbak: finishing\n");
}

// While a phase's size is known, the status line carries its percentage and the time left, in
// place of the server's silence, and is written again after a log line took it away.
TEST_F(StatusLine, OnATerminalItCarriesThePercentAndTheTimeLeft) {
    using std::chrono::seconds;
    // 41 of 100 with 80 s left is shown as 41% and "1 min 20 s".
    const ProgressValue pages{"Resgate: lendo páginas", 41, 100, seconds(80)};
    // 1 of 3 with no estimate: 1/3 truncated gives 33%, and the time-left part is left out.
    const ProgressValue early{"Backup", 1, 3, std::nullopt};
    const struct {
        const char* what;
        std::function<void(TerminalUiPort&)> run;
        std::string err;
    } cases[] = {
        {"progress alone", [&](TerminalUiPort& port) { port.ShowProgress(pages); },
         "\rResgate: lendo páginas 41% — restam 1 min 20 s\x1b[K"},
        {"no estimate yet", [&](TerminalUiPort& port) { port.ShowProgress(early); }, "\rBackup: 33%\x1b[K"},
        {"the silence gives way to the progress",
         [&](TerminalUiPort& port) {
             port.ShowServerSilence(ServerPhase::Backup, seconds(2));
             port.ShowProgress(early);
             // While progress is shown, a silence tick writes nothing, and EndServerSilence does
             // not erase the progress line.
             port.ShowServerSilence(ServerPhase::Backup, seconds(3));
             port.EndServerSilence();
         },
         "\rBackup: aguardando o servidor... 00:02\x1b[K\rBackup: 33%\x1b[K"},
        {"a log line, then the progress again",
         [&](TerminalUiPort& port) {
             port.ShowProgress(early);
             port.AppendLog("gbak: writing data for table PEDIDOS");
             // The log line erased the status; this silence tick redraws the progress, not the
             // silence text.
             port.ShowServerSilence(ServerPhase::Backup, seconds(4));
         },
         "\rBackup: 33%\x1b[K\r\x1b[K\rBackup: 33%\x1b[K"},
        {"the end erases it and the silence comes back",
         [&](TerminalUiPort& port) {
             port.ShowProgress(pages);
             // EndProgress erases the line, after which the silence text may be shown again.
             port.EndProgress();
             port.ShowServerSilence(ServerPhase::Restore, seconds(5));
         },
         "\rResgate: lendo páginas 41% — restam 1 min 20 s\x1b[K\r\x1b[K"
         "\rRestauração: aguardando o servidor... 00:05\x1b[K"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        err.str("");
        c.run(Port(true));
        EXPECT_EQ(err.str(), c.err);
    }
}

TEST_F(StatusLine, NoProgressOnAPipeOrAFile) {
    // Progress, like the silence line, is never drawn without the terminal flag, and EndProgress
    // then has nothing to erase.
    auto& port = Port(false);
    port.ShowProgress({"Backup", 2, 3, std::chrono::seconds(10)});
    port.ShowServerSilence(ServerPhase::Backup, std::chrono::seconds(5));
    port.AppendLog("gbak: finishing");
    port.EndProgress();
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(out.str(), "gbak: finishing\n");
}

}  // namespace
}  // namespace tovanel::cli
