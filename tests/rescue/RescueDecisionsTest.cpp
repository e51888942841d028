// The rescue's decisions through the fake client library: what the job does between its calls,
// with the server's answers scripted and the calls made in place by a fake of ServerCalls.

#include <gtest/gtest.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "CallsStoppedWhen.h"
#include "FakeClient.h"
#include "FakeSql.h"
#include "RescueJob.h"

namespace tovanel {
namespace {

namespace fs = std::filesystem;

// Makes every call in place and asks for the stop once `stopAfter` calls have been made, telling
// `onStop` the first time it does; counts the calls made.
class StoppingCalls final : public ServerCalls {
public:
    StoppingCalls(std::size_t stopAfter, std::function<void()> onStop)
        : stopAfter_(stopAfter), onStop_(std::move(onStop)) {}
    bool StopRequested() const override {
        if (made_ < stopAfter_) return false;
        if (!told_) {
            told_ = true;
            onStop_();
        }
        return true;
    }
    std::size_t Made() const { return made_; }

protected:
    void RunCall(ServerPhase, const std::function<void()>& call) override {
        ++made_;
        call();
    }

private:
    std::size_t stopAfter_;
    std::function<void()> onStop_;
    mutable bool told_ = false;
    std::size_t made_ = 0;
};

// The server's answer to the list of open databases: none open.
fakeclient::Reply NoDatabaseOpen() {
    using namespace std::string_literals;
    return fakeclient::Output("\x32\x05\0\0\0\0\x06\0\0\0\0\x7f\x01"s);
}

std::string Length16(std::size_t n) {
    return fakeclient::Bytes({static_cast<int>(n & 0xFF), static_cast<int>((n >> 8) & 0xFF)});
}

// One answer of a service's line query.
fakeclient::Reply LineAnswer(const std::string& text) {
    return fakeclient::Output(std::string(1, static_cast<char>(isc_info_svc_line)) + Length16(text.size()) + text +
                              static_cast<char>(isc_info_end));
}

fakeclient::Reply EndOfCursor() {
    fakeclient::Reply end;
    end.result = 100;
    return end;
}

// A statement's prepare: a select with these columns and no parameters.
void ScriptSelect(std::vector<fakeclient::sql::Field> columns) {
    fakeclient::Push("isc_dsql_sql_info",
                     fakeclient::Output(fakeclient::sql::StatementTypeReply(isc_info_sql_stmt_select)));
    fakeclient::sql::PushDescription("isc_dsql_describe", std::move(columns));
    fakeclient::sql::PushDescription("isc_dsql_describe_bind", {});
}

// A name as the catalogue holds it: CHAR(31), padded with blanks.
std::string CatalogueName(const std::string& name) { return name + std::string(31 - name.size(), ' '); }

// The working copy's catalogue as the rescue reads it: the user tables (names and ids), no
// domains, character sets, columns or keys; then its page size.
void ScriptCatalogue(const std::vector<std::string>& tables) {
    using fakeclient::sql::Field;
    fakeclient::Push("isc_attach_database", {});
    fakeclient::Push("isc_database_info", fakeclient::Output(fakeclient::Bytes({62, 1, 0, 3, 1})));
    ScriptSelect({Field(SQL_TEXT, 31), Field(SQL_SHORT, 2)});
    short id = 128;
    for (const std::string& table : tables) {
        fakeclient::Push("isc_dsql_fetch", {});
        fakeclient::sql::PushRow({CatalogueName(table), fakeclient::sql::LittleEndian(id++, 2)});
    }
    fakeclient::Push("isc_dsql_fetch", EndOfCursor());
    // Domains, character sets, columns, index segments, keys: none.
    for (int statement = 0; statement < 5; ++statement) {
        ScriptSelect({Field(SQL_TEXT, 31)});
        fakeclient::Push("isc_dsql_fetch", EndOfCursor());
    }
    ScriptSelect({Field(SQL_LONG, 4)});
    fakeclient::Push("isc_dsql_fetch", {});
    fakeclient::sql::PushRow({fakeclient::sql::LittleEndian(4096, 4)});
}

class RescueDecisions : public ::testing::Test {
protected:
    void SetUp() override {
        std::setlocale(LC_ALL, "C.UTF-8");
        fakeclient::sql::Reset();
        dir = fs::temp_directory_path() / ("tovanel-rescue-decisions-" + std::to_string(::getpid()));
        fs::remove_all(dir);
        fs::create_directories(dir);
        original = (dir / "banco.fdb").string();
        std::ofstream(original, std::ios::binary) << "database bytes";
    }
    void TearDown() override { fs::remove_all(dir); }

