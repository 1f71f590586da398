#include "ui/design_system/vel_table.h"

#include "core/support/errors.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/page_scroll_area.h"
#include "ui/design_system/pair_layout.h"
#include "ui/design_system/table_grid.h"
#include "ui/design_system/typography.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>

namespace carvelo {
namespace {

constexpr int kHintGap = 8;
constexpr int kMobileGap = 12;

// One box of the mobile presentation, with the shared border.
class RowBox : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor::fromRgba(colors::divider), 1));
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
  }
};

int tableHeightFor(const QWidget* table, int width) {
  const QLayout* grid = table->layout();
  return grid->hasHeightForWidth() ? grid->totalHeightForWidth(width) : grid->totalSizeHint().height();
}

// The widget of a cell, or null for a painted text.
QWidget* widgetOf(const VelTableCell& cell) {
  QWidget* const* widget = std::get_if<QWidget*>(&cell);
  return widget ? *widget : nullptr;
}

QList<QList<VelTableCell>> widgetRows(const QList<QList<QWidget*>>& rows) {
  QList<QList<VelTableCell>> cells;
  cells.reserve(rows.size());
  for (const auto& row : rows) cells.append(QList<VelTableCell>(row.begin(), row.end()));
  return cells;
}

}  // namespace

bool isNumericColumn(const QString& title) {
  return title == QStringLiteral("Amount") || title == QStringLiteral("Remaining");
}

