// The window program ends on SIGTERM, SIGINT and SIGHUP as on a close answered Yes: the real
// program and the test's scenes in it, as child processes, offscreen and on an X server (Xvfb),
// each signalled from outside once it catches the signals.

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "WindowProcess.h"

namespace tovanel::testing {
namespace {

constexpr std::chrono::seconds kStartLimit{60};
constexpr std::chrono::seconds kEndLimit{60};

enum class Screen { Offscreen, X };

const char* ScreenName(Screen screen) { return screen == Screen::Offscreen ? "offscreen" : "xcb"; }

class WindowEndsOnSignals : public ::testing::Test {
protected:
    // The platform's variables for a child; the X server is started on first use.
    std::map<std::string, std::string> EnvFor(Screen screen) {
        if (screen == Screen::Offscreen) return {{"QT_QPA_PLATFORM", "offscreen"}};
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

// Idle, the program itself closes on each of the three signals and exits with 0. It waits until
// the program catches SIGHUP, which only its own handlers take (the client library takes SIGINT
// and SIGTERM): the window is up and its handlers installed.
TEST_F(WindowEndsOnSignals, TheIdleProgramClosesOnEachSignalWithExitStatusZero) {
    const struct {
        Screen screen;
        int signal;
    } cases[] = {
        {Screen::Offscreen, SIGTERM}, {Screen::Offscreen, SIGINT}, {Screen::Offscreen, SIGHUP},
        {Screen::X, SIGTERM},         {Screen::X, SIGINT},         {Screen::X, SIGHUP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(ScreenName(c.screen)) + " " + sigabbrev_np(c.signal));
        WindowProcess program(TOVANEL_PROGRAM, EnvFor(c.screen));
        ASSERT_TRUE(program.WaitUntilCatching(SIGHUP, kStartLimit)) << "the window never caught SIGHUP\n"
                                                                    << program.Collected().err;
        EXPECT_TRUE(program.Catches(SIGTERM));
        EXPECT_TRUE(program.Catches(SIGINT));
        program.Send(c.signal);
        const WindowEnd end = program.Finish(kEndLimit);

        EXPECT_FALSE(end.timedOut) << "the window stayed open";
        EXPECT_EQ(end.endSignal, 0) << "ended by the signal's default action, not by closing";
        EXPECT_EQ(end.exitCode, 0) << end.err;
    }
}

// A box or dialog open when the signal comes (the exit question, the About box) is closed as if
// answered No and the window closes all the same; no other box shows up.
TEST_F(WindowEndsOnSignals, AnOpenBoxOrDialogIsClosedAndTheWindowClosesWithIt) {
    const struct {
        Screen screen;
        const char* scene;
        int signal;
    } cases[] = {
        {Screen::Offscreen, "exit-question", SIGTERM},
        {Screen::Offscreen, "about", SIGINT},
        {Screen::X, "exit-question", SIGHUP},
        {Screen::X, "about", SIGTERM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(ScreenName(c.screen)) + " " + c.scene);
        auto env = EnvFor(c.screen);
        env["TOVANEL_DRIVER_SCENE"] = c.scene;
        WindowProcess program(TOVANEL_DRIVER, env);
        ASSERT_TRUE(program.WaitForOutput("pronto\n", kStartLimit)) << program.Collected().err;
        ASSERT_TRUE(program.Catches(SIGHUP));
        program.Send(c.signal);
        const WindowEnd end = program.Finish(kEndLimit);

        EXPECT_FALSE(end.timedOut) << "the window stayed open";
        EXPECT_EQ(end.endSignal, 0);
        EXPECT_EQ(end.exitCode, 0) << end.err;
        EXPECT_EQ(end.out.find("caixa: "), std::string::npos) << end.out;
    }
}

}  // namespace
}  // namespace tovanel::testing
