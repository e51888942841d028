// The real Qt window, run offscreen: layout, captions, inputs, boxes, dialogs, cursor, timer and
// the close veto.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "AboutBox.h"
#include "MainWindow.h"
#include "ModalHelper.h"
#include "TestImage.h"
#include "PlatformFiles.h"
#include "UFrmSobre.h"
#include "UrlRecorder.h"

namespace tovanel::testing {
namespace {

namespace fs = std::filesystem;

class QtWindow : public ::testing::Test {
protected:
    // A failed wait for activation is recorded without stopping the test; the keyboard tests below
    // send Alt mnemonics to the window and rely on it being active.
    QtWindow() {
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    ~QtWindow() override {
        // Cleared first so that no test leaves the window marked as running a job, and the loop
        // after it pops every application-wide override cursor, since a busy cursor would outlive
        // the window and reach the next test.
        window.Logic().Executando = false;
        while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    }

    // Looks a child up by its object name, given as UTF-8. A missing child is recorded as a
    // non-fatal failure naming it and comes back as null, so callers that dereference the result
    // ASSERT on it first.
    template <class T>
    T* Child(const char* name) {
        T* found = window.findChild<T*>(QString::fromUtf8(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // The object names of the three edits and of the default box are the lookup keys used
    // throughout, so renaming a widget means changing these helpers.
    QLineEdit* PathEdit() { return Child<QLineEdit>("LblEditBancodeDados"); }
    QLineEdit* UserEdit() { return Child<QLineEdit>("LblEdtUsuarioBD"); }
    QLineEdit* PasswordEdit() { return Child<QLineEdit>("MskEdtSenhaBD"); }
    QCheckBox* DefaultBox() { return Child<QCheckBox>("ChckBxUsuarioSenhaPadrao"); }

    // As a member, the window is built before the fixture's constructor body runs and destroyed
    // after the destructor body, so the cleanup above still reaches a live window.
    TMainWindow window;
};

// Expectations hold accented text, so literals are decoded as UTF-8 before being compared with
// widget text.
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Types text key by key, as a keyboard would, also letters outside ASCII.
void Type(QWidget* widget, const QString& text) {
    // Each character is sent as its own press and release pair, with the character as the event
    // text.
    for (const QChar c : text) {
        const QString one(c);
        // Only ASCII a to z get a real key code, for example 'm' gives Key_A + 12, which is Key_M;
        // digits, punctuation and letters such as 'ã' go as Key_unknown and rely on the event text
        // alone.
        const bool asciiLetter = c.toLatin1() >= 'a' && c.toLatin1() <= 'z';
        const auto key = asciiLetter ? static_cast<Qt::Key>(Qt::Key_A + (c.toLatin1() - 'a')) : Qt::Key_unknown;
        QTest::sendKeyEvent(QTest::Press, widget, key, one, Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, widget, key, one, Qt::NoModifier);
    }
}

// ---- the window and its blocks -------------------------------------------------------------

TEST_F(QtWindow, CaptionFixedClientAreaAndNoMaximizeBox) {
    // The caption is compared in full, version text included.
    EXPECT_EQ(window.windowTitle(), U("Tovanel 1.0-3 - Reparador de banco de dados Interbase/Firebird"));
    QWidget* client = window.centralWidget();
    // The central widget has a fixed 531 by 475 size and starts exactly at the menu bar's bottom
    // edge.
    EXPECT_EQ(client->size(), QSize(531, 475));
    EXPECT_EQ(client->y(), window.menuBar()->height()) << "the client area lies below the menu";
    // Equal minimum and maximum sizes are what make the window non-resizable.
    EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "not resizable";
    // The window height is the client height plus the menu bar and nothing more, so no toolbar or
    // status bar takes vertical room.
    EXPECT_EQ(window.height(), 475 + window.menuBar()->height());
    const Qt::WindowFlags flags = window.windowFlags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowCloseButtonHint));
}

TEST_F(QtWindow, WindowIsCentredOnItsScreen) {
    // The frame geometry includes the decorations, so the whole framed window is centred, not just
    // its client area.
    const QRect area = window.screen()->availableGeometry();
    const QPoint centre = window.frameGeometry().center();
    // One pixel of slack absorbs integer rounding: QRect::center of a 1920-wide area at x 0 is (0
    // + 1919) / 2 = 959.
    EXPECT_LE(std::abs(centre.x() - area.center().x()), 1);
    EXPECT_LE(std::abs(centre.y() - area.center().y()), 1);
}

TEST_F(QtWindow, ThreeBlocksOfEqualWidthAtTheirPlaces) {
    // Geometries are in the central widget's coordinates. All three blocks start at x 13 and are
    // 505 wide, so each ends at column 517, leaving 13 pixels on each side of the 531-wide client
    // area.
    EXPECT_EQ(Child<QGroupBox>("GrpBxDadosServidor")->geometry(), QRect(13, 8, 505, 153));
    EXPECT_EQ(Child<QGroupBox>("GroupBox1")->geometry(), QRect(13, 167, 505, 66));
    // The log starts at y 248, below the options group, whose last row is 167 + 66 - 1 = 232.
    EXPECT_EQ(Child<QPlainTextEdit>("MemoProgresso")->geometry(), QRect(13, 248, 505, 192));
    EXPECT_EQ(Child<QGroupBox>("GrpBxDadosServidor")->title(), U("[ Dados do servidor ]"));
    EXPECT_EQ(Child<QGroupBox>("GroupBox1")->title(), U("[ Opções ]"));
    EXPECT_TRUE(Child<QGroupBox>("GroupBox1")->font().bold());
}

TEST_F(QtWindow, EveryInputSitsInsideTheInputGroup) {
    // Each input must be a direct child of the data group and lie wholly inside it; the group's
    // rect() and the child's geometry() share the group's own coordinates, so they compare
    // directly.
    auto* group = Child<QGroupBox>("GrpBxDadosServidor");
    for (const char* name : {"LblEditBancodeDados", "LblEdtUsuarioBD", "MskEdtSenhaBD", "ChckBxUsuarioSenhaPadrao",
                             "SpdBttnAbrirArquivo", "LblStatusFBServer"}) {
        QWidget* child = Child<QWidget>(name);
        // Child only records a missing widget, so the loop stops here before dereferencing null.
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->parentWidget(), group) << name;
        EXPECT_TRUE(group->rect().contains(child->geometry()))
            << name << " lies outside the group: " << child->x() << "," << child->y() << " " << child->width() << "x"
            << child->height();
    }
    auto* open = Child<QToolButton>("SpdBttnAbrirArquivo");
    // QRect::right is the last pixel column, so a greater x means the open button does not overlap
    // the path edit.
    EXPECT_EQ(open->size(), QSize(24, 24));
    EXPECT_GT(open->x(), PathEdit()->geometry().right()) << "right of the path edit";
    EXPECT_EQ(open->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_GT(DefaultBox()->x(), PasswordEdit()->geometry().right()) << "right of the password";
}

// The four command buttons are checked in their left-to-right order against one table.
TEST_F(QtWindow, FourCommandButtonsInOneRowWithCaptionsAndTooltips) {
    const struct {
        const char* name;
        const char* text;
        const char* tooltip;
    } expected[] = {
        {"BtBtnTesteConexaoBD", "&Teste conexão", "Executa o teste de conexão do banco de dados"},
        {"BtBtnVerificaBD", "&Verifica", "Executa a verificação em busca de erros"},
        {"BtBtnReparaBD", "&Repara", "Cria um novo banco de dados corrigindo erros  existentes"},
        {"BitBtn4", "&Sair", "Sair do sistema"},
    };
    // -1 lets the first button sit at any x of 0 or more. The row is unknown until the first
    // button sets it, and each later button must then share that y.
    int previousRight = -1;
    std::optional<int> rowY;
    for (const auto& e : expected) {
        auto* button = Child<QPushButton>(e.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text(), U(e.text));
        EXPECT_EQ(button->toolTip(), U(e.tooltip));
        EXPECT_EQ(button->size(), QSize(110, 25));
        EXPECT_EQ(button->parentWidget()->objectName(), QStringLiteral("GroupBox1"));
        EXPECT_GT(button->x(), previousRight);
        if (rowY) {
            EXPECT_EQ(button->y(), *rowY);
        }
        rowY = button->y();
        previousRight = button->geometry().right();
        // Every button must also fit wholly inside the options group.
        EXPECT_TRUE(button->parentWidget()->rect().contains(button->geometry()));
    }
}

TEST_F(QtWindow, LabelsHintsAndTooltips) {
    // Gathers the text of every label in the window, so the first checks only prove each caption
    // exists somewhere; two labels are then checked by name.
    auto texts = [&] {
        QStringList all;
        for (QLabel* label : window.findChildren<QLabel*>()) all << label->text();
        return all;
    }();
    for (const char* text : {"Caminho do banco de dados", "Usuário", "Senha", "Status Firebird:"})
        EXPECT_TRUE(texts.contains(U(text))) << text;
    EXPECT_EQ(Child<QLabel>("Label2")->text(), U("Senha"));
    EXPECT_EQ(Child<QLabel>("Label1")->text(), U("Status Firebird:"));
    EXPECT_EQ(DefaultBox()->text(), U("Utilizar usuário e senha padrão"));
    EXPECT_EQ(Child<QToolButton>("SpdBttnAbrirArquivo")->toolTip(), U("Abre um banco de dados"));

    // The input hints live only in the accessible description: each edit must have neither a
    // tooltip nor placeholder text.
    const struct {
        QLineEdit* edit;
        const char* hint;
    } hints[] = {{PathEdit(), "Informe o caminho do banco de dados"},
                 {UserEdit(), "Informe o nome do usuário do banco de dados"},
                 {PasswordEdit(), "Informe a senha do usuário do banco de dados"}};
    for (const auto& h : hints) {
        EXPECT_EQ(h.edit->accessibleDescription(), U(h.hint));
        EXPECT_TRUE(h.edit->toolTip().isEmpty()) << "no tooltip on the edits";
        EXPECT_TRUE(h.edit->placeholderText().isEmpty()) << "the hint is not shown in the edit";
    }
}

// The log is read-only, silver-on-black, bold 13-pixel text with a vertical scroll bar that is
// always shown.
TEST_F(QtWindow, LogIsBlackWithSilverBoldTextAndReadOnly) {
    auto* log = Child<QPlainTextEdit>("MemoProgresso");
    EXPECT_TRUE(log->isReadOnly());
    EXPECT_EQ(log->palette().color(QPalette::Base), QColor(Qt::black));
    EXPECT_EQ(log->palette().color(QPalette::Text), QColor(192, 192, 192));
    EXPECT_TRUE(log->font().bold());
    EXPECT_EQ(log->font().pixelSize(), 13);
    // QFontInfo reports the family actually resolved, so this fails if that font is not installed
    // on the machine running the test.
    EXPECT_EQ(QFontInfo(log->font()).family(), QStringLiteral("Liberation Sans"));
    EXPECT_EQ(log->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    EXPECT_TRUE(log->toPlainText().isEmpty());
}

// Lines reach the log unchanged; an empty line stays as an empty line between two newlines.
TEST_F(QtWindow, LogTakesLinesUnchangedEmptyOnesIncludedAndClears) {
    auto* log = Child<QPlainTextEdit>("MemoProgresso");
    window.AppendLog("Aguarde... Processo iniciado.");
    window.AppendLog("");
    window.AppendLog("A T E N Ç Ã O!!!!!");
    EXPECT_EQ(log->toPlainText(), U("Aguarde... Processo iniciado.\n\nA T E N Ç Ã O!!!!!"));
    // After a clear, the next line starts the text with no leading newline.
    window.ClearLog();
    EXPECT_TRUE(log->toPlainText().isEmpty());
    window.AppendLog("depois");
    EXPECT_EQ(log->toPlainText(), U("depois"));
}

TEST_F(QtWindow, StatusLineTakesTextAndColour) {
    auto* status = Child<QLabel>("LblStatusFBServer");
    EXPECT_TRUE(status->text().isEmpty()) << "empty until the first tick";
    EXPECT_GT(status->x(), Child<QLabel>("Label1")->geometry().right()) << "right of its caption";
    // Both y values are compared to the tens, so 41 and 48 both give 4 and count as the same row.
    EXPECT_EQ(status->y() / 10, Child<QLabel>("Label1")->y() / 10) << "on the same row";
    EXPECT_TRUE(status->font().bold());
    // Colour and text are set separately; the colour ends up in the label's WindowText palette
    // role.
    window.SetStatusColor({0, 128, 0});
    window.SetStatusText("Rodando");
    EXPECT_EQ(status->text(), U("Rodando"));
    EXPECT_EQ(status->palette().color(QPalette::WindowText), QColor(0, 128, 0));
}

// ---- the menu and the actions ---------------------------------------------------------------

TEST_F(QtWindow, MenuEntriesInOrderWithMnemonicsAndSeparator) {
    // Three top-level entries; only the middle one has no mnemonic.
    const QList<QAction*> top = window.menuBar()->actions();
    ASSERT_EQ(top.size(), 3);
    EXPECT_EQ(top[0]->text(), U("&Banco de dados"));
    EXPECT_EQ(top[1]->text(), U("Sobre"));
    EXPECT_EQ(top[2]->text(), U("&Sair"));
    ASSERT_NE(top[0]->menu(), nullptr);
    const QList<QAction*> entries = top[0]->menu()->actions();
    // Nine entries, of which those at indexes 1 and 7 are separators.
    ASSERT_EQ(entries.size(), 9);
    EXPECT_EQ(entries[0]->text(), U("&Abrir"));
    EXPECT_TRUE(entries[1]->isSeparator());
    EXPECT_EQ(entries[2]->text(), U("&Teste conexão"));
    EXPECT_EQ(entries[3]->text(), U("&Verifica"));
    EXPECT_EQ(entries[4]->text(), U("&Diagnóstico")) << "the diagnosis sits next to the verification";
    EXPECT_EQ(entries[5]->text(), U("&Repara"));
    EXPECT_EQ(entries[6]->text(), U("Res&gate")) << "the rescue comes after the repair";
    EXPECT_TRUE(entries[7]->isSeparator());
    EXPECT_EQ(entries[8]->text(), U("R&esultados...")) << "the results come last";
    // The results entry starts disabled and is enabled only once a job has results.
    EXPECT_FALSE(entries[8]->isEnabled()) << "no results before a job has some";
    // Every entry except the two separators carries an image.
    for (int i : {0, 2, 3, 4, 5, 6, 8}) EXPECT_FALSE(entries[i]->icon().isNull()) << "image beside entry " << i;
}

// The diagnosis in the real window: only the path filled in, the entry triggered from the menu,
// no box asks for a user or password, the log lists the findings, and the window keeps its size
// and every block its place.
TEST_F(QtWindow, TheDiagnosisRunsFromTheMenuWithThePathAlone) {
    // The page type sits in the first byte of a page: writing 99 there turns page 4 into an
    // unknown type that the log must name.
    ondisktest::Image image = ondisktest::HealthyImage(1024, 6, 130, {{40, 0}, {60, 0}});
    image.page(4)[0] = 99;  // one damaged page to be named
    const fs::path file = image.write("window-diagnosis.fdb");
    // The window size and the geometries of the log and the input group are taken before the job
    // and compared after it.
    const QSize size = window.size();
    const QRect log = Child<QPlainTextEdit>("MemoProgresso")->geometry();
    const QRect inputs = Child<QGroupBox>("GrpBxDadosServidor")->geometry();
    // Unticking the box and emptying user and password shows the diagnosis needs nothing but the
    // path.
    DefaultBox()->setChecked(false);
    UserEdit()->clear();
    PasswordEdit()->clear();
    PathEdit()->setText(QString::fromStdString(file.string()));

    // The entry is found by its caption rather than its index; if several matched, the last one
    // would be kept.
    QAction* entry = nullptr;
    for (QAction* action : window.menuBar()->actions().at(0)->menu()->actions())
        if (action->text() == U("&Diagnóstico")) entry = action;
    ASSERT_NE(entry, nullptr);
    EXPECT_FALSE(entry->icon().isNull());
    // Any box (a question for the user, say) is closed and counted, so the test cannot hang on it.
    std::vector<std::string> boxes;
    // Polls every 20 ms for an active modal message box, records its text and answers Ok; it can
    // only fire if the event loop turns while the triggered job is in progress.
    QTimer watch;
    watch.setInterval(20);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            boxes.push_back(box->text().toStdString());
            box->done(QMessageBox::Ok);
        }
    });
    watch.start();
    entry->trigger();  // returns once the job has ended, the pages read off the window's thread
    watch.stop();

