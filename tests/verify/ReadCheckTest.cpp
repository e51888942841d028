// The read check over the fake client: a backup to the server's null device, run again with the
// data of each unreadable table left out; the choice of what the verification offers.

#include <thread>

#include "JobErrors.h"
#include "JobsFixture.h"
#include "ReadCheck.h"

namespace tovanel::testing {
namespace {

using fakeclient::Failure;
using fakeclient::Push;

// Lines that name the table whose data the server is writing; TableBeingWritten reads the name
// from them.
const std::string kNotes = "gbak:writing data for table T_NOTAS";
const std::string kOrders = "gbak:writing data for table PEDIDOS";
// The text the fake client reports for isc_segment, registered in SetUp. It is expected as an
// unreadable table's ServerError and at the start of a failure.
const std::string kSegment = "segment buffer length shorter than expected";

// The answer of a line query whose wait ran out: an empty line, then the timeout item.
fakeclient::Reply SilentAnswer() {
    // The line item has a two-byte length of 0, the low byte first.
    return fakeclient::Output(fakeclient::Bytes({isc_info_svc_line, 0, 0, isc_info_svc_timeout, isc_info_end}));
}

class ReadCheckJob : public JobsTest {
protected:
    // The message must be registered before any scripted failure produces it.
    void SetUp() override {
        JobsTest::SetUp();
        fakeclient::SetMessage(isc_segment, kSegment);
        form->ConfiguraServico(TConfiguracao::TValidacao);
    }
    // Every line the check reports goes into `lines`, in order. By default the limits are the
    // defaults and no table is damaged.
    ReadCheckResult Check(ReadCheckLimits limits = {}, const std::set<std::string>& damaged = {}) {
        return RunReadCheck(
            form->IBValidationService, waiter, [this](const std::string& line) { lines.push_back(line); }, damaged,
            limits);
    }
    // The start block of a read-check run, leaving out what every run sends first.
    std::string StartTail(std::size_t run) const {
        // The head is the backup action, then the database name with its two-byte length, then the
        // options as a four-byte value, verbose, and the backup file with length 9, the size of
        // "/dev/null". at() throws when there are fewer runs, so the tests assert the start count
        // first. The std::min keeps substr in range when the block is shorter than the head.
        const std::string block = fakeclient::CallsTo("isc_service_start").at(run).Bytes("spb");
        const std::string head = fakeclient::Bytes({isc_action_svc_backup, isc_spb_dbname}) + Length16(source.size()) +
                                 source +
                                 fakeclient::Bytes({isc_spb_options, isc_spb_bkp_no_garbage_collect, 0, 0, 0,
                                                    isc_spb_verbose, isc_spb_bkp_file, 9, 0}) +
                                 "/dev/null";
        EXPECT_TRUE(block.starts_with(head)) << "backup of the database to the null device, no garbage collection";
        return block.substr(std::min(head.size(), block.size()));
    }
    ServerCallWaiter waiter{port};
    std::vector<std::string> lines;
};

// A run's output: its lines, then the end of the output.
void CleanRun(const std::vector<std::string>& lines) { ScriptOutput(lines); }
// A run that fails after its lines with the server's error.
void FailingRun(const std::vector<std::string>& lines, ISC_STATUS error = isc_segment) {
    // One query answer per line, then the failure, so the error arrives on the query that follows
    // the last line.
    for (const std::string& line : lines) Push("isc_service_query", LineAnswer(line));
    Push("isc_service_query", Failure(error));
}
// The run that writes the definitions alone, naming the tables in their order.
void DefinitionsRun(const std::vector<std::string>& tables) {
    // The definitions lines say "writing table", which TableBeingWritten does not match, so they
    // name no suspect. The closing line lets the run finish cleanly.
    std::vector<std::string> lines;
    for (const std::string& table : tables) lines.push_back("gbak:    writing table " + table);
    lines.push_back("gbak:closing file, committing, and finishing. 1024 bytes written");
    ScriptOutput(lines);
}
const std::string kIsolating =
    "O servidor parou sem dizer em que tabela: lendo as tabelas por partes para encontrá-la.";

// The length is two bytes with the low byte first. For example, "(T_NOTAS)" gives
// {isc_spb_bkp_skip_data, 9, 0} followed by the pattern.
std::string SkipItem(const std::string& pattern) {
    return fakeclient::Bytes({isc_spb_bkp_skip_data, static_cast<int>(pattern.size()), 0}) + pattern;
}

// The table its lines name is only a suspect: the server drops the lines it had not sent when it
// fails. A run over the suspect's data alone confirms it.
TEST_F(ReadCheckJob, ATableNamedByItsLinesIsConfirmedAloneThenItsDataIsSkipped) {
    // Trace: run 0 fails after kNotes, which makes T_NOTAS the suspect. Run 1 skips all data ("%")
    // and lists the tables. Run 2 skips PEDIDOS, so only T_NOTAS is read; it fails, which confirms
    // it. Run 3 skips T_NOTAS and completes. kNotes appears only once in `lines`: the confirming
    // run's repeat and the definitions lines are not passed on.
    FailingRun({"gbak:readied database for backup", kNotes});
    DefinitionsRun({"T_NOTAS", "PEDIDOS"});
    FailingRun({kNotes});
    CleanRun(
        {kOrders, "gbak:    1000 records written", "gbak:closing file, committing, and finishing. 1024 bytes written"});
    const ReadCheckResult check = Check();

    ASSERT_EQ(check.Unreadable.size(), 1u);
    EXPECT_EQ(check.Unreadable[0].Table, "T_NOTAS");
    EXPECT_EQ(check.Unreadable[0].ServerError, kSegment);
    EXPECT_TRUE(check.Completed);
    EXPECT_TRUE(check.Failure.empty());
    EXPECT_EQ(check.TablesRead, std::vector<std::string>{"PEDIDOS"});
    EXPECT_EQ(lines,
              (std::vector<std::string>{kNotes, "Erro: a tabela T_NOTAS não pode ser lida: " + kSegment, kOrders}));
    ASSERT_EQ(fakeclient::CallsTo("isc_service_start").size(), 4u);
    EXPECT_EQ(StartTail(0), "") << "the first run skips nothing";
    EXPECT_EQ(StartTail(1), SkipItem("%")) << "the definitions alone";
    EXPECT_EQ(StartTail(2), SkipItem("(PEDIDOS)")) << "the suspect's data alone";
    EXPECT_EQ(StartTail(3), SkipItem("(T_NOTAS)"));
}

// The operator's stop, heard between two output queries of a run, ends the check and the job: it
// is raised, not recorded as the check's failure, and the run's backup goes with it. A server
// failure in the same place is still the check's finding.
TEST_F(ReadCheckJob, AStopBetweenTwoQueriesEndsTheCheckAsAStopNotAsItsFailure) {
    // The sink asks for a stop as soon as the first line arrives, so the next output query must
    // not be made.
    CleanRun({kNotes, kOrders, "gbak:closing file, committing, and finishing. 1024 bytes written"});
    const LineSink stopAfterTheFirst = [this](const std::string& line) {
        lines.push_back(line);
        port.stopRequested = true;
    };
    EXPECT_THROW(RunReadCheck(form->IBValidationService, waiter, stopAfterTheFirst, {}, {}), JobStopped);
    EXPECT_EQ(lines, std::vector<std::string>{kNotes}) << "nothing said after the stop";
    EXPECT_EQ(fakeclient::CallsTo("isc_service_query").size(), 1u) << "no query after the stop";
    // Every attach is matched by a detach even when the check ends by throwing.
    EXPECT_EQ(fakeclient::CallsTo("isc_service_attach").size(), fakeclient::CallsTo("isc_service_detach").size());

    // In the second half, the same position with a server failure instead of a stop must give a
    // recorded Failure, not an exception.
    Fresh();
    FailingRun({kNotes}, isc_network_error);
    const ReadCheckResult check = Check();
    EXPECT_FALSE(check.Failure.empty()) << "a server gone is the check's failure, as before";
    EXPECT_FALSE(check.Completed);
}

// The suspect reads well alone: the tables' data are read in halves until the one is found.
TEST_F(ReadCheckJob, ASuspectThatReadsAloneIsNotBlamedAndTheTablesAreReadInParts) {
    // Trace: run 2 reads T_NOTAS alone and it reads cleanly, so the isolating message is reported.
    // Run 3 skips PEDIDOS and T_NOTAS, leaving CLIENTES. Run 4 skips PEDIDOS. Run 5 skips CLIENTES
    // and T_NOTAS; PEDIDOS fails alone, which confirms it. Run 6 skips PEDIDOS and completes. The
    // names in a pattern are in alphabetical order, not table order.
    FailingRun({kNotes});
    DefinitionsRun({"CLIENTES", "T_NOTAS", "PEDIDOS"});
    CleanRun({kNotes});           // T_NOTAS alone
    CleanRun({});                 // CLIENTES alone
    CleanRun({kNotes});           // CLIENTES and T_NOTAS
    FailingRun({});               // PEDIDOS alone: confirmed
    CleanRun({kNotes, kOrders});  // everything but PEDIDOS
    const ReadCheckResult check = Check();

    ASSERT_EQ(check.Unreadable.size(), 1u);
    EXPECT_EQ(check.Unreadable[0].Table, "PEDIDOS");
    EXPECT_TRUE(check.Completed);
    EXPECT_NE(std::find(lines.begin(), lines.end(), kIsolating), lines.end());
    ASSERT_EQ(fakeclient::CallsTo("isc_service_start").size(), 7u);
    EXPECT_EQ(StartTail(3), SkipItem("(PEDIDOS|T_NOTAS)")) << "the first half";
    EXPECT_EQ(StartTail(4), SkipItem("(PEDIDOS)"));
    EXPECT_EQ(StartTail(5), SkipItem("(CLIENTES|T_NOTAS)"));
    EXPECT_EQ(StartTail(6), SkipItem("(PEDIDOS)"));
}

// The tables the validation found damaged are the repair's to mend: their data are never read, so a
// damaged record cannot stop the server with a consistency check.
TEST_F(ReadCheckJob, TheDataOfTablesTheValidationFoundDamagedAreLeftOutFromTheFirstRun) {
    // The damaged tables are skipped from run 0. There is no definitions run, and a single start
    // suffices.
    CleanRun(
        {kOrders, "gbak:    1000 records written", "gbak:closing file, committing, and finishing. 1024 bytes written"});
    const ReadCheckResult check = Check({}, {"PRODUTOS", "T_NOTAS"});

    EXPECT_TRUE(check.Completed);
    EXPECT_TRUE(check.Unreadable.empty());
    EXPECT_EQ(check.LeftOut, (std::vector<std::string>{"PRODUTOS", "T_NOTAS"}));
    EXPECT_EQ(check.TablesRead, std::vector<std::string>{"PEDIDOS"});
    ASSERT_EQ(fakeclient::CallsTo("isc_service_start").size(), 1u);
    EXPECT_EQ(StartTail(0), SkipItem("(PRODUTOS|T_NOTAS)"));
    EXPECT_EQ(lines,
              (std::vector<std::string>{"Dados não lidos, pois a validação já encontrou problemas neles (o reparo "
                                        "os corrige antes de copiá-los): PRODUTOS, T_NOTAS",
                                        kOrders}));
}

// Trace: run 2 confirms T_NOTAS. Run 3 skips T_NOTAS and fails after kOrders, so PEDIDOS becomes
// the suspect. With only two tables, reading PEDIDOS alone means skipping T_NOTAS again. The final
// run skips both. The table order from run 1 is reused, so no second definitions run is made.
TEST_F(ReadCheckJob, EveryUnreadableTableFoundSoFarIsSkippedInTheNextRun) {
    FailingRun({kNotes});
    DefinitionsRun({"T_NOTAS", "PEDIDOS"});
    FailingRun({kNotes});
    FailingRun({kOrders});
    FailingRun({kOrders});
    CleanRun({"gbak:closing file, committing, and finishing. 1024 bytes written"});
    const ReadCheckResult check = Check();

    ASSERT_EQ(check.Unreadable.size(), 2u);
    EXPECT_EQ(check.Unreadable[1].Table, "PEDIDOS");
    EXPECT_TRUE(check.Completed);
    ASSERT_EQ(fakeclient::CallsTo("isc_service_start").size(), 6u);
    EXPECT_EQ(StartTail(3), SkipItem("(T_NOTAS)"));
    EXPECT_EQ(StartTail(4), SkipItem("(T_NOTAS)")) << "PEDIDOS alone, T_NOTAS still out";
    EXPECT_EQ(StartTail(5), SkipItem("(PEDIDOS|T_NOTAS)"));
}

// Every output query asks the server to answer within the wait, so a silent server is noticed.
TEST_F(ReadCheckJob, EachOutputQueryCarriesItsWait) {
    // 3 s is sent as the timeout item with a two-byte length of 4 and a four-byte little-endian
    // value.
    CleanRun({"gbak:closing file, committing, and finishing. 1024 bytes written"});
    ReadCheckLimits limits;
    limits.QueryWait = std::chrono::seconds(3);
    EXPECT_TRUE(Check(limits).Completed);
    const auto queries = fakeclient::CallsTo("isc_service_query");
    ASSERT_FALSE(queries.empty());
    for (const auto& query : queries)
        EXPECT_EQ(query.Bytes("send"), fakeclient::Bytes({isc_info_svc_timeout, 4, 0, 3, 0, 0, 0}));
}

// In every case the check ends unfinished. The case fields are the number of starts, the number of
// tables blamed, and the prefix Failure must have.
TEST_F(ReadCheckJob, TheCheckEndsOnItsOwn) {
    struct Case {
        const char* why;
        std::function<void()> script;
        std::size_t maxRuns;
        std::size_t starts;
        std::size_t unreadable;
        const char* failure;  // the start of the check's failure
    };
    // In the bound case, MaxRuns 1 still leaves three starts with T_NOTAS confirmed. In the last
    // case, run 0 fails with no lines, so there is no suspect, and A and B each read cleanly
    // alone.
    const Case cases[] = {
        {"a blob's page is missing: no other run, since the server's next attach of the file may hang it",
         [] { FailingRun({kNotes}, isc_db_corrupt); }, 10, 1, 0,
         "database file appears corrupt (cannot find BLOB page"},
        {"a consistency check: no other run, since the server may refuse the file or fall on its next attach",
         [] { FailingRun({kNotes}, isc_bug_check); }, 10, 1, 0, "internal Firebird consistency check"},
        {"a refusal after an earlier consistency check: no other run either",
         [] { Push("isc_service_attach", Failure(isc_bug_check)); }, 10, 0, 0, "internal Firebird consistency check"},
        {"the bound on the whole runs",
         [] {
             FailingRun({kNotes});
             DefinitionsRun({"T_NOTAS", "PEDIDOS"});
             FailingRun({kNotes});
         },
         1, 3, 1, ""},
        {"a failure before any table",
         [] {
             Push("isc_service_attach", Failure(kNetworkError, {isc_arg_string, "localhost"}));
         },
         10, 0, 0, "Unable to complete network request"},
        {"the server dies while it writes a table: no table is blamed",
         [] {
             Push("isc_service_query", LineAnswer(kNotes));
             Push("isc_service_query", Failure(kNetworkError, {isc_arg_string, "localhost"}));
         },
         10, 1, 0, "Unable to complete network request"},
        {"the server sends nothing for longer than allowed",
         [] {
             Push("isc_service_query", LineAnswer(kNotes));
             for (int i = 0; i < 50; ++i) Push("isc_service_query", SilentAnswer());
         },
         10, 1, 0, "o servidor não enviou nada por 0 segundos"},
        {"a failure that reading in parts never finds again blames no table",
         [] {
             FailingRun({});
             DefinitionsRun({"A", "B"});
             CleanRun({});  // A alone
             CleanRun({});  // B alone
         },
         10, 4, 0, "segment buffer length"},
    };
    // Each case resets the fake client with Fresh, then registers the messages and configures the
    // service again before scripting.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        Fresh();
        fakeclient::SetMessage(isc_segment, kSegment);
        fakeclient::SetMessage(isc_db_corrupt, "database file appears corrupt (cannot find BLOB page (201))");
        fakeclient::SetMessage(isc_bug_check, "internal Firebird consistency check (wrong record length (183))");
        form->ConfiguraServico(TConfiguracao::TValidacao);
        lines.clear();
        c.script();
        ReadCheckLimits limits;
        limits.MaxRuns = c.maxRuns;
        // A silence allowance of 0 s makes the silent answers end the check; the message gives the
        // allowance in seconds.
        limits.SilenceAllowed = std::chrono::seconds(0);
        const ReadCheckResult check = Check(limits);
        EXPECT_EQ(fakeclient::CallsTo("isc_service_start").size(), c.starts);
        EXPECT_EQ(check.Unreadable.size(), c.unreadable);
        EXPECT_FALSE(check.Completed);
        EXPECT_TRUE(check.Failure.starts_with(c.failure)) << check.Failure;
        // An empty expected failure matches any Failure, so only the cases that give a text check
        // the closing line.
        if (*c.failure != '\0') {
            ASSERT_FALSE(lines.empty());
            EXPECT_EQ(lines.back(), "A leitura completa do banco parou: " + check.Failure);
        }
    }
}

// A server that keeps the check busy past its bound (here a reply that comes only after the bound)
// ends it with the reason, blaming no table, and no other run is started.
TEST_F(ReadCheckJob, TheCheckEndsAtItsBoundBlamingNoTable) {
    // Two lines are answered, then the third query is held. The releaser waits up to 5 s for the
    // hold, then lets the reply through after 1.2 s, which is past the 1 s bound.
    Push("isc_service_query", LineAnswer(kNotes));
    Push("isc_service_query", LineAnswer(kOrders));
    fakeclient::HoldNext("isc_service_query", 1);
    std::thread releaser([] {
        if (fakeclient::WaitUntilHolding(std::chrono::seconds(5))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1200));
            fakeclient::Release();
        }
    });
    ReadCheckLimits limits;
    limits.Bound = std::chrono::seconds(1);
    const ReadCheckResult check = Check(limits);
    // Joined only after Check returns, so the held reply has been released before the fake client
    // is inspected.
    releaser.join();

    EXPECT_FALSE(check.Completed);
    EXPECT_TRUE(check.Unreadable.empty());
    EXPECT_FALSE(check.ServerFault);
    EXPECT_EQ(check.Failure, "a leitura passou do limite de 1 segundos calculado para o tamanho deste banco");
    EXPECT_EQ(fakeclient::CallsTo("isc_service_start").size(), 1u) << "no run after the bound";
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "A leitura completa do banco parou: " + check.Failure);
}

