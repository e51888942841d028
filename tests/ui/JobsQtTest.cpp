// The real window, offscreen, with its real buttons, boxes, dialogs, label and timer, running
// the jobs against the private instance.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <clocale>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <functional>
#include <map>
#include <memory>

#include "MainWindow.h"
#include "ModalHelper.h"
#include "ResultsWindow.h"
#include "Text8Bit.h"
#include "PrivateServer.h"

namespace tovanel::testing {
namespace {

namespace fs = std::filesystem;

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

class JobsInTheWindow : public testserver::RealServerTest {
protected:
    void SetUp() override {
        RealServerTest::SetUp();  // the instance's FIREBIRD goes into the environment first
        if (HasFatalFailure() || IsSkipped()) return;
        window = std::make_unique<TMainWindow>();
        window->show();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void TearDown() override {
        if (window) window->Logic().Executando = false;  // lets the window go in any case
        window.reset();
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
        RealServerTest::TearDown();
    }

    template <class T>
    T* Child(const char* name) {
        T* found = window->findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    QTimer* Timer() { return Child<QTimer>("Timer"); }
    // A close request while a job runs asks whether to stop it; `answer` closes the question.
    // Answers whether the question was the one about the running job.
    bool RequestClose(QMessageBox::StandardButton answer, const std::function<void()>& request) {
        auto asked = std::make_shared<QString>();
        WhenModal<QMessageBox>([asked, answer](QMessageBox* box) {
            *asked = box->text();
            box->button(answer)->click();
        });
        request();
        return *asked == U("Há um processo em andamento.\nDeseja interrompê-lo?");
    }
    QStringList Log() { return Child<QPlainTextEdit>("MemoProgresso")->toPlainText().split(QLatin1Char('\n')); }
    void Click(const char* button) { Child<QPushButton>(button)->click(); }
    // Yes to the repair's confirmation, then the new file typed into the save dialog.
    static void ConfirmRepairInto(const fs::path& target) {
        ConfirmInto(target, U("Esse processo poderá levar alguns minutos."));
    }
    // The same for the job whose confirmation starts with `question`.
    static void ConfirmInto(const fs::path& target, const QString& question);

    // What the timer saw while a job waited for the server: ticks per phase, and whether a close
    // request and the commands tried at the first tick of each phase changed nothing.
    struct WaitWatch {
        std::map<ServerPhase, int> ticks;
        std::map<ServerPhase, bool> checked;
        int refusals = 0;
        int busyCursorMissing = 0;
    };
    // The timer ticks every 50 ms, so that even the mend of the large database, a quarter of a
    // second on a quiet machine, sees some; at each phase's first tick the window is asked to close
    // and `tryCommands` runs.
    void WatchServerWaits(WaitWatch& watch, std::function<void()> tryCommands) {
        Timer()->setInterval(50);
        QObject::connect(Timer(), &QTimer::timeout, window.get(), [this, &watch, tryCommands] {
            const auto phase = window->Logic().ServerCallWaiting();
            if (!phase) return;
            ++watch.ticks[*phase];
            if (!QApplication::overrideCursor()) ++watch.busyCursorMissing;
            if (watch.checked[*phase]) return;
            watch.checked[*phase] = true;
            const QStringList before = Log();
            const bool asked = RequestClose(QMessageBox::No, [this] { window->close(); });
            tryCommands();
            if (asked && window->isVisible() && Log() == before && !window->StopRequested()) ++watch.refusals;
        });
    }
    void ExpectEverythingKeptOut(const WaitWatch& watch) {
        EXPECT_EQ(watch.refusals, static_cast<int>(watch.checked.size()))
            << "commands and close requests kept out in every phase";
        EXPECT_EQ(watch.busyCursorMissing, 0);
        for (const auto& [phase, count] : watch.ticks)
            RecordProperty("ticks_phase_" + std::to_string(static_cast<int>(phase)), count);
    }

    std::unique_ptr<TMainWindow> window;
};

// Presses the button of a message box that carries the given standard role.
void Press(QMessageBox* box, QMessageBox::StandardButton which) {
    ASSERT_NE(box->button(which), nullptr);
    box->button(which)->click();
}

// The save dialog, when it opens, answered with `target`.
void SaveAsWhenAsked(const fs::path& target) {
    WhenModal<QFileDialog>([target](QFileDialog* dialog) {
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromStdString(target.string()));
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        for (QAbstractButton* button : buttons->buttons())
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) button->click();
    });
}

void JobsInTheWindow::ConfirmInto(const fs::path& target, const QString& question) {
    WhenModal<QMessageBox>([target, question](QMessageBox* box) {
        EXPECT_TRUE(box->text().startsWith(question)) << box->text().toStdString();
        Press(box, QMessageBox::Yes);
        SaveAsWhenAsked(target);
    });
}

TEST_F(JobsInTheWindow, ATickShowsTheRunningInstanceOnTheLabelInGreen) {
    QLabel* label = Child<QLabel>("LblStatusFBServer");
    EXPECT_EQ(label->text(), QString()) << "empty until the first tick";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !label->text().isEmpty(); }, 5000));
    EXPECT_EQ(label->text(), U("Rodando"));
    EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor(0, 128, 0));
}

