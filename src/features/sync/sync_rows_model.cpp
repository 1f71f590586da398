/*
 * Holds and draws the sync panel's lists: a flat model of rows, a delegate that paints them and a
 * view as tall as its content. setRows swaps the whole list by a model reset, which makes the view
 * ask its layout for a new height; that height is the sum of the delegate's row hints. Painting
 * and measuring therefore have to agree on fonts, padding and line count. An activated row leaves
 * the view as its key, through rowActivated.
 */
#include "features/sync/sync_rows_model.h"

#include "ui/design_system/colors.h"
#include "ui/design_system/line_icons.h"
#include "ui/design_system/presentation.h"
#include "ui/design_system/typography.h"

#include <QApplication>
#include <QClipboard>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>

#include <algorithm>

namespace carvelo {

namespace {

constexpr int kRowPadding = 10;
constexpr int kRowGap = 4;
constexpr int kChevron = 18;

QFont rowTitleFont(double scale) { return TextStyle{.size = 14, .weight = 600}.font(scale); }
QFont detailFont(double scale) { return TextStyle{.size = 12}.font(scale); }

// Counts the way paint splits: an empty detail is still one line, and two lines have one line
// break between them.
int detailLines(const QString& detail) { return static_cast<int>(detail.count(QLatin1Char('\n'))) + 1; }

}  // namespace

// The reset invalidates indexes taken before it and clears the view's current row, so no key is
// read from a row that is gone.
void SyncRowsModel::setRows(QList<SyncRow> rows) {
  beginResetModel();
  rows_ = std::move(rows);
  endResetModel();
}

int SyncRowsModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant SyncRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rows_.size()) return {};
  const SyncRow& row = rows_.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
      return row.title;
    case Qt::AccessibleTextRole:
      return row.title + QStringLiteral(", ") + row.detail;
    case kDetailRole:
      return row.detail;
    case kKeyRole:
      return row.key;
    default:
      return {};
  }
}

void SyncRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const double scale = DesktopLayout::textScale(option.widget);
  const QRect box = option.rect.adjusted(kRowPadding, kRowPadding, -kRowPadding, -kRowPadding);
  painter->save();
  if (option.state & QStyle::State_HasFocus) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(QColor::fromRgba(colors::secondary), 1));
    painter->setBrush(Qt::NoBrush);
    // Half a pixel inwards puts the one-pixel pen on pixel centres, so the smoothed outline stays
    // sharp and inside the row.
    painter->drawRoundedRect(QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  }
  // The divider between rows.
  if (index.row() > 0) {
    painter->setPen(QColor::fromRgba(colors::divider));
    painter->drawLine(option.rect.topLeft(), option.rect.topRight());
  }
  // With a chevron the text gives up 18 + 4 pixels: a row 300 wide has a box of 280 and text of
  // 258.
  const int textWidth = box.width() - (chevron_ ? kChevron + kRowGap : 0);

  const QFont title = rowTitleFont(scale);
  const QFontMetrics titleMetrics(title);
  painter->setFont(title);
  painter->setPen(QColor::fromRgba(colors::ink));
  painter->drawText(QRect(box.left(), box.top(), textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                    titleMetrics.elidedText(index.data().toString(), Qt::ElideRight, textWidth));

  const QFont detail = detailFont(scale);
  const QFontMetrics detailMetrics(detail);
  painter->setFont(detail);
  painter->setPen(QColor::fromRgba(colors::muted));
  int y = box.top() + titleMetrics.height() + kRowGap;
  for (const QString& line : index.data(SyncRowsModel::kDetailRole).toString().split(QLatin1Char('\n'))) {
    // Cut in the middle, so that the start and the end of a long line both stay readable; the
    // title loses its end instead.
    painter->drawText(QRect(box.left(), y, textWidth, detailMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      detailMetrics.elidedText(line, Qt::ElideMiddle, textWidth));
    y += detailMetrics.height();
  }

  if (chevron_) {
    const QPixmap arrow = linePixmap(QStringLiteral("chevron_right"), kChevron, QColor::fromRgba(colors::muted));
    // QRect::right() is left + width - 1, hence the + 1: a box from 10, 280 wide, ends at 289 and
    // the arrow covers 272 to 289.
    painter->drawPixmap(box.right() - kChevron + 1, box.center().y() - kChevron / 2, arrow);
  }
  painter->restore();
}

// Has to add up the same heights paint uses, or the last detail line is cut off. With a title
// height of 17 and a detail height of 15, two detail lines give 20 + 17 + 4 + 30 = 71.
QSize SyncRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const double scale = DesktopLayout::textScale(option.widget);
  const int lines = detailLines(index.data(SyncRowsModel::kDetailRole).toString());
  return {option.rect.width(), 2 * kRowPadding + QFontMetrics(rowTitleFont(scale)).height() + kRowGap +
                                   lines * QFontMetrics(detailFont(scale)).height()};
}

SyncRowsView::SyncRowsView(SyncRowsModel* model, bool activatable, QWidget* parent)
    : QListView(parent), activatable_(activatable) {
  setModel(model);
  setItemDelegate(new SyncRowDelegate(activatable, this));
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  // The fixed height policy makes the layout take sizeHint as it is; with the scroll bars off, a
  // shorter view would hide rows.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  QPalette transparent = palette();
  transparent.setColor(QPalette::Base, Qt::transparent);
  transparent.setColor(QPalette::Highlight, QColor::fromRgba(colors::container));
  transparent.setColor(QPalette::HighlightedText, QColor::fromRgba(colors::ink));
  setPalette(transparent);
  if (activatable) {
    setCursor(Qt::PointingHandCursor);
    // A click opens the row; so does Enter on the current one (keyPressEvent).
    connect(this, &QListView::clicked, this,
            [this](const QModelIndex& index) { emit rowActivated(index.data(SyncRowsModel::kKeyRole).toString()); });
  }
  // Only a reset is watched, so rows changed in another way would leave the old height.
  connect(model, &QAbstractItemModel::modelReset, this, [this] { updateGeometry(); });
}

QSize SyncRowsView::sizeHint() const {
  int height = 2 * frameWidth();
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  for (int row = 0; row < model()->rowCount(); ++row) {
    height += itemDelegate()->sizeHint(option, model()->index(row, 0)).height();
  }
  return {QListView::sizeHint().width(), height};
}

void SyncRowsView::keyPressEvent(QKeyEvent* event) {
  // Handled before the base class, whose own copy takes the display text, here the title.
  if (event->matches(QKeySequence::Copy)) {
    copyCurrentDetail();
    return;
  }
  if (activatable_ && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && currentIndex().isValid()) {
    emit rowActivated(currentIndex().data(SyncRowsModel::kKeyRole).toString());
    return;
  }
  QListView::keyPressEvent(event);
}

void SyncRowsView::copyCurrentDetail() const {
  const QModelIndex current = currentIndex();
  if (!current.isValid()) return;
  QApplication::clipboard()->setText(current.data(SyncRowsModel::kDetailRole).toString());
}

}  // namespace carvelo
