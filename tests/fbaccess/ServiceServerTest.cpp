// The validation, backup and restore services against the real server (the private instance),
// each on databases the test makes. Every service attaches to "localhost:service_mgr".
#include "IBBackupService.h"
#include "IBOnlineValidationService.h"
#include "IBServerLogService.h"
#include "IBRestoreService.h"
#include "IBValidationService.h"
#include "PrivateServer.h"
#include "ValidationLog.h"

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

using namespace fbaccess;

namespace {

namespace fs = std::filesystem;
using testserver::PrivateServer;

// Each helper below takes one service from attach to detach, so a test sees only the lines it
// produced or the exception it raised.
class ServicesOnServer : public testserver::RealServerTest {
protected:
    // As the console sets a service up before a job.
    void Configure(TIBCustomService& service) {
        // The credentials come from the private server rather than fixed values. The login prompt
        // is turned off so Attach never waits on a user.
        service.SetServerName("localhost");
        service.SetProtocol(TProtocol::TCP);
        service.Params().SetValue("user_name", server().user());
        service.Params().SetValue("password", server().password());
        service.SetLoginPrompt(false);
    }

    // Every output line of the started action, up to the empty line that ends it.
    static std::vector<std::string> ReadLines(TIBControlAndQueryService& service) {
        std::vector<std::string> lines;
        // The first empty answer ends the loop and is not stored in the result.
        for (std::string line = service.GetNextLine(); !line.empty(); line = service.GetNextLine())
            lines.push_back(line);
        return lines;
    }

    // The service is attached before the options are set and the action started. The lines are
    // then read to their end before the service is detached.
    std::vector<std::string> Validate(const fs::path& database, TValidateOptions options) {
        TIBValidationService service;
        Configure(service);
        service.SetDatabaseName(database.string());
        service.Attach();
        service.SetOptions(options);
        service.ServiceStart();
        auto lines = ReadLines(service);
        // The service is still attached after its whole output has been read.
        EXPECT_TRUE(service.Active());
        service.SetActive(false);
        return lines;
    }

    // The backup file is added to the file list before Attach. Verbose mode is what produces the
    // progress lines that tests search.
    std::vector<std::string> Backup(const fs::path& database, const fs::path& backup) {
        TIBBackupService service;
        Configure(service);
        service.SetDatabaseName(database.string());
        service.BackupFile().Add(backup.string());
        service.SetVerbose(true);
        service.Attach();
        service.ServiceStart();
        auto lines = ReadLines(service);
        // Once the output has been read to its empty end, the backup must no longer report itself
        // as running.
        EXPECT_FALSE(service.IsServiceRunning());
        service.SetActive(false);
        return lines;
    }

    // Replace and CreateNewDB let the restore overwrite a file already at the target. pageSize
    // defaults to 4096, which the replace test relies on when it restores over an 8192 file.
    std::vector<std::string> Restore(const fs::path& backup, const fs::path& database, int32_t pageSize = 4096) {
        TIBRestoreService service;
        Configure(service);
        service.SetOptions({TRestoreOption::Replace, TRestoreOption::CreateNewDB});
        service.DatabaseName().Add(database.string());
        service.BackupFile().Add(backup.string());
        service.SetVerbose(true);
        service.SetPageSize(pageSize);
        service.Attach();
        service.ServiceStart();
        auto lines = ReadLines(service);
        service.SetActive(false);
        return lines;
    }

    // True if any line holds part as a substring. An empty list gives false.
    static bool AnyContains(const std::vector<std::string>& lines, const std::string& part) {
        return std::any_of(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(part) != std::string::npos; });
    }

    // Each line followed by "\n". It serves as the failure text of expectations so that the whole
    // output shows.
    static std::string Joined(const std::vector<std::string>& lines) {
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        return text;
    }
};

// Option sets reused across tests: full validation, sweep only, and the mend step of the repair
// sequence.
const TValidateOptions kVerify{TValidateOption::ValidateDB, TValidateOption::ValidateFull};
const TValidateOptions kSweep{TValidateOption::SweepDB};
const TValidateOptions kMend{TValidateOption::IgnoreChecksum, TValidateOption::MendDB, TValidateOption::ValidateFull};

TEST_F(ServicesOnServer, HealthyDatabaseValidatesWithoutALine) {
    const auto db = server().freshPath("healthy");
    server().createHealthyDatabase(db);
    // A healthy file gives no output line at all under full validation.
    EXPECT_EQ(Validate(db, kVerify), std::vector<std::string>{});
}