    const QString text = Child<QPlainTextEdit>("MemoProgresso")->toPlainText();
    // gtest evaluates the streamed message only when the expectation fails, so front() is read
    // only after at least one box has been recorded.
    EXPECT_TRUE(boxes.empty()) << boxes.front();
    EXPECT_TRUE(text.startsWith(U("Aguarde... Processo iniciado.\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(U("Tamanho da página: 1024 bytes"))) << text.toStdString();
    EXPECT_TRUE(text.contains(U("    Página 4: tipo de página desconhecido (99)."))) << text.toStdString();
    EXPECT_TRUE(text.contains(U("Foram encontrados problemas nas páginas do arquivo"))) << text.toStdString();
    // The window's logic keeps the last diagnosis and classifies the job as having found problems.
    ASSERT_TRUE(window.Logic().UltimoDiagnostico());
    EXPECT_EQ(window.Logic().LastJobOutcome(), JobOutcome::FoundProblems);
    EXPECT_TRUE(UserEdit()->text().isEmpty()) << "nothing was filled in for it";
    EXPECT_EQ(window.size(), size);
    EXPECT_EQ(Child<QPlainTextEdit>("MemoProgresso")->geometry(), log);
    EXPECT_EQ(Child<QGroupBox>("GrpBxDadosServidor")->geometry(), inputs);
    // After the job the menu is enabled again and the running flag is cleared.
    EXPECT_TRUE(window.menuBar()->isEnabled()) << "the menu is given back";
    EXPECT_FALSE(window.Logic().Executando);
}

// The table checks each action's caption and tooltip by object name; the About action is checked
// for its caption alone.
TEST_F(QtWindow, EveryActionWithItsTooltip) {
    const struct {
        const char* name;
        const char* text;
        const char* tooltip;
    } expected[] = {
        {"ActnAbrirBanco", "&Abrir", "Abre um banco de dados"},
        {"ActnTestaConexao", "&Teste conexão", "Executa o teste de conexão do banco de dados"},
        {"ActnVerificarBanco", "&Verifica", "Executa a verificação em busca de erros"},
        {"ActnDiagnostico", "&Diagnóstico",
         "Lê as páginas do arquivo, sem o servidor, e lista o que há de errado nelas"},
        {"ActnReparabanco", "&Repara", "Cria um novo banco de dados corrigindo erros  existentes"},
        {"ActnResgate", "Res&gate", "Copia o banco de dados e recupera os registros que o servidor ainda lê"},
        {"ActnSair", "&Sair", "Sair do sistema"},
    };
    for (const auto& e : expected) {
        auto* action = Child<QAction>(e.name);
        ASSERT_NE(action, nullptr);
        EXPECT_EQ(action->text(), U(e.text));
        EXPECT_EQ(action->toolTip(), U(e.tooltip));
    }
    EXPECT_EQ(Child<QAction>("ActnSobre")->text(), U("Sobre"));
}

TEST_F(QtWindow, ButtonMnemonicRunsItsCommand) {
    // Alt+V is "&Verifica": with no path it stops at the input check with its error box.
    PathEdit()->clear();
    // Both are filled in by the handler; an empty title means no box has been seen yet.
    QString shownText;
    QString shownTitle;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        shownText = box->text();
        shownTitle = box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    });
    QTest::keyClick(&window, Qt::Key_V, Qt::AltModifier);
    // A zero wait processes the events already posted; the loop after it polls every 20 ms, up to
    // 500 times, which is ten seconds, until the box has been handled.
    QTest::qWait(0);
    for (int i = 0; i < 500 && shownTitle.isEmpty(); ++i) QTest::qWait(20);
    EXPECT_EQ(shownTitle, U("Erro"));
    // The message is compared verbatim, its trailing newline included.
    EXPECT_EQ(shownText, U("* Caminho do banco de dados não informado!\n"));
}

TEST_F(QtWindow, AltSAsksToLeave) {
    QString shownText;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        shownText = box->text();
        // Answering No to the exit question must leave the window open.
        box->button(QMessageBox::No)->click();
    });
    QTest::keyClick(&window, Qt::Key_S, Qt::AltModifier);
    for (int i = 0; i < 500 && shownText.isEmpty(); ++i) QTest::qWait(20);
    EXPECT_EQ(shownText, U("Deseja sair do sistema?"));
    EXPECT_TRUE(window.isVisible());
}

TEST_F(QtWindow, ADisabledMenuOpensNoEntryByItsMnemonic) {
    // With the menu bar disabled, Alt+B must open no popup within 50 ms.
    window.SetMainMenuEnabled(false);
    QTest::keyClick(&window, Qt::Key_B, Qt::AltModifier);
    QTest::qWait(50);
    EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
    window.SetMainMenuEnabled(true);
    QTest::keyClick(&window, Qt::Key_B, Qt::AltModifier);
    // Once the menu is enabled again, the popup is awaited for up to 100 rounds of 20 ms, two
    // seconds in all.
    for (int i = 0; i < 100 && !QApplication::activePopupWidget(); ++i) QTest::qWait(20);
    QWidget* popup = QApplication::activePopupWidget();
    ASSERT_NE(popup, nullptr) << "the enabled menu opens by Alt+B";
    // Closed so the popup does not take the input of the tests that follow.
    popup->close();
}

// ---- inputs ----------------------------------------------------------------------------------

TEST_F(QtWindow, StartsWithDefaultUserAndNineStarPassword) {
    EXPECT_EQ(UserEdit()->text(), U("SYSDBA"));
    EXPECT_EQ(PasswordEdit()->echoMode(), QLineEdit::Password);
    // In Password mode the displayed text has one star per character, so nine stars mean a
    // nine-character default password.
    EXPECT_EQ(PasswordEdit()->displayText(), U("*********"));
    EXPECT_TRUE(DefaultBox()->isChecked());
    EXPECT_TRUE(PathEdit()->text().isEmpty());
}

TEST_F(QtWindow, TypedLowerCaseLettersAppearUpperCaseInTheUserEdit) {
    UserEdit()->clear();
    // Mixes ASCII letters, a non-ASCII letter, a digit and punctuation: letters of both kinds must
    // come out upper case and the rest unchanged.
    Type(UserEdit(), U("maria.joão_1"));
    EXPECT_EQ(UserEdit()->text(), U("MARIA.JOÃO_1"));
    EXPECT_FALSE(DefaultBox()->isChecked()) << "typing clears the default box";
}

TEST_F(QtWindow, TypingIntoThePasswordClearsTheTickAndKeepsTheText) {
    PasswordEdit()->setFocus();
    // Moving to the end without selecting makes the typed key append to the default password
    // rather than replace it, giving ten characters and ten stars.
    PasswordEdit()->end(false);
    QTest::keyClick(PasswordEdit(), Qt::Key_X);
    EXPECT_FALSE(DefaultBox()->isChecked());
    EXPECT_EQ(PasswordEdit()->text(), U("ravenpikex"));
    EXPECT_EQ(PasswordEdit()->displayText(), U("**********"));
}

TEST_F(QtWindow, ANavigationKeyAloneAlsoClearsTheTick) {
    // A key press that changes no text clears the tick too, so the tick reacts to key presses and
    // not only to edits.
    QTest::keyClick(UserEdit(), Qt::Key_Left);
    EXPECT_FALSE(DefaultBox()->isChecked());
    EXPECT_EQ(UserEdit()->text(), U("SYSDBA"));
}

TEST_F(QtWindow, TickingTheBoxAgainRestoresTheDefaults) {
    UserEdit()->clear();
    QTest::keyClicks(UserEdit(), QStringLiteral("ana"));
    QTest::keyClicks(PasswordEdit(), QStringLiteral("123"));
    ASSERT_FALSE(DefaultBox()->isChecked());
    // Clicks six pixels from the left at half height, inside the check box's own rectangle.
    // Ticking the box puts the default user and password back over what was typed.
    QTest::mouseClick(DefaultBox(), Qt::LeftButton, {}, QPoint(6, DefaultBox()->height() / 2));
    EXPECT_TRUE(DefaultBox()->isChecked());
    EXPECT_EQ(UserEdit()->text(), U("SYSDBA"));
    EXPECT_EQ(PasswordEdit()->text(), U("ravenpike"));

    // Unticking by a click, unlike typing, leaves both edits as they are.
    QTest::mouseClick(DefaultBox(), Qt::LeftButton, {}, QPoint(6, DefaultBox()->height() / 2));
    EXPECT_FALSE(DefaultBox()->isChecked());
    EXPECT_EQ(UserEdit()->text(), U("SYSDBA")) << "clearing the tick by a click changes nothing";
}

TEST_F(QtWindow, DisablingTheInputGroupAndMenuLeavesTheCommandButtonsUsable) {
    // The command buttons sit in the options group and not the data group, so they stay enabled
    // while the inputs and the menu are disabled.
    window.SetInputGroupEnabled(false);
    window.SetMainMenuEnabled(false);
    for (const char* name :
         {"LblEditBancodeDados", "LblEdtUsuarioBD", "MskEdtSenhaBD", "ChckBxUsuarioSenhaPadrao", "SpdBttnAbrirArquivo"})
        EXPECT_FALSE(Child<QWidget>(name)->isEnabled()) << name;
    EXPECT_FALSE(window.menuBar()->isEnabled());
    for (const char* name : {"BtBtnTesteConexaoBD", "BtBtnVerificaBD", "BtBtnReparaBD", "BitBtn4"})
        EXPECT_TRUE(Child<QWidget>(name)->isEnabled()) << name;

    window.SetInputGroupEnabled(true);
    window.SetMainMenuEnabled(true);
    EXPECT_TRUE(PathEdit()->isEnabled());
    EXPECT_TRUE(window.menuBar()->isEnabled());
}

// ---- message boxes --------------------------------------------------------------------------

struct BoxKind {
    // Each case pairs a message kind with the icon, buttons and default button the box must show,
    // the value ShowMessageBox returns when Return is pressed, and the question passed along with
    // it.
    const char* name;
    MessageKind kind;
    QMessageBox::Icon icon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton;
    int enterAnswers;
    Question question;
};

// Gives gtest the case name to print instead of a byte dump of the struct.
void PrintTo(const BoxKind& value, std::ostream* out) { *out << value.name; }

// Combines the window fixture with a parameter, so each box kind gets a freshly built window.
class QtMessageBoxes : public QtWindow, public ::testing::WithParamInterface<BoxKind> {};

// The box's properties are read inside the handler because the box no longer exists once
// ShowMessageBox returns.
TEST_P(QtMessageBoxes, KindGivesButtonsIconAndDefaultAndCrBreaksTheLine) {
    const BoxKind& k = GetParam();
    QMessageBox::Icon icon{};
    QMessageBox::StandardButtons buttons{};
    QAbstractButton* defaultButton = nullptr;
    QString text;
    QString title;
    QWidget* parent = nullptr;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        icon = box->icon();
        buttons = box->standardButtons();
        defaultButton = box->defaultButton();
        text = box->text();
        title = box->windowTitle();
        parent = box->parentWidget();
        // Return presses the default button, so this check is what ties the Enter answer to the
        // preselected button.
        EXPECT_EQ(defaultButton, box->button(k.defaultButton));
        QTest::keyClick(box, Qt::Key_Return);
    });
    const int answer =
        window.ShowMessageBox(" Foram encontrados erro no banco \rDeseja iniciar?", "Título", k.kind, k.question);
    EXPECT_EQ(icon, k.icon);
    EXPECT_EQ(buttons, k.buttons);
    EXPECT_EQ(answer, k.enterAnswers);
    EXPECT_EQ(text, U(" Foram encontrados erro no banco \nDeseja iniciar?"));
    EXPECT_EQ(title, U("Título"));
    EXPECT_EQ(parent, &window) << "modal over the main window";
}

