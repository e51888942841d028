// The same faults met by tovanel-cli: each ends with a message on standard error and exit status
// 2, within a bounded time, with no temporary backup left and the source left in place.
#include "CliChild.h"
#include "FaultFixture.h"

#include <fstream>
#include <random>

namespace faults {
namespace {

using namespace std::chrono_literals;

// Failure status for every command here. The truncated-file verify below ends with 1 instead, for
// a problem listed from the pages.
constexpr int kExitFailure = 2;

class CliFaults : public ServerFault {
protected:
    // The credentials reach the child only through its environment.
    std::vector<std::string> Env() { return {"ISC_USER=" + server().user(), "ISC_PASSWORD=" + server().password()}; }

    // The child is started without waiting for it, so the caller can watch its output before
    // finishing it.
    std::unique_ptr<CliChild> StartRepair(const fs::path& source, const fs::path& target) {
        return std::make_unique<CliChild>(
            std::vector<std::string>{"repair", "--yes", "--output", target.string(), source.string()}, Env());
    }

    // This runs a command to its end, allowing up to 300 s before it counts as hung.
    CliEnd Run(const std::vector<std::string>& args) { return CliChild(args, Env()).Finish(300s); }

    // A failure the operator can read, and nothing reported as done.
    static void ExpectCleanFailure(const CliEnd& end) {
        EXPECT_FALSE(end.timedOut) << "tovanel-cli hung";
        EXPECT_EQ(end.exitCode, kExitFailure) << end.out << end.err;
        EXPECT_FALSE(end.err.empty());
        // kDone must not appear on stdout, so no run may report itself done.
        EXPECT_EQ(end.out.find(kDone), std::string::npos);
    }

    static std::string LastErrorLine(const CliEnd& end) {
        // Trailing newlines are stripped, then the text after the last remaining newline is kept.
        // For example, "a\nb\n\n" gives "b", and text with no newline is returned whole.
        std::string err = end.err;
        while (!err.empty() && err.back() == '\n') err.pop_back();
        const auto from = err.rfind('\n');
        return from == std::string::npos ? err : err.substr(from + 1);
    }

