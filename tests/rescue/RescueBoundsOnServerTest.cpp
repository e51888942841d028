// What a rescue leaves of the server and how long it may take, against the private instance: a
// rescue that meets consistency checks never calls the live server stopped and leaves it serving the
// next rescue, validation and attach at once; a copy the server refuses after a consistency check
// ends only the tables it holds; a phase past its bound ends with what was saved kept.

#include <chrono>

#include "IBBackupService.h"
#include "IBStatement.h"
#include "BackupOutput.h"
#include "ServiceOutput.h"
#include "RescueFixture.h"

using namespace fbaccess;

namespace tovanel::testing {
namespace {

using namespace std::chrono_literals;

std::string ServerPid(const testserver::PrivateServer& server) { return FileBytes(server.home() / "server.pid"); }

std::string Joined(const RescueReport& report) {
    std::string joined;
    for (const auto& line : ReportLines(report)) joined += line + "\n";
    return joined;
}

const TableRescue* TableNamed(const RescueReport& report, const std::string& name) {
    for (const TableRescue& table : report.tables)
        if (table.name == name) return &table;
    return nullptr;
}

class RescueAndTheServer : public RescueInDirectory {
protected:
    // The checkable database with `damage` done to it.
    fs::path Damaged(const std::string& stem, const fbdamage::DamageOptions& damage) {
        const fs::path original = server().freshPath(stem);
        const auto made = testserver::runCommand({"isql-fb", "-q", "-b"}, CheckableScript(original, server()));
        EXPECT_TRUE(made.ok()) << made.output;
        fbdamage::damage(original, damage);
        return original;
    }
    // Garbage over the records of two of CLIENTES' data pages: every read of them is a consistency
    // check inside the server.
    // Tests of how the rescue lives with the server's consistency checks make the server's pump
    // read the damaged table (or every table): left to itself, the rescue reads a damaged table from
    // its pages and the server never meets the damage.
    void PumpEveryTable() {
        for (const auto& [table, condition] : GenuineConditions()) pumped.insert(table);
    }
    std::set<std::string> pumped{"CLIENTES"};

