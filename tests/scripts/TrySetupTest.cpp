// The first try on a machine: scripts/try-setup.sh and scripts/try.sh, run for real. Each test
// gives them a Firebird root, instance names and ports of its own, so they never meet the test
// command's own instance nor the machine's server.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "FakeUiPort.h"
#include "SampleDatabase.h"
#include "Subprocess.h"
#include "UFrmPrincipal.h"

namespace {

namespace fs = std::filesystem;
using testserver::CommandResult;
using testserver::runCommand;
using Vars = std::map<std::string, std::string>;

// Runs the set-up and try scripts as real processes against private Firebird instances and checks
// what they report, start, create and stop. Each fixture instance gets a fresh temporary root,
// first checks that three fixed loopback ports are free, and on teardown stops both instances and
// deletes the root. Commands go through runWith, which strips the caller's Firebird variables, and
// the set-up's KEY=VALUE output is parsed by reportedKeys. The full-path test then drives the
// console window through a fake UI to test, verify and repair the sample. StrangeListener plays
// non-Firebird listeners for the probe, and TryScript puts a recording shell script in place of
// the window.
const fs::path kSource = TOVANEL_SOURCE_DIR;
const fs::path kSetup = kSource / "scripts" / "try-setup.sh";
const fs::path kTry = kSource / "scripts" / "try.sh";
const fs::path kFbServer = kSource / "tests" / "server" / "fbserver.sh";
const std::string kPassword = "ravenpike";

constexpr int kInstancePort = 3091;  // the instance a set-up starts, or the server that already answers
constexpr int kOtherPort = 3092;     // where a set-up that must start nothing would have started one
constexpr int kNobodyPort = 3093;    // nothing listens here: "no server answers on this machine"

// Any listener counts, Firebird or not: a successful TCP connect to loopback means something
// accepts on the port. A socket that cannot be created reads as nothing listening. The socket is
// closed at once either way.
bool listening(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return connected;
}

// Runs a command with exactly these variables added, and none of the caller's Firebird ones.
CommandResult runWith(const Vars& vars, const std::vector<std::string>& command) {
    // env -u removes FIREBIRD, ISC_USER and ISC_PASSWORD from the inherited environment, and
    // everything else passes through. The given variables are then added in the map's key order,
    // and the command comes last so env runs it.
    std::vector<std::string> argv{"env", "-u", "FIREBIRD", "-u", "ISC_USER", "-u", "ISC_PASSWORD"};
    for (const auto& [key, value] : vars) argv.push_back(key + "=" + value);
    argv.insert(argv.end(), command.begin(), command.end());
    return runCommand(argv);
}

// The set-up's KEY=VALUE lines, picked out of everything it printed.
Vars reportedKeys(const std::string& output) {
    Vars keys;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line)) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq);
        // rfind with position 0 is a prefix test, so only FIREBIRD and TOVANEL_* keys are kept.
        // The value is everything after the first '=': "TOVANEL_X=a=b" gives "a=b", while
        // "PATH=/bin" is dropped. A key printed twice keeps its last value.
        if (key == "FIREBIRD" || key.rfind("TOVANEL_", 0) == 0) keys[key] = line.substr(eq + 1);
    }
    return keys;
}

std::string textOf(const fs::path& file) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// One private instance as fbserver.sh knows it.
struct Instance {
    fs::path root;
    std::string name;
    int port;

    fs::path home() const { return root / name; }
    Vars vars() const {
        return {{"TOVANEL_FB_ROOT", root.string()},
                {"TOVANEL_FB_INSTANCE", name},
                {"TOVANEL_FB_PORT", std::to_string(port)}};
    }
    CommandResult script(const std::string& command) const { return runWith(vars(), {kFbServer.string(), command}); }
    // The server's pid, or 0 when it does not run.
    long pid() const {
        const CommandResult status = script("status");
        std::istringstream words(status.output);
        std::string running, pidWord;
        long pid = 0;
        // The status output is read as three words: the first must be "running", the second is
        // skipped and the third is the pid. So "running x 4242" with a successful exit gives 4242,
        // and a failed status or any other first word gives 0.
        words >> running >> pidWord >> pid;
        return status.ok() && running == "running" ? pid : 0;
    }
};

