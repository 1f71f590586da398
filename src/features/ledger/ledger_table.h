#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace carvelo {

class VelTable;

// The page arithmetic of the ledger tables: 25 rows a page.
struct LedgerPageWindow {
  static constexpr int kPageSize = 25;
  int pages = 0;
  int shown = 0;  // the stored index clamped to the pages there are
  int first = 0;  // index of the page's first row
  int count = 0;  // rows on the page
};
LedgerPageWindow ledgerPageWindow(int rowCount, int storedIndex);

// A paged table of ledger rows. The page index survives new rows (a shorter
// list shows the clamped page without forgetting the index).
class LedgerTable : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kMinimumWidth = 480;

  // Takes the cells; every row needs one cell per title.
  LedgerTable(QStringList titles, QList<QList<QWidget*>> rows, QWidget* parent = nullptr);
  ~LedgerTable() override;

  // New rows, same page index.
  void setRows(QList<QList<QWidget*>> rows);

  int storedPageIndex() const { return pageIndex_; }
  const LedgerPageWindow& window() const { return window_; }
  VelTable* table() const { return table_; }
  // Null while there is at most one page.
  QLabel* pageLabel() const { return pageLabel_; }
  QPushButton* previousButton() const { return previous_; }
  QPushButton* nextButton() const { return next_; }

 private:
  void rebuild();

  QStringList titles_;
  QList<QList<QWidget*>> rows_;
  int pageIndex_ = 0;
  LedgerPageWindow window_;
  QVBoxLayout* layout_;
  VelTable* table_ = nullptr;
  QWidget* pager_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
};

}  // namespace carvelo
