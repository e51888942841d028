#pragma once
// The results window: a job's results per table, sortable by any column (numbers by value), the
// rows with losses marked, the totals below the sorted rows; the JSON report saved beside the
// job's database and the table copied as text. Modeless, so the log stays readable beside it.

#include <QDialog>

#include "ResultsTable.h"

class QLabel;
class QTableWidget;

namespace tovanel {

class ResultsWindow : public QDialog {
public:
    ResultsWindow(QWidget* parent, ResultsTable results);

    // Shows other results in the same window.
    void ShowTable(ResultsTable results);
    // The table as shown now (rows in the current sort order) as tab-separated text.
    std::string VisibleText() const;

    // Item data: a row's mark (on its first cell) and a numeric cell's key.
    static constexpr int kLossRole = Qt::UserRole + 1;
    static constexpr int kSortKeyRole = Qt::UserRole + 2;

private:
    void SaveJson();
    void CopyText();
    void FillRows();
    void FillTotals();
    void KeepTotalsAligned();

    ResultsTable results_;
    QTableWidget* rows_ = nullptr;
    QTableWidget* totals_ = nullptr;
    QLabel* saved_ = nullptr;
};

}  // namespace tovanel