// Every file and directory below a directory, by path relative to it.
std::set<std::string> treeOf(const fs::path& directory) {
    std::set<std::string> entries;
    // The throwing iterator is used, so a directory that does not exist raises filesystem_error
    // and the caller must make sure it exists.
    for (const auto& entry : fs::recursive_directory_iterator(directory))
        entries.insert(fs::relative(entry.path(), directory).string());
    return entries;
}

class TrySetup : public ::testing::Test {
protected:
    void SetUp() override {
        // An ASSERT in SetUp ends the test before its body runs. A server left on one of these
        // ports would make a set-up report an existing server instead of starting one.
        for (int port : {kInstancePort, kOtherPort, kNobodyPort})
            ASSERT_FALSE(listening(port)) << "port " << port << " is taken; these tests need it free (a left-over "
                                          << "instance of an earlier run lives under /tmp/tovanel-tryit-*: "
                                          << "TOVANEL_FB_ROOT=<that>/fb tests/server/fbserver.sh stop-all)";
        // The pid plus a steady-clock count taken modulo a large prime gives each test in the same
        // process its own root, with a bounded number in the name.
        const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count() % 1000000007;
        root_ =
            fs::temp_directory_path() / ("tovanel-tryit-" + std::to_string(::getpid()) + "-" + std::to_string(stamp));
        fs::create_directories(root_);
        // Owner gets everything, and group and others get read and search, so processes under
        // other accounts can enter the tree and read it.
        fs::permissions(root_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
        // Both instance roots and the sample directory lie under root_, so the single remove_all
        // in TearDown covers all of them.
        own_.root = root_ / "fb";
        other_.root = root_ / "fb-other";
        sampleDir_ = root_ / "sample";
    }

    void TearDown() override {
        // The instances are stopped before their files are deleted, and the result of each stop is
        // ignored. other_ normally never exists.
        for (const Instance* instance : {&own_, &other_}) instance->script("stop");
        std::error_code ignored;
        // The error_code overload keeps teardown from throwing when removal fails.
        fs::remove_all(root_, ignored);
    }

    // The set-up as a newcomer's machine runs it, but on this test's root, names and ports.
    Vars setupVars(const Instance& instance, int probePort, const fs::path& sampleDir) const {
        // probePort is where the set-up looks for an answering server. kNobodyPort makes it start
        // the given instance, and kInstancePort makes it find own_ running.
        Vars vars = instance.vars();
        vars["TOVANEL_TRY_PROBE_PORT"] = std::to_string(probePort);
        vars["TOVANEL_TRY_DIR"] = sampleDir.string();
        vars["TOVANEL_FBDAMAGE"] = TOVANEL_FBDAMAGE_EXE;
        return vars;
    }

    CommandResult runSetup(const Instance& instance, int probePort, const fs::path& sampleDir) const {
        return runWith(setupVars(instance, probePort, sampleDir), {kSetup.string()});
    }

    CommandResult isql(const fs::path& database, const std::string& sql) const {
        return runCommand({"env", "FIREBIRD=" + own_.home().string(), "isql-fb", "-q", "-user", "SYSDBA", "-password",
                           kPassword, "localhost:" + database.string()},
                          sql);
    }

    // With "set list on", isql prints the aliased count as "N <value>", so output "N 42" gives 42.
    // Any other first word, such as an error message, gives -1.
    long long rows(const fs::path& database, const std::string& table) const {
        const CommandResult result = isql(database, "set list on; select count(*) as n from " + table + ";");
        std::istringstream words(result.output);
        std::string key;
        long long n = -1;
        words >> key >> n;
        return key == "N" ? n : -1;
    }

    fs::path root_;
    fs::path sampleDir_;
    // Both roots start empty and are filled in by SetUp, once root_ is known.
    Instance own_{{}, "tryit", kInstancePort};       // started by a set-up, or the answering server
    Instance other_{{}, "tryit-other", kOtherPort};  // must never come to exist
};

std::string boxTexts(const tovanel::testing::FakeUiPort& ui) {
    std::string texts;
    for (const auto& box : ui.messageBoxes) texts += "[" + box.title + "] " + box.text + "\n";
    return texts;
}

// Returns the index of the first log line containing part, or -1 when none does.
int lineWith(const std::vector<std::string>& log, const std::string& part) {
    for (std::size_t i = 0; i < log.size(); ++i)
        if (contains(log[i], part)) return static_cast<int>(i);
    return -1;
}

TEST_F(TrySetup, WithNoServerItStartsAnInstanceWhoseSampleTestsVerifiesAndRepairs) {
    // With the probe on a port where nothing listens, the set-up must start own_ itself and report
    // it as private.
    const CommandResult setup = runSetup(own_, kNobodyPort, sampleDir_);
    ASSERT_TRUE(setup.ok()) << setup.output;
    const Vars keys = reportedKeys(setup.output);
    EXPECT_EQ(keys.at("TOVANEL_TRY_SERVER"), "private");
    EXPECT_EQ(keys.at("TOVANEL_TRY_STARTED"), "1");
    EXPECT_EQ(keys.at("FIREBIRD"), own_.home().string());
    EXPECT_EQ(keys.at("TOVANEL_FB_PASSWORD"), kPassword) << "the window's default credentials must work";
    const fs::path sample = keys.at("TOVANEL_TRY_SAMPLE");
    EXPECT_EQ(sample.parent_path(), sampleDir_);
    ASSERT_TRUE(fs::is_regular_file(sample));
    EXPECT_NE(own_.pid(), 0) << "the instance runs";
    EXPECT_TRUE(listening(kInstancePort));

    // The console, through the client library, reaches that instance only through FIREBIRD.
    ::setenv("FIREBIRD", keys.at("FIREBIRD").c_str(), 1);
    tovanel::testing::FakeUiPort ui;
    ui.executablePath = (root_ / "bin" / "tovanel").string();
    tovanel::TFrmPrincipal frm(ui);
    frm.FormCreate();
    ui.databasePath = sample.string();  // the default user and password stay as the window fills them

    ASSERT_TRUE(frm.RunHandler([&] { frm.ActnTestaConexaoExecute(); }));
    EXPECT_EQ(ui.log,
              (std::vector<std::string>{"Aguarde... Verificando conexão", "Banco de dados conectado com sucesso!"}));
    EXPECT_TRUE(ui.messageBoxes.empty()) << boxTexts(ui);

    ui.QueueAnswer(tovanel::kButtonYes);  // start the verification
    ui.QueueAnswer(tovanel::kButtonNo);   // not the rescue it then offers
    ASSERT_TRUE(frm.RunHandler([&] { frm.ActnVerificarBancoExecute(); }));
    EXPECT_TRUE(frm.EncontrouErro) << ui.LogText();
    // The sample's damaged index is found by the page reader, which then keeps the server from
    // validating the copy: its validation would read that index.
    EXPECT_NE(lineWith(ui.log, "Página estrutural danificada: índice"), -1) << ui.LogText();
    EXPECT_NE(lineWith(ui.log, "A validação e a leitura completa do servidor não foram feitas"), -1) << ui.LogText();
    ASSERT_EQ(ui.messageBoxes.size(), 2u) << boxTexts(ui);
    // Damaged pages are offered to the rescue, which works on a copy; the repair stays the
    // operator's to choose, as the test does next.
    EXPECT_TRUE(contains(ui.messageBoxes[1].text, "Deseja tentar o resgate dos dados?")) << boxTexts(ui);

    const fs::path repaired = sampleDir_ / "SAMPLE_NOVO.FDB";
    ui.QueueAnswer(tovanel::kButtonYes);
    ui.QueueSaveDialog(repaired.string());
    ASSERT_TRUE(frm.RunHandler([&] { frm.ActnReparabancoExecute(); }));
    ASSERT_FALSE(ui.log.empty());
    EXPECT_EQ(ui.log.back(), "Processo concluido!") << ui.LogText();
    // Only the repair's own confirmation question adds a box, so any fourth box would be an error.
    EXPECT_EQ(ui.messageBoxes.size(), 3u) << "no error box:\n" << boxTexts(ui);
    ASSERT_TRUE(fs::is_regular_file(repaired));
    for (const auto& entry : fs::directory_iterator(sampleDir_))
        EXPECT_NE(entry.path().extension(), ".GBK") << "temporary backup left: " << entry.path();

    // The new file is sound and holds what the damage left of the sample's rows.
    const CommandResult check =
        runCommand({"env", "FIREBIRD=" + own_.home().string(), "gfix", "-v", "-full", "localhost:" + repaired.string(),
                    "-user", "SYSDBA", "-password", kPassword});
    // gfix prints nothing for a database it finds sound, so a successful run with empty output
    // means validation found no error.
    EXPECT_TRUE(check.ok() && check.output.empty()) << check.output;
    long long before = 0;
    long long after = 0;
    // Each table must keep between one row and the sample's full count. The totals must then show
    // a loss in at least one table.
    for (const auto& [table, count] : fbdamage::sampleRowCounts()) {
        const long long left = rows(repaired, table);
        EXPECT_GT(left, 0) << table;
        EXPECT_LE(left, count) << table;
        before += count;
        after += left;
    }
    EXPECT_LT(after, before) << "damaged records cost rows";

    // Like our users' databases, the sample holds accented WIN1252 and ISO8859_1 text and Latin-1
    // bytes in a NONE column; its damage is in the orders, so every client comes through the repair
    // with that text byte for byte.
    const CommandResult text = isql(repaired, std::string("set list on;\n") + fbdamage::kPortugueseTextSelect);
    ASSERT_TRUE(text.ok()) << text.output;
    const auto clientes = testserver::parseIsqlListRows(text.output);
    EXPECT_EQ(static_cast<long long>(clientes.size()), fbdamage::sampleRowCounts().at("CLIENTES"));
    const auto mismatches = fbdamage::portugueseTextMismatches(clientes);
    // gtest evaluates the streamed message only when the check fails, so mismatches[0] is read
    // only when the list is not empty.
    EXPECT_TRUE(mismatches.empty()) << mismatches.size() << " differ, first: " << mismatches[0];
}

TEST_F(TrySetup, WithAServerAlreadyAnsweringItStartsNothingAndCreatesNothing) {
    ASSERT_TRUE(own_.script("start").ok());
    const long pidBefore = own_.pid();
    ASSERT_NE(pidBefore, 0);
    const auto treeBefore = treeOf(own_.home() / "scratch");

    // other_ is the instance the set-up would start, but the probe points at own_'s port, so it
    // must find own_ answering. It must then report only the two keys, with no FIREBIRD and no
    // sample.
    const CommandResult setup = runSetup(other_, kInstancePort, sampleDir_);
    ASSERT_TRUE(setup.ok()) << setup.output;
    const Vars keys = reportedKeys(setup.output);
    EXPECT_EQ(keys, (Vars{{"TOVANEL_TRY_SERVER", "existing"}, {"TOVANEL_TRY_STARTED", "0"}}));
    EXPECT_FALSE(fs::exists(other_.root)) << "no instance directory";
    EXPECT_FALSE(fs::exists(sampleDir_)) << "no sample directory";
    EXPECT_FALSE(listening(kOtherPort)) << "no server started";
    EXPECT_EQ(own_.pid(), pidBefore) << "the answering server is left running as it was";
    EXPECT_EQ(treeOf(own_.home() / "scratch"), treeBefore);
}

TEST_F(TrySetup, ASecondSetUpWhileItsInstanceRunsLeavesTheInstanceAndTheFirstSampleAlone) {
    const CommandResult first = runSetup(own_, kNobodyPort, sampleDir_);
    ASSERT_TRUE(first.ok()) << first.output;
    const fs::path firstSample = reportedKeys(first.output).at("TOVANEL_TRY_SAMPLE");
    const auto firstWritten = fs::last_write_time(firstSample);
    const long pid = own_.pid();
    ASSERT_NE(pid, 0);

    // Same instance and same sample directory: the running instance must be reused and left alone,
    // the reported started flag must be 0, and the sample must go to a new file.
    const CommandResult second = runSetup(own_, kNobodyPort, sampleDir_);
    ASSERT_TRUE(second.ok()) << second.output;
    const Vars keys = reportedKeys(second.output);
    EXPECT_EQ(keys.at("TOVANEL_TRY_STARTED"), "0") << "the caller must not stop an instance it did not start";
    const fs::path secondSample = keys.at("TOVANEL_TRY_SAMPLE");
    EXPECT_NE(secondSample, firstSample);
    EXPECT_TRUE(fs::is_regular_file(secondSample));
    EXPECT_EQ(fs::last_write_time(firstSample), firstWritten) << "the first sample stays as it was";
    EXPECT_EQ(own_.pid(), pid);
}

// Something that accepts connections on the port but is no database server.
class StrangeListener {
public:
    // HangUp closes each connection at once, SpeakHttp writes an HTTP 400 and then closes, and
    // KeepSilent holds the connection open without sending anything.
    enum class Manner { HangUp, SpeakHttp, KeepSilent };

