// The results window in the real main window, offscreen: opened by the port's ShowResults from a
// rescue's report made here; its rows, marks and totals, the sort by number, the JSON saved at
// the proposed path and read back, the copy as text, and the main window left as it was.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "MainWindow.h"
#include "ModalHelper.h"
#include "ResultsTables.h"
#include "ResultsWindow.h"

namespace tovanel::testing {
namespace {

namespace fs = std::filesystem;

// Builds QStrings from UTF-8 literals, since several expected texts carry accented letters such as
// "Nas páginas" and "verificação".
QString U(const char* utf8) { return QString::fromUtf8(utf8); }

// Sets only the five counts the results table reads; every other TableRescue field keeps its
// default.
TableRescue Table(std::string name, CarriedBy way, std::uint64_t onPages, std::uint64_t saved,
                  std::uint64_t unreadable) {
    TableRescue table;
    table.name = std::move(name);
    table.carriedBy = way;
    table.recordsOnPages = onPages;
    table.rowsSaved = saved;
    table.unreadableRecords = unreadable;
    return table;
}

// Saved counts whose order as text (100 < 1180 < 300 < 50 < 90) is not their order as numbers.
RescueReport Report(const fs::path& directory) {
    // Both paths sit in the test's own directory, so the save test can expect the report file
    // beside the new database.
    RescueReport report;
    report.original = (directory / "LOJA.FDB").string();
    report.newDatabase = (directory / "LOJA_RESGATE.FDB").string();
    report.outcome = RescueOutcome::NewDatabaseMade;
    report.seconds = 3.5;
    // Worked totals: on pages 300+1200+100+50+95 = 1745, saved 300+1180+100+50+90 = 1720,
    // unreadable 20+5 = 25. PEDIDOS and PRODUTOS are the only tables with losses.
    report.tables = {Table("CLIENTES", CarriedBy::Backup, 300, 300, 0),
                     Table("PEDIDOS", CarriedBy::Pump, 1200, 1180, 20), Table("ITENS", CarriedBy::Backup, 100, 100, 0),
                     Table("NOTAS", CarriedBy::Pages, 50, 50, 0), Table("PRODUTOS", CarriedBy::Pages, 95, 90, 5)};
    return report;
}

// Each test gets a fresh main window and directory. The constructor records the window's size and
// its blocks' geometry once the window is exposed, so tests can check that showing results moved
// nothing.
class ResultsInTheWindow : public ::testing::Test {
protected:
    ResultsInTheWindow() {
        // Named by process id. Clearing it first removes anything a former run with the same id
        // left behind.
        directory = fs::temp_directory_path() / ("tovanel-results-" + std::to_string(::getpid()));
        fs::remove_all(directory);
        fs::create_directories(directory);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        size = window.size();
        for (const char* name : kControls) geometry.push_back(Geometry(name));
    }
    ~ResultsInTheWindow() override { fs::remove_all(directory); }

