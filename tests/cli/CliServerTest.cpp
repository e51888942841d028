// tovanel-cli run as a separate program against the private Firebird instance: what each command
// prints on standard output and standard error, and its exit status, for healthy and damaged
// databases, wrong credentials, missing files, answered and unanswerable questions.
#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>

#include "CliProcess.h"
#include "PageSurgery.h"
#include "PrivateServer.h"

namespace {

namespace fs = std::filesystem;
using clitest::CliLaunch;
using clitest::CliResult;
using clitest::runCli;

const std::string kConnecting = "Aguarde... Verificando conexão\n";
const std::string kConnected = "Banco de dados conectado com sucesso!\n";
const std::string kStarted = "Aguarde... Processo iniciado.\n\n";
const std::string kAskVerify =
    "Pergunta: Esse processo poderá levar alguns minutos.\n        Confirma a verificação?           [y/N] ";
const std::string kAskRepair =
    "Pergunta: Esse processo poderá levar alguns minutos.\n        Confirma a reparação?           [y/N] ";
const std::string kOfferRepair = "Erro:  Foram encontrados erro no banco \nDeseja iniciar a reparação agora? [y/N] ";
const std::string kWrongLogin = "Erro!: Usuário ou senha inválidos\n";
// The server's own line, which follows the box in the log.
const std::string kWrongLoginServerLine =
    "Your user name and password are not defined. Ask your database administrator to set up a Firebird login\n";
const std::string kNotFound = "Erro: Banco de dados não encontrato!\n";
const std::string kNoTerminal =
    "tovanel-cli: não há terminal para responder à pergunta; use --yes para responder Sim.\n";
const std::string kDone = "\nA T E N Ç Ã O!!!!!\nProcesso concluido!\n";

CliResult runArgs(std::vector<std::string> args) {
    CliLaunch launch;
    launch.args = std::move(args);
    return runCli(launch);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string newFileLine(const fs::path& path) { return "Informe o novo arquivo a ser gerado: " + path.string() + "\n"; }

class CliOnServer : public testserver::RealServerTest {
protected:
    fs::path healthy(const std::string& stem) {
        const auto db = server().freshPath(stem);
        server().createHealthyDatabase(db);
        return db;
    }
    fs::path damaged(const std::string& stem) {
        const auto db = server().freshPath(stem);
        server().createDamagedDatabase(db, fbdamage::Kind::Records);
        return db;
    }
    // A healthy database with `options`' damage over it.
    fs::path damaged(const std::string& stem, const fbdamage::DamageOptions& options) {
        const auto db = healthy(stem);
        EXPECT_FALSE(fbdamage::damage(db, options).empty()) << stem;
        return db;
    }
    std::string passwordFile(const std::string& password) {
        const auto file = server().freshPath("senha", ".txt");
        std::ofstream(file) << password << "\n";
        return file.string();
    }
    static CliResult run(std::vector<std::string> args, CliLaunch launch = CliLaunch()) {
        launch.args = std::move(args);
        return runCli(launch);
    }
};

#define EXPECT_RUN(result, launchArgs, status, stdoutText, stderrText) \
    do {                                                               \
        SCOPED_TRACE(::testing::PrintToString(launchArgs));            \
        EXPECT_EQ((result).exitCode, status);                          \
        EXPECT_EQ((result).out, stdoutText);                           \
        EXPECT_EQ((result).err, stderrText);                           \
    } while (false)

// ---- test ------------------------------------------------------------------------------------

TEST_F(CliOnServer, TestConnectsWithTheWindowsDefaultCredentials) {
    ASSERT_EQ(server().password(), "ravenpike") << "the instance must use the window's default password";
    const auto db = healthy("cli_test_ok");
    const CliResult result = run({"test", db.string()});
    EXPECT_RUN(result, db, 0, kConnecting + kConnected, "");
}

TEST_F(CliOnServer, TestTakesCredentialsFromOptionsThenEnvironmentThenDefaults) {
    const auto db = healthy("cli_test_login");
    const std::string right = passwordFile(server().password());
    const std::string wrong = passwordFile("nao-e-esta");
    const std::string warning =
        "tovanel-cli: aviso: a senha dada na linha de comando fica visível na lista de processos; "
        "prefira --password-file ou ISC_PASSWORD\n";
    using Env = std::map<std::string, std::optional<std::string>>;
    const struct {
        const char* what;
        std::vector<std::string> options;
        Env env;
        bool connects;
        std::string extraErr;
    } cases[] = {
        {"password file", {"--password-file", right}, {}, true, ""},
        {"lower-case user is sent upper-cased", {"-u", "sysdba", "--password-file", right}, {}, true, ""},
        {"environment", {}, {{"ISC_USER", "SYSDBA"}, {"ISC_PASSWORD", server().password()}}, true, ""},
        {"wrong password file", {"--password-file", wrong}, {}, false, ""},
        {"wrong environment password", {}, {{"ISC_PASSWORD", "nao-e-esta"}}, false, ""},
        {"option before environment", {"--password-file", wrong}, {{"ISC_PASSWORD", server().password()}}, false, ""},
        {"unknown user", {"--user", "ninguem"}, {}, false, ""},
        {"password on the command line", {"-p", "nao-e-esta"}, {}, false, warning},
        {"right password on the command line", {"--password", server().password()}, {}, true, warning},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CliLaunch launch;
        launch.env = c.env;
        std::vector<std::string> args{"test"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(db.string());
        const CliResult result = run(args, launch);
        if (c.connects)
            EXPECT_RUN(result, args, 0, kConnecting + kConnected, c.extraErr);
        else
            EXPECT_RUN(result, args, 2, kConnecting + "\n" + kWrongLoginServerLine, c.extraErr + kWrongLogin);
    }
}

TEST_F(CliOnServer, RelativePathsAreTheOperatorsNotTheServers) {
    const auto db = healthy("cli_relative");
    CliLaunch launch;
    launch.workingDirectory = db.parent_path().parent_path();
    const std::vector<std::string> args{"test", db.parent_path().filename() / db.filename()};
    EXPECT_RUN(run(args, launch), args, 0, kConnecting + kConnected, "");

    // A repair of a relative path proposes its new file beside the source, as a full path.
    launch.workingDirectory = db.parent_path();
    const fs::path proposed = db.parent_path() / (db.stem().string() + "_NOVO.FDB");
    const CliResult repair = run({"repair", "--yes", db.filename()}, launch);
    EXPECT_EQ(repair.exitCode, 0) << repair.out << repair.err;
    EXPECT_TRUE(repair.err.ends_with(newFileLine(proposed))) << repair.err;
    EXPECT_EQ(server().countRows(proposed), testserver::PrivateServer::healthyRowCounts());
    fs::remove(proposed);
}

// ---- the input check, for every command ---------------------------------------------------------

TEST_F(CliOnServer, EveryJobRefusesAMissingFileOrMissingInputsWithTheWindowsMessages) {
    const auto absent = server().freshPath("cli_absent");
    const std::string empty = passwordFile("");
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{absent.string()}, kNotFound},
        {{server().scratch().string()}, kNotFound},          // a directory
        {{" " + healthy("cli_space").string()}, kNotFound},  // the path exactly as given
        {{}, "Erro: * Caminho do banco de dados não informado!\n\n"},
        {{"-u", " ", "--password-file", empty, absent.string()},
         "Erro: * Usuario do banco de dados não informado!\n* Senha do banco de dados não informada!\n"},
    };
    for (const char* command : {"test", "verify", "repair"}) {
        for (const auto& c : cases) {
            std::vector<std::string> args{command, "--yes"};
            if (std::string(command) == "test") args.pop_back();
            args.insert(args.end(), c.args.begin(), c.args.end());
            const CliResult result = run(args);
            EXPECT_RUN(result, args, 2, "", c.err);
        }
    }
}

// ---- files the server refuses for another cause than damage --------------------------------------

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST_F(CliOnServer, EveryJobOnAFileTheServerRefusesExitsTwoWithTheWindowsBoxAndTheServersLines) {
    const auto source = healthy("cli_recusado");
    const auto odsCopy = [&](std::uint16_t major, std::uint16_t minor) {
        return [&, major, minor](const fs::path& p) {
            server().copyDatabase(source, p);
            fbdamage::setOdsVersion(p, major, minor);
        };
    };
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string box;          // the start of the box on standard error
        std::string explanation;  // the start of its log line
        std::string serverEnd;    // how the log ends: the server's last lines
    } cases[] = {
        {"ods11", odsCopy(11, 0),
         "Erro!: BD com estrutura em disco ODS 11.0 (Firebird 2.0 a 2.5)!\nEste servidor (ODS 12.",
         "BD com estrutura em disco ODS 11.0 (Firebird 2.0 a 2.5)! Este servidor (ODS 12.",
         "IProvider::attachDatabase failed when loading mapping cache\n"},
        {"ods13", odsCopy(13, 0), "Erro!: BD com estrutura em disco ODS 13.0 (Firebird 4)!\nEste servidor (ODS 12.",
         "BD com estrutura em disco ODS 13.0 (Firebird 4)! Este servidor (ODS 12.",
         "IProvider::attachDatabase failed when loading mapping cache\n"},
        {"mode000",
         [&](const fs::path& p) {
             server().copyDatabase(source, p);
             server().takeFromServer(p);
         },
         "Erro!: O servidor Firebird (usuário ", "O servidor Firebird (usuário ",
         "Error while trying to open file\nPermission denied\n"},
    };
    for (const auto& c : cases) {
        for (const char* command : {"test", "verify", "repair"}) {
            const auto db = server().freshPath(std::string("cli_") + c.name + "_" + command);
            c.make(db);
            const std::string before = fileBytes(db);
            const auto target = server().freshPath(std::string("cli_") + c.name + "_novo");
            std::vector<std::string> args{command};
            if (std::string(command) != "test") args.push_back("--yes");
            if (std::string(command) == "repair") args.insert(args.end(), {"--output", target.string()});
            args.push_back(db.string());

            CliLaunch launch;
            launch.args = args;
            const CliResult result = runCli(launch);
            SCOPED_TRACE(clitest::describe(launch, result));
            EXPECT_EQ(result.exitCode, 2);
            EXPECT_TRUE(contains(result.err, c.box));
            EXPECT_FALSE(contains(result.err, "corrompido"));
            EXPECT_TRUE(contains(result.out, "\n\n" + c.explanation))
                << "the explanation follows the empty result line";
            EXPECT_TRUE(result.out.ends_with(c.serverEnd));
            EXPECT_TRUE(fileBytes(db) == before) << "the file is byte for byte as it was";
            EXPECT_FALSE(fs::exists(target));
        }
    }
}