    RescueRequest Request() const {
        RescueRequest request;
        request.original = original;
        request.newDatabase = (dir / "banco_RESGATE.FDB").string();
        request.login = {"SYSDBA", "masterkey"};
        return request;
    }

    std::vector<std::string> FilesLeft() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir)) names.push_back(entry.path().filename().string());
        return names;
    }

    static std::string ReadAll(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    fs::path dir;
    std::string original;
};

// Wherever between its calls the operator stops the rescue, it ends as stopped, in its own words,
// with no call asked for after the stop but those of its end, and every file it made removed: the
// working copy once it exists, the temporary backup, the half-made new database.
TEST_F(RescueDecisions, AStopBetweenCallsRemovesTheTemporaryFiles) {
    struct Case {
        const char* when;
        std::size_t stopAfter;
        bool copyMade;
    } const cases[] = {
        {"before the first call", 0, false},   {"after the server's attach, before the copy", 1, false},
        {"after the copy", 2, true},           {"after the copy's detach", 3, true},
        {"in the copy's validation", 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        fakeclient::sql::Reset();
        fakeclient::Push("isc_service_query", NoDatabaseOpen());
        std::vector<std::string> atTheStop;
        StoppingCalls calls(c.stopAfter, [&] { atTheStop = FilesLeft(); });
        std::vector<std::string> lines;
        const RescueReport report = RunRescue(
            Request(), [&](const RescueProgress& progress) { lines.push_back(progress.line); }, calls);
        EXPECT_EQ(report.outcome, RescueOutcome::Failed);
        ASSERT_TRUE(report.failure);
        EXPECT_EQ(report.failure->kind, RescueFailureKind::Stopped) << report.FailureText();
        EXPECT_EQ(report.failure->text, kRescueStopped);
        EXPECT_FALSE(report.serverDied) << "a stop is no dead server";
        EXPECT_EQ(calls.Made(), c.stopAfter + 1 + (c.copyMade ? 1 : 0))
            << "after the stop only the end's calls: the detach, and the look whether the server lets go of the copy";
        EXPECT_EQ(atTheStop.size(), c.copyMade ? 2u : 1u) << "the original, and the working copy once made";
        EXPECT_EQ(FilesLeft(), std::vector<std::string>{"banco.fdb"});
        EXPECT_EQ(ReadAll(original), "database bytes");
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.back(), "Removendo os arquivos temporários do resgate.");
    }
}