    // SO_REUSEADDR lets a listener bind the port again right after the previous one on it closed.
    // bound_ records whether both bind and listen succeeded. The serving thread starts either way,
    // and when they failed its first accept fails and it returns.
    StrangeListener(int port, Manner manner) : manner_(manner) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        const int yes = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bound_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 8) == 0;
        thread_ = std::thread([this] { serve(); });
    }
    // Shutting down the listening socket makes the blocked accept fail, so serve returns and the
    // join can finish. held_ is closed only after the join, so the serving thread and the
    // destructor never touch it at the same time.
    ~StrangeListener() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
        for (int client : held_) ::close(client);
    }
    StrangeListener(const StrangeListener&) = delete;
    StrangeListener& operator=(const StrangeListener&) = delete;
    bool bound() const { return bound_; }

private:
    void serve() {
        static const std::string http = "HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
        for (;;) {
            const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) return;
            if (manner_ == Manner::KeepSilent) {
                held_.push_back(client);
                continue;
            }
            // The negation and void cast discard write's result, so a short or failed write is
            // ignored and the client is closed anyway.
            if (manner_ == Manner::SpeakHttp) (void)!::write(client, http.data(), http.size());
            ::close(client);
        }
    }
    Manner manner_;
    int fd_ = -1;
    bool bound_ = false;
    std::vector<int> held_;
    std::thread thread_;
};

