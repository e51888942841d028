// Runs a rescue in the real window and saves a PNG of the window with its results window over
// it. Used by scripts/results-screenshot.sh under a virtual X server; the questions the rescue
// asks are answered here: Yes, the new database's path, OK to any error box (its text printed).
//   tovanel_results_shot DATABASE NEW-DATABASE OUTPUT.png

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <cstdio>

#include "MainWindow.h"
#include "ResultsWindow.h"

namespace {

void Answer(const QString& target) {
    QWidget* modal = QApplication::activeModalWidget();
    if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        if (QAbstractButton* yes = box->button(QMessageBox::Yes)) {
            yes->click();
            return;
        }
        std::fprintf(stderr, "%s\n", box->text().toLocal8Bit().constData());
        box->accept();
    } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(target);
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        for (QAbstractButton* button : buttons->buttons())
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) button->click();
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s DATABASE NEW-DATABASE OUTPUT.png\n", argv[0]);
        return 2;
    }
    const QString target = QString::fromLocal8Bit(argv[2]);
    tovanel::TMainWindow window;
    window.show();
    window.move(16, 16);
    window.findChild<QLineEdit*>(QStringLiteral("LblEditBancodeDados"))->setText(QString::fromLocal8Bit(argv[1]));

    QTimer answers;
    QObject::connect(&answers, &QTimer::timeout, [&target] { Answer(target); });
    answers.start(100);
    window.findChild<QAction*>(QStringLiteral("ActnResgate"))->trigger();
    answers.stop();

    auto* results = window.findChild<tovanel::ResultsWindow*>(QStringLiteral("FrmResultados"));
    if (!results || !results->isVisible()) {
        std::fprintf(stderr, "the results window did not open\n");
        return 1;
    }
    // Beside the main window, over its right edge, so the log's end shows.
    results->move(window.frameGeometry().right() - 60, window.frameGeometry().top() + 120);
    // Settled and painted. A loop of its own: quitting the application would ask the main
    // window's close question.
    QEventLoop settle;
    QTimer::singleShot(1500, &settle, &QEventLoop::quit);
    settle.exec();

    const QRect area = window.frameGeometry().united(results->frameGeometry()).adjusted(-8, -8, 8, 8);
    const QPixmap shot =
        QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height());
    if (shot.isNull() || !shot.save(QString::fromLocal8Bit(argv[3]), "PNG")) {
        std::fprintf(stderr, "could not save %s\n", argv[3]);
        return 1;
    }
    std::printf("%s: %dx%d\n", argv[3], shot.width(), shot.height());
    return 0;
}
