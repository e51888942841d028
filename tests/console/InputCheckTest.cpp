// The input check and the guard that opens each of the three job commands.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <filesystem>
#include <functional>

#include "ConsoleTexts.h"
#include "FakeUiPort.h"
#include "TempDir.h"
#include "TextTrim.h"
#include "UFrmPrincipal.h"

namespace tovanel::testing {
namespace {

// P ends with its own CR while U and S do not, so the combinations add the CR after U themselves.
// A missing user's line is always followed by CR, even when it ends the text, and the password
// line, always last, never is.
const std::string P = "* Caminho do banco de dados não informado!\r";
const std::string U = "* Usuario do banco de dados não informado!";
const std::string S = "* Senha do banco de dados não informada!";

// One combination: each flag blanks its field, and expected is the full complaint text.
struct Missing {
    const char* name;
    bool path;
    bool user;
    bool password;
    std::string expected;
};

// Gives gtest the case name to print for a failing parameter.
void PrintTo(const Missing& value, std::ostream* out) { *out << value.name; }

class InputCheckCombinations : public ::testing::TestWithParam<Missing> {};

// DadosServidorInseridos checks path, user and password in that order and concatenates a line for
// each empty one. ExisteErro is true when any is missing, and no port call may be made.
TEST_P(InputCheckCombinations, JoinsEveryComplaintInOrderWithItsLineBreaks) {
    const Missing& m = GetParam();
    FakeUiPort ui;
    TFrmPrincipal frm(ui);
    // A missing field is set empty; otherwise it gets a plain value.
    ui.databasePath = m.path ? "" : "/dados/banco.fdb";
    ui.user = m.user ? "" : "SYSDBA";
    ui.password = m.password ? "" : "x";

    const TErroServidor result = frm.DadosServidorInseridos();

    EXPECT_EQ(result.ExisteErro, m.path || m.user || m.password);
    EXPECT_EQ(result.Erro, m.expected);
    EXPECT_TRUE(ui.calls.empty()) << "the check changes nothing";
}

// All eight subsets of the three fields, named after which are missing. For instance,
// "user_password" expects U + "\r" + S.
INSTANTIATE_TEST_SUITE_P(AllEight, InputCheckCombinations,
                         ::testing::Values(Missing{"none", false, false, false, ""},
                                           Missing{"path", true, false, false, P},
                                           Missing{"user", false, true, false, U + "\r"},
                                           Missing{"password", false, false, true, S},
                                           Missing{"path_user", true, true, false, P + U + "\r"},
                                           Missing{"path_password", true, false, true, P + S},
                                           Missing{"user_password", false, true, true, U + "\r" + S},
                                           Missing{"all", true, true, true, P + U + "\r" + S}),
                         [](const auto& info) { return std::string(info.param.name); });

// The port's path is left as the port starts it, and the expected text shows that counts as
// missing. Clearing user and password then leaves all three missing.
TEST(InputCheckTexts, AllThreeMissingIsThreeLinesSeparatedByLoneCarriageReturns) {
    FakeUiPort ui;
    TFrmPrincipal frm(ui);
    ui.user.clear();
    ui.password.clear();
    EXPECT_EQ(frm.DadosServidorInseridos().Erro,
              "* Caminho do banco de dados não informado!\r"
              "* Usuario do banco de dados não informado!\r"
              "* Senha do banco de dados não informada!");
}

struct TrimCase {
    const char* name;
    std::string text;
    std::string trimmed;
};

void PrintTo(const TrimCase& value, std::ostream* out) { *out << value.name; }

class TrimLowCodesCases : public ::testing::TestWithParam<TrimCase> {};

// TrimLowCodes strips bytes 0 to 32 from both ends and keeps everything between them. DEL (127)
// and bytes above 127 stay, so the UTF-8 no-break and ideographic spaces survive, and so do the
// accented letters of "ção".
TEST_P(TrimLowCodesCases, RemovesCodes32AndBelowFromBothEndsOnly) {
    EXPECT_EQ(TrimLowCodes(GetParam().text), GetParam().trimmed);
}

// The nul case is built with an explicit length so the NULs at both ends are part of the text.
INSTANTIATE_TEST_SUITE_P(
    Cases, TrimLowCodesCases,
    ::testing::Values(TrimCase{"empty", "", ""}, TrimCase{"spaces", "   ", ""},
                      TrimCase{"controls", std::string("\t\r\n\x01\x1f\x0b", 6), ""},
                      TrimCase{"nul", std::string("\0a\0", 3), "a"}, TrimCase{"inner_kept", "  a b\tc  ", "a b\tc"},
                      TrimCase{"del_kept", "\x7f", "\x7f"}, TrimCase{"nbsp_kept", "\xc2\xa0", "\xc2\xa0"},  // U+00A0
                      TrimCase{"ideographic_space_kept", "\xe3\x80\x80", "\xe3\x80\x80"},                   // U+3000
                      TrimCase{"accented_kept", " ção ", "ção"}),
    [](const auto& info) { return std::string(info.param.name); });

// One blank-field case: edit names the field to overwrite, and missing says whether the check must
// report it.
struct BlankInput {
    const char* name;
    UiEdit edit;
    std::string text;
    bool missing;
};

void PrintTo(const BlankInput& value, std::ostream* out) { *out << value.name; }

class BlankInputs : public ::testing::TestWithParam<BlankInput> {};

// A field counts as missing only when trimming its low codes leaves nothing. The trim only decides
// missing; the leading-space path test below shows the field is then used as typed.
TEST_P(BlankInputs, OnlyLowCodesCountAsMissing) {
    FakeUiPort ui;
    TFrmPrincipal frm(ui);
    ui.databasePath = "/dados/banco.fdb";
    ui.user = "SYSDBA";
    ui.password = "x";
    // The other two fields hold valid values, so only this one decides.
    ui.SetEditText(GetParam().edit, GetParam().text);
    EXPECT_EQ(frm.DadosServidorInseridos().ExisteErro, GetParam().missing);
}

INSTANTIATE_TEST_SUITE_P(Cases, BlankInputs,
                         ::testing::Values(BlankInput{"path_of_spaces", UiEdit::LblEditBancodeDados, "    ", true},
                                           BlankInput{"path_leading_space", UiEdit::LblEditBancodeDados, " /a.fdb",
                                                      false},
                                           BlankInput{"user_tab", UiEdit::LblEdtUsuarioBD, "\t", true},
                                           BlankInput{"user_nbsp", UiEdit::LblEdtUsuarioBD, "\xc2\xa0", false},
                                           BlankInput{"password_one_space", UiEdit::MskEdtSenhaBD, " ", true},
                                           BlankInput{"password_padded", UiEdit::MskEdtSenhaBD, " pw ", false},
                                           BlankInput{"password_del", UiEdit::MskEdtSenhaBD, "\x7f", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the job guard ---------------------------------------------------------------------------

struct JobCommand {
    // name labels the command in test output; run is the member to call on the form.
    const char* name;
    void (TFrmPrincipal::*run)();
};

void PrintTo(const JobCommand& value, std::ostream* out) { *out << value.name; }

// The three job commands, each put through the same guard tests.
const JobCommand kJobCommands[] = {
    {"TestaConexao", &TFrmPrincipal::ActnTestaConexaoExecute},
    {"VerificarBanco", &TFrmPrincipal::ActnVerificarBancoExecute},
    {"Reparabanco", &TFrmPrincipal::ActnReparabancoExecute},
};

class JobGuard : public ::testing::TestWithParam<JobCommand> {
protected:
    // FormCreate fills user and password with defaults. The recorded calls are then cleared so
    // each test sees only what the command does.
    JobGuard() {
        frm.FormCreate();  // user and password hold the defaults
        ui.calls.clear();
    }
    // Calls the parameter's member function on frm.
    void Run() { (frm.*GetParam().run)(); }

    // dir is declared first, so it is built before the form and destroyed after it.
    TempDir dir;
    FakeUiPort ui;
    TFrmPrincipal frm{ui};
};

// With Executando set, the command returns before the input check: no box, no file lookup, and the
// flag stays set.
TEST_P(JobGuard, WhileAJobRunsTheCommandDoesNothingEvenWithEmptyInputs) {
    frm.Executando = true;
    ui.databasePath.clear();
    ui.user.clear();
    ui.password.clear();
    Run();
    EXPECT_TRUE(ui.calls.empty());
    EXPECT_TRUE(ui.fileExistsAsked.empty());
    EXPECT_TRUE(frm.Executando);
}

// The input check runs before the file check. With path and password empty, one box titled "Erro"
// lists both, and the file is never looked for.
TEST_P(JobGuard, MissingInputsGiveOneErrorBoxAndTheFileIsNotLookedFor) {
    ui.user = "SYSDBA";
    ui.password.clear();
    ui.databasePath.clear();
    Run();
    ASSERT_EQ(ui.messageBoxes.size(), 1u);
    EXPECT_EQ(ui.messageBoxes[0].text, P + S);
    EXPECT_EQ(ui.messageBoxes[0].title, "Erro");
    EXPECT_EQ(ui.messageBoxes[0].kind, MessageKind::Error);
    EXPECT_TRUE(ui.fileExistsAsked.empty());
    EXPECT_TRUE(ui.log.empty());
}

// The inputs pass but the file does not exist. kNotFound appears once, after looking for exactly
// the typed path. Nothing is logged, the input group and menu stay enabled, and the cursor is not
// busy.
TEST_P(JobGuard, AMissingFileGivesTheNotFoundBoxAfterTheInputsPassed) {
    ui.databasePath = (dir.Path() / "nao-existe.fdb").string();
    ui.user = "SYSDBA";
    ui.password = "ravenpike";
    Run();
    ASSERT_EQ(ui.messageBoxes.size(), 1u);
    EXPECT_EQ(ui.messageBoxes[0].text, kNotFound);
    EXPECT_EQ(ui.messageBoxes[0].title, "Erro");
    EXPECT_EQ(ui.messageBoxes[0].kind, MessageKind::Error);
    EXPECT_EQ(ui.fileExistsAsked, std::vector<std::string>{ui.databasePath});
    EXPECT_TRUE(ui.log.empty());
    EXPECT_TRUE(ui.inputGroupEnabled);
    EXPECT_TRUE(ui.mainMenuEnabled);
    EXPECT_FALSE(ui.busyCursor);
}

// An existing directory fails like a missing file.
TEST_P(JobGuard, ADirectoryIsNotADatabaseFile) {
    ui.databasePath = dir.Path().string();
    Run();
    ASSERT_EQ(ui.messageBoxes.size(), 1u);
    EXPECT_EQ(ui.messageBoxes[0].text, kNotFound);
}

// The path is used untrimmed, so it is looked for with its leading space and not found.
TEST_P(JobGuard, APathWithALeadingSpaceIsLookedForWithTheSpace) {
    const std::string file = dir.MakeFile("banco.fdb");
    ui.databasePath = " " + file;  // passes the input check, names no file
    Run();
    EXPECT_EQ(ui.fileExistsAsked, std::vector<std::string>{" " + file});
    ASSERT_EQ(ui.messageBoxes.size(), 1u);
    EXPECT_EQ(ui.messageBoxes[0].text, kNotFound);
}

INSTANTIATE_TEST_SUITE_P(Commands, JobGuard, ::testing::ValuesIn(kJobCommands),
                         [](const auto& info) { return std::string(info.param.name); });

// EncontrouErro is cleared before both the Executando check and the input check, so even a command
// that does nothing resets it.
TEST(VerificationCommand, ClearsEncontrouErroFirstEvenWhenItThenDoesNothing) {
    FakeUiPort ui;
    TFrmPrincipal frm(ui);
    frm.EncontrouErro = true;
    frm.Executando = true;
    frm.ActnVerificarBancoExecute();
    EXPECT_FALSE(frm.EncontrouErro);

    frm.EncontrouErro = true;
    frm.Executando = false;
    ui.password.clear();  // stops at the input check
    frm.ActnVerificarBancoExecute();
    EXPECT_FALSE(frm.EncontrouErro);
}

// What lets the guard through: a regular file by its exact path, reached directly, through a
// link, or while another process holds it open and locked.
class GuardPasses : public ::testing::Test {
protected:
    // Sets valid inputs and runs only the guard, which must show a box exactly when it fails.
    bool GuardWith(const std::string& path) {
        ui.databasePath = path;
        ui.user = "SYSDBA";
        ui.password = "ravenpike";
        const bool passed = frm.JobGuardPasses();
        EXPECT_EQ(passed, ui.messageBoxes.empty());
        return passed;
    }

    TempDir dir;
    FakeUiPort ui;
    TFrmPrincipal frm{ui};
};

TEST_F(GuardPasses, ARegularFile) { EXPECT_TRUE(GuardWith(dir.MakeFile("banco.fdb"))); }

// Spaces inside or at the ends of the name are fine when the typed path matches them exactly.
TEST_F(GuardPasses, ARegularFileWithSpacesInItsName) { EXPECT_TRUE(GuardWith(dir.MakeFile(" banco com espaço.fdb "))); }

// The link is followed, so a link to a regular file passes.
TEST_F(GuardPasses, ASymbolicLinkToARegularFile) {
    const std::string target = dir.MakeFile("banco.fdb");
    const auto link = dir.Path() / "atalho.fdb";
    std::filesystem::create_symlink(target, link);
    EXPECT_TRUE(GuardWith(link.string()));
}

// A child process opens the file, holds an exclusive flock and a POSIX write lock, then removes
// every permission bit. The guard must still pass while the file is locked and unreadable.
TEST_F(GuardPasses, AFileHeldOpenAndLockedByAnotherProcess) {
    const std::string file = dir.MakeFile("banco.fdb");
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const int fd = ::open(file.c_str(), O_RDWR);
        ::flock(fd, LOCK_EX);
        // Value-initialisation leaves l_start and l_len zero, and a zero l_len locks to the end of
        // the file however it grows.
        struct flock whole {};
        whole.l_type = F_WRLCK;
        whole.l_whence = SEEK_SET;
        ::fcntl(fd, F_SETLK, &whole);
        ::chmod(file.c_str(), 0);  // and no one else may even read it
        (void)::write(ready[1], "x", 1);
        ::pause();
        ::_exit(0);
    }
    char signal = 0;
    // The parent blocks on the pipe until the child has locked the file and changed its mode.
    ASSERT_EQ(::read(ready[0], &signal, 1), 1);
    EXPECT_TRUE(GuardWith(file));
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ::close(ready[0]);
    ::close(ready[1]);
}

// A link whose target is gone fails with kNotFound, so a link is judged by what it points to.
TEST_F(GuardPasses, NotADanglingSymbolicLink) {
    const auto link = dir.Path() / "quebrado.fdb";
    std::filesystem::create_symlink(dir.Path() / "sumiu.fdb", link);
    EXPECT_FALSE(GuardWith(link.string()));
    EXPECT_EQ(ui.messageBoxes.at(0).text, kNotFound);
}

// A link to a directory fails, like the directory itself.
TEST_F(GuardPasses, NotASymbolicLinkToADirectory) {
    const auto link = dir.Path() / "pasta.fdb";
    std::filesystem::create_directory(dir.Path() / "pasta");
    std::filesystem::create_directory_symlink(dir.Path() / "pasta", link);
    EXPECT_FALSE(GuardWith(link.string()));
}

}  // namespace
}  // namespace tovanel::testing
