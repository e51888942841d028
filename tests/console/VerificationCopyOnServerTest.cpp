// "&Verifica" works on a copy of the operator's file: the server's validation is not read-only on a
// damaged file (it has released a table's data pages in the page inventory of a file it was only
// asked to check) and any attach writes the header page. The file is byte for byte what it was,
// no copy is left beside it, a read check cut short keeps what it found, and a file the server
// opens and fails on is one it found damaged, said in Portuguese and then in the server's words.

#include <optional>
#include <chrono>

#include "ConsoleOnServer.h"
#include "Subprocess.h"

namespace tovanel::testing {
namespace {

std::string Sha256(const fs::path& file) {
    const testserver::CommandResult result = testserver::runCommand({"sha256sum", file.string()});
    EXPECT_TRUE(result.ok()) << result.output;
    return result.output.substr(0, 64);
}

// Files beside `db` whose names say they are a verification's working copy.
std::vector<std::string> CopiesBeside(const fs::path& db) {
    std::vector<std::string> copies;
    for (const auto& entry : fs::directory_iterator(db.parent_path()))
        if (entry.path().filename().string().starts_with(db.stem().string() + "_VERIFICA_"))
            copies.push_back(entry.path().string());
    return copies;
}

struct Damage {
    const char* name;
    fbdamage::Kind kind;
    unsigned pages;
    std::optional<std::uint16_t> relation;
};

class VerificationCopyOnServer : public ConsoleOnServer {
protected:
    fs::path Damaged(const Damage& damage) {
        const fs::path db = server().freshPath(std::string("copia_") + damage.name);
        const fs::path healthy = server().freshPath(std::string("copia_") + damage.name + "_src");
        server().createHealthyDatabase(healthy);
        server().copyDatabase(healthy, db);
        fbdamage::DamageOptions options;
        options.kind = damage.kind;
        options.pages = damage.pages;
        options.relation = damage.relation;
        fbdamage::damage(db, options);
        return db;
    }