// Error has Ok alone; Confirmation has Yes and No with No preselected; QuestionYesDefault has the
// same buttons with Yes preselected. The case name doubles as the test name.
INSTANTIATE_TEST_SUITE_P(Kinds, QtMessageBoxes,
                         ::testing::Values(BoxKind{"Error16", MessageKind::Error, QMessageBox::Critical,
                                                   QMessageBox::Ok, QMessageBox::Ok, kButtonOk, Question::None},
                                           BoxKind{"Confirmation292", MessageKind::Confirmation, QMessageBox::Question,
                                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::No, kButtonNo,
                                                   Question::ConfirmVerification},
                                           BoxKind{"Question36", MessageKind::QuestionYesDefault, QMessageBox::Question,
                                                   QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, kButtonYes,
                                                   Question::OfferRepair}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(QtWindow, ClickingYesAnswersSixAndEscapeOnAQuestionAnswersNo) {
    WhenModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    // A click on Yes answers 6, compared here as a plain number.
    EXPECT_EQ(window.ShowMessageBox("?", "Pergunta", MessageKind::Confirmation, Question::ConfirmExit), 6);
    WhenModal<QMessageBox>([](QMessageBox* box) { QTest::keyClick(box, Qt::Key_Escape); });
    // Escape on a Yes/No question answers No even when Yes is preselected.
    EXPECT_EQ(window.ShowMessageBox("?", "Pergunta", MessageKind::QuestionYesDefault, Question::OfferRepair),
              kButtonNo);
}

// ---- close request --------------------------------------------------------------------------

TEST_F(QtWindow, EnterOnTheCloseQuestionAnswersNoAndTheWindowStays) {
    // With no job running, closing asks whether to leave. No is preselected, so Return keeps the
    // window visible.
    QString text;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        text = box->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    window.close();
    EXPECT_EQ(text, U("Deseja sair do sistema?"));
    EXPECT_TRUE(window.isVisible());
}

TEST_F(QtWindow, YesToTheCloseQuestionClosesTheWindow) {
    // Yes, given after the exit button is clicked, hides the window.
    WhenModal<QMessageBox>([](QMessageBox* box) { box->button(QMessageBox::Yes)->click(); });
    Child<QPushButton>("BitBtn4")->click();
    EXPECT_FALSE(window.isVisible());
}

// While a job runs, each way of asking to close (the window's own close, the exit button, the
// menu's "&Sair") asks whether to stop the job instead, No preselected; the window stays either
// way. No leaves the job alone; Yes sets the stop the port reports, and a second request while
// the stop is pending asks nothing more.
TEST_F(QtWindow, ACloseRequestWhileAJobRunsAsksWhetherToStopItAndOnlyYesStopsIt) {
    // The three ways of asking to close, each run with both answers: six rounds, each starting
    // with no stop requested and the running flag set.
    const struct {
        const char* way;
        std::function<void()> request;
    } ways[] = {
        {"close()", [this] { EXPECT_FALSE(window.close()); }},
        {"exit button", [this] { Child<QPushButton>("BitBtn4")->click(); }},
        {"menu Sair", [this] { window.menuBar()->actions().at(2)->trigger(); }},
    };
    for (const auto& way : ways) {
        for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
            SCOPED_TRACE(std::string(way.way) + (answer == QMessageBox::Yes ? ", Yes" : ", No"));
            window.SetStopRequested(false);
            window.Logic().Executando = true;
            QString text;
            QString title;
            QAbstractButton* preselected = nullptr;
            QAbstractButton* no = nullptr;
            WhenModal<QMessageBox>([&](QMessageBox* box) {
                text = box->text();
                title = box->windowTitle();
                preselected = box->defaultButton();
                no = box->button(QMessageBox::No);
                box->button(answer)->click();
            });
            way.request();
            EXPECT_EQ(text, U("Há um processo em andamento.\nDeseja interrompê-lo?"));
            EXPECT_EQ(title, U("Pergunta"));
            EXPECT_EQ(preselected, no) << "No is preselected";
            EXPECT_EQ(window.StopRequested(), answer == QMessageBox::Yes);
            EXPECT_TRUE(window.isVisible());
            // Neither answer ends the job from here; the running flag stays set.
            EXPECT_TRUE(window.Logic().Executando) << "the job ends itself, at its next check";
            if (answer == QMessageBox::Yes) {
                // With a stop already pending, a second request of the same kind opens no box and
                // leaves the stop set.
                ExpectNoModal([&] { way.request(); });
                EXPECT_TRUE(window.StopRequested());
                EXPECT_TRUE(window.isVisible());
            }
        }
    }
}

TEST_F(QtWindow, OpenCommandDoesNothingWhileAJobRuns) {
    // With a job marked as running, the open button must open no file dialog.
    window.Logic().Executando = true;
    ExpectNoModal([&] { Child<QToolButton>("SpdBttnAbrirArquivo")->click(); });
}

// ---- busy cursor ----------------------------------------------------------------------------

TEST_F(QtWindow, BusyCursorIsOneSettingNotAStack) {
    // Turning the busy cursor on twice and off once leaves no override: it is a single setting,
    // not a counted stack.
    window.SetBusyCursor(true);
    window.SetBusyCursor(true);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    window.SetBusyCursor(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);

    // An override set by other code sits below the busy cursor; turning the busy cursor off
    // removes that one too.
    QApplication::setOverrideCursor(Qt::CrossCursor);  // someone else's override
    window.SetBusyCursor(true);
    EXPECT_EQ(QApplication::overrideCursor()->shape(), Qt::WaitCursor);
    window.SetBusyCursor(false);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr) << "off removes every override";
}

