#include "ResultsWindow.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "QtMessageBox.h"
#include "ResultsTables.h"
#include "WindowFonts.h"

namespace tovanel {

namespace {

QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

// A numeric cell sorts by its key; a cell without one (a dash) below every value.
class NumericItem : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    bool operator<(const QTableWidgetItem& other) const override {
        const QVariant mine = data(ResultsWindow::kSortKeyRole);
        const QVariant theirs = other.data(ResultsWindow::kSortKeyRole);
        if (!mine.isValid() || !theirs.isValid()) return !mine.isValid() && theirs.isValid();
        return mine.toDouble() < theirs.toDouble();
    }
};

// Rows with losses: a warning sign on the name and a pale red background the length of the row.
const QColor kLossBackground(255, 228, 225);

QTableWidgetItem* MakeItem(const ResultsColumn& column, const ResultsCell& cell) {
    QTableWidgetItem* item = column.numeric ? new NumericItem(Q(cell.text)) : new QTableWidgetItem(Q(cell.text));
    item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    if (column.numeric) {
        item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        if (cell.sortKey) item->setData(ResultsWindow::kSortKeyRole, *cell.sortKey);
    }
    return item;
}

QTableWidget* MakeGrid(QWidget* parent, const char* name) {
    auto* grid = new QTableWidget(parent);
    grid->setObjectName(QString::fromUtf8(name));
    grid->setFont(WindowDefaultFont());
    grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    grid->verticalHeader()->setVisible(false);
    grid->setWordWrap(false);
    return grid;
}

}  // namespace