    // A whole verification, its confirmation answered Yes and any offer No.
    void Verify(const fs::path& db, std::optional<VerificationBounds> bounds = std::nullopt) {
        form.reset();
        port = FakeUiPort();
        form = std::make_unique<TFrmPrincipal>(port);
        form->FormCreate();
        form->SetVerificationBounds(bounds);
        Use(db);
        port.QueueAnswer(kButtonYes);
        port.QueueAnswer(kButtonNo);
        Run(&TFrmPrincipal::ActnVerificarBancoExecute);
    }
    std::string LogText() const {
        std::string text;
        for (const std::string& line : port.log) text += line + "|\n";
        return text;
    }
    bool LogHasPrefix(const std::string& prefix) const {
        return std::any_of(port.log.begin(), port.log.end(),
                           [&](const std::string& line) { return line.starts_with(prefix); });
    }
    std::vector<std::string> Questions() const {
        std::vector<std::string> texts;
        for (const auto& box : port.messageBoxes)
            if (box.kind == MessageKind::QuestionYesDefault) texts.push_back(box.text);
        return texts;
    }
};

// Measured before the copy: the validation of the file with the transaction inventory's garbage
// reported "736 fixed" and changed the file; any attach writes the header page. Now each file is the same bytes afterwards, whatever the server met.
TEST_F(VerificationCopyOnServer, VerificaLeavesTheOperatorsFileByteForByteAndNoCopyBehind) {
    const struct {
        Damage damage;
        std::optional<JobOutcome> outcome;  // none: what the server's validation finds varies from run to run
    } cases[] = {
        {{"registros", fbdamage::Kind::Records, 2, std::nullopt}, JobOutcome::FoundProblems},
        // Seen both ways on the same bytes: "79 warnings" in one run, nothing in another (under the
        // sanitizers); the file stays as it was either way.
        {{"inventario_transacoes", fbdamage::Kind::TransactionInventory, 1, std::nullopt}, std::nullopt},
        {{"indice", fbdamage::Kind::BTree, 1, std::nullopt}, JobOutcome::FoundProblems},
        {{"rdb_pages_ponteiro", fbdamage::Kind::PointerGarbage, 1, std::uint16_t{0}}, JobOutcome::FoundProblems},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage.name);
        const fs::path db = Damaged(c.damage);
        const std::string before = Sha256(db);
        const auto inode = Inode(db);
        Verify(db);
        SCOPED_TRACE(LogText());

        EXPECT_EQ(Sha256(db), before) << "the operator's file is as it was";
        EXPECT_EQ(Inode(db), inode);
        EXPECT_TRUE(CopiesBeside(db).empty());
        if (c.outcome) {
            EXPECT_EQ(form->LastJobOutcome(), *c.outcome);
        } else {
            EXPECT_NE(form->LastJobOutcome(), JobOutcome::Failed);
        }
        EXPECT_EQ(form->UltimaVerificacao().has_value() ? form->UltimaVerificacao()->database : db.string(),
                  db.string());
        ExpectIdle();
    }
}

// The repair offered after the verification works on the operator's file, as asked: the file in
// the input is the original, and the copy is gone before the offer.
TEST_F(VerificationCopyOnServer, TheOfferedRepairWorksOnTheOperatorsFile) {
    const fs::path db = Damaged({"oferta", fbdamage::Kind::Records, 1, std::nullopt});
    Use(db);
    std::vector<std::string> copiesAtTheOffer;
    port.onMessageBox = [&](const MessageBoxCall& box) {
        if (box.text == kOfferRepair) copiesAtTheOffer = CopiesBeside(db);
    };
    port.QueueAnswer(kButtonYes);
    port.QueueAnswer(kButtonYes);  // the offer
    port.QueueAnswer(kButtonNo);   // the repair's own confirmation
    Run(&TFrmPrincipal::ActnVerificarBancoExecute);

    EXPECT_EQ(Questions(), std::vector<std::string>{kOfferRepair});
    EXPECT_TRUE(copiesAtTheOffer.empty());
    EXPECT_EQ(port.databasePath, db.string());
    form->ConfiguraServico(TConfiguracao::TValidacao);
    EXPECT_EQ(form->IBValidationService.DatabaseName(), db.string());
}

// Garbage over RDB$RELATION_FIELDS' records. Measured before the page reader was asked: the
// validation listed them, then the read check met an internal consistency check in the server.
// Now the page reader names the damaged rows, and the server is asked nothing about the copy
// (no attach, no validation, no read): what the reader found stands (problems, not a failed
// verification), the log says why the server was kept away, and the offer is the rescue.
TEST_F(VerificationCopyOnServer, DamagedCatalogueRowsKeepTheServerAwayAndWhatThePageReaderFoundStands) {
    const fs::path db = Damaged({"campos", fbdamage::Kind::Records, 1, std::uint16_t{5}});
    const std::string before = Sha256(db);
    Verify(db);
    SCOPED_TRACE(LogText());

    EXPECT_EQ(Sha256(db), before);
    EXPECT_TRUE(form->EncontrouErro);
    EXPECT_EQ(form->LastJobOutcome(), JobOutcome::FoundProblems);
    EXPECT_TRUE(ErrorBoxes().empty());
    EXPECT_TRUE(LogHasPrefix("Registros do catálogo danificados: "));
    EXPECT_NE(LogText().find(" registros de RDB$RELATION_FIELDS ilegíveis"), std::string::npos);
    EXPECT_TRUE(LogHasPrefix("A validação e a leitura completa do servidor não foram feitas"));
    EXPECT_FALSE(LogHasPrefix(kConnected)) << "not even an attach";
    EXPECT_EQ(Questions(), std::vector<std::string>{TFrmPrincipal::kOfferRescueStructureText});
    const VerificationFindings& found = *form->UltimaVerificacao();
    EXPECT_TRUE(found.serverKeptAway);
    EXPECT_FALSE(found.readCheckRan);
    EXPECT_TRUE(found.summaryLines.empty());
    EXPECT_TRUE(std::any_of(found.problems.begin(), found.problems.end(),
                            [](const VerificationProblem& p) { return KindName(p.kind) == "page reader"; }));
    EXPECT_TRUE(CopiesBeside(db).empty());
    ExpectIdle();
}

// A user table's pointer pages zeroed: the page reader lists the structural damage before the
// server is given the copy, the server validates it but reads none of its records, and the offer
// is the rescue (which mends a working copy), never the repair (whose mend would work on the
// operator's file). Damage in records alone keeps the repair.
TEST_F(VerificationCopyOnServer, StructuralDamageOffersTheRescueInsteadOfTheRepair) {
    const struct {
        Damage damage;
        bool structural;
    } cases[] = {
        {{"ponteiros", fbdamage::Kind::PointerZero, 1, std::nullopt}, true},
        {{"so_registros", fbdamage::Kind::Records, 1, std::nullopt}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage.name);
        const fs::path db = Damaged(c.damage);
        const std::string before = Sha256(db);
        Verify(db);
        SCOPED_TRACE(LogText());

        EXPECT_EQ(Sha256(db), before);
        EXPECT_EQ(form->LastJobOutcome(), JobOutcome::FoundProblems);
        EXPECT_EQ(LogHasPrefix("Página estrutural danificada: "), c.structural);
        EXPECT_EQ(form->UltimaVerificacao()->structuralDamage.empty(), !c.structural);
        // The server reads no record of a file whose structural pages are damaged.
        EXPECT_EQ(LogHasPrefix("A leitura completa não foi feita: com páginas estruturais danificadas"), c.structural);
        EXPECT_EQ(form->UltimaVerificacao()->readCheckRan, !c.structural);
        const std::vector<std::string> offers = Questions();
        ASSERT_EQ(offers.size(), 1u);
        EXPECT_EQ(offers[0],
                  c.structural ? std::string(TFrmPrincipal::kOfferRescueMendText) : std::string(kOfferRepair));
        EXPECT_TRUE(CopiesBeside(db).empty());
        ExpectIdle();
    }
}

// A zeroed transaction inventory page: the page reader lists it, the server then fails on the
// copy it opened. That is what the verification found, no failure box: the offer of the rescue,
// which mends a copy of its own; answered No, the verification found problems; answered Yes, the
// rescue carries the rows. A refused password on the same file is no look at the file at all: its
// box, a failed verification, nothing offered.
TEST_F(VerificationCopyOnServer, AServerFailureOnDamagedStructuralPagesIsAFindingAndOffersTheRescue) {
    const fs::path db = Damaged({"tip_zerado", fbdamage::Kind::TransactionInventoryZero, 1, std::nullopt});
    const std::string before = Sha256(db);
    const fs::path rescued = server().freshPath("tip_zerado_resgate");
    const struct {
        const char* name;
        const char* password;  // nothing: the server's
        std::optional<int> answer;
        std::optional<JobOutcome> outcome;  // nothing: the rescue's own
    } cases[] = {
        {"declined", nullptr, kButtonNo, JobOutcome::FoundProblems},
        {"accepted", nullptr, kButtonYes, std::nullopt},
        {"wrong password", "errada", std::nullopt, JobOutcome::Failed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        form.reset();
        port = FakeUiPort();
        form = std::make_unique<TFrmPrincipal>(port);
        form->FormCreate();
        Use(db);
        if (c.password) port.password = c.password;
        port.QueueAnswer(kButtonYes);
        if (c.answer) port.QueueAnswer(*c.answer);
        port.QueueSaveDialog(rescued.string());
        Run(&TFrmPrincipal::ActnVerificarBancoExecute);
        SCOPED_TRACE(LogText());

        EXPECT_EQ(Sha256(db), before);
        EXPECT_TRUE(CopiesBeside(db).empty());
        ASSERT_GE(port.messageBoxes.size(), 2u);
        EXPECT_EQ(port.messageBoxes[1].kind == MessageKind::Error, !c.answer) << "a box for the refused password alone";
        EXPECT_EQ(Questions(), c.answer ? std::vector<std::string>{TFrmPrincipal::kOfferRescueMendText}
                                        : std::vector<std::string>{});
        // The rescue, once accepted, starts a log of its own.
        if (c.answer != kButtonYes) {
            EXPECT_EQ(LogHasPrefix("O servidor Firebird abriu o banco de dados, mas falhou ao lê-lo"),
                      c.answer.has_value());
        }
        if (c.outcome) {
            EXPECT_EQ(form->LastJobOutcome(), *c.outcome);
        } else {
            const std::optional<RescueReport>& report = form->UltimoResgate();
            ASSERT_TRUE(report.has_value());
            EXPECT_EQ(report->outcome, RescueOutcome::NewDatabaseMade) << report->FailureText();
            EXPECT_TRUE(fs::exists(rescued));
            EXPECT_NE(form->LastJobOutcome(), JobOutcome::Failed);
        }
        ExpectIdle();
    }
}

// A file the server opens and then fails on is one the verification found damaged: no box, the
// log says so in Portuguese first (with the table or page the server's words name, the operator's
// file, never the copy) and then in the server's own words; the rescue is offered. Where the page
// reader finds the catalogue's rows damaged, the server is asked nothing about the copy (measured:
// its validation of these files stopped on internal consistency checks): the reader's findings
// stand for it, and the log says so.
TEST_F(VerificationCopyOnServer, DamageTheServerFailsOnOrIsKeptAwayFromIsWhatTheVerificationFound) {
    const std::string keptAway = "A validação e a leitura completa do servidor não foram feitas";
    const struct {
        Damage damage;
        std::vector<std::string> says;  // log lines' starts, in this order
    } cases[] = {
        {{"rdb_pages", fbdamage::Kind::PointerGarbage, 1, std::uint16_t{0}},
         {"O servidor Firebird abriu o banco de dados, mas falhou ao lê-lo",
          "O banco está danificado; o servidor disse:", "I/O error during \"read\" operation"}},
        {{"rdb_relations", fbdamage::Kind::Records, 1, std::uint16_t{6}},
         {"Registros do catálogo danificados: ", keptAway}},
        {{"rdb_formats", fbdamage::Kind::Records, 2, std::uint16_t{8}},
         {"Registros do catálogo danificados: ", keptAway}},
        {{"btree", fbdamage::Kind::BTree, 2, std::nullopt}, {"Página estrutural danificada: índice ", keptAway}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.damage.name);
        const fs::path db = Damaged(c.damage);
        const std::string before = Sha256(db);
        Verify(db);
        SCOPED_TRACE(LogText());

        EXPECT_EQ(Sha256(db), before);
        EXPECT_TRUE(ErrorBoxes().empty());
        auto from = port.log.begin();
        for (const std::string& start : c.says) {
            from = std::find_if(from, port.log.end(), [&](const std::string& line) { return line.starts_with(start); });
            EXPECT_NE(from, port.log.end()) << start;
        }
        EXPECT_EQ(LogText().find("_VERIFICA_"), std::string::npos) << "the copy is not named";
        EXPECT_EQ(form->LastJobOutcome(), JobOutcome::FoundProblems);
        EXPECT_TRUE(form->EncontrouErro);
        EXPECT_EQ(Questions().size(), 1u) << "the rescue is offered";
        EXPECT_TRUE(CopiesBeside(db).empty());
        ExpectIdle();
    }
}

// Measured once: garbage over RDB$FORMATS' records kept a verification running for over ten
// minutes. It ends well within the bound the verification gives itself for so small a file.
TEST_F(VerificationCopyOnServer, GarbageOverTheFormatsRecordsEndsWithinItsBound) {
    const fs::path db = Damaged({"formatos", fbdamage::Kind::Records, 2, std::uint16_t{8}});
    const auto started = std::chrono::steady_clock::now();
    Verify(db);
    const auto took = std::chrono::steady_clock::now() - started;
    const VerificationBounds bounds = BoundsFor(fs::file_size(db));
    EXPECT_LT(took, bounds.validation + bounds.readCheck);
    EXPECT_EQ(form->LastJobOutcome(), JobOutcome::FoundProblems);
    EXPECT_TRUE(CopiesBeside(db).empty());
}

// Past its bound the validation is ended by cutting the copy: the log and the box say why, nothing
// is vouched for, the operator's file is as it was, and the next verification of the same file
// (a copy under a new name) runs as if nothing had happened.
TEST_F(VerificationCopyOnServer, AValidationPastItsBoundEndsSayingWhyAndTheNextOneRuns) {
    const fs::path db = server().freshPath("limite");
    server().createHealthyDatabase(db);
    const std::string before = Sha256(db);
    Verify(db, VerificationBounds{std::chrono::seconds(0), std::chrono::seconds(60)});
    SCOPED_TRACE(LogText());

    const std::string why =
        "A validação passou do limite de 0 segundos calculado para o tamanho deste banco e foi "
        "interrompida; a leitura completa não foi feita.";
    EXPECT_TRUE(LogHasPrefix(why));
    EXPECT_EQ(ErrorBoxes(), std::vector<std::string>{why});
    EXPECT_EQ(form->LastJobOutcome(), JobOutcome::Failed);
    EXPECT_FALSE(LogHasPrefix(kNoErrors));
    EXPECT_EQ(form->UltimaVerificacao()->validationCutShort, why);
    EXPECT_EQ(Sha256(db), before);
    EXPECT_TRUE(CopiesBeside(db).empty());

    Verify(db);
    EXPECT_EQ(form->LastJobOutcome(), JobOutcome::Succeeded) << LogText();
    EXPECT_EQ(port.log.back(), kNoErrors);
}

}  // namespace
}  // namespace tovanel::testing