// The whole verification with its read check: the validation's service first, then the backups.
class VerificationWithReadCheck : public JobsTest {
protected:
    // The read check is turned on, and a Yes is queued for the first question the job asks.
    void SetUp() override {
        JobsTest::SetUp();
        fakeclient::SetMessage(isc_segment, kSegment);
        form->SetLeituraCompleta(true);
        port.QueueAnswer(kButtonYes);
    }
    bool LogHas(const std::string& line) const {
        return std::find(port.log.begin(), port.log.end(), line) != port.log.end();
    }
};

// Two outputs are scripted in order: the validation's empty report, then the single clean read
// run. The "records written" line does not reach the log.
TEST_F(VerificationWithReadCheck, ACleanValidationAndACleanReadCloseWithNoErrorFound) {
    ScriptOutput({});  // the validation's report
    ScriptOutput({kOrders, "gbak:    1000 records written"});
    Run(&TFrmPrincipal::ActnVerificarBancoExecute);

    EXPECT_EQ(port.log, (std::vector<std::string>{kStarted, "", kConnected, "",
                                                  "Leitura completa do banco (todos os registros e blobs):", kOrders,
                                                  kNoErrors}));
    EXPECT_EQ(form->LastJobOutcome(), JobOutcome::Succeeded);
    EXPECT_EQ(port.messageBoxes.size(), 1u) << "nothing offered";
    ExpectIdle();
}