TEST_F(JobsInTheWindow, AFailureFromAButtonReachesTheErrorBoxAndTheWindowStaysUsable) {
    const fs::path db = server().freshPath("qt_senha");
    server().createHealthyDatabase(db);
    Child<QLineEdit>("LblEditBancodeDados")->setText(QString::fromStdString(db.string()));
    Child<QLineEdit>("MskEdtSenhaBD")->setText(QStringLiteral("errada"));

    QString text, title;
    bool groupEnabledDuringBox = false;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        title = box->windowTitle();
        groupEnabledDuringBox = Child<QGroupBox>("GrpBxDadosServidor")->isEnabled();
        Press(box, QMessageBox::Ok);
    });
    Click("BtBtnTesteConexaoBD");
    EXPECT_EQ(title, U("Erro!"));
    EXPECT_EQ(text, U("Usuário ou senha inválidos"));
    EXPECT_TRUE(groupEnabledDuringBox);
    // The server's own words follow the box.
    EXPECT_EQ(Log(), (QStringList{U("Aguarde... Verificando conexão"), QString(),
                                  U("Your user name and password are not defined. Ask your database administrator to "
                                    "set up a Firebird login")}));

    Child<QLineEdit>("MskEdtSenhaBD")->setText(QString::fromStdString(server().password()));
    ExpectNoModal([&] { Click("BtBtnTesteConexaoBD"); });
    EXPECT_EQ(Log(), (QStringList{U("Aguarde... Verificando conexão"), U("Banco de dados conectado com sucesso!")}));
    EXPECT_TRUE(Child<QGroupBox>("GrpBxDadosServidor")->isEnabled());
}

TEST_F(JobsInTheWindow, AFileOfAnotherVersionIsNamedInTheBoxAndTheServersLinesFollowInTheLog) {
    const fs::path healthy = server().freshPath("qt_ods");
    server().createHealthyDatabase(healthy);
    const fs::path db = server().freshPath("qt_ods13");
    server().copyDatabase(healthy, db);
    fbdamage::setOdsVersion(db, 13, 0);
    Child<QLineEdit>("LblEditBancodeDados")->setText(QString::fromStdString(db.string()));

    QString text;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        Press(box, QMessageBox::Ok);
    });
    Click("BtBtnTesteConexaoBD");

    const QStringList boxLines = text.split(QLatin1Char('\n'));
    ASSERT_EQ(boxLines.size(), 4) << text.toStdString();
    EXPECT_EQ(boxLines[0], U("BD com estrutura em disco ODS 13.0 (Firebird 4)!"));
    const QStringList log = Log();
    ASSERT_EQ(log.size(), 5) << log.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(log[2], boxLines.join(QLatin1Char(' '))) << "the box's text as one log line";
    EXPECT_TRUE(log[3].startsWith(
        QString::fromStdString("unsupported on-disk structure for file " + db.string() + "; found 13.0, support 12.")))
        << log[3].toStdString();
    EXPECT_EQ(log[4], U("IProvider::attachDatabase failed when loading mapping cache"));
}