// ---- verify ----------------------------------------------------------------------------------

TEST_F(CliOnServer, VerifyOfAHealthyDatabaseFindsNoErrorAndExitsZero) {
    const auto db = healthy("cli_verify_ok");
    const CliResult result = run({"verify", "--yes", db.string()});
    EXPECT_RUN(result, db, 0,
               kStarted + kConnected + "\nLeitura completa do banco (todos os registros e blobs):\n" +
                   "gbak:    writing data for table PRODUTOS \ngbak:    writing data for table PEDIDOS \n" +
                   "gbak:    writing data for table CLIENTES \nNenhum erro foi encontrado!\n",
               kAskVerify + "y\n");
}

TEST_F(CliOnServer, VerifyQuickIsTheValidationAloneAndItsReportSaysNoProblem) {
    const auto db = healthy("cli_verify_quick");
    const fs::path report = server().freshPath("cli_verify_quick", ".json");
    const CliResult result = run({"verify", "--yes", "--quick", "--report", report.string(), db.string()});
    EXPECT_RUN(result, db, 0, kStarted + kConnected + "Nenhum erro foi encontrado!\n", kAskVerify + "y\n");
    std::ifstream in(report);
    const auto json = nlohmann::json::parse(in);
    EXPECT_EQ(json["problems_found"], false);
    EXPECT_EQ(json["read_check"]["ran"], false);
}

TEST_F(CliOnServer, VerifyOfDamagedRecordsExitsOneAndItsReportHoldsWhatTheLogListed) {
    const auto db = damaged("cli_verify_report");
    const fs::path report = server().freshPath("cli_verify_report", ".json");
    const CliResult result = run({"verify", "--yes", "--no-repair", "--report", report.string(), db.string()});
    EXPECT_EQ(result.exitCode, 1) << result.err;
    std::ifstream in(report);
    const auto json = nlohmann::json::parse(in);
    EXPECT_EQ(json["problems_found"], true);
    ASSERT_FALSE(json["problems"].empty());
    for (const auto& problem : json["problems"])
        EXPECT_TRUE(contains(result.out, problem["server_text"].get<std::string>())) << problem["server_text"];
    EXPECT_EQ(json["read_check"]["ran"], true);
}

TEST_F(CliOnServer, VerifyOfADamagedDatabaseListsTheServersLinesAndExitsOneWhenTheRepairIsDeclined) {
    const auto db = damaged("cli_verify_bad");
    CliLaunch launch;
    launch.args = {"verify", db.string()};
    launch.terminal = true;
    clitest::CliProcess process(launch);
    process.type("y\n");
    // The offer to repair waits for an answer: everything logged before it must already have
    // reached the reader.
    ASSERT_TRUE(process.waitForError(kOfferRepair)) << clitest::describe(launch, process.collected());
    EXPECT_TRUE(process.running());
    EXPECT_TRUE(contains(process.collected().out, "Summary of validation errors\n"))
        << "the log lines must be flushed as they are written:\n"
        << process.collected().out;
    process.type("n\n");
    const CliResult result = process.finish();

    EXPECT_EQ(result.exitCode, 1) << clitest::describe(launch, result);
    EXPECT_TRUE(
        result.out.starts_with(kStarted + kConnected + "A T E N Ç Ã O!!!!!\nOs seguintes erros foram encontrados:\n\n"))
        << result.out;
    EXPECT_EQ(result.err, kAskVerify + kOfferRepair);
    EXPECT_FALSE(contains(result.out, "Processo concluido!"));
    EXPECT_FALSE(fs::exists(db.parent_path() / (db.stem().string() + "_NOVO.FDB")));
}