TEST_F(QtWindow, AFailureInAHandlerTurnsTheBusyCursorOffBeforeItsBox) {
    window.SetBusyCursor(true);
    // Starts as a non-null marker that is never dereferenced, so a box that never opens leaves it
    // non-null and the expectation below fails.
    const QCursor* cursorDuringBox = reinterpret_cast<const QCursor*>(1);
    QString title;
    WhenModal<QMessageBox>([&](QMessageBox* box) {
        cursorDuringBox = QApplication::overrideCursor();
        title = box->windowTitle();
        box->button(QMessageBox::Ok)->click();
    });
    // An exception thrown inside a handler ends in an error box titled with an exclamation mark,
    // with the busy cursor already off while the box is shown.
    window.Logic().RunHandler([] { throw std::runtime_error("falhou"); });
    EXPECT_EQ(cursorDuringBox, nullptr);
    EXPECT_EQ(title, U("Erro!"));
}

// ---- timer ----------------------------------------------------------------------------------

TEST_F(QtWindow, TimerTicksEverySecondAlsoWhileAModalBoxIsOpen) {
    // The timer is found by object name; it runs at a one-second interval from the moment the
    // window is built.
    auto* timer = window.findChild<QTimer*>(QStringLiteral("Timer"));
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->interval(), 1000);
    EXPECT_TRUE(timer->isActive());
    int ticks = 0;
    QObject::connect(timer, &QTimer::timeout, [&] { ++ticks; });
    int ticksWhileOpen = -1;
    // The second callable reports whether two ticks have been seen; the count taken when the box
    // is handled must reach two, which shows the timer kept firing while the modal box was open.
    WhenModal<QMessageBox>(
        [&](QMessageBox* box) {
            ticksWhileOpen = ticks;
            box->button(QMessageBox::Ok)->click();
        },
        [&] { return ticks >= 2; });
    window.ShowMessageBox("aberta", "Erro", MessageKind::Error, Question::None);
    EXPECT_GE(ticksWhileOpen, 2);
}