TEST_F(JobsInTheWindow, ARepairLetsTheTimerTickInItsOutputLoopsAndRefusesToClose) {
    const fs::path source = server().freshPath("qt_reparo");
    server().createDamagedDatabase(source, fbdamage::Kind::Records);
    const fs::path target = server().freshPath("qt_reparo_novo");
    Child<QLineEdit>("LblEditBancodeDados")->setText(QString::fromStdString(source.string()));

    // A shorter interval than the window's second, so that several ticks fall into a repair of
    // this small database.
    Timer()->setInterval(100);
    int ticksDuringServiceWork = 0;
    int closeRequestsRefused = 0;
    int commandsIgnored = 0;
    QObject::connect(Timer(), &QTimer::timeout, window.get(), [&] {
        if (!window->Logic().Executando) return;
        ++ticksDuringServiceWork;
        if (ticksDuringServiceWork > 1) return;
        const QStringList before = Log();
        if (RequestClose(QMessageBox::No, [this] { window->close(); }) && window->isVisible()) ++closeRequestsRefused;
        Click("BtBtnTesteConexaoBD");
        Click("BtBtnVerificaBD");
        Click("BtBtnReparaBD");
        // "&Sair": one more close request, answered No as well
        const bool askedAgain = RequestClose(QMessageBox::No, [this] { Click("BitBtn4"); });
        if (askedAgain && Log() == before && window->isVisible() && !window->StopRequested()) ++commandsIgnored;
    });

    ConfirmRepairInto(target);
    Click("BtBtnReparaBD");

    EXPECT_GE(ticksDuringServiceWork, 1);
    EXPECT_EQ(closeRequestsRefused, 1);
    EXPECT_EQ(commandsIgnored, 1);
    EXPECT_TRUE(window->isVisible());
    const QStringList log = Log();
    ASSERT_GE(log.size(), 3);
    EXPECT_EQ(log.mid(log.size() - 3), (QStringList{QString(), U("A T E N Ç Ã O!!!!!"), U("Processo concluido!")}));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_FALSE(fs::exists(window->Logic().ArquivoBackup));
    EXPECT_FALSE(window->Logic().Executando);
    EXPECT_TRUE(Child<QGroupBox>("GrpBxDadosServidor")->isEnabled());
}

// The server holds the sweep's and the mend's start until the action has ended; the window keeps
// handling its events meanwhile. The database is large enough that each of the two lasts several
// of the test's ticks (about 340 MB: the sweep takes ten seconds or more, the mend 0.2-1 s).
TEST_F(JobsInTheWindow, TheTimerTicksWhileTheServerSweepsAndMendsALargeDatabase) {
    const fs::path source = server().freshPath("qt_grande");
    server().createLargeDatabase(source, 80000);
    const fs::path target = server().freshPath("qt_grande_novo");
    Child<QLineEdit>("LblEditBancodeDados")->setText(QString::fromStdString(source.string()));

    WaitWatch watch;
    WatchServerWaits(watch, [&] {
        Click("BtBtnTesteConexaoBD");
        Click("BtBtnVerificaBD");
        Click("BtBtnReparaBD");
    });

    ConfirmRepairInto(target);
    Click("BtBtnReparaBD");

    EXPECT_GE(watch.ticks[ServerPhase::Sweep], 1) << "ticks while the sweep ran";
    EXPECT_GE(watch.ticks[ServerPhase::Mend], 1) << "ticks while the mend ran";
    ExpectEverythingKeptOut(watch);
    const QStringList log = Log();
    ASSERT_GE(log.size(), 2);
    EXPECT_EQ(log.last(), U("Processo concluido!"));
    EXPECT_TRUE(fs::exists(target));
    EXPECT_FALSE(window->Logic().JobRunning());
}