TEST_F(TrySetup, OnlyARealFirebirdServerCountsAsAnswering) {
    const auto probe = [](int port) {
        // The probe subcommand gives up after three seconds, which is what lets the silent
        // listener end in a "no".
        return runWith({{"TOVANEL_TRY_PROBE_TIMEOUT", "3"}}, {kSetup.string(), "probe", std::to_string(port)});
    };
    const auto answers = [&](int port) {
        const CommandResult result = probe(port);
        // Exit 0 means a Firebird server answered and 1 means none did. Any other status is
        // counted as a failure of the probe itself.
        EXPECT_TRUE(result.exitCode == 0 || result.exitCode == 1) << result.output;
        return result.exitCode == 0;
    };

    EXPECT_FALSE(answers(kNobodyPort)) << "nothing listening";
    using Manner = StrangeListener::Manner;
    const std::pair<Manner, const char*> strangers[] = {
        {Manner::HangUp, "a listener that hangs up at once"},
        {Manner::SpeakHttp, "a listener that speaks another protocol"},
        {Manner::KeepSilent, "a listener that never says a word"},
    };
    for (const auto& [manner, what] : strangers) {
        // Each listener lives for one pass only, so the port is free again before the next manner
        // binds it.
        const StrangeListener stranger(kNobodyPort, manner);
        ASSERT_TRUE(stranger.bound()) << what;
        EXPECT_FALSE(answers(kNobodyPort)) << what;
    }
    ASSERT_TRUE(own_.script("start").ok());
    EXPECT_TRUE(answers(kInstancePort)) << "a Firebird server, although it refuses the probe's login";
}