// ---- file dialogs ---------------------------------------------------------------------------

// Presses the dialog's accepting button (Open or Save), as a user would.
void AcceptFileDialog(QFileDialog* dialog) {
    // Finds the dialog's button box and clicks the first button with the accept role. Being void,
    // the function can use ASSERT, which returns early when no button box exists.
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    for (QAbstractButton* button : buttons->buttons()) {
        if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) {
            button->click();
            return;
        }
    }
    ADD_FAILURE() << "no accepting button";
}

// Each file-dialog test works in a fresh temporary directory. mkdtemp fills in the XXXXXX of the
// local array, and the result is copied into the path before the array goes out of scope; the
// destructor deletes the directory and its contents.
class QtFileDialogs : public QtWindow {
protected:
    QtFileDialogs() {
        char pattern[] = "/tmp/tovanel-qt-XXXXXX";
        dir = ::mkdtemp(pattern);
    }
    ~QtFileDialogs() override { fs::remove_all(dir); }
    // Writes a one-byte file so the dialogs see a real, existing file, and returns its full path.
    std::string Touch(const std::string& name) {
        std::ofstream(dir / name) << "x";
        return (dir / name).string();
    }
    fs::path dir;
};

TEST_F(QtFileDialogs, OpenDialogPutsTheChosenPathIntoThePathEdit) {
    const std::string file = Touch("BANCO.FDB");
    QString title;
    QStringList filters;
    QString selectedFilter;
    QString defaultSuffix;
    QString directory;
    bool nonNative = false;
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        filters = dialog->nameFilters();
        selectedFilter = dialog->selectedNameFilter();
        defaultSuffix = dialog->defaultSuffix();
        // A slash is appended because the application directory it is compared with ends in one.
        directory = dialog->directory().absolutePath() + QLatin1Char('/');
        // The dialog must not be the platform's own, or its name field would not exist as a Qt
        // child to type into below.
        nonNative = dialog->testOption(QFileDialog::DontUseNativeDialog);
        // Typed into the name field and confirmed with Enter, as a user would.
        auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(name, nullptr);
        name->setText(QString::fromStdString(file));
        QTest::keyClick(name, Qt::Key_Return);
    });
    Child<QToolButton>("SpdBttnAbrirArquivo")->click();

    EXPECT_EQ(title, U("Escolha um banco de dados"));
    EXPECT_EQ(filters, (QStringList{U("Firebird (*.FDB)"), U("Interbase (*.GDB)")}));
    // The preselected filter reads as the bare name, while the full filter list keeps the
    // patterns.
    EXPECT_EQ(selectedFilter, U("Firebird")) << "the list shows the names only";
    EXPECT_EQ(defaultSuffix, U("FDB"));
    EXPECT_TRUE(nonNative);
    EXPECT_EQ(directory.toStdString(), window.Logic().DiretorioAplicativo);
    EXPECT_EQ(PathEdit()->text().toStdString(), file);
}