    // Kills the server while tovanel-cli is inside the output loop of the pass whose line shows.
    CliEnd RepairKillingTheServerAt(const fs::path& source, const fs::path& target, const std::string& passLine) {
        auto child = StartRepair(source, target);
        // A missing line fails the test through EXPECT, but the server is still killed and the
        // child still finished.
        const bool seen = child->WaitForOutput(passLine, 300s);
        EXPECT_TRUE(seen) << "no line with \"" << passLine << "\"";
        // Paused, it cannot read the rest of the output before the server is gone.
        child->Pause();
        // The child is paused before the kill and resumed only after it, so its next read meets a
        // dead server.
        server().kill();
        child->Resume();
        return child->Finish(300s);
    }
};

TEST_F(CliFaults, ServerKilledDuringTheBackupOutput) {
    const fs::path source = HealthyDatabase("cli_kill_backup");
    // The source's identity is taken first, so ExpectSourceIntact can compare the source after the
    // run.
    const auto before = FileIdentity::Of(source);
    const fs::path out = WorkDir("cli_kill_backup_out");
    // This line marks the backup pass. The restore test below waits for "created database".
    const CliEnd end = RepairKillingTheServerAt(source, out / "novo.fdb", "readied database");
    ExpectCleanFailure(end);
    ExpectNoBackupIn(out);
    Record("server SIGKILL during backup output (cli)", LastErrorLine(end), Listing(out));
    ExpectSourceIntact(source, before);
}

TEST_F(CliFaults, ServerKilledDuringTheRestoreOutput) {
    const fs::path source = HealthyDatabase("cli_kill_restore");
    const auto before = FileIdentity::Of(source);
    const fs::path out = WorkDir("cli_kill_restore_out");
    const CliEnd end = RepairKillingTheServerAt(source, out / "novo.fdb", "created database");
    ExpectCleanFailure(end);
    ExpectNoBackupIn(out);
    Record("server SIGKILL during restore output (cli)", LastErrorLine(end), Listing(out));
    ExpectSourceIntact(source, before);
}

TEST_F(CliFaults, ServerStoppedBeforeAVerificationOrARepair) {
    const fs::path source = HealthyDatabase("cli_stopped");
    const auto before = FileIdentity::Of(source);
    const fs::path out = WorkDir("cli_stopped_out");
    // Stopping the server before any command means both verify and repair must fail and name the
    // stopped server.
    server().stop();

    const CliEnd verify = Run({"verify", "--yes", source.string()});
    ExpectCleanFailure(verify);
    EXPECT_NE(verify.err.find("FireBird Server desativado"), std::string::npos) << verify.err;
    const CliEnd repair = Run({"repair", "--yes", "--output", (out / "novo.fdb").string(), source.string()});
    ExpectCleanFailure(repair);
    EXPECT_NE(repair.err.find("FireBird Server desativado"), std::string::npos) << repair.err;
    // The failed repair must leave nothing new in the output directory.
    EXPECT_TRUE(fs::is_empty(out)) << Listing(out);
    Record("server stopped before verification (cli)", LastErrorLine(verify), "nothing new");
    Record("server stopped before repair (cli)", LastErrorLine(repair), Listing(out));
    ExpectSourceIntact(source, before);
}

TEST_F(CliFaults, NewFilesDirectoryNotWritableByTheServer) {
    const fs::path source = HealthyDatabase("cli_readonly");
    const auto before = FileIdentity::Of(source);
    const fs::path out = WorkDir("cli_readonly_out", false);
    const CliEnd end = Run({"repair", "--yes", "--output", (out / "novo.fdb").string(), source.string()});
    ExpectCleanFailure(end);
    EXPECT_TRUE(fs::is_empty(out)) << Listing(out);
    Record("new file's directory not writable by the server (cli)", LastErrorLine(end), Listing(out));
    ExpectSourceIntact(source, before);
}

TEST_F(CliFaults, FileSystemFullDuringTheBackup) {
    const fs::path source = HealthyDatabase("cli_full");
    const auto before = FileIdentity::Of(source);
    const auto small = SmallFileSystem("cli_full_out", "16k");
    // The repair writes into a 16k file system, which the record names as full during the backup.
    if (!small) GTEST_SKIP() << "this machine does not let the test mount a small file system";
    const CliEnd end = Run({"repair", "--yes", "--output", (*small / "novo.fdb").string(), source.string()});
    ExpectCleanFailure(end);
    ExpectNoBackupIn(*small);
    Record("file system full during backup (cli, tmpfs 16k)", LastErrorLine(end), Listing(*small));
    ExpectSourceIntact(source, before);
}

TEST_F(CliFaults, ZeroByteRandomAndTruncatedFilesFailEveryCommand) {
    const fs::path empty = server().freshPath("cli_zero");
    // Constructing the stream creates the file, and nothing is written, so it stays zero bytes.
    std::ofstream(empty, std::ios::binary).flush();
    const fs::path random = server().freshPath("cli_random");
    {
        // The fixed seed gives the same 64 KiB each run, so a failure can be repeated.
        std::mt19937 generator(7);
        std::string bytes(64 * 1024, '\0');
        for (char& c : bytes) c = static_cast<char>(generator() & 0xFF);
        std::ofstream(random, std::ios::binary) << bytes;
    }
    const fs::path truncated = HealthyDatabase("cli_truncated");
    // The file is cut to a third of its size, for example 3 MB to 1 MB.
    fs::resize_file(truncated, fs::file_size(truncated) / 3);
    const fs::path out = WorkDir("cli_unusable_out");

    for (const fs::path& file : {empty, random, truncated}) {
        server().handToServer(file);
        // The identity is taken after the hand-over, so any change handToServer makes is not
        // counted against the command.
        const auto before = FileIdentity::Of(file);
        for (const std::string command : {"test", "verify", "repair"}) {
            std::vector<std::string> args{command, "--yes"};
            // Only repair takes --output, and every repair writes to the same target path.
            if (command == "repair") args.insert(args.end(), {"--output", (out / "novo.fdb").string()});
            args.push_back(file.string());
            const CliEnd end = Run(args);
            SCOPED_TRACE(command + " " + file.filename().string());
            if (file == truncated && command == "verify") {
                // Its own page inventory shows the file cut short: a problem listed from the
                // pages, the server's validation never run on it.
                EXPECT_FALSE(end.timedOut);
                EXPECT_EQ(end.exitCode, 1) << end.out << end.err;
                EXPECT_NE(end.out.find("A estrutura do arquivo está danificada: "), std::string::npos) << end.out;
            } else {
                ExpectCleanFailure(end);
            }
            // No command, whether it fails or reports a problem, may change the file.
            ExpectSameFile(file, before);
            Record(file.filename().string() + " (cli, " + command + ")", LastErrorLine(end), Listing(out));
        }
    }
    // After all nine runs, no temporary backup may remain in the shared output directory.
    ExpectNoBackupIn(out);
}

}  // namespace
}  // namespace faults