TEST_F(CliOnServer, VerifyWithYesRepairsADamagedDatabaseIntoTheGivenFile) {
    const auto db = damaged("cli_verify_yes");
    const auto repaired = server().freshPath("cli_verify_yes_new");
    const CliResult result = run({"verify", "--yes", "--output", repaired.string(), db.string()});

    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.err, kAskVerify + "y\n" + kOfferRepair + "y\n" + kAskRepair + "y\n" + newFileLine(repaired));
    // The verification's report, then the repair's own log, which starts afresh.
    const auto repairLog = result.out.find(kStarted + kConnected, 1);
    ASSERT_NE(repairLog, std::string::npos) << result.out;
    EXPECT_TRUE(contains(result.out.substr(0, repairLog), "Summary of validation errors\n")) << result.out;
    EXPECT_TRUE(result.out.ends_with(kDone)) << result.out;
    EXPECT_GT(server().countRows(repaired).size(), 0u);
}

// ---- repair ----------------------------------------------------------------------------------

TEST_F(CliOnServer, RepairWithYesRecoversTheRowsTheServersOwnToolsRecover) {
    const auto db = damaged("cli_repair");
    const auto reference = server().referenceRepair(db);  // on a copy, before the source is mended
    const auto repaired = server().freshPath("cli_repair_new");
    const CliResult result = run({"repair", "--yes", "-o", repaired.string(), db.string()});

    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.err, kAskRepair + "y\n" + newFileLine(repaired));
    EXPECT_TRUE(result.out.starts_with(kStarted + kConnected)) << result.out;
    EXPECT_TRUE(contains(result.out, "gbak:")) << "the backup's and restore's verbose lines";
    EXPECT_TRUE(result.out.ends_with(kDone)) << result.out;
    EXPECT_EQ(server().countRows(repaired), reference.counts) << reference.log;
    EXPECT_LT(reference.counts.at("CLIENTES") + reference.counts.at("PEDIDOS") + reference.counts.at("PRODUTOS"), 6800)
        << "the damage must cost rows, or the comparison proves little";
    // The temporary backup went into the new file's directory and is gone again.
    for (const auto& entry : fs::directory_iterator(repaired.parent_path())) {
        const std::string name = entry.path().filename().string();
        EXPECT_FALSE(name.starts_with(db.stem().string()) && name.ends_with(".GBK")) << entry.path();
    }
}

TEST_F(CliOnServer, RepairWithoutOutputCreatesTheWindowsProposedNameBesideTheSource) {
    const auto db = healthy("cli_default");
    const fs::path proposed = db.parent_path() / (db.stem().string() + "_NOVO.FDB");
    const CliResult result = run({"repair", "--yes", db.string()});
    EXPECT_EQ(result.exitCode, 0) << result.out << result.err;
    EXPECT_EQ(result.err, kAskRepair + "y\n" + newFileLine(proposed));
    EXPECT_EQ(server().countRows(proposed), testserver::PrivateServer::healthyRowCounts());

    // Again, on a terminal: the existing new file is replaced only after a Yes.
    const auto before = fs::last_write_time(proposed);
    CliLaunch launch;
    launch.terminal = true;
    launch.args = {"repair", db.string()};
    clitest::CliProcess process(launch);
    process.type("y\nn\n");
    const CliResult declined = process.finish();
    EXPECT_EQ(declined.exitCode, 2);
    EXPECT_EQ(declined.out, "");
    EXPECT_EQ(declined.err,
              kAskRepair + "Pergunta: O arquivo " + proposed.string() + " já existe.\nDeseja substituí-lo? [y/N] ");
    EXPECT_EQ(fs::last_write_time(proposed), before);
    fs::remove(proposed);
}

TEST_F(CliOnServer, RepairRefusesToRestoreOverTheSourceInAnySpelling) {
    const auto db = healthy("cli_same");
    const struct {
        std::string output;
        fs::path cwd;
    } cases[] = {
        {db.string(), {}},
        {db.filename().string(), db.parent_path()},               // relative
        {(db.parent_path() / "." / db.filename()).string(), {}},  // another spelling
    };
    for (const auto& c : cases) {
        CliLaunch launch;
        launch.workingDirectory = c.cwd;
        const std::vector<std::string> args{"repair", "--yes", "--output", c.output, db.string()};
        const CliResult result = run(args, launch);
        EXPECT_EQ(result.exitCode, 2) << clitest::describe(launch, result);
        EXPECT_EQ(result.out, "");
        EXPECT_TRUE(result.err.ends_with("Erro: O banco de dados destinho não pode ser igual ao origem\n"))
            << result.err;
    }
    EXPECT_EQ(server().countRows(db), testserver::PrivateServer::healthyRowCounts());
}

// ---- questions without anyone to answer them --------------------------------------------------------

TEST_F(CliOnServer, WithoutTerminalAndWithoutYesNothingRunsAndTheReasonIsGiven) {
    const auto db = damaged("cli_no_terminal");
    const auto repaired = server().freshPath("cli_no_terminal_new");
    for (const char* command : {"verify", "repair"}) {
        for (bool piped : {false, true}) {
            CliLaunch launch;
            if (piped) launch.pipedInput = "y\ny\ny\n";  // not a terminal: never read
            const std::vector<std::string> args{command, "--output", repaired.string(), db.string()};
            const CliResult result = run(args, launch);
            const std::string& ask = std::string(command) == "verify" ? kAskVerify : kAskRepair;
            EXPECT_RUN(result, args, 2, "", ask + "\n" + kNoTerminal);
        }
    }
    EXPECT_FALSE(fs::exists(repaired));
}

// ---- status ----------------------------------------------------------------------------------

TEST_F(CliOnServer, StatusPrintsTheMonitorsTextOnce) {
    EXPECT_RUN(run({"status"}), "status", 0, "Rodando\n", "");

    // In a process namespace of its own no server process is visible.
    CliLaunch alone;
    alone.wrapper = {"unshare", "--pid", "--fork", "--mount-proc"};
    EXPECT_RUN(run({"status"}, alone), "status alone", 0, "Parado ou não instalado!\n", "");
}

// ---- the status line while the server is silent -----------------------------------------------