TEST_F(QtFileDialogs, CancellingTheOpenDialogLeavesThePath) {
    PathEdit()->setText(U("/antes/banco.fdb"));
    WhenModal<QFileDialog>([](QFileDialog* dialog) { dialog->reject(); });
    // Triggered through the menu action rather than the button, so both ways of opening are
    // covered.
    Child<QAction>("ActnAbrirBanco")->trigger();
    EXPECT_EQ(PathEdit()->text(), U("/antes/banco.fdb"));
}

TEST_F(QtFileDialogs, SaveDialogProposesTheNameWithThePreselectedFilter) {
    QString title;
    QString typedName;
    QString selectedFilter;
    bool asksBeforeOverwrite = false;
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        title = dialog->windowTitle();
        selectedFilter = dialog->selectedNameFilter();
        // The overwrite question is on unless DontConfirmOverwrite is set.
        asksBeforeOverwrite = !dialog->testOption(QFileDialog::DontConfirmOverwrite);
        // The proposed file name is already typed into the name field when the dialog opens.
        typedName = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        AcceptFileDialog(dialog);
    });
    const auto chosen = window.ShowSaveDialog(dir.string(), "banco_NOVO.GDB", FileFilter::Interbase);
    EXPECT_EQ(title, U("Informe o novo arquivo a ser gerado"));
    EXPECT_EQ(selectedFilter, U("Interbase"));
    EXPECT_EQ(typedName, U("banco_NOVO.GDB"));
    EXPECT_TRUE(asksBeforeOverwrite);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, (dir / "banco_NOVO.GDB").string());
}