TEST_F(ServicesOnServer, DamagedDatabaseValidatesToTheSummaryLines) {
    // Each damage kind gets its own fresh file, and SCOPED_TRACE names the kind in any failure.
    for (const fbdamage::Kind kind : {fbdamage::Kind::Records, fbdamage::Kind::ZeroPage}) {
        SCOPED_TRACE(std::string(fbdamage::kindName(kind)));
        const auto db = server().freshPath("damaged");
        server().createDamagedDatabase(db, kind, 3);
        const auto lines = Validate(db, kVerify);
        ASSERT_FALSE(lines.empty());
        // The heading comes first, and count lines follow it.
        EXPECT_EQ(lines.front(), "Summary of validation errors") << Joined(lines);
        // The counts follow, one per line, as far as the client's status vector holds them.
        for (std::size_t i = 1; i < lines.size(); ++i)
            EXPECT_TRUE(lines[i].starts_with("\tNumber of ") && lines[i].find("\t: ") != std::string::npos) << lines[i];
    }
}

// The sweep prints nothing, and the row counts still equal the healthy ones afterwards.
TEST_F(ServicesOnServer, SweepRunsToTheEndOfItsOutput) {
    const auto db = server().freshPath("sweep");
    server().createHealthyDatabase(db);
    EXPECT_EQ(Validate(db, kSweep), std::vector<std::string>{});
    EXPECT_EQ(server().countRows(db), PrivateServer::healthyRowCounts());
}

// The repair's road through the services: sweep, mend, verbose backup, verbose restore.
TEST_F(ServicesOnServer, DamagedDatabaseIsSweptMendedBackedUpAndRestored) {
    const auto db = server().freshPath("mend");
    const auto backup = server().freshPath("mend", ".gbk");
    const auto restored = server().freshPath("mend_novo");
    server().createDamagedDatabase(db, fbdamage::Kind::Records, 2);

    try {
        // A sweep over damaged records may raise. The exception is swallowed so that the mend
        // still runs after it.
        Validate(db, kSweep);  // the console ignores what the sweep reports
    } catch (const EIBError&) {}
    const auto mendLines = Validate(db, kMend);  // warnings about mended pages are lines too
    const auto backupLines = Backup(db, backup);
    // This closing line shows the backup of the mended file ran to its end.
    EXPECT_TRUE(AnyContains(backupLines, "closing file, committing, and finishing")) << Joined(backupLines);
    const auto restoreLines = Restore(backup, restored);
    EXPECT_TRUE(AnyContains(restoreLines, "finishing, closing, and going home")) << Joined(restoreLines);

    // Mending may drop damaged records. So every table must still be present, each with no more
    // rows than the healthy file, and at least one row must survive in total.
    const auto counts = server().countRows(restored);
    const auto healthy = PrivateServer::healthyRowCounts();
    ASSERT_EQ(counts.size(), healthy.size());
    long long rows = 0;
    for (const auto& [table, count] : counts) {
        EXPECT_LE(count, healthy.at(table)) << table;
        rows += count;
    }
    EXPECT_GT(rows, 0);
    // The restored copy must validate with no lines at all.
    EXPECT_TRUE(Validate(restored, kVerify).empty());
}

TEST_F(ServicesOnServer, VerboseBackupGivesProgressLinesAndABackupFile) {
    const auto db = server().freshPath("bkp");
    const auto backup = server().freshPath("bkp", ".gbk");
    server().createHealthyDatabase(db);

    const auto lines = Backup(db, backup);

    // A verbose backup of the healthy file prints more than ten lines, including the table's
    // progress and its record count.
    EXPECT_GT(lines.size(), 10u);
    EXPECT_TRUE(AnyContains(lines, "writing data for table CLIENTES")) << Joined(lines);
    EXPECT_TRUE(AnyContains(lines, "3000 records written")) << Joined(lines);
    ASSERT_TRUE(fs::exists(backup));
    EXPECT_GT(fs::file_size(backup), 0u);
}

