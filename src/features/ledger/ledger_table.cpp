/*
 * Shows one page of a model as a table of widgets, with a pager below when there is more than one
 * page. Model signals queue a single rebuild, while a pager click rebuilds at once. Each rebuild
 * computes the page window from the stored index, discards the old table and pager and creates new
 * ones. The window of the last rebuild also decides which data changes matter.
 */
#include "features/ledger/ledger_table.h"

#include "ui/design_system/button_styles.h"
#include "ui/design_system/vel_table.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace carvelo {

// For 60 rows and stored index 5: (60 + 24) / 25 gives 3 pages, the index is clamped to 2, the
// first row is 50 and 10 rows remain. No rows means no pages; that case is split off because clamp
// needs a lower bound not above its upper one.
LedgerPageWindow ledgerPageWindow(int rowCount, int storedIndex) {
  LedgerPageWindow window;
  window.pages = (rowCount + LedgerPageWindow::kPageSize - 1) / LedgerPageWindow::kPageSize;
  window.shown = window.pages == 0 ? 0 : std::clamp(storedIndex, 0, window.pages - 1);
  window.first = window.shown * LedgerPageWindow::kPageSize;
  window.count = std::clamp(rowCount - window.first, 0, LedgerPageWindow::kPageSize);
  return window;
}

LedgerTable::LedgerTable(QStringList titles, QAbstractItemModel* model, Controls controls, QWidget* parent)
    : LedgerTable(std::move(titles), model, std::move(controls), kMinimumWidth, parent) {}

LedgerTable::LedgerTable(QStringList titles, QAbstractItemModel* model, Controls controls, double minimumWidth,
                         QWidget* parent)
    : QWidget(parent),
      titles_(std::move(titles)),
      model_(model),
      controls_(std::move(controls)),
      minimumWidth_(minimumWidth) {
  setObjectName(QStringLiteral("ledger-table"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(8);
  // Changes of the model arrive in bursts: the page is built once after them.
  const auto queue = [this] {
    // Further signals before the queued call runs add nothing, as that call reads the model's
    // latest state.
    if (rebuildQueued_) return;
    rebuildQueued_ = true;
    QMetaObject::invokeMethod(
        this, [this] {
          // A pager click or buildPendingPage may have rebuilt in the meantime and cleared the
          // flag; the queued call then has nothing to do.
          if (rebuildQueued_) rebuild();
        },
        Qt::QueuedConnection);
  };
  if (model_) {
    connect(model_, &QAbstractItemModel::modelReset, this, queue);
    connect(model_, &QAbstractItemModel::rowsInserted, this, queue);
    connect(model_, &QAbstractItemModel::rowsRemoved, this, queue);
    connect(model_, &QAbstractItemModel::rowsMoved, this, queue);
    connect(model_, &QAbstractItemModel::layoutChanged, this, queue);
    // With rows 25 to 49 shown, a change of rows 20 to 24 is ignored, while one of rows 24 to 30
    // overlaps the page and queues a rebuild.
    connect(model_, &QAbstractItemModel::dataChanged, this, [this, queue](const QModelIndex& from, const QModelIndex& to) {
      // Only a change on the shown page shows.
      if (to.row() >= window_.first && from.row() < window_.first + window_.count) queue();
    });
  }
  rebuild();
}

void LedgerTable::buildPendingPage() {
  if (rebuildQueued_) rebuild();
}

// Uses the model without a null check: rebuild asks only for rows inside the window, and that is
// empty when the model is gone.
QWidget* LedgerTable::cell(int row, int column) const {
  if (controls_) {
    if (QWidget* control = controls_(row, column)) return control;
  }
  return new QLabel(model_->index(row, column).data(Qt::DisplayRole).toString());
}

void LedgerTable::rebuild() {
  rebuildQueued_ = false;
  const int rowCount = model_ ? model_->rowCount() : 0;
  window_ = ledgerPageWindow(rowCount, pageIndex_);
  if (table_) {
    // Deferred: a pager button or a cell may be the sender of this rebuild.
    layout_->removeWidget(table_);
    // Hidden at once, since the deferred deletion leaves the old table alive until control returns
    // to the event loop.
    table_->hide();
    table_->deleteLater();
  }
  if (pager_) {
    layout_->removeWidget(pager_);
    pager_->hide();
    pager_->deleteLater();
  }
  // Reset before the early return for a single page, which would otherwise leave pointers to
  // widgets about to be deleted.
  pager_ = nullptr;
  pageLabel_ = nullptr;
  previous_ = nullptr;
  next_ = nullptr;

  QList<QList<QWidget*>> page;
  for (int row = window_.first; row < window_.first + window_.count; ++row) {
    QList<QWidget*> cells;
    for (int column = 0; column < titles_.size(); ++column) cells.append(cell(row, column));
    page.append(cells);
  }
  // Made in place: a table moved under the styled page is restyled cell by cell.
  table_ = new VelTable(titles_, page, minimumWidth_, this);
  layout_->addWidget(table_);
  if (window_.pages <= 1) return;

  pager_ = new QWidget;
  auto* line = new QHBoxLayout(pager_);
  line->setContentsMargins(0, 0, 0, 0);
  pageLabel_ = new QLabel(QStringLiteral("Page %1 / %2 \u00b7 %3 entries")
                              .arg(window_.shown + 1)
                              .arg(window_.pages)
                              .arg(rowCount));
  pageLabel_->setObjectName(QStringLiteral("ledger-table-page"));
  previous_ = new QPushButton(QStringLiteral("Previous"));
  previous_->setObjectName(QStringLiteral("ledger-table-previous"));
  next_ = new QPushButton(QStringLiteral("Next"));
  next_->setObjectName(QStringLiteral("ledger-table-next"));
  setButtonKind(previous_, ButtonKind::text);
  setButtonKind(next_, ButtonKind::text);
  previous_->setEnabled(window_.shown >= 1);
  next_->setEnabled(window_.shown + 1 < window_.pages);
  // The buttons step from the page on view, not from the stored index: with index 5 clamped to 2,
  // Previous goes to 1 and not to 4.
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