TEST_F(QtFileDialogs, SaveDialogKeepsAnUnusualExtensionWithTheInterbaseFilter) {
    WhenModal<QFileDialog>([&](QFileDialog* dialog) { AcceptFileDialog(dialog); });
    // Even with the Interbase filter selected, a name with its own extension is returned as typed.
    const auto chosen = window.ShowSaveDialog(dir.string(), "banco_NOVO.OLD", FileFilter::Interbase);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, (dir / "banco_NOVO.OLD").string());
}

TEST_F(QtFileDialogs, SaveDialogAppendsFdbToANameWithoutExtension) {
    WhenModal<QFileDialog>([&](QFileDialog* dialog) { AcceptFileDialog(dialog); });
    // A name with no extension gets the default suffix FDB, whatever the selected filter.
    const auto chosen = window.ShowSaveDialog(dir.string(), "banco_NOVO", FileFilter::Interbase);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, (dir / "banco_NOVO.FDB").string());
}

TEST_F(QtFileDialogs, SaveDialogAsksBeforeAcceptingAnExistingFile) {
    const std::string existing = Touch("existe.FDB");
    QString question;
    WhenModal<QFileDialog>([&](QFileDialog* dialog) {
        // The overwrite question opens from the accept click, so its handler is armed inside the
        // dialog's handler, before that click.
        WhenModal<QMessageBox>([&](QMessageBox* box) {
            question = box->text();
            box->button(QMessageBox::Yes)->click();
        });
        AcceptFileDialog(dialog);
    });
    const auto chosen = window.ShowSaveDialog(dir.string(), "existe.FDB", FileFilter::Firebird);
    EXPECT_FALSE(question.isEmpty()) << "no overwrite question";
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(*chosen, existing);
}