TEST_F(TrySetup, ASetUpThatFailsStopsTheInstanceItStarted) {
    Vars vars = setupVars(own_, kNobodyPort, sampleDir_);
    // /bin/false makes the damage step exit nonzero after the instance has started. The set-up
    // must fail and stop what it started.
    vars["TOVANEL_FBDAMAGE"] = "/bin/false";  // the damage step fails after the instance started
    const CommandResult setup = runWith(vars, {kSetup.string()});
    EXPECT_NE(setup.exitCode, 0) << setup.output;
    EXPECT_EQ(own_.pid(), 0) << setup.output;
    EXPECT_FALSE(listening(kInstancePort));
}

// try.sh itself, with a stand-in for the window that records what it was given.
class TryScript : public TrySetup {
protected:
    // The script writes FIREBIRD, or "unset" when it is absent, and whether fbsvcmgr reached a
    // server with the test password, into $WINDOW_RECORD. It then exits with $WINDOW_EXIT, which
    // defaults to 0. owner_all makes it executable.
    fs::path window() {
        const fs::path script = root_ / "window.sh";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "{ echo \"FIREBIRD=${FIREBIRD-unset}\"\n"
                                 "  if fbsvcmgr localhost:service_mgr -user SYSDBA -password "
                              << kPassword
                              << " -info_server_version >/dev/null 2>&1\n"
                                 "  then echo reached=yes; else echo reached=no; fi\n"
                                 "} >\"$WINDOW_RECORD\"\n"
                                 "exit \"${WINDOW_EXIT:-0}\"\n";
        fs::permissions(script, fs::perms::owner_all);
        return script;
    }
    CommandResult runTry(const Instance& instance, int probePort, int windowExit) {
        // The record from an earlier run is removed first, so a stale one cannot satisfy the
        // checks.
        fs::remove(record());
        Vars vars = setupVars(instance, probePort, sampleDir_);
        vars["TOVANEL_TRY_NO_BUILD"] = "1";
        vars["TOVANEL_TRY_WINDOW"] = window().string();
        vars["WINDOW_RECORD"] = record().string();
        vars["WINDOW_EXIT"] = std::to_string(windowExit);
        return runWith(vars, {kTry.string()});
    }
    fs::path record() const { return root_ / "window.record"; }
};

