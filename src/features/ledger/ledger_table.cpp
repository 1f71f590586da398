#include "features/ledger/ledger_table.h"

#include "core/design_system/button_styles.h"
#include "core/design_system/vel_table.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace carvelo {

LedgerPageWindow ledgerPageWindow(int rowCount, int storedIndex) {
  LedgerPageWindow window;
  window.pages = (rowCount + LedgerPageWindow::kPageSize - 1) / LedgerPageWindow::kPageSize;
  window.shown = window.pages == 0 ? 0 : std::clamp(storedIndex, 0, window.pages - 1);
  window.first = window.shown * LedgerPageWindow::kPageSize;
  window.count = std::clamp(rowCount - window.first, 0, LedgerPageWindow::kPageSize);
  return window;
}

LedgerTable::LedgerTable(QStringList titles, QList<QList<QWidget*>> rows, QWidget* parent)
    : QWidget(parent), titles_(std::move(titles)), rows_(std::move(rows)) {
  setObjectName(QStringLiteral("ledger-table"));
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(0, 0, 0, 0);
  layout_->setSpacing(8);
  rebuild();
}

LedgerTable::~LedgerTable() {
  for (const QList<QWidget*>& row : rows_) {
    for (QWidget* cell : row) {
      if (cell && !cell->parent()) delete cell;
    }
  }
}

void LedgerTable::setRows(QList<QList<QWidget*>> rows) {
  // Cells of the old rows that are not on the shown page have no parent.
  for (const QList<QWidget*>& row : rows_) {
    for (QWidget* cell : row) {
      if (cell && !cell->parent()) delete cell;
    }
  }
  rows_ = std::move(rows);
  rebuild();
}

void LedgerTable::rebuild() {
  window_ = ledgerPageWindow(static_cast<int>(rows_.size()), pageIndex_);
  // The old table owns the cells it showed: take them back first.
  if (table_) {
    for (QList<QWidget*>& row : rows_) {
      for (QWidget*& cell : row) {
        if (cell && table_->isAncestorOf(cell)) cell->setParent(nullptr);
      }
    }
    // Deferred: a pager button may be the sender of this rebuild.
    layout_->removeWidget(table_);
    table_->hide();
    table_->deleteLater();
  }
  if (pager_) {
    layout_->removeWidget(pager_);
    pager_->hide();
    pager_->deleteLater();
  }
  pager_ = nullptr;
  pageLabel_ = nullptr;
  previous_ = nullptr;
  next_ = nullptr;

  table_ = new VelTable(titles_, rows_.mid(window_.first, window_.count), kMinimumWidth);
  layout_->addWidget(table_);
  if (window_.pages <= 1) return;

  pager_ = new QWidget;
  auto* line = new QHBoxLayout(pager_);
  line->setContentsMargins(0, 0, 0, 0);
  pageLabel_ = new QLabel(QStringLiteral("Page %1 / %2 \u00b7 %3 entries")
                              .arg(window_.shown + 1)
                              .arg(window_.pages)
                              .arg(rows_.size()));
  pageLabel_->setObjectName(QStringLiteral("ledger-table-page"));
  previous_ = new QPushButton(QStringLiteral("Previous"));
  previous_->setObjectName(QStringLiteral("ledger-table-previous"));
  next_ = new QPushButton(QStringLiteral("Next"));
  next_->setObjectName(QStringLiteral("ledger-table-next"));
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
