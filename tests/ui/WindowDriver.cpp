// The window program (its own start-up, RunWindowProgram) with a scene set up in it for a test
// that signals it from outside: the window idle, a box or dialog open, or a job under way. It
// writes "pronto" on standard output when the scene is reached and the signal may come, and, as the
// program ends, the window's log, each line after "log: ". The scene comes from the environment:
//   TOVANEL_DRIVER_SCENE   idle | exit-question | about | verify | repair | rescue | connected
//                          (idle again after a connection test that succeeded: the client
//                          library has been called)
//   TOVANEL_DRIVER_DB      the database path typed into the window (jobs)
//   TOVANEL_DRIVER_TARGET  the new file typed into the save dialog (repair, rescue)
//   TOVANEL_DRIVER_PHASES  the job's wait phases (ServerPhase numbers, comma-separated) of which
//                          the first one met makes the scene
// In a job scene the driver then holds the job inside its server call (it handles the window's
// events, the signal's among them, but does not let the call's wait return) until the stop has
// been asked: a quick call would otherwise end the job before the signal comes, and the window
// would close idle, a different scene.
// The confirmation of the job and its save dialog are answered; any other box or dialog before
// the scene is written after "caixa: " and closed, so that a test can tell and never hangs.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <memory>
#include <string>

#include "AboutBox.h"
#include "MainWindow.h"
#include "WindowProgram.h"

namespace {

using tovanel::TMainWindow;

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

void Say(const std::string& line) {
    std::fputs((line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

std::set<int> Phases() {
    std::set<int> phases;
    const std::string text = Env("TOVANEL_DRIVER_PHASES");
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        phases.insert(std::stoi(text.substr(at, end - at)));
        at = end + 1;
    }
    return phases;
}

class Driver {
public:
    explicit Driver(TMainWindow& window)
        : window_(window),
          scene_(Env("TOVANEL_DRIVER_SCENE")),
          target_(Env("TOVANEL_DRIVER_TARGET")),
          phases_(Phases()) {}

    void Start() {
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, [this] {
            const QString log = window_.findChild<QPlainTextEdit*>(QStringLiteral("MemoProgresso"))->toPlainText();
            for (const QString& line : log.split(QLatin1Char('\n'))) Say("log: " + line.toStdString());
        });
        auto* watch = new QTimer(&window_);
        watch->setInterval(10);
        QObject::connect(watch, &QTimer::timeout, &window_, [this] { Tick(); });
        watch->start();
        if (scene_ == "idle") return Ready();
        if (scene_ == "exit-question") return Trigger("ActnSair");
        if (scene_ == "about") return Trigger("ActnSobre");
        window_.findChild<QLineEdit*>(QStringLiteral("LblEditBancodeDados"))
            ->setText(QString::fromStdString(Env("TOVANEL_DRIVER_DB")));
        const char* button = scene_ == "verify"      ? "BtBtnVerificaBD"
                             : scene_ == "repair"    ? "BtBtnReparaBD"
                             : scene_ == "connected" ? "BtBtnTesteConexaoBD"
                                                     : nullptr;
        if (button)
            QTimer::singleShot(0, window_.findChild<QPushButton*>(QString::fromUtf8(button)), &QPushButton::click);
        else
            Trigger("ActnResgate");
    }

private:
    void Trigger(const char* action) {
        QTimer::singleShot(0, window_.findChild<QAction*>(QString::fromUtf8(action)), &QAction::trigger);
    }
    void Ready() {
        if (ready_) return;
        ready_ = true;
        Say("pronto");
    }

    void Tick() {
        if (ready_) return;
        if (QWidget* modal = QApplication::activeModalWidget()) return Answer(modal);
        if (scene_ == "connected") {
            if (!window_.Logic().JobRunning() && window_.findChild<QPlainTextEdit*>(QStringLiteral("MemoProgresso"))
                                                     ->toPlainText()
                                                     .contains(QStringLiteral("Banco de dados conectado com sucesso!")))
                Ready();
            return;
        }
        const auto phase = window_.Logic().ServerCallWaiting();
        if (phase && phases_.count(static_cast<int>(*phase)) != 0) {
            Ready();
            HoldUntilStopAsked();
        }
    }

    // Called from within the waiter's pass over the window's events, so the job's wait cannot
    // return meanwhile. Bounded, so a signal that never comes fails the test instead of hanging it.
    void HoldUntilStopAsked() {
        QElapsedTimer held;
        held.start();
        QEventLoop hold;
        QTimer look;
        look.setInterval(10);
        QObject::connect(&look, &QTimer::timeout, &hold, [&] {
            if (window_.StopRequested() || held.elapsed() >= kLongestHoldMs) hold.quit();
        });
        look.start();
        hold.exec();
    }
    static constexpr qint64 kLongestHoldMs = 120000;

    void Answer(QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            const QString text = box->text();
            if (scene_ == "exit-question" && text == QStringLiteral("Deseja sair do sistema?")) return Ready();
            if (text.startsWith(QString::fromUtf8("Esse processo poderá levar alguns minutos.")) ||
                text.startsWith(QString::fromUtf8("O resgate copia o banco de dados"))) {
                box->button(QMessageBox::Yes)->click();
                return;
            }
            Say("caixa: " + text.toStdString());
            box->done(QDialog::Rejected);
            return;
        }
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(QString::fromStdString(target_));
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            for (QAbstractButton* button : buttons->buttons())
                if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) button->click();
            return;
        }
        if (scene_ == "about" && dynamic_cast<tovanel::TAboutBox*>(modal)) return Ready();
        Say("caixa: " + modal->objectName().toStdString());
        if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->done(QDialog::Rejected);
    }

    TMainWindow& window_;
    std::string scene_;
    std::string target_;
    std::set<int> phases_;
    bool ready_ = false;
};

}  // namespace

int main(int argc, char* argv[]) {
    std::unique_ptr<Driver> driver;
    return tovanel::RunWindowProgram(argc, argv, [&driver](TMainWindow& window) {
        driver = std::make_unique<Driver>(window);
        driver->Start();
    });
}