TEST_F(TryScript, OpensTheWindowOnTheInstanceItStartedAndStopsItWhenTheWindowCloses) {
    // A zero and a nonzero window status: try.sh must return the window's status unchanged and
    // stop the instance it started in both cases. Each pass starts a fresh instance.
    for (const int windowExit : {0, 3}) {
        SCOPED_TRACE("window exit status " + std::to_string(windowExit));
        const CommandResult run = runTry(own_, kNobodyPort, windowExit);
        EXPECT_EQ(run.exitCode, windowExit) << run.output;
        EXPECT_EQ(textOf(record()), "FIREBIRD=" + own_.home().string() + "\nreached=yes\n");
        EXPECT_TRUE(contains(run.output, (sampleDir_ / "SAMPLE.FDB").string())) << run.output;
        EXPECT_TRUE(contains(run.output, "SYSDBA / " + kPassword)) << run.output;
        EXPECT_EQ(own_.pid(), 0) << "stopped when the window closed";
        EXPECT_FALSE(listening(kInstancePort));
    }
}

TEST_F(TryScript, OpensTheWindowOnAnAnsweringServerAndLeavesItRunning) {
    ASSERT_TRUE(own_.script("start").ok());
    const long pid = own_.pid();
    const CommandResult run = runTry(other_, kInstancePort, 0);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    // runWith removed any inherited FIREBIRD, so "unset" means try.sh itself gave the window none
    // when it used an existing server.
    EXPECT_TRUE(textOf(record()).starts_with("FIREBIRD=unset\n")) << "no environment of ours";
    EXPECT_EQ(own_.pid(), pid);
    EXPECT_FALSE(fs::exists(other_.root));
    EXPECT_FALSE(fs::exists(sampleDir_));
}

}  // namespace