// The rescue's long calls wait as the repair's do: the server answers the validation start of the
// working copy only when the validation has ended (over a second for this database), and the copy,
// the backup and the restore take long too. Meanwhile the timer ticks, the busy cursor shows, and
// every command and close request is kept out.
TEST_F(JobsInTheWindow, TheTimerTicksAndCloseIsRefusedWhileTheServerValidatesARescuesWorkingCopy) {
    const fs::path source = server().freshPath("qt_resgate_grande");
    server().createLargeDatabase(source, 80000);
    const fs::path target = server().freshPath("qt_resgate_grande_novo");
    Child<QLineEdit>("LblEditBancodeDados")->setText(QString::fromStdString(source.string()));
    QAction* rescue = Child<QAction>("ActnResgate");
    ASSERT_NE(rescue, nullptr);

    WaitWatch watch;
    WatchServerWaits(watch, [&] {
        rescue->trigger();
        Click("BtBtnVerificaBD");
        Click("BtBtnReparaBD");
        RequestClose(QMessageBox::No, [this] { Click("BitBtn4"); });  // "&Sair"
    });

    ConfirmInto(target, U("O resgate copia o banco de dados"));
    rescue->trigger();

    EXPECT_GE(watch.ticks[ServerPhase::Validation], 1) << "ticks while the server validated the working copy";
    ExpectEverythingKeptOut(watch);
    const QStringList log = Log();
    ASSERT_GE(log.size(), 3);
    EXPECT_EQ(log.at(log.size() - 2), U("Resgate concluído!")) << log.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(log.last(), U(TFrmPrincipal::kResultsAgainText)) << "the results window opened";
    EXPECT_TRUE(fs::exists(target));
    for (const auto& entry : fs::directory_iterator(target.parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(target.stem().string() + "_COPIA"), std::string::npos)
            << entry.path() << ": the working copy is gone";
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->Logic().JobRunning());
    EXPECT_TRUE(Child<QGroupBox>("GrpBxDadosServidor")->isEnabled());
}

