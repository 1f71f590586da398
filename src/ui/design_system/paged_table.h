#pragma once

#include "ui/design_system/vel_table.h"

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

// The page arithmetic of the paged tables: 25 rows a page.
struct PageWindow {
  static constexpr int kPageSize = 25;
  int pages = 0;
  int shown = 0;  // the stored index clamped to the pages there are
  int first = 0;  // index of the page's first row
  int count = 0;  // rows on the page
};
PageWindow pageWindow(int rowCount, int storedIndex);

struct PagedTableOptions {
  // The room a table needs before it scrolls sideways.
  double minimumWidth = 480;
  // A table that usually starts below the fold builds each new page only
  // when it first comes into view, and holds the page's room until then.
  bool buildWhenSeen = false;
  // Columns of figures, heading and cells at the column's right edge.
  QList<int> rightAlignedColumns;
};

// A paged table of rows over a model that follows the domain: only
// the 25 rows of the shown page get cells, so a history of any length costs
// one page. Text cells are the model's display text, painted by the table;
// a column whose cells are controls (a button, a drop-down) gets them from
// `controls`, asked only for the shown rows. The page index survives new
// rows (a shorter list shows the clamped page without forgetting the index).
class PagedTable : public QWidget {
  Q_OBJECT

 public:
  // A control for (model row, column), or null for the model's text.
  using Controls = std::function<QWidget*(int row, int column)>;
  // Shows (model row, column) in `control`, made for a row of the page
  // before; false when it cannot, and a new control is asked for.
  using Refill = std::function<bool(QWidget* control, int row, int column)>;

  // The model's columns are the titles' columns; the table does not own it.
  PagedTable(QStringList titles, QAbstractItemModel* model, Controls controls = {}, PagedTableOptions options = {},
             QWidget* parent = nullptr);

  // Lets a new page take the controls of the page shown before, each in
  // its place, rather than make its own: a search or a pager step then
  // changes what the page shows, not its widgets.
  void setRefill(Refill refill) { refill_ = std::move(refill); }

  // Builds the page now when a model change waits for it: a screen that
  // refills its hidden parts then shows them laid out once. A table built
  // when seen puts its page's stand-in in place instead.
  void buildPendingPage();

  int storedPageIndex() const { return pageIndex_; }
  const PageWindow& window() const { return window_; }
  // Null while the page waits to be seen.
  VelTable* table() const { return table_; }
  // Null while there is at most one page.
  QLabel* pageLabel() const { return pageLabel_; }
  QPushButton* previousButton() const { return previous_; }
  QPushButton* nextButton() const { return next_; }

 private:
  void pageChanged();
  void rebuild();
  void holdRoom();
  void clearPage(bool keepTable);
  // Takes the shown page down (but the table, when kept) and works out the
  // next one; the row count.
  int startPage(bool keepTable);
  void addPager(int rowCount);
  VelTableCell cell(int row, int column) const;
  QList<QList<VelTableCell>> pageCells() const;

  QStringList titles_;
  QPointer<QAbstractItemModel> model_;
  Controls controls_;
  Refill refill_;
  PagedTableOptions options_;
  int pageIndex_ = 0;
  bool rebuildQueued_ = false;
  PageWindow window_;
  QVBoxLayout* layout_;
  VelTable* table_ = nullptr;
  QWidget* standIn_ = nullptr;
  QWidget* pager_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  QPushButton* previous_ = nullptr;
  QPushButton* next_ = nullptr;
};

}  // namespace carvelo
