// The window's progress bar, offscreen: hidden until a phase's progress comes, in the strip the
// blocks leave free below the log, with the phase and the time left as its text; the window and
// its blocks keep their size and places while it shows.

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTest>
#include <cstdlib>

#include "MainWindow.h"

namespace tovanel::testing {
namespace {

QString U(const char* utf8) { return QString::fromUtf8(utf8); }

class QtProgressBar : public ::testing::Test {
protected:
    QtProgressBar() {
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    QProgressBar* Bar() { return window.findChild<QProgressBar*>(QStringLiteral("BarraProgresso")); }
    // Every placed widget of the client area with its geometry, and the window's size.
    QList<QRect> Places() {
        QList<QRect> places{QRect(QPoint(), window.size()), window.centralWidget()->geometry()};
        for (QWidget* child : window.centralWidget()->findChildren<QWidget*>())
            if (child != Bar()) places.push_back(child->geometry());
        return places;
    }

    TMainWindow window;
};

TEST_F(QtProgressBar, HiddenUntilAPhasesProgressComesAndInTheStripBelowTheLog) {
    ASSERT_NE(Bar(), nullptr);
    EXPECT_FALSE(Bar()->isVisible());
    const QRect log = window.findChild<QPlainTextEdit*>(QStringLiteral("MemoProgresso"))->geometry();
    const QRect bar = Bar()->geometry();
    EXPECT_GT(bar.top(), log.bottom()) << "below the log";
    EXPECT_LE(bar.bottom(), window.centralWidget()->height() - 1) << "inside the client area";
    EXPECT_EQ(bar.left(), log.left());
    EXPECT_EQ(bar.width(), log.width());
}

TEST_F(QtProgressBar, ShowsThePhaseThePercentAndTheTimeLeftAndGoesAtTheEnd) {
    const QList<QRect> before = Places();
    struct Case {
        ProgressValue value;
        const char* text;
    };
    const std::vector<Case> cases = {
        {{"Backup", 0, 3, std::nullopt}, "Backup: 0%"},
        {{"Backup", 41, 100, std::chrono::seconds(80)}, "Backup: 41% — restam 1 min 20 s"},
        {{"Resgate: lendo páginas", 7, 8, std::chrono::seconds(5)}, "Resgate: lendo páginas 87% — restam 5 s"},
    };
    for (const Case& c : cases) {
        window.ShowProgress(c.value);
        EXPECT_TRUE(Bar()->isVisible()) << c.text;
        EXPECT_EQ(Bar()->value(), c.value.Percent()) << c.text;
        EXPECT_EQ(Bar()->text(), U(c.text));
        EXPECT_EQ(Places(), before) << "the window and its blocks moved: " << c.text;
    }
    window.EndProgress();
    EXPECT_FALSE(Bar()->isVisible());
    EXPECT_EQ(Places(), before);
}

}  // namespace
}  // namespace tovanel::testing