// A rescue of a damaged database in the real window opens the results window: one row per
// table with the rescue's own figures, the rows with losses first and marked, the totals; the
// log's last line points to the menu entry, which opens the window again after it was closed.
TEST_F(JobsInTheWindow, ARescueOfADamagedDatabaseOpensItsResultsAndTheMenuOpensThemAgain) {
    const fs::path source = server().freshPath("qt_resultados");
    server().createDamagedDatabase(source, fbdamage::Kind::Records, 2);
    const fs::path target = server().freshPath("qt_resultados_novo");
    Child<QLineEdit>("LblEditBancodeDados")->setText(QString::fromStdString(source.string()));
    QAction* again = Child<QAction>("ActnResultados");
    ASSERT_NE(again, nullptr);
    EXPECT_FALSE(again->isEnabled());
    const QSize size = window->size();
    const QRect logPlace = Child<QPlainTextEdit>("MemoProgresso")->geometry();

    ConfirmInto(target, U("O resgate copia o banco de dados"));
    Child<QAction>("ActnResgate")->trigger();

    const auto& report = window->Logic().UltimoResgate();
    ASSERT_TRUE(report.has_value());
    ASSERT_EQ(report->outcome, RescueOutcome::NewDatabaseMade) << report->FailureText();
    auto* results = window->findChild<ResultsWindow*>(QStringLiteral("FrmResultados"));
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->isVisible());
    EXPECT_EQ(Log().last(), U(TFrmPrincipal::kResultsAgainText)) << Log().join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(again->isEnabled());
    EXPECT_EQ(window->size(), size);
    EXPECT_EQ(Child<QPlainTextEdit>("MemoProgresso")->geometry(), logPlace);

    auto* rows = results->findChild<QTableWidget*>(QStringLiteral("GrdResultados"));
    ASSERT_NE(rows, nullptr);
    ASSERT_EQ(rows->rowCount(), static_cast<int>(report->tables.size() + report->relationsNotCarried.size()));
    std::map<QString, int> column;
    for (int c = 0; c < rows->columnCount(); ++c) column[rows->horizontalHeaderItem(c)->text()] = c;
    std::map<int, bool> marks;  // by the row's place
    std::uint64_t unreadable = 0;
    for (const TableRescue& table : report->tables) {
        SCOPED_TRACE(table.name);
        const QList<QTableWidgetItem*> found = rows->findItems(QString::fromStdString(table.name), Qt::MatchExactly);
        ASSERT_EQ(found.size(), 1);
        const int r = found.front()->row();
        const auto cell = [&](const char* header) { return rows->item(r, column.at(U(header)))->text(); };
        EXPECT_EQ(cell("Recuperados"), QString::number(table.rowsSaved));
        EXPECT_EQ(cell("Em quarentena"), QString::number(table.QuarantinedRows()));
        EXPECT_EQ(cell("Ilegíveis"), QString::number(table.unreadableRecords));
        EXPECT_EQ(cell("Blobs perdidos"), QString::number(table.blobsLost));
        if (table.recordsOnPages) {
            EXPECT_EQ(cell("Nas páginas"), QString::number(*table.recordsOnPages));
        }
        const bool marked = found.front()->data(ResultsWindow::kLossRole).toBool();
        EXPECT_EQ(marked, table.RecordsLost() > 0 || table.unreadableRecords > 0 || table.blobsLost > 0);
        marks[r] = marked;
        unreadable += table.unreadableRecords;
    }
    // Every marked row above every unmarked one.
    bool unmarkedSeen = false;
    for (const auto& [place, marked] : marks) {
        EXPECT_FALSE(marked && unmarkedSeen) << "a row with losses below one without, at " << place;
        unmarkedSeen = unmarkedSeen || !marked;
    }
    EXPECT_TRUE(marks.begin()->second) << "the damage cost some table records";
    auto* totals = results->findChild<QTableWidget*>(QStringLiteral("GrdTotais"));
    ASSERT_NE(totals, nullptr);
    EXPECT_EQ(totals->item(0, column.at(U("Ilegíveis")))->text(), QString::number(unreadable));

    results->close();
    again->trigger();
    EXPECT_TRUE(results->isVisible()) << "opened again from the menu";
    EXPECT_EQ(rows->rowCount(), static_cast<int>(report->tables.size() + report->relationsNotCarried.size()));
}