    // The main window's blocks whose places must stay the same while the results window is open.
    static constexpr const char* kControls[] = {"GrpBxDadosServidor",  "GroupBox1",           "MemoProgresso",
                                                "LblEditBancodeDados", "BtBtnTesteConexaoBD", "BitBtn4"};
    // A missing widget gives a non-fatal failure and an empty rectangle, so the comparison that
    // follows still runs.
    QRect Geometry(const char* name) {
        auto* widget = window.findChild<QWidget*>(U(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget ? widget->geometry() : QRect();
    }
    // Null until ShowResults has run. Grid, Column and ClickButton dereference it unchecked, so
    // they are only called after results are shown.
    ResultsWindow* Shown() { return window.findChild<ResultsWindow*>(QStringLiteral("FrmResultados")); }
    QTableWidget* Grid(const char* name) { return Shown()->findChild<QTableWidget*>(U(name)); }
    QStringList Column(int column) {
        QStringList texts;
        QTableWidget* rows = Grid("GrdResultados");
        // Reads the cells in the order shown, so after a sort it yields the sorted column.
        for (int r = 0; r < rows->rowCount(); ++r) texts << rows->item(r, column)->text();
        return texts;
    }
    void ClickButton(const char* name) { Shown()->findChild<QPushButton*>(U(name))->click(); }

    fs::path directory;
    TMainWindow window;
    QSize size;
    std::vector<QRect> geometry;
};

TEST_F(ResultsInTheWindow, RowsWithLossesFirstAndMarkedTotalsApartWindowUnchanged) {
    const RescueReport report = Report(directory);
    ASSERT_TRUE(window.ShowResults(RescueResults(report)));
    ResultsWindow* results = Shown();
    ASSERT_NE(results, nullptr);
    EXPECT_TRUE(results->isVisible());
    EXPECT_FALSE(results->isModal());
    EXPECT_TRUE(results->isWindow());
    EXPECT_EQ(results->windowTitle(), U("Resultado do resgate"));

    // The two tables with unreadable records come first, then the three without, each group in the
    // order the report lists them.
    EXPECT_EQ(Column(0), (QStringList{"PEDIDOS", "PRODUTOS", "CLIENTES", "ITENS", "NOTAS"}));
    QTableWidget* rows = Grid("GrdResultados");
    for (int r = 0; r < rows->rowCount(); ++r) {
        // The first two rows are the lossy ones. Only they carry the loss role and an icon.
        const bool lost = r < 2;
        EXPECT_EQ(rows->item(r, 0)->data(ResultsWindow::kLossRole).toBool(), lost) << r;
        EXPECT_EQ(rows->item(r, 0)->icon().isNull(), !lost) << r;
    }
    QTableWidget* totals = Grid("GrdTotais");
    ASSERT_EQ(totals->rowCount(), 1);
    EXPECT_EQ(totals->item(0, 0)->text(), U("Total"));
    EXPECT_EQ(totals->item(0, 2)->text(), U("1720"));  // rows saved, summed
    EXPECT_EQ(totals->item(0, 4)->text(), U("25"));    // unreadable
    // The totals live in a grid of their own; equal column widths keep each total under its
    // column.
    for (int c = 0; c < rows->columnCount(); ++c) EXPECT_EQ(totals->columnWidth(c), rows->columnWidth(c)) << c;

    QAction* again = window.findChild<QAction*>(QStringLiteral("ActnResultados"));
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(again->isEnabled());
    EXPECT_EQ(window.size(), size);
    for (std::size_t i = 0; i < std::size(kControls); ++i)
        EXPECT_EQ(Geometry(kControls[i]), geometry[i]) << kControls[i];
}

TEST_F(ResultsInTheWindow, AHeaderClickSortsByNumberNotTextAndTheTotalsStayBelow) {
    window.ShowResults(RescueResults(Report(directory)));
    QTableWidget* rows = Grid("GrdResultados");
    QHeaderView* header = rows->horizontalHeader();
    const int saved = 2;
    ASSERT_EQ(rows->horizontalHeaderItem(saved)->text(), U("Recuperados"));
    // A real mouse click in the middle of the "Recuperados" section, so the header's own sorting
    // runs rather than a direct sortByColumn call.
    const auto click = [&] {
        QTest::mouseClick(
            header->viewport(), Qt::LeftButton, {},
            QPoint(header->sectionViewportPosition(saved) + header->sectionSize(saved) / 2, header->height() / 2));
    };
    click();
    const QStringList ascending = Column(saved);
    click();
    const QStringList descending = Column(saved);
    // As text these would sort 100, 1180, 300, 50, 90, so either expected list proves a numeric
    // sort.
    const QStringList up{"50", "90", "100", "300", "1180"};
    const QStringList down{"1180", "300", "100", "90", "50"};
    // Whichever way the first click goes, the two clicks give both numeric orders.
    EXPECT_TRUE((ascending == up && descending == down) || (ascending == down && descending == up))
        << ascending.join(' ').toStdString() << " / " << descending.join(' ').toStdString();
    // The Total row is in the separate grid, so sorting neither moves it nor adds it to the five
    // data rows.
    EXPECT_EQ(Grid("GrdTotais")->rowCount(), 1);
    EXPECT_EQ(Grid("GrdTotais")->item(0, 0)->text(), U("Total"));
    EXPECT_EQ(rows->rowCount(), 5);
}

TEST_F(ResultsInTheWindow, TheCopyPutsTheShownTableOnTheClipboardTabSeparated) {
    window.ShowResults(RescueResults(Report(directory)));
    // Sorted ascending by rows saved: NOTAS (50) becomes the first data line and PEDIDOS (1180)
    // the fifth, index 5.
    Grid("GrdResultados")->sortByColumn(2, Qt::AscendingOrder);
    QApplication::clipboard()->clear();
    ClickButton("BtnCopiarTexto");
    const QStringList lines = QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Seven lines: one header, five tables and the Total line.
    ASSERT_EQ(lines.size(), 7);
    EXPECT_TRUE(lines.front().startsWith(U("Tabela\tNas páginas\tRecuperados\t"))) << lines.front().toStdString();
    EXPECT_TRUE(lines.at(1).startsWith(U("NOTAS\t50\t50\t"))) << "the shown order: " << lines.at(1).toStdString();
    EXPECT_TRUE(lines.at(5).startsWith(U("PEDIDOS\t1200\t1180\t0\t20\t20\t")));
    EXPECT_TRUE(lines.back().startsWith(U("Total\t1745\t1720\t")));
    // Nine tabs on every line means ten columns, the header and the Total line included.
    for (const QString& line : lines) EXPECT_EQ(line.count(QLatin1Char('\t')), 9) << line.toStdString();
}

TEST_F(ResultsInTheWindow, TheSaveWritesTheReportsJsonAtTheProposedPath) {
    const RescueReport report = Report(directory);
    const ResultsTable table = RescueResults(report);
    window.ShowResults(table);
    QString proposed;
    // Registered before the click because the save dialog runs its own event loop inside
    // ClickButton. The timer answers from within that loop and accepts the name as proposed.
    WhenModal<QFileDialog>([&proposed](QFileDialog* dialog) {
        proposed = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text();
        auto* buttons = dialog->findChild<QDialogButtonBox*>();
        for (QAbstractButton* button : buttons->buttons())
            if (buttons->buttonRole(button) == QDialogButtonBox::AcceptRole) button->click();
    });
    ClickButton("BtnSalvarJson");
    // The proposed name is the new database's base name with .json. Accepting it unchanged writes
    // into the test directory.
    EXPECT_EQ(proposed, U("LOJA_RESGATE.json"));
    const fs::path written = directory / "LOJA_RESGATE.json";
    ASSERT_TRUE(fs::exists(written));
    std::ifstream in(written, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    // Byte-for-byte equal to what ReportJson gives for the same report.
    EXPECT_EQ(bytes, ReportJson(report));
    const auto json = nlohmann::json::parse(bytes);
    ASSERT_EQ(json.at("tables").size(), report.tables.size());
    // Index 1 is PEDIDOS, as in the report. The JSON keeps the report's order, not the loss-first
    // order shown in the grid.
    EXPECT_EQ(json.at("tables").at(1).at("name"), "PEDIDOS");
    EXPECT_EQ(json.at("tables").at(1).at("unreadable_records"), 20);
    EXPECT_TRUE(Shown()
                    ->findChild<QLabel*>(QStringLiteral("LblRelatorio"))
                    ->text()
                    .endsWith(QString::fromStdString(written.string())));
}

// Closing the window does not destroy it. A second ShowResults, here with verification findings,
// must refill that same window, replacing its title, rows and totals layout.
TEST_F(ResultsInTheWindow, NewResultsReuseTheOneWindow) {
    window.ShowResults(RescueResults(Report(directory)));
    Shown()->close();
    VerificationFindings findings;
    findings.database = (directory / "LOJA.FDB").string();
    findings.problems.push_back({ProblemKind::Record, ProblemSeverity::Error, ProblemScope::Data, "PEDIDOS", 7, 3, ""});
    window.ShowResults(VerificationResults(findings));
    EXPECT_EQ(window.findChildren<ResultsWindow*>().size(), 1);
    EXPECT_TRUE(Shown()->isVisible());
    EXPECT_EQ(Shown()->windowTitle(), U("Resultado da verificação"));
    EXPECT_EQ(Column(0), QStringList{"PEDIDOS"});
    // The verification totals grid has three columns against the rescue's wider one, showing the
    // grid was rebuilt.
    EXPECT_EQ(Grid("GrdTotais")->columnCount(), 3);
}

}  // namespace
}  // namespace tovanel::testing