// The first sweep of a freshly filled database of about 170 MB keeps the server silent for
// seconds. Each run gets a copy the server has never swept.
TEST_F(CliOnServer, WhileTheServerIsSilentATerminalShowsTheStatusLineAndAPipeDoesNot) {
    const fs::path made = server().freshPath("cli_grande");
    server().createLargeDatabase(made, 40000);
    const fs::path piped = server().freshPath("cli_grande_pipe");
    const fs::path shown = server().freshPath("cli_grande_tty");
    server().copyDatabase(made, piped);
    server().copyDatabase(made, shown);
    const std::string statusText = ": aguardando o servidor... ";

    const CliResult pipe =
        run({"repair", "--yes", "-o", server().freshPath("cli_grande_pipe_novo").string(), piped.string()});
    EXPECT_EQ(pipe.exitCode, 0) << pipe.err;
    EXPECT_TRUE(pipe.out.ends_with(kDone)) << pipe.out;
    EXPECT_FALSE(contains(pipe.err, statusText)) << pipe.err;
    EXPECT_FALSE(contains(pipe.out + pipe.err, "\x1b[K")) << "a pipe gets only the lines and the boxes";

    // script(1) runs the program on a pseudo-terminal and copies what it showed.
    const std::string commandLine = clitest::cliBinary() + " repair --yes -o " +
                                    server().freshPath("cli_grande_tty_novo").string() + " " + shown.string();
    const auto onTerminal = testserver::runCommand({"script", "-qec", commandLine, "/dev/null"});
    EXPECT_EQ(onTerminal.exitCode, 0) << onTerminal.output;
    // The terminal ends each line with CR LF; the status line's own CR is the one left after that.
    std::string screen = onTerminal.output;
    for (std::size_t at; (at = screen.find("\r\n")) != std::string::npos;) screen.replace(at, 2, "\n");
    EXPECT_TRUE(contains(screen, "\rVarredura" + statusText + "00:01\x1b[K")) << screen;
    EXPECT_TRUE(contains(screen, "\r\x1b[K")) << "erased before what follows: " << screen;
    // What the server sent is all there, the status lines taken out.
    std::string withoutStatus;
    for (std::size_t at = 0; at < screen.size();) {
        const std::size_t status = screen.find('\r', at);
        const std::size_t end = status == std::string::npos ? std::string::npos : screen.find("\x1b[K", status);
        if (status == std::string::npos || end == std::string::npos) {
            withoutStatus += screen.substr(at);
            break;
        }
        withoutStatus += screen.substr(at, status - at);
        at = end + 3;
    }
    EXPECT_TRUE(contains(withoutStatus, kStarted)) << withoutStatus;
    EXPECT_TRUE(contains(withoutStatus, kConnected)) << withoutStatus;
    EXPECT_TRUE(contains(withoutStatus, kDone)) << withoutStatus;
}

// ---- the binary ------------------------------------------------------------------------------

TEST(CliBinary, LinksNoQtLibraryAndLoadsTheClientLibraryOnlyAtRunTime) {
    const auto result = testserver::runCommand({"ldd", clitest::cliBinary()});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_TRUE(contains(result.output, "libc.so")) << result.output;
    EXPECT_FALSE(contains(result.output, "Qt")) << result.output;
    EXPECT_FALSE(contains(result.output, "libfbclient")) << result.output;
}

