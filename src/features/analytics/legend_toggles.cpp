/*
 * Shows chart legend entries as a wrapping row of chips, each with a colour swatch and a shown or
 * hidden look. A click or a key press only emits the row of the chip; the state changes when the
 * owner hands in entries again. The widget fixes its own height to the wrapped chips, within
 * limits, and measures again after each layout.
 */
#include "features/analytics/legend_toggles.h"

#include "features/analytics/analytics_chart_rules.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/style_roles.h"
#include "ui/design_system/typography.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QPainter>
#include <QStyledItemDelegate>

#include <algorithm>

namespace carvelo {
namespace {

constexpr int kSwatch = 12;
constexpr int kPaddingX = 10;
constexpr int kToggleGap = 8;
constexpr int kHeight = 32;
constexpr QRgb kHiddenOutline = 0xFFD3DCE8;

// Paints one toggle chip.
class ToggleDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;

  // A label 50 pixels wide gives a chip of 10 + 12 + 8 + 50 + 10 + 2 = 92 by 32.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QFontMetrics metrics(option.font);
    const int text = metrics.horizontalAdvance(index.data().toString());
    return {kPaddingX + kSwatch + kToggleGap + text + kPaddingX + 2, kHeight};
  }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QColor color = index.data(LegendToggleModel::kColorRole).value<QColor>();
    const bool shown = index.data(Qt::CheckStateRole).toInt() == Qt::Checked;
    const QRectF box = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -0.5);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(shown ? withOpacity(color, 0.5) : QColor::fromRgba(kHiddenOutline), 1));
    painter->setBrush(shown ? withOpacity(color, 0.08) : QColor(Qt::white));
    painter->drawRoundedRect(box, 8, 8);
    // The ring is drawn inside the outline, so it is not cut off at the chip's edge, and before
    // the swatch and label, so it never covers them.
    if (option.state & QStyle::State_HasFocus) {
      painter->setPen(QPen(QColor::fromRgba(colors::focusRing), 2));
      painter->setBrush(Qt::NoBrush);
      painter->drawRoundedRect(box.adjusted(1, 1, -1, -1), 7, 7);
    }
    const QRectF swatch(box.left() + kPaddingX, box.center().y() - kSwatch / 2.0, kSwatch, kSwatch);
    painter->setPen(Qt::NoPen);
    // The swatch keeps its full colour while hidden; outline, fill and label colour carry the
    // state.
    painter->setBrush(color);
    painter->drawRoundedRect(swatch, 3, 3);
    painter->setPen(shown ? QColor::fromRgba(colors::ink) : QColor::fromRgba(colors::muted));
    painter->setFont(option.font);
    // The 2 added here keeps a label that fits from being elided by the half pixel insets: in a
    // chip 92 wide, a 50 pixel label gets 53.
    const QRectF text(swatch.right() + kToggleGap, box.top(), box.right() - swatch.right() - kToggleGap - kPaddingX + 2,
                      box.height());
    painter->drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                      option.fontMetrics.elidedText(index.data().toString(), Qt::ElideRight, int(text.width())));
    painter->restore();
  }
};

}  // namespace

void LegendToggleModel::setEntries(QList<LegendToggle> entries) {
  // Only the count is compared, so entries with other labels but the same count also take this
  // path.
  if (entries.size() == entries_.size()) {
    // The same entries with other states: the view keeps its place.
    entries_ = std::move(entries);
    // No roles are named, so views refresh all of them, including the tool tip, whose text depends
    // on the state. An empty list has no last row to name.
    if (!entries_.isEmpty()) emit dataChanged(index(0), index(static_cast<int>(entries_.size()) - 1));
    return;
  }
  // Another count needs a full reset, which also drops the view's current chip.
  beginResetModel();
  entries_ = std::move(entries);
  endResetModel();
}

int LegendToggleModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

QVariant LegendToggleModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= entries_.size()) return {};
  const LegendToggle& entry = entries_.at(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return entry.label;
    case Qt::ToolTipRole:
    case Qt::AccessibleDescriptionRole:
      return legendToggleToolTip(entry.label, entry.shown);
    case Qt::CheckStateRole:
      return entry.shown ? Qt::Checked : Qt::Unchecked;
    case kColorRole:
      return entry.color;
    default:
      return {};
  }
}

Qt::ItemFlags LegendToggleModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

LegendToggles::LegendToggles(QWidget* parent) : QListView(parent), model_(new LegendToggleModel(this)) {
  setObjectName(QStringLiteral("legend-toggles"));
  setModel(model_);
  setItemDelegate(new ToggleDelegate(this));
  setViewMode(QListView::ListMode);
  setFlow(QListView::LeftToRight);
  // Together with the adjust mode below, chips flow onto new rows again whenever the width
  // changes.
  setWrapping(true);
  setResizeMode(QListView::Adjust);
  setSpacing(3);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setMouseTracking(true);
  setFont(carveloFont(12, 500));
  viewport()->setAutoFillBackground(false);
  setStyleRole(this, StyleRole::transparent);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  connect(this, &QListView::clicked, this, [this](const QModelIndex& index) { emit toggled(index.row()); });
  // One row of chips, 40 pixels, the same as the lower limit when fitting the height.
  setFixedHeight(kHeight + 8);
}

void LegendToggles::setEntries(QList<LegendToggle> entries) {
  model_->setEntries(std::move(entries));
  fitHeight();
}

QSize LegendToggles::sizeHint() const { return {QListView::sizeHint().width(), height()}; }

// A minimum width of zero lets a layout narrow the legend freely; the chips wrap instead.
QSize LegendToggles::minimumSizeHint() const { return {0, height()}; }

// Gives the keyboard the same signal as a click, for the current chip. Without a current chip, and
// for other keys such as the arrows, the list view handles the event.
void LegendToggles::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if ((key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && currentIndex().isValid()) {
    emit toggled(currentIndex().row());
    event->accept();
    return;
  }
  QListView::keyPressEvent(event);
}

// The base call comes first, since the height is taken from the contents size as laid out.
void LegendToggles::updateGeometries() {
  QListView::updateGeometries();
  fitHeight();
}

void LegendToggles::fitHeight() {
  const int content = model_->rowCount() == 0 ? 0 : contentsSize().height() + 2 * spacing();
  // No entries still give 40 pixels, while contents 70 high give 70 + 2 * 3 = 76. The maximum must
  // not be below the minimum, or the clamp is undefined.
  const int wanted = std::clamp(content, kHeight + 8, kMaximumHeight);
  // Setting the height can trigger another layout, which leads back here; skipping an equal height
  // ends that loop.
  if (wanted != height()) setFixedHeight(wanted);
}

}  // namespace carvelo