// The No answers the second box, the rescue offer. The outcome counts the unreadable table as a
// problem even though the validation's EncontrouErro stays false.
TEST_F(VerificationWithReadCheck, ATableOnlyTheReadFindsCountsAsAProblemAndTheRescueIsOffered) {
    port.QueueAnswer(kButtonNo);
    ScriptOutput({});
    FailingRun({kNotes});
    DefinitionsRun({"T_NOTAS", "PEDIDOS"});
    FailingRun({kNotes});
    CleanRun({kOrders});
    Run(&TFrmPrincipal::ActnVerificarBancoExecute);

    EXPECT_TRUE(LogHas("Erro: a tabela T_NOTAS não pode ser lida: " + kSegment));
    EXPECT_TRUE(LogHas("Resumo: 0 problema(s) listado(s) pela validação, 1 tabela(s) que não pode(m) ser lida(s)."));
    EXPECT_FALSE(LogHas(kNoErrors));
    EXPECT_FALSE(form->EncontrouErro) << "the validation's own flag";
    EXPECT_EQ(form->LastJobOutcome(), JobOutcome::FoundProblems);
    ASSERT_EQ(port.messageBoxes.size(), 2u);
    EXPECT_EQ(port.messageBoxes[1].text, TFrmPrincipal::kOfferRescueText);
    EXPECT_EQ(port.messageBoxes[1].kind, MessageKind::QuestionYesDefault);
    ASSERT_TRUE(form->UltimaVerificacao());
    EXPECT_EQ(form->UltimaVerificacao()->readCheck.UnreadableNames(), std::set<std::string>{"T_NOTAS"});
    ExpectIdle();
}