// A backup whose run fails on one table's rows sends that table to the pump and runs again, its
// rows left out; one that fails before naming a table sends every table.
TEST_F(RescueDecisions, ABackupThatFailsOnOneTableSendsItToThePumpAndRunsAgain) {
    struct Case {
        const char* name;
        std::vector<std::string> backupLines;  // before its output query fails
        std::string said;
        std::string secondSkips;  // the second run's pattern of tables left out
    } const cases[] = {
        {"on a table's rows",
         {"gbak:writing table CLIENTES", "gbak:writing table PEDIDOS", "gbak:writing data for table CLIENTES",
          "gbak:   3 records written", "gbak:writing data for table PEDIDOS"},
         "A tabela PEDIDOS será lida registro a registro.",
         "(PEDIDOS)"},
        {"before any table's rows",
         {"gbak:writing table CLIENTES", "gbak:writing table PEDIDOS"},
         "Todas as tabelas serão lidas registro a registro.",
         "(CLIENTES|PEDIDOS)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeclient::sql::Reset();
        fakeclient::Push("isc_service_query", NoDatabaseOpen());
        fakeclient::Push("isc_service_query", LineAnswer(""));  // the validation finds nothing
        ScriptCatalogue({"CLIENTES", "PEDIDOS"});
        for (const std::string& line : c.backupLines) fakeclient::Push("isc_service_query", LineAnswer(line));
        fakeclient::Push("isc_service_query", fakeclient::Failure(isc_bad_db_format));
        // Stopped once the second backup has started: what follows is the pump's.
        CallsStoppedWhen calls([] { return fakeclient::CallsTo("isc_service_start").size() >= 3; });
        std::vector<std::string> lines;
        const RescueReport report = RunRescue(
            Request(), [&](const RescueProgress& progress) { lines.push_back(progress.line); }, calls);

        ASSERT_TRUE(report.failure);
        EXPECT_EQ(report.failure->kind, RescueFailureKind::Stopped) << report.FailureText();
        EXPECT_NE(std::find(lines.begin(), lines.end(), c.said), lines.end()) << ::testing::PrintToString(lines);
        const auto starts = fakeclient::CallsTo("isc_service_start");
        ASSERT_EQ(starts.size(), 3u) << "the validation, then the backup twice";
        const std::string first = starts[1].Bytes("spb");
        const std::string second = starts[2].Bytes("spb");
        EXPECT_EQ(first.find("PEDIDOS"), std::string::npos) << "the first run leaves no table's rows out";
        EXPECT_NE(second.find(c.secondSkips), std::string::npos) << second;
        EXPECT_EQ(FilesLeft(), std::vector<std::string>{"banco.fdb"});
    }
}

// With every table's rows left to the pump, a backup that still fails cannot carry even the
// definitions: the new database is made from the copy's system tables instead.
TEST_F(RescueDecisions, EveryTablePumpedAndTheBackupFailingRebuildsTheSchema) {
    constexpr const char* kRebuild =
        "A cópia de segurança do servidor não pôde ser feita: o novo banco de dados "
        "será criado a partir das tabelas de sistema.";
    struct Case {
        const char* name;
        bool validationRuns;
        std::size_t backupRuns;
        std::vector<std::string> said;  // in this order, before the rebuild
    } const cases[] = {
        {"the validation could not run", false, 1, {"A validação da cópia falhou: fake error 335544323"}},
        {"the first run named no table", true, 2, {"Todas as tabelas serão lidas registro a registro."}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fakeclient::sql::Reset();
        fakeclient::Push("isc_service_query", NoDatabaseOpen());
        if (c.validationRuns)
            fakeclient::Push("isc_service_query", LineAnswer(""));
        else
            fakeclient::Push("isc_service_start", fakeclient::Failure(isc_bad_db_format));
        ScriptCatalogue({"CLIENTES", "PEDIDOS"});
        for (std::size_t run = 0; run < c.backupRuns; ++run) {
            fakeclient::Push("isc_service_query", LineAnswer("gbak:writing table CLIENTES"));
            fakeclient::Push("isc_service_query", fakeclient::Failure(isc_bad_db_format));
        }
        bool rebuildSaid = false;
        CallsStoppedWhen calls([&] { return rebuildSaid; });
        std::vector<std::string> lines;
        const RescueReport report = RunRescue(
            Request(),
            [&](const RescueProgress& progress) {
                lines.push_back(progress.line);
                rebuildSaid |= progress.line == kRebuild;
            },
            calls);

        ASSERT_TRUE(report.failure);
        EXPECT_EQ(report.failure->kind, RescueFailureKind::Stopped) << report.FailureText();
        EXPECT_TRUE(rebuildSaid) << ::testing::PrintToString(lines);
        auto at = lines.begin();
        for (const std::string& line : c.said) {
            at = std::find(at, lines.end(), line);
            EXPECT_NE(at, lines.end()) << line;
        }
        const auto starts = fakeclient::CallsTo("isc_service_start");
        ASSERT_EQ(starts.size(), 1 + c.backupRuns) << "the validation's, then each backup run's";
        EXPECT_NE(starts.back().Bytes("spb").find("(CLIENTES|PEDIDOS)"), std::string::npos)
            << "the last run left every table's rows out";
        EXPECT_EQ(FilesLeft(), std::vector<std::string>{"banco.fdb"});
    }
}

}  // namespace
}  // namespace tovanel