Qt::Alignment VelTable::columnAlignment(int column) const {
  const bool right = isNumericColumn(titles_.at(column)) || rightAligned_.contains(column);
  return (right ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter;
}

VelTable::VelTable(QStringList titles, const QList<QList<QWidget*>>& rows, double minimumWidth,
                   QList<int> rightAlignedColumns, QWidget* parent)
    : VelTable(std::move(titles), widgetRows(rows), minimumWidth, std::move(rightAlignedColumns), parent) {}

VelTable::VelTable(QStringList titles, QList<QList<VelTableCell>> rows, double minimumWidth,
                   QList<int> rightAlignedColumns, QWidget* parent)
    : WidthFollowingWidget(parent),
      titles_(std::move(titles)),
      rows_(std::move(rows)),
      minimumWidth_(minimumWidth),
      rightAligned_(std::move(rightAlignedColumns)) {
  checkRows(rows_);
  // The cells go straight into the form built below (each move of a
  // polished cell styles it again). No layout of its own: the height for a width is computed here, which a
  // parent layout only asks of widgets without one.
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  refreshPresentation();
}

void VelTable::checkRows(const QList<QList<VelTableCell>>& rows) const {
  for (const auto& row : rows) {
    if (row.size() == titles_.size()) continue;
    // The table took the cells: those it does not show already go.
    for (const auto& cells : rows) {
      for (const VelTableCell& cell : cells) {
        QWidget* widget = widgetOf(cell);
        if (widget && (!form_ || !form_->isAncestorOf(widget))) delete widget;
      }
    }
    throw ArgumentError(QStringLiteral("Every table row needs one cell per column title."));
  }
}

QWidget* VelTable::cellWidget(int row, int column) const { return widgetOf(rows_.at(row).at(column)); }

bool VelTable::fitsInPlace(const QList<QList<VelTableCell>>& rows) const {
  if (!table_ || isMobile() || rows.size() != rows_.size()) return false;
  QSet<const QWidget*> shown;
  for (const auto& row : rows_) {
    for (const VelTableCell& cell : row) {
      if (const QWidget* widget = widgetOf(cell)) shown.insert(widget);
    }
  }
  for (qsizetype r = 0; r < rows.size(); ++r) {
    for (qsizetype c = 0; c < titles_.size(); ++c) {
      if (rows[r][c].index() != rows_[r][c].index()) return false;
      // A shown widget stays only in its own place.
      const QWidget* widget = widgetOf(rows[r][c]);
      if (widget && widget != widgetOf(rows_[r][c]) && shown.contains(widget)) return false;
    }
  }
  return true;
}

void VelTable::setRows(QList<QList<VelTableCell>> rows) {
  checkRows(rows);
  QSet<QWidget*> given;
  for (const auto& row : rows) {
    for (const VelTableCell& cell : row) {
      if (QWidget* widget = widgetOf(cell)) given.insert(widget);
    }
  }
  // Deferred: a cell that goes may be the sender of this change.
  const auto drop = [](QWidget* widget) {
    widget->hide();
    widget->deleteLater();
  };
  if (!fitsInPlace(rows)) {
    clearForm();
    for (const auto& row : std::as_const(rows_)) {
      for (const VelTableCell& cell : row) {
        if (QWidget* widget = widgetOf(cell); widget && !given.contains(widget)) drop(widget);
      }
    }
    rows_ = std::move(rows);
    presentationChanged();
    return;
  }
  // The painted texts were added column by column, row by row.
  QGridLayout* grid = table_->grid();
  qsizetype text = 0;
  for (qsizetype c = 0; c < titles_.size(); ++c) {
    for (qsizetype r = 0; r < rows.size(); ++r) {
      const VelTableCell& cell = rows[r][c];
      if (const QString* shown = std::get_if<QString>(&cell)) {
        table_->texts().at(text++)->setText(*shown);
        continue;
      }
      QWidget* before = std::get<QWidget*>(rows_[r][c]);
      QWidget* after = std::get<QWidget*>(cell);
      if (before == after) continue;
      grid->removeWidget(before);
      if (!given.contains(before)) drop(before);
      grid->addWidget(after, static_cast<int>(r) + 1, static_cast<int>(c), columnAlignment(static_cast<int>(c)));
    }
  }
  rows_ = std::move(rows);
  table_->forgetRowChoices();
  grid->invalidate();
  table_->update();
  if (window()->isVisible()) fitTable(width());
  updateGeometry();
}

void VelTable::pinLastColumn() {
  pinLast_ = true;
  if (table_) table_->pinLastColumn();
}

void VelTable::setRowActivation(std::function<void(int row)> open) {
  open_ = std::move(open);
  if (table_) table_->setRowActivation(open_);
}

void VelTable::presentationChanged() {
  clearForm();
  if (isMobile()) {
    buildMobile();
  } else {
    buildDesktop();
  }
  updateGeometry();
}

void VelTable::clearForm() {
  if (!form_) return;
  // The cells outlive the form they were shown in.
  for (const auto& row : rows_) {
    for (const VelTableCell& cell : row) {
      if (QWidget* widget = widgetOf(cell)) widget->setParent(this);
    }
  }
  delete form_;
  form_ = nullptr;
  hint_ = nullptr;
  scroll_ = nullptr;
  table_ = nullptr;
  overflow_ = false;
}

void VelTable::buildDesktop() {
  const double s = textScale();
  // Built in place, the cells last: a widget tree moved under a styled
  // parent is restyled widget by widget, which costs more than the table.
  form_ = new QWidget(this);
  auto* column = new QVBoxLayout(form_);
  column->setContentsMargins(0, 0, 0, kBelowScroll);
  column->setSpacing(0);

  hint_ = new QLabel(QString::fromUtf8(kScrollForMoreColumns), form_);
  applyTextStyle(hint_, {.size = 12, .color = QColor::fromRgba(colors::muted)}, s);
  hint_->setContentsMargins(0, 0, 0, kHintGap);
  hint_->setVisible(false);
  column->addWidget(hint_);

  scroll_ = new PageScrollArea(form_);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setWidgetResizable(false);
  auto* table = new TableGrid;
  QGridLayout* grid = table->grid();
  grid->setContentsMargins(kEdgeSpace, 0, kEdgeSpace, 0);
  grid->setHorizontalSpacing(kColumnGap);
  grid->setVerticalSpacing(0);
  // Cells measure their final size once styled: the table widens to them.
  table->cellsChanged = [this] {
    if (window()->isVisible()) fitTable(width());
  };
  table_ = table;
  scroll_->setWidget(table_);
  column->addWidget(scroll_);

  const int headingHeight = static_cast<int>(std::lround(kHeadingHeight * s));
  const int rowHeight = static_cast<int>(std::lround(kRowMinimumHeight * s));
  for (int c = 0; c < titles_.size(); ++c) {
    const Qt::Alignment align = columnAlignment(c);
    auto* heading = new QLabel(titles_[c], table_);
    applyTextStyle(heading, {.size = 12, .weight = 600, .color = QColor::fromRgba(colors::muted)}, s);
    heading->setFixedHeight(headingHeight);
    heading->setAlignment(align);
    grid->addWidget(heading, 0, c);
    grid->setColumnStretch(c, 1);
    for (int r = 0; r < rows_.size(); ++r) {
      const VelTableCell& cell = rows_[r][c];
      if (const QString* text = std::get_if<QString>(&cell)) {
        table->addText(*text, r + 1, c, align);
      } else {
        grid->addWidget(std::get<QWidget*>(cell), r + 1, c, align);
      }
    }
  }
  for (int r = 0; r < rows_.size(); ++r) grid->setRowMinimumHeight(r + 1, rowHeight);
  if (pinLast_) table->pinLastColumn();
  if (open_) table->setRowActivation(open_);
  connect(scroll_->horizontalScrollBar(), &QScrollBar::rangeChanged, this, [this] { overflowMetricsChanged(); });
  showForm();
  // A table built away from a shown window is fitted when it is shown:
  // measuring polishes every cell, and a polished cell is styled again each
  // time its table moves into another parent.
  if (window()->isVisible()) fitTable(width());
}

void VelTable::buildMobile() {
  form_ = new QWidget;
  auto* column = new QVBoxLayout(form_);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  for (const auto& row : rows_) {
    auto* box = new RowBox;
    auto* lines = new QVBoxLayout(box);
    lines->setContentsMargins(kMobileGap, kMobileGap, kMobileGap, kMobileGap);
    lines->setSpacing(0);
    for (int c = 0; c < titles_.size(); ++c) {
      auto* line = new QWidget;
      auto* title = new QLabel(titles_[c]);
      title->setWordWrap(true);
      applyTextStyle(title, {.size = 12, .weight = 600, .color = QColor::fromRgba(colors::muted)}, textScale());
      auto* pair = new PairLayout(line, {.sideBySide = [](int) { return true; },
                                         .rowWidths =
                                             [](int width, const QLayoutItem&, const QLayoutItem&) {
                                               const int slot = static_cast<int>(width * 0.3);
                                               return std::pair{slot, std::max(0, width - slot - 8)};
                                             },
                                         .rowGap = 8});
      pair->setContentsMargins(0, 6, 0, 6);
      QWidget* cell = widgetOf(row[c]);
      if (const QString* text = std::get_if<QString>(&row[c])) {
        auto* label = new QLabel(*text);
        if (rightAligned_.contains(c)) label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        cell = label;
      }
      pair->setItems(title, cell);
      lines->addWidget(line);
    }
    column->addWidget(box);
    column->addSpacing(kMobileGap);
  }
  showForm();
}

void VelTable::showForm() {
  if (form_->parentWidget() != this) form_->setParent(this);
  form_->setGeometry(rect());
  form_->show();
}

int VelTable::heightForWidth(int width) const {
  if (!form_) return 0;
  if (isMobile()) {
    const QLayout* column = form_->layout();
    return column->hasHeightForWidth() ? column->totalHeightForWidth(width) : column->totalSizeHint().height();
  }
  const int tableHeight = table_ ? tableHeightFor(table_, tableWidthFor(width)) : 0;
  const int bar = scroll_ ? scroll_->horizontalScrollBar()->sizeHint().height() : 0;
  const int hint = overflow_ && hint_ ? hint_->sizeHint().height() : 0;
  return hint + tableHeight + bar + kBelowScroll;
}

int VelTable::preferredWidth() const { return std::max(static_cast<int>(std::ceil(minimumWidth_)), 100); }

void VelTable::fitToSize() {
  if (form_) form_->setGeometry(rect());
  if (!isMobile()) fitTable(width());
}

void VelTable::fitTable(int width) {
  if (!table_ || !scroll_) return;
  // A column is never narrower than its widest cell asks to be (equal
  // stretch alone would squeeze a row of buttons below its text); set only
  // on a change, since every setting asks the grid for another layout.
  auto* grid = static_cast<QGridLayout*>(table_->layout());
  for (int c = 0; c < grid->columnCount(); ++c) {
    int widest = 0;
    for (int r = 0; r < grid->rowCount(); ++r) {
      if (const QLayoutItem* item = grid->itemAtPosition(r, c)) widest = std::max(widest, item->sizeHint().width());
    }
    if (grid->columnMinimumWidth(c) != widest) grid->setColumnMinimumWidth(c, widest);
  }
  const int tableWidth = tableWidthFor(width);
  const int tableHeight = tableHeightFor(table_, tableWidth);
  table_->resize(tableWidth, tableHeight);
  const int scrollHeight = tableHeight + scroll_->horizontalScrollBar()->sizeHint().height();
  if (scroll_->height() == scrollHeight && scroll_->minimumHeight() == scrollHeight) return;
  scroll_->setFixedHeight(scrollHeight);
  updateGeometry();
}

int VelTable::tableWidthFor(int width) const {
  // At least the available width, never narrower than the minimum, and
  // never so narrow that a cell gets less than it asks for (a styled
  // button's minimum is the theme's, shorter than its text).
  const int cells = table_ ? table_->sizeHint().width() : 0;
  return std::max({width, static_cast<int>(std::ceil(minimumWidth_)), cells});
}

bool VelTable::measuredOverflow() const { return scroll_ && scroll_->horizontalScrollBar()->maximum() > 1; }

void VelTable::overflowMetricsChanged() {
  if (measuredOverflow() == overflow_ || overflowCheckQueued_) return;
  // The flag follows once the current frame is drawn, if it still differs.
  overflowCheckQueued_ = true;
  QTimer::singleShot(0, this, [self = QPointer<VelTable>(this)] {
    if (!self) return;
    self->overflowCheckQueued_ = false;
    if (!self->scroll_ || !self->isVisible()) return;
    const bool overflow = self->measuredOverflow();
    if (overflow == self->overflow_) return;
    self->overflow_ = overflow;
    self->hint_->setVisible(overflow);
    self->updateGeometry();
  });
}

}  // namespace carvelo