TEST_F(VerificationWithReadCheck, AServerGoneDuringTheReadFailsTheVerificationWithAClearError) {
    ScriptOutput({});
    Push("isc_service_query", LineAnswer(kNotes));
    Push("isc_service_query", Failure(kNetworkError, {isc_arg_string, "localhost"}));
    Run(&TFrmPrincipal::ActnVerificarBancoExecute);

    // rfind at position 0 is a prefix test. The same text is shown in the error box.
    EXPECT_EQ(port.log.back().rfind("A leitura completa do banco parou: Unable to complete network request", 0), 0u)
        << port.log.back();
    EXPECT_FALSE(LogHas(kNoErrors)) << "a file not read to its end is not vouched for";
    EXPECT_EQ(form->LastJobOutcome(), JobOutcome::Failed);
    ASSERT_EQ(port.messageBoxes.size(), 2u);
    EXPECT_EQ(port.messageBoxes[1].kind, MessageKind::Error);
    EXPECT_EQ(port.messageBoxes[1].text, port.log.back());
    ExpectIdle();
}

// The cases show that Rescue is chosen when any unreadable table is missing from the validation's
// named set. Repair is chosen when the validation found problems and it names every unreadable
// table. None is chosen when nothing was found.
TEST(ReadCheckOffer, TheOfferFollowsWhatWasFound) {
    struct Case {
        const char* why;
        bool validation;
        std::set<std::string> unreadable, named;
        VerificationOffer offer;
    };
    const Case cases[] = {
        {"nothing found", false, {}, {}, VerificationOffer::None},
        {"validation problems alone", true, {}, {"PEDIDOS"}, VerificationOffer::Repair},
        {"an unreadable table the validation did not see", false, {"T_NOTAS"}, {}, VerificationOffer::Rescue},
        {"one unreadable table not named among named ones",
         true,
         {"PEDIDOS", "T_NOTAS"},
         {"PEDIDOS"},
         VerificationOffer::Rescue},
        {"the repair mends what the validation named before its backup",
         true,
         {"PEDIDOS"},
         {"PEDIDOS"},
         VerificationOffer::Repair},
    };
    for (const Case& c : cases) EXPECT_EQ(ChooseOffer(c.validation, c.unreadable, c.named), c.offer) << c.why;
}

// The name follows "writing data for table". Spaces after "gbak:" and a trailing space are
// ignored. A definitions line, an empty name or a record count gives nullopt.
TEST(ReadCheckLines, OnlyTheWritingDataLineNamesATable) {
    EXPECT_EQ(TableBeingWritten("gbak:writing data for table T_NOTAS"), "T_NOTAS");
    EXPECT_EQ(TableBeingWritten("gbak:    writing data for table PEDIDOS "), "PEDIDOS");
    EXPECT_EQ(TableBeingWritten("gbak:writing table T_NOTAS"), std::nullopt);
    EXPECT_EQ(TableBeingWritten("gbak:writing data for table "), std::nullopt);
    EXPECT_EQ(TableBeingWritten("gbak:20000 records written"), std::nullopt);
}

}  // namespace
}  // namespace tovanel::testing