TEST_F(ServicesOnServer, VerboseRestoreCreatesTheDatabaseWithThePageSizeAndTheSameRows) {
    const auto db = server().freshPath("res");
    const auto backup = server().freshPath("res", ".gbk");
    server().createHealthyDatabase(db);
    Backup(db, backup);

    // One backup is restored at two page sizes, each into a new file. The page size is then read
    // back from the restored file itself.
    for (const int32_t pageSize : {4096, 8192}) {
        SCOPED_TRACE(pageSize);
        const auto restored = server().freshPath("res_novo");
        const auto lines = Restore(backup, restored, pageSize);
        EXPECT_TRUE(AnyContains(lines, "restoring data for table CLIENTES")) << Joined(lines);
        EXPECT_EQ(fbdamage::DatabaseFile(restored).pageSize(), static_cast<uint32_t>(pageSize));
        EXPECT_EQ(server().countRows(restored), PrivateServer::healthyRowCounts());
    }
}

// Several lines per round trip: the same lines, in the same order, as one line per round trip,
// for a verbose backup and restore; a failure raises with the server's text all the same.
TEST_F(ServicesOnServer, SeveralLinesPerQueryAreTheLinesOfOnePerQuery) {
    const auto db = server().freshPath("lotes");
    const auto backup = server().freshPath("lotes", ".gbk");
    server().createHealthyDatabase(db);
    // One line per round trip ends each line with the blank the server puts for its line end.
    const auto trimmed = [](std::vector<std::string> lines) {
        for (std::string& line : lines) {
            EXPECT_TRUE(line.ends_with(' ')) << line;
            if (line.ends_with(' ')) line.pop_back();
        }
        return lines;
    };
    const auto oneByOne = trimmed(Backup(db, backup));
    // Reads until Eof, letting GetNextLines wait up to one second per query. The query count must
    // stay below a quarter of the line count: 100 lines must take fewer than 25 queries, which
    // shows that several lines arrive per query.
    const auto readInBatches = [](TIBControlAndQueryService& service) {
        std::vector<std::string> lines;
        int queries = 0;
        while (!service.Eof()) {
            for (std::string& line : service.GetNextLines(std::chrono::seconds(1))) lines.push_back(std::move(line));
            ++queries;
        }
        EXPECT_LT(queries, static_cast<int>(lines.size()) / 4) << "lines come several to a query";
        return lines;
    };

    // The batched restore and the one-at-a-time restore use the same target because the verbose
    // lines contain the path. Replace lets the second restore overwrite the first.
    const auto target = server().freshPath("lotes_novo");  // one name: the lines name it
    TIBRestoreService restore;
    Configure(restore);
    restore.SetOptions({TRestoreOption::Replace, TRestoreOption::CreateNewDB});
    restore.DatabaseName().Add(target.string());
    restore.BackupFile().Add(backup.string());
    restore.SetVerbose(true);
    restore.Attach();
    restore.ServiceStart();
    const auto restoredInBatches = readInBatches(restore);
    restore.SetActive(false);
    const auto restoredOneByOne = trimmed(Restore(backup, target));
    ASSERT_GT(restoredOneByOne.size(), 20u);
    EXPECT_EQ(restoredInBatches, restoredOneByOne);

    // A second backup to the same file name, read in batches, must equal the first backup's
    // trimmed lines.
    TIBBackupService again;
    Configure(again);
    again.SetDatabaseName(db.string());
    again.BackupFile().Add(backup.string());  // the same name: the lines name it
    again.SetVerbose(true);
    again.Attach();
    again.ServiceStart();
    EXPECT_EQ(readInBatches(again), oneByOne);
    again.SetActive(false);

    // A restore from a backup path that was never written. The failure may surface at ServiceStart
    // or during batch reading, and either way it must carry the missing name.
    TIBRestoreService missing;
    Configure(missing);
    missing.SetOptions({TRestoreOption::CreateNewDB});
    missing.DatabaseName().Add(server().freshPath("lotes_c").string());
    missing.BackupFile().Add(server().freshPath("ausente", ".gbk").string());
    missing.SetVerbose(true);
    missing.Attach();
    try {
        missing.ServiceStart();
        while (!missing.Eof()) missing.GetNextLines(std::chrono::seconds(1));
        ADD_FAILURE() << "the restore of a missing backup raised nothing";
    } catch (const EIBInterBaseError& error) {
        EXPECT_NE(error.Message().find("ausente"), std::string::npos) << error.Message();
    }
}