    fs::path WithConsistencyChecks(const std::string& stem) {
        return Damaged(stem, {fbdamage::Kind::Records, 2, 128, 7});
    }
    RescueReport Rescue(const fs::path& original, const std::string& name, const RescueCallback& callback = {},
                        const std::function<void(RescueBudget&)>& adjust = {}) {
        RescueRequest request = RequestFor(original, directory / name, server());
        request.adjustBudget = adjust;
        request.alsoPump = pumped;
        request.reopen = reopen;
        return RunRescue(request, callback);
    }
    bool reopen = true;
};

// A consistency check on the working copy is no stopped server, and after the rescue that met them
// the server serves at once a rescue of another damaged file, the validation of a third and an
// attach of a fourth; its process is the same throughout.
TEST_F(RescueAndTheServer, AfterConsistencyChecksTheNextRescueValidationAndAttachSucceedAtOnce) {
    const fs::path first = WithConsistencyChecks("bugcheck");
    const fs::path second = Damaged("indices", {fbdamage::Kind::BTree, 2, 128, 9});
    const fs::path third = Damaged("contagem", {fbdamage::Kind::Count, 2, 128, 3});
    const fs::path fourth = server().freshPath("sadio");
    server().createHealthyDatabase(fourth);
    const std::string before = FileBytes(first);
    const std::string pid = ServerPid(server());

    const RescueReport report = Rescue(first, "bugcheck_RESGATE.FDB");
    ASSERT_EQ(report.outcome, RescueOutcome::NewDatabaseMade) << Joined(report);
    EXPECT_GT(report.serverConsistencyChecks, 0u) << Joined(report);
    EXPECT_FALSE(report.serverDied);
    EXPECT_EQ(Joined(report).find("O servidor Firebird parou"), std::string::npos) << Joined(report);
    EXPECT_TRUE(report.copyKept.empty()) << report.copyKept;
    EXPECT_EQ(FileBytes(first), before) << "the original is byte for byte as it was";
    EXPECT_EQ(FilesIn(directory), std::vector<fs::path>{directory / "bugcheck_RESGATE.FDB"});
    // At most three reads of each damaged page's records, no record read twice.
    const TableRescue* clientes = TableNamed(report, "CLIENTES");
    ASSERT_NE(clientes, nullptr);
    EXPECT_LE(clientes->consistencyChecks, 2u * 3u + 2u) << Joined(report);
    EXPECT_EQ(NotGenuine(server(), directory / "bugcheck_RESGATE.FDB", "CLIENTES"), 0);

    const auto started = std::chrono::steady_clock::now();
    const RescueReport next = Rescue(second, "indices_RESGATE.FDB");
    EXPECT_EQ(next.outcome, RescueOutcome::NewDatabaseMade) << Joined(next);
    const auto validation = server().validate(third);
    EXPECT_EQ(validation.output.find("bugcheck"), std::string::npos) << validation.output;
    EXPECT_EQ(validation.output.find("mapping cache"), std::string::npos) << validation.output;
    EXPECT_NO_THROW(server().countRows(fourth));
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s) << "at once: nothing waited for the server";
    EXPECT_EQ(ServerPid(server()), pid) << "the same server process throughout";
}

// While anything else holds the working copy, a consistency check leaves the server refusing it
// ("can't attach after bugcheck"). The rescue says so for the table it was reading (what it saved
// stays) and the tables left, keeps the copy under its own name instead of freeing its inode for the
// next file, and does not call the server stopped. Tables left unread while their pages hold rows
// make it no success; the new database keeps what was saved.
TEST_F(RescueAndTheServer, ACopyTheServerRefusesEndsOnlyItsTablesAndIsKeptNotFreed) {
    const fs::path original = WithConsistencyChecks("recusa");
    const std::string pid = ServerPid(server());
    std::optional<TIBDatabase> holder;
    std::string copy;
    const RescueReport report = Rescue(original, "recusa_RESGATE.FDB", [&](const RescueProgress& progress) {
        const std::string mark = "Cópia de trabalho: ";
        if (progress.line.rfind(mark, 0) != 0) return;
        copy = progress.line.substr(mark.size());
        holder.emplace();
        OpenDatabase(*holder, copy, {server().user(), server().password()});
    });
    ASSERT_FALSE(copy.empty());
    // Tables whose pages hold rows were left unread: no success, but what was saved stays.
    EXPECT_EQ(report.outcome, RescueOutcome::Failed) << Joined(report);
    EXPECT_FALSE(report.relationsNotCarried.empty()) << Joined(report);
    ASSERT_TRUE(report.failure);
    EXPECT_EQ(report.failure->kind, RescueFailureKind::NotCarried);
    for (const RelationNotCarried& relation : report.relationsNotCarried)
        EXPECT_NE(report.FailureText().find(relation.name), std::string::npos) << report.FailureText();
    EXPECT_FALSE(report.serverDied);
    EXPECT_EQ(Joined(report).find("O servidor Firebird parou"), std::string::npos) << Joined(report);
    EXPECT_FALSE(report.Complete());
    const TableRescue* clientes = TableNamed(report, "CLIENTES");
    ASSERT_NE(clientes, nullptr) << Joined(report);
    const bool cut = clientes->cutShort.find("recusa a cópia de trabalho") != std::string::npos;
    const bool notRead = clientes->carriedBy == CarriedBy::NotCarried;
    EXPECT_TRUE(cut || notRead) << Joined(report);
    EXPECT_NE(report.copyKept.find(copy), std::string::npos) << Joined(report);
    EXPECT_TRUE(fs::exists(copy)) << "kept while the server holds it";
    if (clientes->rowsSaved > 0) {
        EXPECT_TRUE(fs::exists(directory / "recusa_RESGATE.FDB")) << "the rows saved stay";
    }

    holder->ForceClose();
    holder.reset();
    fs::remove(copy);
    const RescueReport next = Rescue(WithConsistencyChecks("depois"), "depois_RESGATE.FDB");
    EXPECT_EQ(next.outcome, RescueOutcome::NewDatabaseMade) << Joined(next);
    EXPECT_EQ(ServerPid(server()), pid);
}

// Each table read row by row has a time; past it the table keeps what was saved and is reported as
// cut short, and the rescue is not complete. The tables the server's backup carried stay whole.
TEST_F(RescueAndTheServer, ATablePastItsTimeKeepsWhatWasSavedAndIsReportedCutShort) {
    const fs::path original = WithConsistencyChecks("limite");
    const std::string before = FileBytes(original);
    const auto started = std::chrono::steady_clock::now();
    const RescueReport report =
        Rescue(original, "limite_RESGATE.FDB", {}, [](RescueBudget& budget) { budget.pumpTable = 1ms; });
    EXPECT_LT(std::chrono::steady_clock::now() - started, 60s);
    ASSERT_EQ(report.outcome, RescueOutcome::NewDatabaseMade) << report.FailureText() << "\n" << Joined(report);
    EXPECT_FALSE(report.Complete());
    const TableRescue* clientes = TableNamed(report, "CLIENTES");
    ASSERT_NE(clientes, nullptr);
    EXPECT_EQ(clientes->carriedBy, CarriedBy::Pump);
    EXPECT_NE(clientes->cutShort.find("a leitura da tabela CLIENTES passou do tempo previsto"), std::string::npos)
        << Joined(report);
    EXPECT_EQ(Scalar(server(), directory / "limite_RESGATE.FDB", "select count(*) from clientes"),
              static_cast<long long>(clientes->rowsSaved));
    const TableRescue* produtos = TableNamed(report, "PRODUTOS");
    ASSERT_NE(produtos, nullptr);
    EXPECT_EQ(produtos->carriedBy, CarriedBy::Backup);
    EXPECT_EQ(produtos->rowsSaved, 800u);
    EXPECT_EQ(FileBytes(original), before);
}

// The server's backup past its time: every table is read row by row into a schema rebuilt from the
// system tables, and the report names the backup as cut short.
TEST_F(RescueAndTheServer, ABackupPastItsTimeLeavesEveryTableToTheRowByRowReading) {
    PumpEveryTable();
    const fs::path original = WithConsistencyChecks("copia_lenta");
    const RescueReport report =
        Rescue(original, "copia_lenta_RESGATE.FDB", {}, [](RescueBudget& budget) { budget.backup = 0ms; });
    ASSERT_EQ(report.outcome, RescueOutcome::NewDatabaseMade) << report.FailureText() << "\n" << Joined(report);
    EXPECT_TRUE(report.schemaFromSystemTables);
    ASSERT_FALSE(report.notCarriedOver.empty());
    EXPECT_NE(report.notCarriedOver.front().find("a cópia de segurança passou do tempo previsto"), std::string::npos)
        << Joined(report);
    for (const auto& [table, condition] : GenuineConditions()) {
        const TableRescue* rescued = TableNamed(report, table);
        ASSERT_NE(rescued, nullptr) << table;
        EXPECT_EQ(rescued->carriedBy, CarriedBy::Pump) << table;
        EXPECT_EQ(NotGenuine(server(), directory / "copia_lenta_RESGATE.FDB", table), 0) << table;
    }
    EXPECT_EQ(TableNamed(report, "PRODUTOS")->rowsSaved, 800u);
}

// Structural damage to CLIENTES or to the whole file. Measured before: with a pointer page of garbage
// or zeroed the rescue was still running after 10 minutes, with a transaction inventory page of
// garbage after 30 (the probes went on from page to page without end). Each rescue now ends within
// its bound, the other tables whole where the server still reads them, every saved row genuine, the
// original as it was, nothing left beside the new database and the same server process. A damaged
// pointer page no longer costs rows: the page reader finds CLIENTES' data pages by their own
// relation and sequence (the server's pump, which walks the pointer pages, lost them).
struct StructuralCase {
    const char* name;
    fbdamage::Kind kind;
    bool otherTablesWhole;  // CONFIG, DOCS and PRODUTOS keep every row
    // With the transaction inventory garbled no row looks committed to the server: the new
    // database gets none, and the rescue says it failed (keeping the definitions). Otherwise
    // CLIENTES's rows the server no longer reaches are reported lost.
    bool nothingKept;
    bool everyRowCarried = false;  // CLIENTES whole too: its data pages are intact
    // The copy's structural pages mended first (a garbled transaction inventory is rewritten, and
    // the server then reads every row); off, the route without the mends.
    bool reopen = true;
};

class RescueOfStructuralDamage : public RescueAndTheServer, public ::testing::WithParamInterface<StructuralCase> {};

TEST_P(RescueOfStructuralDamage, EndsWithinTheBoundWithWhatTheServerStillReads) {
    pumped.clear();  // the rescue left to itself
    reopen = GetParam().reopen;
    const fs::path original = server().freshPath("estrutura");
    const auto made = testserver::runCommand({"isql-fb", "-q", "-b"}, CheckableScript(original, server()));
    ASSERT_TRUE(made.ok()) << made.output;
    fs::path donor;
    if (GetParam().kind == fbdamage::Kind::ForeignPointer) {
        // Another database whose relation 128 has its own pages: the sample's CLIENTES.
        donor = server().freshPath("doador");
        server().createHealthyDatabase(donor);
    }
    fbdamage::damage(original, {GetParam().kind, 1, 128, 5}, donor);
    const std::string before = FileBytes(original);
    const std::string pid = ServerPid(server());
    const auto bound = BudgetFor(before.size(), 4096, 239).Total(4, 1);
    const auto started = std::chrono::steady_clock::now();
    const RescueReport report = Rescue(original, "estrutura_RESGATE.FDB");
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(took, bound);
    EXPECT_LT(took, 90s) << "quick on a file of 1.7 MB";
    EXPECT_FALSE(report.serverDied) << Joined(report);
    EXPECT_EQ(FileBytes(original), before);
    EXPECT_EQ(ServerPid(server()), pid);
    const fs::path target = directory / "estrutura_RESGATE.FDB";
    EXPECT_EQ(FilesIn(directory), std::vector<fs::path>{target});
    if (GetParam().nothingKept) {
        EXPECT_EQ(report.outcome, RescueOutcome::Failed) << Joined(report);
        EXPECT_NE(report.FailureText().find("não salvou nenhum registro"), std::string::npos) << report.FailureText();
        ASSERT_TRUE(report.failure);
        EXPECT_EQ(report.failure->kind, RescueFailureKind::NotCarried);
        return;
    }
    ASSERT_EQ(report.outcome, RescueOutcome::NewDatabaseMade) << report.FailureText() << "\n" << Joined(report);
    for (const auto& [table, condition] : GenuineConditions()) {
        if (TableNamed(report, table)) {
            EXPECT_EQ(NotGenuine(server(), target, table), 0) << table;
        }
    }
    if (!GetParam().otherTablesWhole) return;
    EXPECT_NE(report.WithLosses(), GetParam().everyRowCarried) << Joined(report);
    std::map<std::string, std::uint64_t> whole = {{"CONFIG", 10}, {"DOCS", 300}, {"PRODUTOS", 800}};
    if (GetParam().everyRowCarried) whole["CLIENTES"] = 3000;
    for (const auto& [table, rows] : whole) {
        const TableRescue* rescued = TableNamed(report, table);
        ASSERT_NE(rescued, nullptr) << table << "\n" << Joined(report);
        EXPECT_EQ(rescued->rowsSaved, rows) << table;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RescueOfStructuralDamage,
    ::testing::Values(StructuralCase{"pointer_garbage", fbdamage::Kind::PointerGarbage, true, false, true},
                      StructuralCase{"pointer_zero", fbdamage::Kind::PointerZero, true, false, true},
                      StructuralCase{"foreign_pointer", fbdamage::Kind::ForeignPointer, true, false, true},
                      StructuralCase{"tip_garbage", fbdamage::Kind::TransactionInventory, false, true, false, false},
                      StructuralCase{"tip_garbage_mended", fbdamage::Kind::TransactionInventory, true, false, true},
                      StructuralCase{"truncated", fbdamage::Kind::Truncate, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A backup whose output is no longer read runs on inside the server (letting go of the service
// handle does not end it). Deleting its attachment through MON$ATTACHMENTS from a second one, as a
// rescue does when a backup or restore passes its bound, ends its work: the output stops with an
// error before the last table.
TEST_F(RescueAndTheServer, DeletingAServicesAttachmentEndsItsWork) {
    const fs::path database = server().freshPath("grande");
    server().createLargeDatabase(database, 6000);
    TIBBackupService backup;
    backup.SetServerName("localhost");
    backup.SetProtocol(TProtocol::TCP);
    backup.SetLoginPrompt(false);
    backup.Params().SetValue("user_name", server().user());
    backup.Params().SetValue("password", server().password());
    backup.SetDatabaseName(database.string());
    backup.BackupFile().Add((directory / "grande.fbk").string());
    backup.SetVerbose(true);
    backup.Attach();
    backup.ServiceStart();
    BackupOutputReader reader;
    std::uint64_t ended = 0;
    std::size_t lines = 0;
    try {
        ReadServiceOutput(
            backup, [](const std::function<void()>& call) { call(); },
            [&](const std::string& line) {
                reader.Add(line);
                if (++lines == 2)
                    ended = EndOtherAttachments(database.string(), {server().user(), server().password()});
            });
    } catch (const EIBError&) {
        reader.AddFailure();
    }
    EXPECT_EQ(ended, 1u) << "the backup's own attachment";
    EXPECT_TRUE(reader.Failed()) << lines << " lines";
    EXPECT_EQ(reader.Written().count("GRANDE"), 0u) << "its one table was not written whole";
    EXPECT_NO_THROW(server().countRows(database)) << "the file itself is served as before";
}

}  // namespace
}  // namespace tovanel::testing