// A verification that finds damage opens the results window before it offers the repair: one row
// per table with its problems, the sum of each row the problems the findings name for the table.
TEST_F(JobsInTheWindow, AVerificationThatFindsDamageOpensItsProblemsPerTableBeforeTheOffer) {
    const fs::path source = server().freshPath("qt_resultados_verifica");
    server().createDamagedDatabase(source, fbdamage::Kind::Records, 2);
    Child<QLineEdit>("LblEditBancodeDados")->setText(QString::fromStdString(source.string()));
    auto shownAtTheOffer = std::make_shared<bool>(false);
    auto offered = std::make_shared<bool>(false);
    WhenModal<QMessageBox>([this, shownAtTheOffer, offered](QMessageBox* box) {
        Press(box, QMessageBox::Yes);
        WhenModal<QMessageBox>([this, shownAtTheOffer, offered](QMessageBox* offer) {
            *offered = offer->text().contains(U("Deseja"));
            auto* results = window->findChild<ResultsWindow*>(QStringLiteral("FrmResultados"));
            *shownAtTheOffer = results && results->isVisible();
            Press(offer, QMessageBox::No);
        });
    });
    Click("BtBtnVerificaBD");

    const auto& findings = window->Logic().UltimaVerificacao();
    ASSERT_TRUE(findings.has_value());
    ASSERT_TRUE(findings->AnyProblem());
    EXPECT_TRUE(*offered);
    EXPECT_TRUE(*shownAtTheOffer) << "the results open before the question";
    auto* results = window->findChild<ResultsWindow*>(QStringLiteral("FrmResultados"));
    ASSERT_NE(results, nullptr);
    EXPECT_EQ(results->windowTitle(), U("Resultado da verificação"));
    auto* rows = results->findChild<QTableWidget*>(QStringLiteral("GrdResultados"));
    ASSERT_NE(rows, nullptr);
    std::map<QString, int> expected;
    for (const VerificationProblem& problem : findings->problems)
        ++expected[problem.table.empty() ? U("(nenhuma tabela nomeada)") : QString::fromStdString(problem.table)];
    ASSERT_EQ(rows->rowCount(), static_cast<int>(expected.size()));
    const int total = rows->columnCount() - 1;
    for (int r = 0; r < rows->rowCount(); ++r) {
        const QString table = rows->item(r, 0)->text();
        ASSERT_TRUE(expected.count(table)) << table.toStdString();
        EXPECT_EQ(rows->item(r, total)->text(), QString::number(expected[table])) << table.toStdString();
    }
    EXPECT_TRUE(Child<QAction>("ActnResultados")->isEnabled());
    EXPECT_TRUE(Log().contains(U(TFrmPrincipal::kResultsAgainText)));
}

}  // namespace
std::string FileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Yes to the close request's question stops the running verification or repair at its next check
// between server calls: one error box says so in the job's words, nothing of the job is left
// behind (the verification's working copy; the repair's temporary backup and new database), the
// window is idle and open, and no rescue is offered. The verification leaves the original as it
// was; the repair's sweep may have run on it, as the operator asked.
TEST_F(JobsInTheWindow, YesToTheCloseRequestStopsARunningVerificationOrRepairLeavingNothingOfIt) {
    const fs::path source = server().freshPath("qt_parada");
    server().createLargeDatabase(source, 8000);
    const std::string before = FileBytes(source);
    const struct {
        const char* button;
        std::set<ServerPhase> stopIn;  // the phases whose wait the close request comes in
        const char* stoppedText;
        bool originalKept;
    } jobs[] = {
        {"BtBtnVerificaBD",
         {ServerPhase::Copy, ServerPhase::Connection, ServerPhase::Validation, ServerPhase::ReadCheck},
         "A verificação foi interrompida a pedido do operador.",
         true},
        {"BtBtnReparaBD",
         {ServerPhase::Backup, ServerPhase::Restore},
         "A reparação foi interrompida a pedido do operador.",
         false},
    };
    Child<QLineEdit>("LblEditBancodeDados")->setText(QString::fromStdString(source.string()));
    Timer()->setInterval(20);
    bool stopAsked = false;
    bool stopAnswered = false;
    std::optional<ServerPhase> stoppedIn;
    const std::set<ServerPhase>* stopIn = nullptr;
    QObject::connect(Timer(), &QTimer::timeout, window.get(), [&] {
        const auto phase = window->Logic().ServerCallWaiting();
        if (!phase || stopAsked || stopIn->count(*phase) == 0) return;
        stopAsked = true;
        stoppedIn = phase;
        EXPECT_TRUE(RequestClose(QMessageBox::Yes, [this] { window->close(); }));
        stopAnswered = true;
    });
    for (const auto& job : jobs) {
        SCOPED_TRACE(job.button);
        stopAsked = false;
        stopAnswered = false;
        stopIn = &job.stopIn;
        const fs::path target = server().freshPath("qt_parada_novo");
        QString stoppedBox;
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            EXPECT_TRUE(box->text().startsWith(U("Esse processo poderá levar alguns minutos.")))
                << box->text().toStdString();
            Press(box, QMessageBox::Yes);
            if (std::string(job.button) == "BtBtnReparaBD") SaveAsWhenAsked(target);
        });
        // The box that ends the job comes once the stop question has been answered.
        WhenModal<QMessageBox>(
            [&](QMessageBox* box) {
                stoppedBox = box->text();
                Press(box, QMessageBox::Ok);
            },
            [&] { return stopAnswered && QApplication::activeModalWidget() != nullptr; }, 60000);
        Click(job.button);

        ASSERT_TRUE(stopAsked) << "the job waited for the server at least once";
        RecordProperty(std::string("stopped_in_phase_") + job.button, static_cast<int>(*stoppedIn));
        EXPECT_EQ(stoppedBox, U(job.stoppedText));
        EXPECT_EQ(window->Logic().LastJobOutcome(), JobOutcome::Stopped);
        EXPECT_FALSE(window->Logic().JobRunning());
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(Child<QGroupBox>("GrpBxDadosServidor")->isEnabled());
        EXPECT_EQ(QApplication::overrideCursor(), nullptr);
        EXPECT_FALSE(Log().contains(U("Processo concluido!")));
        EXPECT_FALSE(fs::exists(target)) << "no half-made new database";
        if (!window->Logic().ArquivoBackup.empty()) {
            EXPECT_FALSE(fs::exists(window->Logic().ArquivoBackup));
        }
        std::string left;
        for (const auto& entry : fs::directory_iterator(source.parent_path())) {
            const std::string name = entry.path().filename().string();
            // Its own files only: other tests share the directory and may be verifying theirs.
            if (name.find(source.stem().string()) != std::string::npos) left += name + "\n";
        }
        EXPECT_EQ(left, source.filename().string() + "\n") << "only the original is left";
        if (job.originalKept) {
            EXPECT_TRUE(FileBytes(source) == before) << "the original is as it was";
        }
    }
}