// The first restore at 8192 makes the target exist. The second, at the default 4096, must
// overwrite it, and the changed page size shows the file was rewritten rather than left alone.
TEST_F(ServicesOnServer, RestoreWithReplaceReplacesAnExistingFile) {
    const auto db = server().freshPath("rep");
    const auto backup = server().freshPath("rep", ".gbk");
    const auto target = server().freshPath("rep_novo");
    server().createHealthyDatabase(db);
    Backup(db, backup);
    Restore(backup, target, 8192);
    ASSERT_EQ(fbdamage::DatabaseFile(target).pageSize(), 8192u);

    Restore(backup, target);

    EXPECT_EQ(fbdamage::DatabaseFile(target).pageSize(), 4096u);
    EXPECT_EQ(server().countRows(target), PrivateServer::healthyRowCounts());
}

// A failure the server reports raises with its own text, wherever it arrives, and leaves the
// service detached.
TEST_F(ServicesOnServer, ServerReportedFailureRaisesWithTheServersTextAndDetaches) {
    // Fresh paths for a database that is never created, so the server cannot open it.
    const auto missing = server().freshPath("missing");
    const auto backup = server().freshPath("missing", ".gbk");

    TIBValidationService validation;
    Configure(validation);
    validation.SetDatabaseName(missing.string());
    validation.SetOptions(kVerify);
    validation.Attach();
    // The failure may come from ServiceStart or while reading lines, so the try covers both.
    try {
        validation.ServiceStart();
        ReadLines(validation);
        ADD_FAILURE() << "validation of a missing database raised nothing";
    } catch (const EIBInterBaseError& error) {
        EXPECT_NE(error.Message().find(missing.string()), std::string::npos) << error.Message();
        // Both I/O codes must be present in the error, and the error must report its attachment as
        // still usable.
        EXPECT_GT(error.IBErrorCode(), 0);
        // The open's failure and its cause both travel as codes; the service manager lives on.
        EXPECT_TRUE(error.HasCode(isc_io_error)) << error.Message();
        EXPECT_TRUE(error.HasCode(isc_io_open_err)) << error.Message();
        EXPECT_TRUE(error.AttachmentUsable());
    }
    // After the failure the service is no longer active.
    EXPECT_FALSE(validation.Active());
    validation.SetActive(false);

    TIBBackupService backupService;
    Configure(backupService);
    backupService.SetDatabaseName(missing.string());
    backupService.BackupFile().Add(backup.string());
    backupService.SetVerbose(true);
    backupService.Attach();
    try {
        backupService.ServiceStart();
        ReadLines(backupService);
        ADD_FAILURE() << "backup of a missing database raised nothing";
    } catch (const EIBInterBaseError& error) {
        EXPECT_NE(error.Message().find(missing.string()), std::string::npos) << error.Message();
    }
    // The backup of a missing database must also end inactive.
    EXPECT_FALSE(backupService.Active());
}

// With a wrong password the refusal must come from Attach itself, and the service must stay
// inactive.
TEST_F(ServicesOnServer, WrongPasswordIsRefusedAtAttach) {
    TIBValidationService service;
    Configure(service);
    service.Params().SetValue("password", "errada");
    try {
        service.Attach();
        ADD_FAILURE() << "attached with a wrong password";
    } catch (const EIBInterBaseError& error) {
        EXPECT_NE(error.Message().find("password"), std::string::npos) << error.Message();
    }
    EXPECT_FALSE(service.Active());
}

// ---- the summary taken whole, the log and the online validation ------------------------------

// The kind of a summary line: its text before the count ("\tNumber of data page errors").
std::string CountKind(const std::string& line) {
    // Takes the text before the first ':' and strips tabs and blanks at its end and tabs, blanks
    // and line feeds at its start. "\tNumber of data page errors\t: 1" gives "Number of data page
    // errors". A line without ':' keeps its whole text, because substr to npos takes everything.
    const auto colon = line.find(':');
    std::string kind = line.substr(0, colon);
    while (!kind.empty() && (kind.back() == '\t' || kind.back() == ' ')) kind.pop_back();
    while (!kind.empty() && (kind.front() == '\t' || kind.front() == ' ' || kind.front() == '\n')) kind.erase(0, 1);
    return kind;
}

// Records, an index page and a zeroed data page in one file: five kinds of findings and more.
fs::path ManyKindsOfDamage(PrivateServer& server) {
    // Damages one fresh file three ways in sequence: records at creation, then an index page and a
    // zeroed data page, both on the same path.
    const auto db = server.freshPath("cinco");
    server.createDamagedDatabase(db, fbdamage::Kind::Records);
    for (const fbdamage::Kind kind : {fbdamage::Kind::BTree, fbdamage::Kind::ZeroPage}) {
        fbdamage::DamageOptions options;
        options.kind = kind;
        fbdamage::damage(db, options);
    }
    return db;
}

