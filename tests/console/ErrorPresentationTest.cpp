/*
 * Checks how a database server's failure message becomes an error box text and, for some failures,
 * an explanation line for the log. ChooseFailureText tries ordered rules by ASCII case-insensitive
 * search. An unsupported on-disk-structure refusal and a refused open are chosen ahead of the
 * plain I/O-error rule and bring their own multi-line box and log line; TextForFailure returns
 * only the box. PresentFailure applies the choice to a thrown exception and, only for the server's
 * own failures, follows the explanation with the message's CR LF separated lines. The
 * server-accounts lookup runs only when the chosen text names the account.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <vector>

#include "AsciiCase.h"
#include "ErrorPresentation.h"
#include "IBErrors.h"
#include "OnDiskStructure.h"

using namespace fbaccess;

namespace tovanel {
namespace {

// Expected box texts, whose line breaks are lone CRs, never LF.
const std::string kServerOff = "FireBird Server desativado\rou bloqueio pelo firewall!";
const std::string kBadFile = "* Caminho do BD não encontrado!\r* BD totalmente corrompido!\r* Não é um BD válido";
const std::string kBadLogin = "Usuário ou senha inválidos";
// Final line of every on-disk-structure text, both in the box and in the log line.
const std::string kAdvice = "ou faça lá o backup e restaure-o neste servidor.";

// One rule case: why labels the trace, message is the server's text, and shown is what
// TextForFailure must return.
struct Case {
    const char* why;
    std::string message;
    std::string shown;
};

// Rule 1 matches "unable to complete network request to host", rule 2 "i/o error", rule 3
// "username" and rule 4 "password", each ignoring ASCII case only. The first rule in that order
// that matches wins wherever its words sit in the message, and a message no rule matches is shown
// unchanged, case included.
TEST(ErrorPresentation, ChoosesTheFirstMatchingRuleOrTheMessageItself) {
    // Worked example: "I/O error; Unable to complete network request to host" holds rule 2's words
    // first, yet rule 1 is tried first and gives kServerOff. "username or password" matches rules
    // 3 and 4, which give the same text, so that case cannot tell their order.
    const Case cases[] = {
        {"rule 1 as the server words it",
         "Unable to complete network request to host \"localhost\".\r\nFailed to establish a "
         "connection",
         kServerOff},
        {"rule 1 in lower case", "unable to complete network request to host \"x\"", kServerOff},
        {"rule 2", "I/O error during \"open\" operation for file \"/tmp/x.fdb\"", kBadFile},
        {"rule 2 in mixed case", "i/o ERROR for file", kBadFile},
        {"rule 3",
         "Your user name and password are not defined. Ask your database "
         "administrator to set up a Firebird login. Username",
         kBadLogin},
        {"rule 3 alone", "invalid USERNAME given", kBadLogin},
        {"rule 4", "Your user name and password are not defined", kBadLogin},
        {"rule 4 in upper case", "BAD PASSWORD", kBadLogin},
        {"rule 2 wins over rule 4", "I/O error ... password", kBadFile},
        {"rule 1 wins over rule 2", "I/O error; Unable to complete network request to host", kServerOff},
        {"rule 3 wins over rule 4 (same text)", "username or password", kBadLogin},
        {"user name as two words matches nothing", "unknown user name", "unknown user name"},
        {"unmatched message keeps its case", "File Is Not A Valid Database", "File Is Not A Valid Database"},
        {"accented lower case stays, unmatched", "senha: conexão recusada", "senha: conexão recusada"},
        // Full Unicode upper-casing would turn these into "I/O ERROR" and "PASSWORD".
        {"dotless i is not an ASCII letter", "ı/o error", "ı/o error"},
        {"long s is not an ASCII letter", "paſſword", "paſſword"},
        {"empty message", "", ""},
        // I/O errors other than a refused open keep rule 2's text.
        {"missing file",
         "I/O error during \"open\" operation for file \"/tmp/x.fdb\"\r\nError while trying to open "
         "file\r\nNo such file or directory",
         kBadFile},
        {"short file", "I/O error during \"read\" operation for file \"/tmp/x.fdb\"\r\nFile size is less than expected",
         kBadFile},
        {"a refused read is not a refused open",
         "I/O error during \"read\" operation for file \"/tmp/x.fdb\"\r\nError while trying to read "
         "from file\r\nPermission denied",
         kBadFile},
        {"the refusal's words inside the path only",
         "I/O error during \"open\" operation for file \"/tmp/Permission denied\"\r\nError while "
         "trying to open file\r\nNo such file or directory",
         kBadFile},
        {"permission denied without an I/O error", "Permission denied", "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(TextForFailure(c.message), c.shown);
        // logLine is left empty for the four rules and for unmatched messages, unlike the
        // on-disk-structure and refused-open texts below.
        EXPECT_FALSE(ChooseFailureText(c.message).logLine) << "these rules log no explanation";
    }
}

// Builds a refusal shaped like the server's: the file's version after "found" and the server's
// after "support" on the first line, then a second CR LF separated line the box never shows.
// Refusal("11.0") reads "...; found 11.0, support 12.2\r\n...".
std::string Refusal(const std::string& found, const std::string& supported = "12.2") {
    return "unsupported on-disk structure for file /srv/bd/CLIENTES.FDB; found " + found + ", support " + supported +
           "\r\nIProvider::attachDatabase failed when loading mapping cache";
}

// Expected first three box lines of one refusal; kAdvice is always the fourth.
struct OdsCase {
    const char* why;
    std::string message;
    std::string firstLine;  // names the structure and who writes it
    std::string secondLine;
    std::string whereToRepair;
};

// Every box here has four CR-joined lines, and the log line has the same four joined by spaces. A
// version reads as major.minor, both non-negative and in range. When it reads, the first line
// names it, with its writers in parentheses when the table knows them; otherwise a generic line
// replaces it. The server's version fills the second line only when it too reads, and
// whereToRepair says "that version" only when the writers are known.
TEST(ErrorPresentation, AFileOfAnotherOnDiskStructureNamesTheVersionsThatWriteItAndWhatToDo) {
    // Second line when the server's own version, here the default 12.2, can be read.
    const std::string here = "Este servidor (ODS 12.2) não pode abri-lo.";
    const std::string there = "Verifique e repare o BD num servidor dessa versão,";
    // Third line when no writers are known for the file's version, as for 0.0 or an unreadable
    // one.
    const std::string unknown = "Verifique e repare o BD num servidor da versão que o gravou,";
    // The file's version as the server states it, and who writes it.
    const struct {
        // Majors 8 to 10 share one writers text and 11 another. Every 12 minor, 12.9 included,
        // shares one text. Major 13 differs by minor, and 13.2 onward, like 14.0, falls into the
        // open-ended last text.
        std::string found;
        std::string writers;
    } versions[] = {
        {"7.0", "InterBase anterior ao 5"},  // InterBase 4
        {"8.0", "InterBase 5 a 6 ou Firebird 1.x"},
        {"9.0", "InterBase 5 a 6 ou Firebird 1.x"},   // InterBase 5
        {"10.0", "InterBase 5 a 6 ou Firebird 1.x"},  // InterBase 6, Firebird 1.0
        {"10.1", "InterBase 5 a 6 ou Firebird 1.x"},  // Firebird 1.5
        {"11.0", "Firebird 2.0 a 2.5"},
        {"11.1", "Firebird 2.0 a 2.5"},
        {"11.2", "Firebird 2.0 a 2.5"},
        {"12.9", "Firebird 3"},  // a later Firebird 3 minor
        {"13.0", "Firebird 4"},
        {"13.1", "Firebird 5"},
        {"13.2", "Firebird posterior ao 5"},
        {"14.0", "Firebird posterior ao 5"},
    };
    // Each known version yields a case with the default server version and the "there" repair
    // line.
    std::vector<OdsCase> cases;
    for (const auto& v : versions)
        cases.push_back({"a known version", Refusal(v.found),
                         "BD com estrutura em disco ODS " + v.found + " (" + v.writers + ")!", here, there});
    // For "/a; found 9.9, b.fdb; found 13.0, support 12.2" the version must be 13.0, not the 9.9
    // inside the path. Versions on a later line are not read, a match in another ASCII case still
    // counts, and a refusal after an "I/O error" line still beats rule 2.
    const OdsCase others[] = {
        {"another server's own version", Refusal("11.0", "13.1"),
         "BD com estrutura em disco ODS 11.0 (Firebird 2.0 a 2.5)!", "Este servidor (ODS 13.1) não pode abri-lo.",
         there},
        {"pattern in another case", "UNSUPPORTED ON-DISK STRUCTURE for file x; FOUND 11.0, SUPPORT 12.2",
         "BD com estrutura em disco ODS 11.0 (Firebird 2.0 a 2.5)!", here, there},
        {"a path holding \"; found \"",
         "unsupported on-disk structure for file /a; found 9.9, b.fdb; found 13.0, support 12.2",
         "BD com estrutura em disco ODS 13.0 (Firebird 4)!", here, there},
        // Malformed versions: the refusal is still told, without the parts that cannot be read.
        {"version zero", Refusal("0.0"), "BD com estrutura em disco ODS 0.0!", here, unknown},
        {"no minor", Refusal("11"), "BD com estrutura em disco (ODS) de outra versão do Firebird!",
         "Este servidor não pode abri-lo.", unknown},
        {"not a number", Refusal("onze.0"), "BD com estrutura em disco (ODS) de outra versão do Firebird!",
         "Este servidor não pode abri-lo.", unknown},
        {"a negative major", Refusal("-11.0"), "BD com estrutura em disco (ODS) de outra versão do Firebird!",
         "Este servidor não pode abri-lo.", unknown},
        {"a major too large for any number", Refusal("99999999999999999999.0"),
         "BD com estrutura em disco (ODS) de outra versão do Firebird!", "Este servidor não pode abri-lo.", unknown},
        {"no versions at all", "unsupported on-disk structure for file x",
         "BD com estrutura em disco (ODS) de outra versão do Firebird!", "Este servidor não pode abri-lo.", unknown},
        {"the versions on the next line only", "unsupported on-disk structure for file x\r\nfound 11.0, support 12.2",
         "BD com estrutura em disco (ODS) de outra versão do Firebird!", "Este servidor não pode abri-lo.", unknown},
        {"server's version malformed", Refusal("11.0", "doze"),
         "BD com estrutura em disco ODS 11.0 (Firebird 2.0 a 2.5)!", "Este servidor não pode abri-lo.", there},
        {"wins over an I/O error in the same message", "I/O error\r\n" + Refusal("11.0"),
         "BD com estrutura em disco ODS 11.0 (Firebird 2.0 a 2.5)!", here, there},
    };
    cases.insert(cases.end(), std::begin(others), std::end(others));
    for (const OdsCase& c : cases) {
        SCOPED_TRACE(c.message);
        SCOPED_TRACE(c.why);
        // No lookup is passed; these texts never name the server's account.
        const ChosenText chosen = ChooseFailureText(c.message);
        const std::string lines[] = {c.firstLine, c.secondLine, c.whereToRepair, kAdvice};
        EXPECT_EQ(chosen.box, lines[0] + "\r" + lines[1] + "\r" + lines[2] + "\r" + lines[3]);
        // logLine is an optional compared with a string, so an empty one fails the comparison.
        EXPECT_EQ(chosen.logLine, lines[0] + " " + lines[1] + " " + lines[2] + " " + lines[3]);
    }
}

struct PermissionCase {
    const char* why;
    std::string message;
    std::vector<std::string> accounts;
    std::string who;    // how the box names the server's account
    std::string owner;  // whom it asks to let in
};

// Builds the server's message for a refused open: the I/O error line for an "open" operation, the
// "Error while trying to open file" line, then the system's reason.
std::string RefusedOpen(const std::string& reason) {
    return "I/O error during \"open\" operation for file \"/srv/bd/CLIENTES.FDB\"\r\nError while "
           "trying to open file\r\n" +
           reason;
}

// A refused open is an I/O error on open or create whose reason line is a permission refusal, and
// its text replaces rule 2's. The account is named only when the lookup returns exactly one. With
// none, no name appears; with two, both are listed in the first line but the third falls back to
// the generic owner. Worked: {"firebird"} gives " (usuário firebird)" and "o usuário firebird".
TEST(ErrorPresentation, AnOpenTheSystemRefusedNamesTheServersAccountAndHowToAllowIt) {
    // The strerror(EACCES) case uses the C library's words in the current locale, so recognition
    // cannot rest on the English reason alone.
    const PermissionCase cases[] = {
        {"permission denied",
         RefusedOpen("Permission denied"),
         {"firebird"},
         " (usuário firebird)",
         "o usuário firebird"},
        {"operation not permitted",
         RefusedOpen("Operation not permitted"),
         {"firebird"},
         " (usuário firebird)",
         "o usuário firebird"},
        {"in the client's own language",
         RefusedOpen(std::strerror(EACCES)),
         {"firebird"},
         " (usuário firebird)",
         "o usuário firebird"},
        {"in another case", AsciiLower(RefusedOpen("Permission denied")), {"fb"}, " (usuário fb)", "o usuário fb"},
        {"creating a file",
         "I/O error during \"open O_CREAT\" operation for file \"/x\"\r\nError while trying to "
         "create file\r\nPermission denied",
         {"firebird"},
         " (usuário firebird)",
         "o usuário firebird"},
        {"no server process visible", RefusedOpen("Permission denied"), {}, "", "o usuário em que o servidor roda"},
        {"servers of two accounts",
         RefusedOpen("Permission denied"),
         {"firebird", "root"},
         " (usuários firebird, root)",
         "o usuário em que o servidor roda"},
    };
    for (const PermissionCase& c : cases) {
        SCOPED_TRACE(c.why);
        int asked = 0;
        // The lookup counts its calls so each choice can be required to ask exactly once.
        const ChosenText chosen = ChooseFailureText(c.message, [&] {
            ++asked;
            return c.accounts;
        });
        const std::string lines[] = {"O servidor Firebird" + c.who + " não tem permissão",
                                     "para abrir o arquivo do BD!", "Dê a" + c.owner + " leitura e gravação no arquivo",
                                     "(como dono ou por um grupo dele) e permissão de busca (x)",
                                     "a todos os diretórios do caminho."};
        // The box joins the lines with CR and the log line joins the same lines with spaces.
        std::string box = lines[0], log = lines[0];
        for (std::size_t i = 1; i < std::size(lines); ++i) {
            box += "\r" + lines[i];
            log += " " + lines[i];
        }
        EXPECT_EQ(chosen.box, box);
        EXPECT_EQ(chosen.logLine, log);
        EXPECT_EQ(asked, 1);
        // Rule 2's damage wording must not appear: the permission text replaces kBadFile rather
        // than adding to it.
        EXPECT_EQ(chosen.box.find("corrompido"), std::string::npos);
    }
    // Without a way to ask, the account is not named.
    EXPECT_TRUE(
        TextForFailure(RefusedOpen("Permission denied")).starts_with("O servidor Firebird não tem permissão\r"));
}

// The lookup must not run for texts that never name an account. An on-disk-structure refusal, a
// plain I/O error, a password failure and an unmatched message each leave the counter at zero.
TEST(ErrorPresentation, TheAccountsAreAskedOnlyWhenTheTextNamesThem) {
    int asked = 0;
    const ServerAccountsLookup count = [&] {
        ++asked;
        return std::vector<std::string>{"firebird"};
    };
    for (const std::string& message :
         {Refusal("11.0"), std::string("I/O error"), std::string("password"), std::string("x")})
        ChooseFailureText(message, count);
    EXPECT_EQ(asked, 0);
}

// PresentFailure's log lines are the explanation, when the chosen text has one, followed by the
// server's message split at each CR LF. EIBInterBaseError and EIBInterBaseRoleError are logged
// this way. EIBClientError and std::runtime_error get a box but no log lines, even when their text
// is a refusal.
TEST(ErrorPresentation, AServersFailureIsFollowedInTheLogByItsOwnLinesUnchanged) {
    const std::string refusal = Refusal("11.0");
    const std::string refusedOpen = RefusedOpen("Permission denied");
    const std::string network =
        "Unable to complete network request to host \"localhost\"\r\nFailed to establish a connection";
    // Lines separated by a lone LF, which must stay one log line.
    const std::string lfEnded = "Summary of validation errors\n\tNumber of record level errors\t: 3";
    const ServerAccountsLookup accounts = [] { return std::vector<std::string>{"firebird"}; };

    // Three log lines: the explanation, then the refusal's two server lines unchanged.
    const FailurePresentation ods = PresentFailure(EIBInterBaseError(-820, isc_wrong_ods, refusal), accounts);
    ASSERT_EQ(ods.logLines.size(), 3u);
    EXPECT_EQ(ods.logLines[0], ChooseFailureText(refusal).logLine);
    EXPECT_EQ(ods.logLines[1], "unsupported on-disk structure for file /srv/bd/CLIENTES.FDB; found 11.0, support 12.2");
    EXPECT_EQ(ods.logLines[2], "IProvider::attachDatabase failed when loading mapping cache");

    // The same lookup is handed to PresentFailure, so its box and explanation must match
    // ChooseFailureText given that lookup.
    const FailurePresentation denied = PresentFailure(EIBInterBaseError(-902, isc_io_error, refusedOpen), accounts);
    EXPECT_EQ(denied.box, ChooseFailureText(refusedOpen, accounts).box);
    EXPECT_EQ(denied.logLines,
              (std::vector<std::string>{*ChooseFailureText(refusedOpen, accounts).logLine,
                                        "I/O error during \"open\" operation for file \"/srv/bd/CLIENTES.FDB\"",
                                        "Error while trying to open file", "Permission denied"}));

    // The older rules keep their box and add no explanation line, only the server's lines.
    const FailurePresentation off = PresentFailure(EIBInterBaseError(-902, isc_network_error, network), accounts);
    // A network failure gets rule 1's box and no explanation, so the log holds only the server's
    // two lines.
    EXPECT_EQ(off.box, kServerOff);
    EXPECT_EQ(off.logLines, (std::vector<std::string>{"Unable to complete network request to host \"localhost\"",
                                                      "Failed to establish a connection"}));
    const FailurePresentation role = PresentFailure(EIBInterBaseRoleError(-551, 0, "no permission for x"), accounts);
    EXPECT_EQ(role.logLines, std::vector<std::string>{"no permission for x"});
    const FailurePresentation oneLine = PresentFailure(EIBInterBaseError(-902, 0, lfEnded), accounts);
    EXPECT_EQ(oneLine.logLines, std::vector<std::string>{lfEnded}) << "only CR LF separates the server's lines";
    // An empty server message adds no line at all, not one empty line.
    EXPECT_TRUE(PresentFailure(EIBInterBaseError(-902, 0, ""), accounts).logLines.empty());

    // The layer's own checks and other failures are not the server's: nothing goes to the log.
    const FailurePresentation client = PresentFailure(EIBClientError(17, "Database name is missing"), accounts);
    // The client error's box is its own text, since it matches no rule.
    EXPECT_EQ(client.box, "Database name is missing");
    EXPECT_TRUE(client.logLines.empty());
    EXPECT_TRUE(PresentFailure(std::runtime_error(refusedOpen), accounts).logLines.empty());
    // A refusal's text from the client layer is not logged either: the exception's type decides,
    // not its words.
    EXPECT_TRUE(PresentFailure(EIBClientError(17, refusal), accounts).logLines.empty());
}

}  // namespace
}  // namespace tovanel

namespace tovanel {
namespace {

// The server's words that show it opened the file and met its damage, as measured on the private
// server, against those of a file it could not open or a server it could not reach.
TEST(OpenedFileFailure, TellsDamageMetAfterTheOpenFromAFileNeverOpened) {
    // ShowsDamageMetAfterOpen decides from the status codes the exception carries, not from its
    // words, so the two Portuguese messages still count. For example, isc_io_error with isc_random
    // counts, but with isc_io_open_err it does not. PlaceNamedIn reads a page number and a table
    // name from the words alone.
    const struct {
        const char* message;
        bool damage;
        // Absent when no page number can be read from the words.
        std::optional<std::uint64_t> page;
        std::string table;
        std::vector<ISC_STATUS> codes;  // as the server sends them with the words
    } cases[] = {
        {"I/O error during \"read\" operation for file \"/d/b.fdb\"\r\nFile size is less than expected",
         true,
         {},
         "",
         {isc_io_error, isc_random}},
        {"internal Firebird consistency check (decompression overran buffer (179), file: sqz.cpp line: 293)",
         true,
         {},
         "",
         {isc_bug_check}},
        {"Error during scan of table 128 (CLIENTES)\r\ninvalid BLOB ID",
         true,
         {},
         "CLIENTES",
         {isc_random, isc_bad_segstr_id}},
        {"database file appears corrupt (/d/b.fdb)\r\nwrong page type\r\npage 335 is of wrong type (expected data, "
         "found purposely undefined)",
         true,
         335,
         "",
         {isc_db_corrupt, isc_page_type_err, isc_random}},
        {"I/O error during \"open\" operation for file \"/d/b.fdb\"\r\nError while trying to open file\r\nNo such file "
         "or directory",
         false,
         {},
         "",
         {isc_io_error, isc_io_open_err}},
        {"Unable to complete network request to host \"localhost\"", false, {}, "", {isc_network_error}},
        {"file /d/b.fdb is not a valid database", false, {}, "", {isc_bad_db_format}},
        {"Error: Record 7409 is wrong length in table CLIENTES (128)", false, {}, "CLIENTES", {isc_random}},
        {"Index 2 is corrupt on Page 289 level 0 in table \"PEDIDOS\"", false, 289, "PEDIDOS", {isc_random}},
        {"subpage 12 of the stable table; page 4x; page 99999999999999999999999", false, {}, "", {isc_random}},
        // The code tells, whatever language the client's messages are in.
        {"erro interno de consistência", true, {}, "", {isc_bug_check}},
        {"página de tipo errado", true, {}, "", {isc_page_type_err}},
    };
    // "Page 289" gives 289 in any ASCII case, while "subpage 12", "page 4x" and a number too large
    // for 64 bits give no page. Tables come from "table 128 (CLIENTES)", "in table CLIENTES" or
    // "in table \"PEDIDOS\"" without its quotes, and "the stable table" names none.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Every case uses the same first argument, so only the codes and the words differ.
        EXPECT_EQ(ShowsDamageMetAfterOpen(EIBInterBaseError(-902, c.codes, c.message)), c.damage);
        const NamedPlace place = PlaceNamedIn(c.message);
        EXPECT_EQ(place.page, c.page);
        EXPECT_EQ(place.table, c.table);
    }
}

// A failure on an opened file gets its own box. It starts with a line saying where the read
// failed, page first when known and then table, then a line saying the file is damaged. The
// server's lines follow, each CR LF made a lone CR. The log holds the server's lines only, with no
// explanation.
TEST(OpenedFileFailure, IsShownInTheServersWordsWithWhatTheyNameNeverAsTheGenericBox) {
    const ServerFailedOnOpenedFile failure("Error during scan of table 128 (CLIENTES)\r\ninvalid BLOB ID");
    // {} is an empty lookup; this box never names an account.
    const FailurePresentation shown = PresentFailure(failure, {});
    EXPECT_EQ(shown.box,
              "O servidor Firebird abriu o banco de dados, mas falhou ao lê-lo na tabela CLIENTES.\rO banco está "
              "danificado; o servidor disse:\rError during scan of table 128 (CLIENTES)\rinvalid BLOB ID");
    EXPECT_EQ(shown.logLines,
              (std::vector<std::string>{"Error during scan of table 128 (CLIENTES)", "invalid BLOB ID"}));

    const ServerFailedOnOpenedFile read(
        "I/O error during \"read\" operation for file \"/d/b.fdb\"\r\nFile size is "
        "less than expected");
    // The message contains "I/O error", yet rule 2's kBadFile wording must not appear, because the
    // failure's type selects this box.
    EXPECT_EQ(PresentFailure(read, {}).box.find("* BD totalmente corrompido!"), std::string::npos);
    // With both known, the page comes before the table in the first line.
    EXPECT_EQ(OpenedFileFailureText("database file appears corrupt (/d/b.fdb)\r\npage 335 is of wrong type in table "
                                    "PEDIDOS"),
              "O servidor Firebird abriu o banco de dados, mas falhou ao lê-lo na página 335, na tabela PEDIDOS.\rO "
              "banco está danificado; o servidor disse:\rdatabase file appears corrupt (/d/b.fdb)\rpage 335 is of "
              "wrong type in table PEDIDOS");
}

}  // namespace
}  // namespace tovanel
