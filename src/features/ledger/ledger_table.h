#pragma once

#include <QAbstractItemModel>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>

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

// A paged table of ledger rows over a model that follows the domain: only
// the 25 rows of the shown page get cells, so a history of any length costs
// one page. Text cells are the model's display text; a column whose cells
// are controls (a button, a drop-down) gets them from `controls`, asked only
// for the shown rows. The page index survives new rows (a shorter list shows
// the clamped page without forgetting the index).
class LedgerTable : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kMinimumWidth = 480;
  // A control for (model row, column), or null for the model's text.
  using Controls = std::function<QWidget*(int row, int column)>;

  // The model's columns are the titles' columns; the table does not own it.
  LedgerTable(QStringList titles, QAbstractItemModel* model, Controls controls = {}, QWidget* parent = nullptr);
  // A table that needs more room than kMinimumWidth before it scrolls
  // sideways.
  LedgerTable(QStringList titles, QAbstractItemModel* model, Controls controls, double minimumWidth,
              QWidget* parent = nullptr);

  // Builds the page now when a model change waits for it: a screen that
  // refills its hidden parts then shows them laid out once.
  void buildPendingPage();

  int storedPageIndex() const { return pageIndex_; }
  const LedgerPageWindow& window() const { return window_; }
  VelTable* table() const { return table_; }
  // Null while there is at most one page.
  QLabel* pageLabel() const { return pageLabel_; }
  QPushButton* previousButton() const { return previous_; }
  QPushButton* nextButton() const { return next_; }

 private:
  void rebuild();
  QWidget* cell(int row, int column) const;

  QStringList titles_;
  QPointer<QAbstractItemModel> model_;
  Controls controls_;
  double minimumWidth_ = kMinimumWidth;
  int pageIndex_ = 0;
  bool rebuildQueued_ = false;
  LedgerPageWindow window_;
  QVBoxLayout* layout_;
  VelTable* table_ = nullptr;
  QWidget* pager_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
};

}  // namespace carvelo