TEST_F(ServicesOnServer, ASummaryWithFiveKindsOfFindingsArrivesWhole) {
    const auto db = ManyKindsOfDamage(server());
    const auto lines = Validate(db, kVerify);
    SCOPED_TRACE(Joined(lines));
    ASSERT_GE(lines.size(), 6u) << "the heading and at least five count lines";
    std::vector<std::string> ours;
    // Skips the heading line and keeps only the kind of each count line.
    for (std::size_t i = 1; i < lines.size(); ++i) ours.push_back(CountKind(lines[i]));
    // The server's own tool prints every kind it found. Two runs can differ (a pointer page
    // warning of the first run is gone in the second), so every kind it prints must be ours too.
    const auto reference = server().validate(db);
    std::vector<std::string> theirs;
    std::size_t at = 0;
    // Each match runs to the next line feed, and the search resumes from there. If the last count
    // lacks a line feed, end is npos, so substr takes the rest and the next find from npos ends
    // the loop.
    while ((at = reference.output.find("Number of ", at)) != std::string::npos) {
        const auto end = reference.output.find('\n', at);
        theirs.push_back(CountKind(reference.output.substr(at, end - at)));
        at = end;
    }
    SCOPED_TRACE(reference.output);
    ASSERT_GE(theirs.size(), 5u) << "the damage gives five kinds";
    // Every kind the reference prints must also be among ours. Ours may list more.
    for (const std::string& kind : theirs) EXPECT_NE(std::find(ours.begin(), ours.end(), kind), ours.end()) << kind;
}

TEST_F(ServicesOnServer, RepeatedValidationsOfOneDamagedFileAlwaysBringTheirCountLines) {
    const auto db = server().freshPath("repetida");
    server().createDamagedDatabase(db, fbdamage::Kind::Records);
    // Twenty validations of the same damaged file must each give the heading and at least one
    // count line.
    for (int run = 1; run <= 20; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const auto lines = Validate(db, kVerify);
        ASSERT_GE(lines.size(), 2u) << Joined(lines);
        EXPECT_EQ(lines.front(), "Summary of validation errors");
        for (std::size_t i = 1; i < lines.size(); ++i)
            EXPECT_NE(lines[i].find("Number of "), std::string::npos) << lines[i];
    }
}

TEST_F(ServicesOnServer, TheServersLogHoldsTheRunOfAValidationJustMade) {
    const auto db = server().freshPath("log");
    server().createDamagedDatabase(db, fbdamage::Kind::ZeroPage);
    // The start is taken before the validation and in the log's local-time form, so the run's
    // entries are stamped at or after it.
    const TLogTime started = LocalLogTime(std::time(nullptr));
    Validate(db, kVerify);

    TIBServerLogService logService;
    Configure(logService);
    logService.Attach();
    // The whole log text is fetched after the validation. ReadValidationRun receives the database
    // path and the start, and every problem it reports is collected through the callback.
    const std::string log = logService.FetchLog();
    logService.SetActive(false);
    std::vector<std::string> problems;
    const TValidationRun run =
        ReadValidationRun(log, db.string(), started, [&](const std::string& p) { problems.push_back(p); });
    EXPECT_EQ(run.End, TValidationRunEnd::Finished);
    EXPECT_FALSE(problems.empty());
    // The run must have finished, must report problems, and its counts must not disagree with its
    // finishing line.
    EXPECT_FALSE(run.CountsDisagree()) << run.FinishLine;
}

TEST_F(ServicesOnServer, TheOnlineValidationSendsItsLinesAsOutput) {
    const auto db = server().freshPath("online");
    server().createDamagedDatabase(db, fbdamage::Kind::Records);
    TIBOnlineValidationService online;
    Configure(online);
    online.SetDatabaseName(db.string());
    online.Attach();
    // The online validation is started against the damaged file just as the others are, and its
    // output is read the same way.
    online.ServiceStart();
    const auto lines = ReadLines(online);
    online.SetActive(false);
    SCOPED_TRACE(Joined(lines));
    // The lines must include at least one "Error: " line and the "ERRORS found" line.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("Error: ") != std::string::npos; }));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("ERRORS found") != std::string::npos; }));
}

}  // namespace
