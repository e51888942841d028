// A signal to the window program while a job runs on the private server: the job stops as on a
// close answered Yes (its files removed, the original as it was where the job never writes it),
// the log says why, no box is shown, and the window closes with exit status 0. The program runs
// as a child process, offscreen and on an X server (Xvfb); the signal comes from this process once
// the child says that its job waits for the server in one of the chosen phases.

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>

#include "PrivateServer.h"
#include "UiPort.h"
#include "WindowProcess.h"

namespace tovanel::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::chrono::seconds kReadyLimit{300};
constexpr std::chrono::seconds kEndLimit{300};

std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string PhaseList(const std::set<ServerPhase>& phases) {
    std::string list;
    for (ServerPhase phase : phases) list += (list.empty() ? "" : ",") + std::to_string(static_cast<int>(phase));
    return list;
}

// The names in `directory` that carry `stem`, one a line, sorted.
std::string NamesWith(const fs::path& directory, const std::string& stem) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory))
        if (entry.path().filename().string().find(stem) != std::string::npos)
            names.insert(entry.path().filename().string());
    std::string listed;
    for (const std::string& name : names) listed += name + "\n";
    return listed;
}

class WindowEndsOnSignalsDuringJobs : public testserver::RealServerTest {
protected:
    std::map<std::string, std::string> EnvFor(bool onX) {
        if (!onX) return {{"QT_QPA_PLATFORM", "offscreen"}};
        if (!xServer) xServer = std::make_unique<VirtualScreen>();
        std::map<std::string, std::string> env{{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", xServer->Display()}};
        // Under the address sanitizer: the X keyboard library copies a counted, unterminated name
        // with strndup, which is legal but read past by the strict string check.
        if (const char* asan = std::getenv("ASAN_OPTIONS"))
            env["ASAN_OPTIONS"] = std::string(asan) + ":strict_string_checks=0";
        return env;
    }
    std::unique_ptr<VirtualScreen> xServer;
};

// The verification, the repair and the rescue, each stopped by a signal while it waits for the
// server. The verification and the rescue work on copies and leave the original byte for byte;
// the repair stopped during its backup or restore has swept and mended the original, as the
// operator asked, and leaves neither its temporary backup nor a half-made new database.
TEST_F(WindowEndsOnSignalsDuringJobs, TheJobStopsLeavingNothingOfItAndTheWindowClosesWithExitStatusZero) {
    const fs::path source = server().freshPath("sinal_janela");
    server().createLargeDatabase(source, 8000);
    const std::string before = FileBytes(source);
    const struct {
        const char* scene;
        std::set<ServerPhase> phases;
        int signal;
        bool onX;
        const char* stoppedText;
        bool originalKept;
    } cases[] = {
        // The repairs, which change the original, come last.
        {"verify",
         {ServerPhase::Copy, ServerPhase::Validation, ServerPhase::ReadCheck},
         SIGTERM,
         false,
         "A verificação foi interrompida a pedido do operador.",
         true},
        {"verify",
         {ServerPhase::Validation, ServerPhase::ReadCheck},
         SIGINT,
         true,
         "A verificação foi interrompida a pedido do operador.",
         true},
        {"rescue",
         {ServerPhase::Copy, ServerPhase::Validation, ServerPhase::Backup, ServerPhase::Restore, ServerPhase::Pump},
         SIGTERM,
         false,
         "O resgate foi interrompido a pedido do operador.",
         true},
        {"rescue",
         {ServerPhase::Backup, ServerPhase::Restore, ServerPhase::Pump},
         SIGHUP,
         true,
         "O resgate foi interrompido a pedido do operador.",
         true},
        {"repair",
         {ServerPhase::Backup, ServerPhase::Restore},
         SIGTERM,
         false,
         "A reparação foi interrompida a pedido do operador.",
         false},
        {"repair",
         {ServerPhase::Backup, ServerPhase::Restore},
         SIGINT,
         true,
         "A reparação foi interrompida a pedido do operador.",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.scene) + (c.onX ? " on X " : " offscreen ") + sigabbrev_np(c.signal));
        const fs::path directory = server().freshPath("sinal_janela_dir", "");
        fs::create_directory(directory);
        server().handToServer(directory);
        fs::permissions(directory, fs::perms::owner_all | fs::perms::group_all | fs::perms::others_all);
        const fs::path target = directory / "NOVO.FDB";

        auto env = EnvFor(c.onX);
        env["TOVANEL_DRIVER_SCENE"] = c.scene;
        env["TOVANEL_DRIVER_DB"] = source.string();
        env["TOVANEL_DRIVER_TARGET"] = target.string();
        env["TOVANEL_DRIVER_PHASES"] = PhaseList(c.phases);
        WindowProcess program(TOVANEL_DRIVER, env);
        ASSERT_TRUE(program.WaitForOutput("pronto\n", kReadyLimit))
            << "the job never waited in a chosen phase\n"
            << program.Collected().out << program.Collected().err;
        program.Send(c.signal);
        const WindowEnd end = program.Finish(kEndLimit);

        EXPECT_FALSE(end.timedOut) << "the window stayed open\n" << end.out;
        EXPECT_EQ(end.endSignal, 0);
        EXPECT_EQ(end.exitCode, 0) << end.out << end.err;
        EXPECT_EQ(end.out.find("caixa: "), std::string::npos) << "no box is shown\n" << end.out;
        EXPECT_NE(end.out.find(std::string("log: ") + c.stoppedText + "\n"), std::string::npos) << end.out;
        EXPECT_NE(end.out.find(std::string("log: Recebido o sinal SIG") + sigabbrev_np(c.signal) +
                               ": o processo em andamento será interrompido e o programa, encerrado.\n"),
                  std::string::npos)
            << end.out;
        EXPECT_EQ(end.out.find("log: Processo concluido!"), std::string::npos) << end.out;
        EXPECT_EQ(end.out.find("log: Resgate concluído"), std::string::npos) << end.out;
        EXPECT_EQ(NamesWith(directory, ""), "") << "no new database, temporary backup or working copy";
        EXPECT_EQ(NamesWith(source.parent_path(), source.stem().string()), source.filename().string() + "\n")
            << "only the original is left beside it";
        if (c.originalKept) {
            EXPECT_TRUE(FileBytes(source) == before) << "the original is byte for byte as it was";
        }
        fs::remove_all(directory);
    }
    EXPECT_TRUE(server().reachable());
}

// Idle after a connection test, once the client library has been called and has installed its
// own handlers for SIGINT and SIGTERM (which shut every attachment and leave the program running):
// the window's handlers still take the signals, and the window closes with exit status 0.
TEST_F(WindowEndsOnSignalsDuringJobs, AfterAJobTheIdleWindowStillClosesOnTheSignal) {
    const fs::path source = server().freshPath("sinal_janela_conexao");
    server().createHealthyDatabase(source);
    const struct {
        int signal;
        bool onX;
    } cases[] = {{SIGTERM, false}, {SIGINT, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.onX ? "on X " : "offscreen ") + sigabbrev_np(c.signal));
        auto env = EnvFor(c.onX);
        env["TOVANEL_DRIVER_SCENE"] = "connected";
        env["TOVANEL_DRIVER_DB"] = source.string();
        WindowProcess program(TOVANEL_DRIVER, env);
        ASSERT_TRUE(program.WaitForOutput("pronto\n", kReadyLimit))
            << program.Collected().out << program.Collected().err;
        program.Send(c.signal);
        const WindowEnd end = program.Finish(kEndLimit);

        EXPECT_FALSE(end.timedOut) << "the window stayed open\n" << end.out;
        EXPECT_EQ(end.endSignal, 0);
        EXPECT_EQ(end.exitCode, 0) << end.out << end.err;
        EXPECT_EQ(end.out.find("caixa: "), std::string::npos) << end.out;
    }
}

}  // namespace
}  // namespace tovanel::testing