TEST(CliBinary, HelpAndVersionNeedNoServer) {
    const CliResult help = runArgs({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.out.starts_with("Uso: tovanel-cli test|verify|repair|rescue|status")) << help.out;
    const CliResult version = runArgs({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.out, std::string("tovanel-cli ") + TOVANEL_VERSION + "\n");
    const CliResult bad = runArgs({"repair", "--force"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_EQ(bad.out, "");
}

// ---- verify --no-repair ----------------------------------------------------------------------

TEST_F(CliOnServer, VerifyWithNoRepairNeverMendsAndExitsOneForProblemsZeroForNoneTwoForFailure) {
    struct Case {
        const char* what;
        fs::path db;
        int status;
        const char* outPart;
    };
    const Case cases[] = {
        {"damaged", damaged("cli_norepair_bad"), 1, "Problemas registrados pelo servidor nesta validação:\nError: "},
        {"healthy", healthy("cli_norepair_ok"), 0, "Nenhum erro foi encontrado!\n"},
        {"missing", server().freshPath("cli_norepair_missing"), 2, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const CliResult result = run({"verify", "--yes", "--no-repair", c.db.string()});
        EXPECT_EQ(result.exitCode, c.status) << result.out << result.err;
        EXPECT_TRUE(contains(result.out, c.outPart)) << result.out;
        EXPECT_FALSE(contains(result.err, kAskRepair)) << result.err;
        EXPECT_FALSE(fs::exists(c.db.parent_path() / (c.db.stem().string() + "_NOVO.FDB")));
        if (c.status == 1) {
            EXPECT_TRUE(contains(result.err, kOfferRepair + "n (--no-repair)\n")) << result.err;
            EXPECT_TRUE(contains(result.out, "\nValidation finished: ")) << result.out;
        }
        if (c.status == 2) {
            EXPECT_TRUE(contains(result.err, kNotFound)) << result.err;
        }
    }
}

// ---- verify: the operator's file as it was, the exit status from what was found ----------------

std::string sha256(const fs::path& file) {
    const testserver::CommandResult result = testserver::runCommand({"sha256sum", file.string()});
    EXPECT_TRUE(result.ok()) << result.output;
    return result.output.substr(0, 64);
}

// The consistency checks the server's log holds for a test's own files and the files made from
// them, named after them beside them (the verification's working copy after the original, the
// rescue's after its new database); other tests share the instance and write checks of their own
// into the same log at any moment.
std::uint64_t consistencyChecksFor(const std::vector<fs::path>& files) {
    std::ifstream log(testserver::PrivateServer::instance().home() / "log" / "firebird3.0.log");
    EXPECT_TRUE(log.is_open()) << "the server's log must be readable for the count to mean anything";
    const std::string databaseLine = "\tDatabase: ";
    std::uint64_t checks = 0;
    bool ours = false;  // the entry being read names one of the files or one made from them
    for (std::string line; std::getline(log, line);) {
        if (!line.starts_with("\t")) ours = false;  // an entry's first line: its host and time
        if (line.starts_with(databaseLine)) {
            const std::string database = line.substr(databaseLine.size());
            ours = std::any_of(files.begin(), files.end(), [&](const fs::path& file) {
                return database == file.string() ||
                       database.starts_with((file.parent_path() / file.stem()).string() + "_");
            });
        }
        if (ours && line.find("internal Firebird consistency check") != std::string::npos) ++checks;
    }
    return checks;
}

bool copyLeftBeside(const fs::path& db) {
    for (const auto& entry : fs::directory_iterator(db.parent_path()))
        if (entry.path().filename().string().starts_with(db.stem().string() + "_VERIFICA_")) return true;
    return false;
}

// The server's validation is not read-only on a damaged file (measured: "79 fixed" on the file
// with garbage over its transaction inventory): verify --no-repair works on a copy. Its exit
// status is 1 whenever it found the file damaged, by any of its means: the validation, the read
// check (even one cut short), the page reader (damaged catalogue rows or b-tree pages keep the
// server away from the copy altogether), or the server failing on the copy it had opened, said in
// Portuguese first and then in the server's own words. No failure box then.
TEST_F(CliOnServer, VerifyNoRepairLeavesTheFileByteForByteAndExitsAsItFound) {
    struct Case {
        const char* what;
        fbdamage::Kind kind;
        std::optional<std::uint16_t> relation;
        int status;
        std::vector<std::string> outParts;  // in this order
        std::string errPart;
    };
    const std::string keptAway = "A validação e a leitura completa do servidor não foram feitas";
    const Case cases[] = {
        {"records", fbdamage::Kind::Records, std::nullopt, 1, {"Summary of validation errors\n"}, kOfferRepair},
        // The server's read of this copy once killed the whole server: it is not asked.
        {"transaction inventory",
         fbdamage::Kind::TransactionInventory,
         std::nullopt,
         1,
         {"Página estrutural danificada: inventário de transações danificado: ",
          "A leitura completa não foi feita: com páginas estruturais danificadas"},
         ""},
        {"index", fbdamage::Kind::BTree, std::nullopt, 1, {"Página estrutural danificada: índice ", keptAway}, ""},
        {"RDB$RELATION_FIELDS records",
         fbdamage::Kind::Records,
         std::uint16_t{5},
         1,
         {"Registros do catálogo danificados: ", " registros de RDB$RELATION_FIELDS ilegíveis", keptAway},
         ""},
        {"RDB$PAGES' pointer page garbled",
         fbdamage::Kind::PointerGarbage,
         std::uint16_t{0},
         1,
         {"Página estrutural danificada: páginas de ponteiros de RDB$PAGES",
          "O servidor Firebird abriu o banco de dados, mas falhou ao lê-lo",
          "O banco está danificado; o servidor disse:\n"},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto db = damaged("cli_copia", {c.kind, 1, c.relation, 1});
        const std::string before = sha256(db);
        const CliResult result = run({"verify", "--yes", "--no-repair", db.string()});

        EXPECT_EQ(result.exitCode, c.status) << result.out << result.err;
        EXPECT_EQ(sha256(db), before) << "the operator's file is as it was";
        EXPECT_FALSE(copyLeftBeside(db));
        std::size_t from = 0;
        for (const std::string& part : c.outParts) {
            const std::size_t at = result.out.find(part, from);
            EXPECT_NE(at, std::string::npos) << part << "\n" << result.out;
            if (at != std::string::npos) from = at + part.size();
        }
        EXPECT_TRUE(contains(result.err, c.errPart)) << result.err;
        EXPECT_FALSE(contains(result.err, "Erro!:")) << "a damaged file is no failure to verify: " << result.err;
        EXPECT_FALSE(contains(result.out + result.err, "_VERIFICA_")) << "the copy is never named";
        EXPECT_FALSE(contains(result.err, "* BD totalmente corrompido!")) << result.err;
        EXPECT_EQ(consistencyChecksFor({db}), 0u) << result.out;
    }
}

// A signal stops the verification and the repair as it stops the rescue: at the job's next check
// between server calls (or, should a call not come back, after the grace), nothing of the job
// left behind (the working copy; the temporary backup and the new database), exit status 2. The
// verification leaves the file as it was; the repair may have swept it, as the operator asked.
TEST_F(CliOnServer, ASignalStopsAVerificationOrARepairLeavingNothingOfItAndExitsTwo) {
    const fs::path db = server().freshPath("cli_parada_grande");
    server().createLargeDatabase(db, 8000);
    const std::string before = sha256(db);
    const fs::path target = server().freshPath("cli_parada_novo");
    const struct {
        int signal;
        std::vector<std::string> args;
        std::string stopped;
        std::string gaveUp;
        bool originalKept;
    } cases[] = {
        {SIGINT,
         {"verify", "--yes", "--no-repair", db.string()},
         "Erro: A verificação foi interrompida a pedido do operador.\n",
         "tovanel-cli: a verificação não parou a tempo; a cópia de trabalho foi apagada.\n",
         true},
        {SIGTERM,
         {"repair", "--yes", "-o", target.string(), db.string()},
         "Erro: A reparação foi interrompida a pedido do operador.\n",
         "tovanel-cli: a reparação não parou a tempo; seus arquivos temporários foram apagados.\n",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        CliLaunch launch;
        launch.args = c.args;
        clitest::CliProcess child(launch);
        ASSERT_TRUE(child.waitForOutput(kConnected)) << child.collected().out << child.collected().err;
        child.sendSignal(c.signal);
        const CliResult result = child.finish();

        EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
        EXPECT_TRUE(result.err.ends_with(c.stopped) || result.err.ends_with(c.gaveUp)) << result.err;
        EXPECT_FALSE(contains(result.out, "Processo concluido!")) << result.out;
        EXPECT_FALSE(copyLeftBeside(db));
        std::string left;
        for (const auto& entry : fs::directory_iterator(db.parent_path()))
            if (entry.path().filename().string().starts_with(db.stem().string()) ||
                entry.path().filename().string().starts_with(target.stem().string()))
                left += entry.path().filename().string() + "\n";
        EXPECT_EQ(left, db.filename().string() + "\n") << "no copy, temporary backup or new database left";
        if (c.originalKept) {
            EXPECT_EQ(sha256(db), before);
        }
    }
    EXPECT_TRUE(server().reachable());
}

}  // namespace

namespace {

// ---- rescue ----------------------------------------------------------------------------------

class CliRescueOnServer : public CliOnServer {};

// The fixture's damaged records are not in the new database: made, with losses, exit 1.
TEST_F(CliRescueOnServer, RescueWithYesMakesTheNewDatabaseWritesItsJsonReportAndExitsOneForTheRowsLost) {
    const auto db = damaged("cli_resgate");
    std::ifstream before(db, std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(before)), {});
    const auto rescued = server().freshPath("cli_resgate_novo");
    const auto report = server().freshPath("cli_resgate_relatorio", ".json");
    const CliResult result = run({"rescue", "--yes", "-o", rescued.string(), "--report", report.string(), db.string()});

    EXPECT_EQ(result.exitCode, 1) << result.out << result.err;
    EXPECT_TRUE(contains(result.err, "Confirma o resgate? [y/N] y\n")) << result.err;
    EXPECT_TRUE(contains(result.err, newFileLine(rescued))) << result.err;
    EXPECT_TRUE(contains(result.out, "Resultado do resgate:")) << result.out;
    EXPECT_TRUE(contains(result.out, "    PERDIDOS ")) << result.out;
    EXPECT_TRUE(
        result.out.ends_with("Resgate concluído com perdas: há tabelas com menos registros do que as páginas "
                             "do arquivo guardam.\n"))
        << result.out;
    std::ifstream after(db, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), original) << "the original is untouched";
    std::ifstream json(report);
    const std::string text((std::istreambuf_iterator<char>(json)), {});
    EXPECT_TRUE(contains(text, "\"outcome\": \"new_database_made\"")) << text;
    const auto counts = server().countRows(rescued);
    for (const auto& [table, rows] : counts) {
        if (table.starts_with("QUARENTENA$")) continue;  // the rescue's own tables
        EXPECT_TRUE(contains(text, "\"name\": \"" + table + "\",\n      \"carried_by\"")) << table << "\n" << text;
    }
    EXPECT_GT(counts.at("PEDIDOS"), 0);
}

// Stopped by a signal at any point of its run (during the copy, the validation of the copy, the
// restore into the new file), the rescue leaves no working copy, temporary backup or half-made
// new database, the original byte for byte as it was, and exits 2: by its own stop between two
// calls, or after the grace when a call the server holds does not come back.
TEST_F(CliRescueOnServer, ASignalStopsItRemovingItsFilesLeavingTheOriginalAndExitsTwo) {
    const fs::path db = server().freshPath("cli_resgate_grande");
    server().createLargeDatabase(db, 30000);
    const std::uint64_t before = clitest::fileHash(db);
    const struct {
        int signal;
        const char* sentAfter;  // a line of the log
    } cases[] = {
        {SIGTERM, "Copiando o banco de dados para um arquivo de trabalho.\n"},
        {SIGINT, "Validando a cópia de trabalho.\n"},
        {SIGHUP, "Criando o novo banco de dados.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sentAfter);
        const fs::path directory = server().freshPath("cli_resgate_sinal", "");
        fs::create_directory(directory);
        server().handToServer(directory);
        fs::permissions(directory, fs::perms::owner_all | fs::perms::group_all);
        CliLaunch launch;
        launch.args = {"rescue", "--yes", "-o", (directory / "banco_RESGATE.FDB").string(), db.string()};
        clitest::CliProcess child(launch);
        ASSERT_TRUE(child.waitForOutput(c.sentAfter)) << child.collected().out << child.collected().err;
        child.sendSignal(c.signal);
        const CliResult result = child.finish();

        EXPECT_EQ(result.exitCode, 2) << result.out << result.err;
        EXPECT_TRUE(contains(result.err, "Erro: O resgate foi interrompido a pedido do operador.\n") ||
                    contains(result.err, "tovanel-cli: o resgate não parou a tempo; seus arquivos foram apagados.\n"))
            << result.err;
        std::string left;
        for (const auto& entry : fs::directory_iterator(directory)) left += entry.path().string() + "\n";
        EXPECT_EQ(left, "") << "no working copy, temporary backup or half-made database is left";
        EXPECT_EQ(clitest::fileHash(db), before) << "the original is untouched";
        fs::remove_all(directory);
    }
    EXPECT_TRUE(server().reachable());
}

TEST_F(CliRescueOnServer, ARescueThatCannotStartExitsTwo) {
    const auto missing = server().freshPath("cli_resgate_inexistente");
    const CliResult result = run({"rescue", "--yes", missing.string()});
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_TRUE(contains(result.err, kNotFound)) << result.err;
}

}  // namespace

// ---- the file's own pages ----------------------------------------------------------------------

namespace {

class CliPagesOnServer : public CliOnServer {};

// Garbage over the page inventory: verify lists it without the server's validation and exits 1,
// the repair refuses and exits 2; the file stays byte for byte as it was.
TEST_F(CliPagesOnServer, AGarbledPageInventoryIsListedByVerifyAndRefusedByTheRepair) {
    const auto db = server().freshPath("cli_inventario");
    server().createHealthyDatabase(db);
    ondisktest::GarbageAfterPageHeader(db, 1, 3);
    const std::string before = fileBytes(db);

    const CliResult verified = run({"verify", "--yes", "--no-repair", db.string()});
    EXPECT_EQ(verified.exitCode, 1) << verified.out << verified.err;
    EXPECT_TRUE(contains(verified.out, "A estrutura do arquivo está danificada: a página 1 (inventário de páginas)"))
        << verified.out;
    EXPECT_FALSE(contains(verified.out, kConnected)) << "nothing reached the server";

    const auto target = server().freshPath("cli_inventario_novo");
    const CliResult repaired = run({"repair", "--yes", "-o", target.string(), db.string()});
    EXPECT_EQ(repaired.exitCode, 2) << repaired.out << repaired.err;
    EXPECT_TRUE(contains(repaired.err, "A estrutura do BD está danificada!")) << repaired.err;
    EXPECT_FALSE(fs::exists(target));
    EXPECT_EQ(fileBytes(db), before);
}

// The repair works on the operator's file: where its structural pages are damaged so that the
// sweep and the mend would lose rows in it (the transaction inventory, by which every record is
// judged; pages the rescue can mend in a copy), it is refused before the server is asked
// anything, exit 2, the file byte for byte as it was. A zeroed data page stays the repair's.
TEST_F(CliPagesOnServer, TheRepairRefusesAFileWhoseStructuralPagesItWouldLoseRowsOver) {
    const struct {
        const char* what;
        fbdamage::Kind kind;
        bool refused;
        const char* says;
    } cases[] = {
        {"transaction inventory", fbdamage::Kind::TransactionInventory, true, "inventário de transações danificado"},
        {"pointer pages", fbdamage::Kind::PointerGarbage, true, "páginas de ponteiros da relação "},
        {"zeroed data page", fbdamage::Kind::ZeroPage, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto db = damaged("cli_estrutura", {c.kind, 1, std::nullopt, 1});
        const std::string before = fileBytes(db);
        const auto target = server().freshPath("cli_estrutura_novo");

        const CliResult repaired = run({"repair", "--yes", "-o", target.string(), db.string()});
        if (c.refused) {
            EXPECT_EQ(repaired.exitCode, 2) << repaired.out << repaired.err;
            EXPECT_TRUE(contains(repaired.err, "A estrutura do BD está danificada!")) << repaired.err;
            EXPECT_TRUE(contains(repaired.err, c.says)) << repaired.err;
            EXPECT_TRUE(contains(repaired.err, "Use o Resgate")) << repaired.err;
            EXPECT_FALSE(contains(repaired.out, kConnected)) << "nothing reached the server";
            EXPECT_FALSE(fs::exists(target));
            EXPECT_EQ(fileBytes(db), before);
        } else {
            EXPECT_EQ(repaired.exitCode, 0) << repaired.out << repaired.err;
            EXPECT_TRUE(fs::exists(target));
        }
    }
}

// Rows the pages hold and the rescue could not carry: exit 1 when the new database was made with
// fewer rows than the pages hold. Structural damage the rescue mends in its working copy (a
// pointer page listing too few pages, RDB$RELATIONS rows lost) costs no row: exit 0, the copy's
// mend said. (A table left out altogether, exit 2, is the job tests' with the mends turned off.)
TEST_F(CliPagesOnServer, TheRescuesExitStatusFollowsWhatThePagesHold) {
    const auto damagedRecords = damaged("cli_registros", {fbdamage::Kind::Records, 1, std::nullopt, 1});
    const auto report = server().freshPath("cli_registros_relatorio", ".json");
    const CliResult lossy = run({"rescue", "--yes", "-o", server().freshPath("cli_registros_novo").string(), "--report",
                                 report.string(), damagedRecords.string()});
    EXPECT_EQ(lossy.exitCode, 1) << lossy.out << lossy.err;
    EXPECT_TRUE(contains(lossy.out, "Resgate concluído com perdas")) << lossy.out;
    const auto json = nlohmann::json::parse(fileBytes(report));
    EXPECT_TRUE(json.at("with_losses").get<bool>());
    std::uint64_t unreadable = 0;
    for (const auto& table : json.at("tables")) unreadable += table.at("unreadable_records").get<std::uint64_t>();
    EXPECT_GT(unreadable, 0u) << json.dump(2);

    const struct {
        const char* name;
        std::function<void(const fs::path&)> damage;
    } mended[] = {
        {"cli_ponteiro", [](const fs::path& db) { ondisktest::ShortenPointerPage(db, 128, 2); }},
        {"cli_catalogo", [](const fs::path& db) { ondisktest::HideLastCatalogueRows(db, 3); }},
    };
    for (const auto& c : mended) {
        SCOPED_TRACE(c.name);
        const auto db = healthy(c.name);
        c.damage(db);
        const auto target = server().freshPath(std::string(c.name) + "_novo");
        const CliResult whole = run({"rescue", "--yes", "-o", target.string(), db.string()});
        EXPECT_EQ(whole.exitCode, 0) << whole.out << whole.err;
        EXPECT_TRUE(contains(whole.out, "A cópia de trabalho foi reparada: o servidor pode abri-la.")) << whole.out;
        EXPECT_EQ(server().countRows(target), testserver::PrivateServer::healthyRowCounts()) << whole.out;
    }
}

// The sample with a table of text blobs beside it, a tenth of them longer than a page (their
// headers on its data pages), so that every damage kind finds pages to damage.
fs::path sampleWithBlobs(testserver::PrivateServer& server, const std::string& stem) {
    const fs::path db = server.freshPath(stem);
    server.createHealthyDatabase(db);
    const auto made = server.isql(db,
                                  "create table notas (id integer not null primary key, texto blob sub_type 1);\n"
                                  "commit;\nset term ^;\n"
                                  "execute block as declare i integer = 0; begin\n"
                                  "  while (i < 300) do begin\n"
                                  "    insert into notas values (:i, rpad('', iif(mod(:i, 10) = 0, 5000, 300),"
                                  " 'nota ' || :i || ' '));\n"
                                  "    i = i + 1;\n"
                                  "  end\n"
                                  "end^\nset term ;^\ncommit;\n");
    EXPECT_TRUE(made.ok()) << made.output;
    return db;
}

// Every damage kind of the fixtures: verify --yes --no-repair exits 1, whether the damage is found
// by the page reader, the server's validation, the read or the server failing on the copy; inspect
// exits 1 where the damage lies in the pages it reads; the file is byte for byte as it was after
// both, and the server's log holds no consistency check of the file or of the copies made from it.
TEST_F(CliPagesOnServer, EveryFixtureDamageIsFoundByTheVerificationAndNoneMakesAConsistencyCheck) {
    const fs::path sample = sampleWithBlobs(server(), "cli_tipos_base");
    const fs::path donor = server().freshPath("cli_tipos_doador");
    server().createLargeDatabase(donor, 2000);
    using fbdamage::Kind;
    const struct {
        Kind kind;
        std::optional<std::uint16_t> relation;  // catalogue rows: 6 RDB$RELATIONS, 5 RDB$RELATION_FIELDS, 2 RDB$FIELDS
        int inspectStatus;
    } cases[] = {
        {Kind::Records, std::nullopt, 1},
        {Kind::Records, std::uint16_t{5}, 1},
        {Kind::Records, std::uint16_t{2}, 1},
        {Kind::Records, std::uint16_t{6}, 1},
        {Kind::BTree, std::nullopt, 1},
        {Kind::IndexRootGarbage, std::nullopt, 1},
        {Kind::SystemBTree, std::nullopt, 1},
        {Kind::Count, std::nullopt, 1},
        {Kind::ZeroPage, std::nullopt, 1},
        {Kind::TransactionInventory, std::nullopt, 1},
        {Kind::TransactionInventoryZero, std::nullopt, 1},
        {Kind::PageInventory, std::nullopt, 1},
        {Kind::PointerGarbage, std::nullopt, 1},
        {Kind::PointerZero, std::nullopt, 1},
        {Kind::ForeignPointer, fbdamage::kFirstUserRelation, 1},  // the donor's one table
        {Kind::PagesPointerGarbage, std::nullopt, 1},
        {Kind::Truncate, std::nullopt, 1},
        {Kind::HeaderGarbage, std::nullopt, 1},
        {Kind::LineIndex, std::nullopt, 1},
        {Kind::BlobLineIndex, std::nullopt, 1},
        {Kind::RelationsGarbage, std::nullopt, 1},
        {Kind::FormatsGarbage, std::nullopt, 1},
        {Kind::HeaderPageGarbage, std::nullopt, 1},
        {Kind::HeaderPageZero, std::nullopt, 1},
        {Kind::GeneratorGarbage, std::nullopt, 1},
    };
    for (const auto& c : cases) {
        const std::string name = std::string(fbdamage::kindName(c.kind)) +
                                 (c.relation ? " --relation " + std::to_string(*c.relation) : std::string());
        SCOPED_TRACE(name);
        const fs::path db = server().freshPath("cli_tipos");
        server().copyDatabase(sample, db);
        ASSERT_FALSE(fbdamage::damage(db, {c.kind, 2, c.relation, 7}, donor).empty());
        const std::string before = sha256(db);

        const CliResult verified = run({"verify", "--yes", "--no-repair", db.string()});
        EXPECT_EQ(verified.exitCode, 1) << verified.out << verified.err;
        EXPECT_FALSE(contains(verified.err, "Erro!:")) << verified.err;
        const CliResult inspected = run({"inspect", db.string()});
        EXPECT_EQ(inspected.exitCode, c.inspectStatus) << inspected.out << inspected.err;

        EXPECT_EQ(sha256(db), before) << "the file is byte for byte as it was";
        EXPECT_FALSE(copyLeftBeside(db));
        EXPECT_EQ(consistencyChecksFor({db}), 0u) << verified.out;
    }
    EXPECT_TRUE(server().reachable());
}

// Garbage over b-tree pages, with damaged records and blob headers beside: the rescue switches the
// damaged indexes off in its working copy before the server validates or backs it up (the copy
// only, the mend listed in the log and the report), so the server never meets them; the new
// database has every row of the table whose index was damaged, every index of the original, each
// built again from the rows, and the server's log no consistency check of the file or its copy.
TEST_F(CliPagesOnServer, ARescueSwitchesDamagedIndexesOffInItsCopyAndTheNewDatabaseBuildsThemAgain) {
    const fs::path db = sampleWithBlobs(server(), "cli_indices");
    const std::string indexes =
        "select trim(i.rdb$relation_name) as tabela, trim(s.rdb$field_name) as campo,"
        " coalesce(i.rdb$unique_flag, 0) as unico, coalesce(i.rdb$index_inactive, 0) as inativo"
        " from rdb$indices i join rdb$index_segments s on s.rdb$index_name = i.rdb$index_name"
        " where coalesce(i.rdb$system_flag, 0) = 0 order by 1, 2, 3;";
    const auto indexesBefore = server().selectRows(db, indexes);
    const auto rowsBefore = server().countRows(db);
    const auto relations =
        server().selectRows(db,
                            "select rdb$relation_id as id, trim(rdb$relation_name) as nome from rdb$relations"
                            " where rdb$relation_id = 128;");
    ASSERT_EQ(relations.size(), 1u);
    const std::string indexed = relations[0].at("NOME");
    // The b-tree pages of the first user table's indexes; records of another table; blob headers.
    ASSERT_FALSE(fbdamage::damage(db, {fbdamage::Kind::BTree, 2, std::uint16_t{128}, 3}).empty());
    ASSERT_FALSE(fbdamage::damage(db, {fbdamage::Kind::Records, 1, std::uint16_t{129}, 3}).empty());
    ASSERT_FALSE(fbdamage::damage(db, {fbdamage::Kind::BlobLineIndex, 1, std::nullopt, 3}).empty());
    const std::string before = sha256(db);

    const auto target = server().freshPath("cli_indices_novo");
    const auto report = server().freshPath("cli_indices_relatorio", ".json");
    const CliResult rescued = run({"rescue", "--yes", "-o", target.string(), "--report", report.string(), db.string()});
    EXPECT_TRUE(rescued.exitCode == 0 || rescued.exitCode == 1) << rescued.out << rescued.err;
    EXPECT_TRUE(contains(rescued.out, " desligado na cópia (página raiz de índices ") ||
                contains(rescued.out, " desligados na cópia (página raiz de índices "))
        << rescued.out;
    const auto json = nlohmann::json::parse(fileBytes(report));
    bool switchedOff = false;
    for (const auto& mend : json.at("reopen").at("mends")) switchedOff = switchedOff || mend.at("kind") == "IndexOff";
    EXPECT_TRUE(switchedOff) << json.dump(2);
    EXPECT_TRUE(json.at("reopen").at("reopened").get<bool>()) << json.dump(2);
    EXPECT_EQ(sha256(db), before) << "the original is untouched";

    const auto rowsAfter = server().countRows(target);
    EXPECT_EQ(rowsAfter.at(indexed), rowsBefore.at(indexed)) << "every row of the table whose index was damaged";
    // Elsewhere every record is saved, quarantined or counted as unreadable; the page search may
    // bring old versions of rows besides, which go to the quarantine, never into the table.
    for (const auto& table : json.at("tables")) {
        const std::string tableName = table.at("name");
        if (!rowsBefore.contains(tableName)) continue;
        const auto saved = table.at("rows_saved").get<long long>();
        EXPECT_LE(saved, rowsBefore.at(tableName)) << tableName;
        EXPECT_GE(
            saved + table.at("rows_quarantined").get<long long>() + table.at("unreadable_records").get<long long>(),
            rowsBefore.at(tableName))
            << tableName;
    }
    EXPECT_EQ(server().selectRows(target, indexes), indexesBefore) << "every index, active, in the new database";
    EXPECT_EQ(consistencyChecksFor({db, target}), 0u) << rescued.out;
}

}  // namespace

namespace {

// ---- the C locale ----------------------------------------------------------------------------

// The environment of a cron job or a systemd unit: no LANG, no LC_* (the C locale, whose code set
// is ASCII), whatever the test command itself runs under.
std::map<std::string, std::optional<std::string>> cLocale() {
    std::map<std::string, std::optional<std::string>> env{{"LANG", std::nullopt}, {"LANGUAGE", std::nullopt}};
    for (char** v = environ; *v != nullptr; ++v) {
        const std::string variable = *v;
        if (variable.starts_with("LC_")) env[variable.substr(0, variable.find('='))] = std::nullopt;
    }
    return env;
}

class CliUnderTheCLocale : public CliOnServer {};

// A database whose file name has accented letters, with accented text in WIN1252, ISO8859_1 and
// NONE columns and damaged records elsewhere: under the C locale each job opens it by the bytes
// given and carries every text byte into the new database.
TEST_F(CliUnderTheCLocale, AccentedPathsAttachAndRepairOrRescueKeepEveryTextByte) {
    const fs::path db = server().freshPath("cli_c_Poções");
    server().createDamagedTextDatabase(db);

    CliLaunch launch;
    launch.env = cLocale();
    const std::vector<std::string> attach{"test", db.string()};
    EXPECT_RUN(run(attach, launch), attach, 0, kConnecting + kConnected, "");

    // The repair mends the file in place through the server (as the window's does); the rescue
    // works on a copy and leaves it byte for byte.
    const struct {
        const char* command;
        std::vector<int> exitCodes;  // a rescue that counts the damaged records as lost exits 1
        bool keepsTheFile;
    } jobs[] = {{"repair", {0}, false}, {"rescue", {0, 1}, true}};
    for (const auto& job : jobs) {
        SCOPED_TRACE(job.command);
        const std::uint64_t before = clitest::fileHash(db);
        const fs::path target = server().freshPath(std::string("cli_c_São_Paulo_") + job.command);
        const CliResult result = run({job.command, "--yes", "-o", target.string(), db.string()}, launch);
        EXPECT_TRUE(std::find(job.exitCodes.begin(), job.exitCodes.end(), result.exitCode) != job.exitCodes.end())
            << result.exitCode << "\n"
            << result.out << result.err;
        EXPECT_TRUE(contains(result.err, newFileLine(target))) << result.err;
        ASSERT_TRUE(fs::exists(target)) << result.out << result.err;
        const auto check = server().checkPortugueseText(target);
        EXPECT_EQ(check.rows, testserver::PrivateServer::healthyRowCounts().at("CLIENTES"));
        EXPECT_TRUE(check.mismatches.empty()) << check.mismatches.size() << " differ, first: " << check.mismatches[0];
        EXPECT_GT(server().countRows(target).at("PEDIDOS"), 0);
        if (job.keepsTheFile) {
            EXPECT_EQ(clitest::fileHash(db), before) << "the original is untouched";
        }
    }
}

}  // namespace