ResultsWindow::ResultsWindow(QWidget* parent, ResultsTable results) : QDialog(parent) {
    setObjectName(QStringLiteral("FrmResultados"));
    setFont(WindowDefaultFont());
    setModal(false);
    resize(820, 380);

    rows_ = MakeGrid(this, "GrdResultados");
    rows_->horizontalHeader()->setSortIndicatorShown(true);
    rows_->horizontalHeader()->setSectionsClickable(true);
    // The totals: one row of their own under the sorted ones, following their columns.
    totals_ = MakeGrid(this, "GrdTotais");
    totals_->horizontalHeader()->setVisible(false);
    totals_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    totals_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    totals_->setSelectionMode(QAbstractItemView::NoSelection);
    totals_->setFocusPolicy(Qt::NoFocus);
    // The last column takes what width is left, in both tables alike.
    rows_->horizontalHeader()->setStretchLastSection(true);
    totals_->horizontalHeader()->setStretchLastSection(true);
    KeepTotalsAligned();

    saved_ = new QLabel(this);
    saved_->setObjectName(QStringLiteral("LblRelatorio"));
    saved_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* buttons = new QDialogButtonBox(this);
    auto* save = buttons->addButton(QString::fromUtf8("Salvar relatório JSON"), QDialogButtonBox::ActionRole);
    save->setObjectName(QStringLiteral("BtnSalvarJson"));
    auto* copy = buttons->addButton(QString::fromUtf8("Copiar como texto"), QDialogButtonBox::ActionRole);
    copy->setObjectName(QStringLiteral("BtnCopiarTexto"));
    auto* close = buttons->addButton(QString::fromUtf8("Fechar"), QDialogButtonBox::RejectRole);
    close->setObjectName(QStringLiteral("BtnFechar"));
    connect(save, &QPushButton::clicked, this, [this] { SaveJson(); });
    connect(copy, &QPushButton::clicked, this, [this] { CopyText(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(rows_, 1);
    layout->addWidget(totals_);
    layout->addWidget(saved_);
    layout->addWidget(buttons);

    ShowTable(std::move(results));
}

void ResultsWindow::ShowTable(ResultsTable results) {
    results_ = std::move(results);
    setWindowTitle(Q(results_.title));
    saved_->clear();
    FillRows();
    FillTotals();
}

void ResultsWindow::FillRows() {
    rows_->setSortingEnabled(false);
    rows_->clear();
    const int columns = static_cast<int>(results_.columns.size());
    rows_->setColumnCount(columns);
    rows_->setRowCount(static_cast<int>(results_.rows.size()));
    QStringList headers;
    for (const ResultsColumn& column : results_.columns) headers << Q(column.header);
    rows_->setHorizontalHeaderLabels(headers);
    const QIcon lossIcon = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    for (int r = 0; r < rows_->rowCount(); ++r) {
        const ResultsRow& row = results_.rows[static_cast<std::size_t>(r)];
        for (int c = 0; c < columns && c < static_cast<int>(row.cells.size()); ++c) {
            QTableWidgetItem* item =
                MakeItem(results_.columns[static_cast<std::size_t>(c)], row.cells[static_cast<std::size_t>(c)]);
            if (row.withLosses) item->setBackground(kLossBackground);
            if (c == 0) {
                item->setData(kLossRole, row.withLosses);
                if (row.withLosses) {
                    item->setIcon(lossIcon);
                    item->setToolTip(QString::fromUtf8("Com perdas ou problemas"));
                }
            }
            rows_->setItem(r, c, item);
        }
    }
    rows_->resizeColumnsToContents();
    // Sorting is switched on after filling, so the rows keep the given order (losses first) until
    // the operator clicks a header.
    rows_->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    rows_->setSortingEnabled(true);
    rows_->setCurrentCell(-1, -1);
}

void ResultsWindow::FillTotals() {
    totals_->clear();
    totals_->setColumnCount(rows_->columnCount());
    totals_->setRowCount(1);
    for (int c = 0; c < totals_->columnCount() && c < static_cast<int>(results_.totals.cells.size()); ++c) {
        QTableWidgetItem* item =
            MakeItem(results_.columns[static_cast<std::size_t>(c)], results_.totals.cells[static_cast<std::size_t>(c)]);
        QFont bold = item->font();
        bold.setBold(true);
        item->setFont(bold);
        totals_->setItem(0, c, item);
    }
    totals_->resizeColumnsToContents();
    for (int c = 0; c < rows_->columnCount(); ++c) {
        // Wide enough for either table's text.
        const int width = std::max(rows_->columnWidth(c), totals_->columnWidth(c));
        rows_->setColumnWidth(c, width);
        totals_->setColumnWidth(c, width);
    }
    totals_->setFixedHeight(totals_->rowHeight(0) + 2 * totals_->frameWidth());
}

void ResultsWindow::KeepTotalsAligned() {
    connect(rows_->horizontalHeader(), &QHeaderView::sectionResized, this,
            [this](int column, int, int width) { totals_->setColumnWidth(column, width); });
    connect(rows_->horizontalScrollBar(), &QScrollBar::valueChanged, totals_->horizontalScrollBar(),
            &QScrollBar::setValue);
}

std::string ResultsWindow::VisibleText() const {
    // The rows in the order shown: the operator's sort is what gets copied.
    ResultsTable shown = results_;
    shown.rows.clear();
    for (int r = 0; r < rows_->rowCount(); ++r) {
        ResultsRow row;
        for (int c = 0; c < rows_->columnCount(); ++c) {
            const QTableWidgetItem* item = rows_->item(r, c);
            row.cells.push_back({item ? item->text().toStdString() : std::string(), std::nullopt});
        }
        shown.rows.push_back(std::move(row));
    }
    return ResultsText(shown);
}

void ResultsWindow::CopyText() {
    QApplication::clipboard()->setText(Q(VisibleText()));
    saved_->setText(QString::fromUtf8("Tabela copiada para a área de transferência."));
}

void ResultsWindow::SaveJson() {
    QFileDialog dialog(this, QString::fromUtf8("Salvar relatório JSON"));
    dialog.setObjectName(QStringLiteral("FileSaveJsonDlg"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QString::fromUtf8("Relatório JSON (*.json)"));
    dialog.setDefaultSuffix(QStringLiteral("json"));
    dialog.selectFile(Q(results_.jsonPath));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const QString path = dialog.selectedFiles().first();
    QFile file(path);
    const QByteArray bytes = QByteArray::fromStdString(results_.json);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() || !file.flush()) {
        ShowQtMessageBox(this,
                         ("Não foi possível gravar o relatório em " + path + ": " + file.errorString()).toStdString(),
                         "Erro", MessageKind::Error);
        return;
    }
    file.close();
    saved_->setText(QString::fromUtf8("Relatório gravado em ") + path);
}

}  // namespace tovanel