TEST_F(QtFileDialogs, CancellingTheSaveDialogAnswersNothing) {
    WhenModal<QFileDialog>([&](QFileDialog* dialog) { dialog->reject(); });
    // Cancelling returns an empty optional.
    EXPECT_FALSE(window.ShowSaveDialog(dir.string(), "x.FDB", FileFilter::Firebird).has_value());
}

// ---- About box ------------------------------------------------------------------------------

TEST_F(QtWindow, AboutBoxIsFreshEachTimeAndGoneWhenClosed) {
    UrlRecorder recorder;
    // Clicks on https links are routed to the recorder's Open slot instead of a browser; the
    // handler is removed after the loop, since the recorder is a local that goes away with the
    // test.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "Open");

    // A QPointer turns null when its box is deleted, so two rounds must yield two boxes, both gone
    // by the end.
    std::vector<QPointer<QDialog>> boxes;
    for (int round = 0; round < 2; ++round) {
        WhenModal<QDialog>([&](QDialog* box) {
            boxes.emplace_back(box);
            EXPECT_EQ(box->windowTitle(), U("Sobre"));
            EXPECT_EQ(box->size(), QSize(359, 139));
            EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("Label1"))->text(),
                      U("Reparador de banco de dados Firebird"));
            // The version text comes from the build's version macro, joined to the literal at
            // compile time.
            EXPECT_EQ(box->findChild<QLabel*>(QStringLiteral("LblVersao"))->text(), U("Versão " TOVANEL_VERSION));
            auto* url = box->findChild<QLabel*>(QStringLiteral("LblUrlClick"));
            EXPECT_EQ(url->text(), U(TFrmSobre::kMakerUrl));
            EXPECT_TRUE(url->font().bold());
            EXPECT_TRUE(url->font().underline());
            EXPECT_EQ(url->palette().color(QPalette::WindowText), QColor(0, 0, 255));
            EXPECT_EQ(url->cursor().shape(), Qt::PointingHandCursor);
            // Clicking the link hands its address to the recorder; the OK button then ends the
            // box.
            QTest::mouseClick(url, Qt::LeftButton);
            box->findChild<QPushButton*>(QStringLiteral("BtBtnOk"))->click();
        });
        Child<QAction>("ActnSobre")->trigger();
    }
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));

    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[0].isNull()) << "the box is destroyed when it returns";
    EXPECT_TRUE(boxes[1].isNull());
    // One recorded address per round, the same address both times.
    EXPECT_EQ(recorder.opened, (QStringList{U(TFrmSobre::kMakerUrl), U(TFrmSobre::kMakerUrl)}));
}

}  // namespace
}  // namespace tovanel::testing
