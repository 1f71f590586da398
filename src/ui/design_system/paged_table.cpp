#include "ui/design_system/paged_table.h"

#include "ui/design_system/button_styles.h"
#include "ui/design_system/presentation.h"
#include "ui/design_system/vel_table.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace carvelo {
namespace {

// Holds a page's room until it is first painted, which only happens once
// some of it is in view: a table below the fold is then built as the user
// scrolls to it.
class PageStandIn : public QWidget {
 public:
  explicit PageStandIn(int height) { setFixedHeight(height); }

  std::function<void()> seen;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!seen) return;
    // Widgets are not made while painting: the page follows at once after.
    QMetaObject::invokeMethod(this, std::exchange(seen, nullptr), Qt::QueuedConnection);
  }
};

}  // namespace

PageWindow pageWindow(int rowCount, int storedIndex) {
  PageWindow window;
  window.pages = (rowCount + PageWindow::kPageSize - 1) / PageWindow::kPageSize;
  window.shown = window.pages == 0 ? 0 : std::clamp(storedIndex, 0, window.pages - 1);
  window.first = window.shown * PageWindow::kPageSize;
  window.count = std::clamp(rowCount - window.first, 0, PageWindow::kPageSize);
  return window;
}

PagedTable::PagedTable(QStringList titles, QAbstractItemModel* model, Controls controls, PagedTableOptions options,
                       QWidget* parent)
    : QWidget(parent), titles_(std::move(titles)), model_(model), controls_(std::move(controls)), options_(options) {
  setObjectName(QStringLiteral("paged-table"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(8);
  // Changes of the model arrive in bursts: the page is built once after them.
  const auto queue = [this] {
    if (rebuildQueued_) return;
    rebuildQueued_ = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
          if (rebuildQueued_) pageChanged();
        },
        Qt::QueuedConnection);
  };
  if (model_) {
    connect(model_, &QAbstractItemModel::modelReset, this, queue);
    connect(model_, &QAbstractItemModel::rowsInserted, this, queue);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, queue);
    connect(model_, &QAbstractItemModel::rowsMoved, this, queue);
    connect(model_, &QAbstractItemModel::layoutChanged, this, queue);
    connect(model_, &QAbstractItemModel::dataChanged, this,
            [this, queue](const QModelIndex& from, const QModelIndex& to) {
              // Only a change on the shown page shows.
              if (to.row() >= window_.first && from.row() < window_.first + window_.count) queue();
            });
  }
  pageChanged();
}

void PagedTable::buildPendingPage() {
  if (rebuildQueued_) pageChanged();
}

void PagedTable::pageChanged() {
  if (options_.buildWhenSeen) {
    holdRoom();
  } else {
    rebuild();
  }
}

VelTableCell PagedTable::cell(int row, int column) const {
  if (controls_) {
    if (QWidget* control = controls_(row, column)) return control;
  }
  return model_->index(row, column).data(Qt::DisplayRole).toString();
}

void PagedTable::clearPage(bool keepTable) {
  // Deferred: a pager button or a cell may be the sender of this change.
  const auto drop = [this](QWidget* part) {
    if (!part) return;
    layout_->removeWidget(part);
    part->hide();
    part->deleteLater();
  };
  if (!keepTable) {
    drop(table_);
    table_ = nullptr;
  }
  drop(pager_);
  drop(standIn_);
  pager_ = nullptr;
  standIn_ = nullptr;
  pageLabel_ = nullptr;
  previous_ = nullptr;
  next_ = nullptr;
}

int PagedTable::startPage(bool keepTable) {
  rebuildQueued_ = false;
  const int rowCount = model_ ? model_->rowCount() : 0;
  window_ = pageWindow(rowCount, pageIndex_);
  clearPage(keepTable);
  return rowCount;
}

void PagedTable::holdRoom() {
  startPage(false);
  // The room of a page of plain rows, its scroll bar and page line: near
  // enough that the page below hardly moves once this one is built.
  const double scale = DesktopLayout::textScale(this);
  int height =
      static_cast<int>(std::lround((VelTable::kHeadingHeight + window_.count * VelTable::kRowMinimumHeight) * scale));
  height += style()->pixelMetric(QStyle::PM_ScrollBarExtent) + VelTable::kBelowScroll;
  if (window_.pages > 1) height += layout_->spacing() + static_cast<int>(std::lround(40 * scale));
  auto* standIn = new PageStandIn(height);
  standIn->seen = [this, standIn] {
    if (standIn_ == standIn) rebuild();
  };
  standIn_ = standIn;
  layout_->addWidget(standIn_);
}

QList<QList<VelTableCell>> PagedTable::pageCells() const {
  QList<QList<VelTableCell>> page;
  for (int row = window_.first; row < window_.first + window_.count; ++row) {
    const int place = row - window_.first;
    const bool before = refill_ && table_ && place < table_->rowCount();
    QList<VelTableCell> cells;
    for (int column = 0; column < titles_.size(); ++column) {
      QWidget* control = before ? table_->cellWidget(place, column) : nullptr;
      if (control && refill_(control, row, column)) {
        cells.append(control);
      } else {
        cells.append(cell(row, column));
      }
    }
    page.append(cells);
  }
  return page;
}

void PagedTable::rebuild() {
  // The shown table takes the next page's rows in place.
  const bool keepTable = table_ != nullptr;
  const int rowCount = startPage(keepTable);
  if (keepTable) {
    table_->setRows(pageCells());
    // The page line follows the table.
    addPager(rowCount);
    return;
  }
  // Made in place: a table moved under the styled page is restyled cell by cell.
  table_ = new VelTable(titles_, pageCells(), options_.minimumWidth, options_.rightAlignedColumns, this);
  layout_->addWidget(table_);
  addPager(rowCount);
}

void PagedTable::addPager(int rowCount) {
  if (window_.pages <= 1) return;

  pager_ = new QWidget;
  auto* line = new QHBoxLayout(pager_);
  line->setContentsMargins(0, 0, 0, 0);
  pageLabel_ = new QLabel(
      QStringLiteral("Page %1 / %2 \u00b7 %3 entries").arg(window_.shown + 1).arg(window_.pages).arg(rowCount));
  pageLabel_->setObjectName(QStringLiteral("paged-table-page"));
  previous_ = new QPushButton(QStringLiteral("Previous"));
  previous_->setObjectName(QStringLiteral("paged-table-previous"));
  next_ = new QPushButton(QStringLiteral("Next"));
  next_->setObjectName(QStringLiteral("paged-table-next"));
  setButtonKind(previous_, ButtonKind::text);
  setButtonKind(next_, ButtonKind::text);
  previous_->setEnabled(window_.shown >= 1);
  next_->setEnabled(window_.shown + 1 < window_.pages);
  const int shown = window_.shown;
  connect(previous_, &QPushButton::clicked, this, [this, shown] {
    pageIndex_ = shown - 1;
    rebuild();
  });
  connect(next_, &QPushButton::clicked, this, [this, shown] {
    pageIndex_ = shown + 1;
    rebuild();
  });
  line->addWidget(pageLabel_);
  line->addWidget(previous_);
  line->addWidget(next_);
  line->addStretch();
  layout_->addWidget(pager_);
}

}  // namespace carvelo