// A repair of a small damaged database: the bar below the log shows the backup's and the
// restore's tables as they are done, and is gone when the repair ends; nothing of the window
// moves meanwhile.
TEST_F(JobsInTheWindow, TheProgressBarMovesDuringARepairAndIsHiddenAtItsEnd) {
    const fs::path source = server().freshPath("qt_progresso");
    server().createDamagedDatabase(source, fbdamage::Kind::Records);
    const fs::path target = server().freshPath("qt_progresso_novo");
    Child<QLineEdit>("LblEditBancodeDados")->setText(QString::fromStdString(source.string()));
    auto* bar = Child<QProgressBar>("BarraProgresso");
    ASSERT_NE(bar, nullptr);
    const QRect log = Child<QPlainTextEdit>("MemoProgresso")->geometry();
    const QSize size = window->size();

    // Every value and text the bar shows, while it is visible.
    QStringList seen;
    QList<int> values;
    int movedWhileShown = 0;
    QObject::connect(bar, &QProgressBar::valueChanged, window.get(), [&](int value) {
        if (!bar->isVisible()) return;
        values.push_back(value);
        seen.push_back(bar->text());
        if (window->size() != size || Child<QPlainTextEdit>("MemoProgresso")->geometry() != log) ++movedWhileShown;
    });

    ConfirmRepairInto(target);
    Click("BtBtnReparaBD");

    ASSERT_EQ(Log().last(), U("Processo concluido!"));
    ASSERT_FALSE(values.isEmpty()) << "the bar never showed";
    EXPECT_TRUE(seen.filter(QRegularExpression(U("^(Backup|Restauração): \\d+%"))).size() == seen.size())
        << seen.join(U(" | ")).toStdString();
    EXPECT_GT(*std::max_element(values.begin(), values.end()), 0) << "the bar never moved";
    EXPECT_FALSE(bar->isVisible()) << "still shown after the repair";
    EXPECT_EQ(movedWhileShown, 0);
    EXPECT_EQ(window->size(), size);
}

}  // namespace tovanel::testing

int main(int argc, char** argv) {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    fbaccess::UseOperatorLocale();  // after Qt, which sets the locale too, as the window does
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
