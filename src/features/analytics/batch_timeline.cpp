/*
 * Turns the batches of a medicine into list rows and paints each as a title, badges, a shelf life
 * bar and two dates. The model keeps the batches and one reference day, and works out texts, tones
 * and shares from them whenever a role is asked for. The delegate takes all it knows of a batch
 * from those roles. Row height is computed apart from the painting, so a change to what is painted
 * must be made in both places. Replacing the batches resets the model, which makes the view ask
 * its layout for a new height.
 */
#include "features/analytics/batch_timeline.h"

#include "core/formatting/counts.h"
#include "core/records/calendar.h"
#include "features/analytics/medicine_analytics_rules.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/presentation.h"
#include "ui/design_system/status_badge.h"
#include "ui/design_system/typography.h"

#include <QFontMetrics>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace carvelo {
namespace {

constexpr int kGap = 6;
constexpr int kBadgeGap = 8;
constexpr int kBarHeight = 8;
// Space below each line, before the next one.
constexpr int kLineSpacing = 16;

QFont titleFont(double scale) { return TextStyle{.size = 14, .weight = 700, .tabularFigures = true}.font(scale); }
QFont dateFont(double scale) { return TextStyle{.size = 12}.font(scale); }

// Adds up the same parts, in the same order, as the delegate paints them: title, badges, bar,
// dates, then the spacing. One sample badge stands for the badge row, so every line gets the same
// height whatever its batch holds.
int lineHeight(double scale) {
  return QFontMetrics(titleFont(scale)).height() + kGap +
         statusBadgeSize(QStringLiteral("X"), statusBadgeFont()).height() + kGap + kBarHeight + kGap +
         QFontMetrics(dateFont(scale)).height() + kLineSpacing;
}

}  // namespace

// Batches and day change inside one reset, so no row is ever shown with new batches against the
// old day.
void BatchTimelineModel::setBatches(QList<MedicineBatch> batches, const DateTime& referenceDate) {
  beginResetModel();
  batches_ = std::move(batches);
  day_ = inventoryDay(referenceDate);
  endResetModel();
}

int BatchTimelineModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(batches_.size());
}

QVariant BatchTimelineModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= batches_.size()) return {};
  const MedicineBatch& batch = batches_.at(index.row());
  // Worked out anew on every call, so nothing needs refreshing when the batches or the day change.
  const BatchLifecycle lifecycle(batch, day_);
  const std::optional<Badge> stock = stockBadge(batch);
  switch (role) {
    case Qt::DisplayRole:
      return batch.batchNumber + kBullet +
             countText(batch.quantity, QStringLiteral("physical unit"), QStringLiteral("physical units"));
    case Qt::AccessibleTextRole: {
      // Asks this same method for the other roles, so the spoken text cannot drift from the
      // painted one. The recursion ends there, as none of those roles asks for the accessible text
      // again.
      QStringList parts{data(index, Qt::DisplayRole).toString(), lifeBadge(lifecycle).text};
      if (stock) parts.append(stock->text);
      // Rounds to the nearest whole percent: a share of 0.456 is read as 46%.
      parts.append(batch.batchNumber + QStringLiteral(" elapsed shelf life ") +
                   QString::number(std::lround(elapsedShelfLife(lifecycle) * 100)) + QLatin1Char('%'));
      parts.append(data(index, kManufacturedRole).toString());
      parts.append(data(index, kExpiresRole).toString());
      return parts.join(QStringLiteral(", "));
    }
    case kLifeBadgeRole:
      return lifeBadge(lifecycle).text;
    case kLifeToneRole:
      return static_cast<int>(lifeBadge(lifecycle).tone);
    case kStockBadgeRole:
      // A null value, rather than an empty text, is what makes the delegate leave the badge out.
      return stock ? QVariant(stock->text) : QVariant();
    case kStockToneRole:
      return stock ? QVariant(static_cast<int>(stock->tone)) : QVariant();
    case kElapsedRole:
      return elapsedShelfLife(lifecycle);
    // Zero remaining days still gives blue; red starts at a negative count.
    case kBarColorRole:
      // Red once expired, blue before.
      return lifecycle.remainingDays() < 0 ? statusToneColor(StatusTone::critical)
                                           : QColor::fromRgba(colors::secondary);
    case kManufacturedRole:
      return QStringLiteral("Manufactured ") + recordDate(batch.manufacturedAt);
    case kExpiresRole:
      return QStringLiteral("Expires ") + recordDate(batch.expiresAt);
    case kBatchIdRole:
      return batch.id;
    default:
      return {};
  }
}

void BatchTimelineDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  const double scale = DesktopLayout::textScale(option.widget);
  // Leaves the spacing at the bottom of the row unpainted, so the focus outline surrounds the
  // content and not the gap to the next line.
  const QRect line = option.rect.adjusted(0, 0, 0, -kLineSpacing);
  painter->save();
  if (option.state & QStyle::State_HasFocus) {
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(QColor::fromRgba(colors::secondary), 1));
    painter->setBrush(Qt::NoBrush);
    // The half pixel inset centres the one pixel pen on whole pixels, which keeps the straight
    // edges sharp under antialiasing.
    painter->drawRoundedRect(QRectF(line).adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
  }

  // From here y walks down the line; each part moves it by its own height and a gap.
  int y = line.top();
  const QFont title = titleFont(scale);
  const int titleHeight = QFontMetrics(title).height();
  painter->setFont(title);
  painter->setPen(QColor::fromRgba(colors::ink));
  painter->drawText(QRect(line.left(), y, line.width(), titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(title).elidedText(index.data().toString(), Qt::ElideRight, line.width()));
  y += titleHeight + kGap;

  const QFont badgeFont = statusBadgeFont();
  int x = line.left();
  int badgeHeight = 0;
  // Paints a badge at x and moves x past it, so the stock badge lands right of the life badge. A
  // null text paints nothing and takes no room.
  const auto badge = [&](const QVariant& text, const QVariant& tone) {
    if (text.isNull()) return;
    const QSize size = statusBadgeSize(text.toString(), badgeFont);
    paintStatusBadge(*painter, QRect(QPoint(x, y), size), text.toString(),
                     statusToneColor(static_cast<StatusTone>(tone.toInt())), badgeFont);
    x += size.width() + kBadgeGap;
    badgeHeight = size.height();
  };
  badge(index.data(BatchTimelineModel::kLifeBadgeRole), index.data(BatchTimelineModel::kLifeToneRole));
  badge(index.data(BatchTimelineModel::kStockBadgeRole), index.data(BatchTimelineModel::kStockToneRole));
  y += badgeHeight + kGap;

  // The elapsed shelf life on a light track.
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setPen(Qt::NoPen);
  painter->setBrush(QColor::fromRgba(colors::container));
  const QRectF track(line.left(), y, line.width(), kBarHeight);
  painter->drawRoundedRect(track, kBarHeight / 2.0, kBarHeight / 2.0);
  // Clamped so that the fill stays within the track: on a track 400 wide, 0.25 fills 100 pixels.
  const double share = std::clamp(index.data(BatchTimelineModel::kElapsedRole).toDouble(), 0.0, 1.0);
  if (share > 0) {
    painter->setBrush(index.data(BatchTimelineModel::kBarColorRole).value<QColor>());
    painter->drawRoundedRect(QRectF(track.left(), track.top(), track.width() * share, kBarHeight), kBarHeight / 2.0,
                             kBarHeight / 2.0);
  }
  y += kBarHeight + kGap;

  const QFont dates = dateFont(scale);
  const int dateHeight = QFontMetrics(dates).height();
  // The right half takes the odd pixel: a width of 401 splits into 200 and 201.
  const int half = line.width() / 2;
  painter->setFont(dates);
  painter->setPen(QColor::fromRgba(colors::muted));
  painter->drawText(QRect(line.left(), y, half, dateHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data(BatchTimelineModel::kManufacturedRole).toString());
  painter->drawText(QRect(line.left() + half, y, line.width() - half, dateHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    index.data(BatchTimelineModel::kExpiresRole).toString());
  painter->restore();
}

QSize BatchTimelineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return {option.rect.width(), lineHeight(DesktopLayout::textScale(option.widget))};
}

BatchTimelineView::BatchTimelineView(BatchTimelineModel* model, QWidget* parent) : QListView(parent) {
  setModel(model);
  setItemDelegate(new BatchTimelineDelegate(this));
  // Holds because the delegate's size hint ignores the index; a height that varied by batch would
  // break the layout.
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::NoSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
  // The fixed vertical policy makes the size hint the actual height, so extra rows scroll instead
  // of stretching the page.
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  QPalette transparent = palette();
  transparent.setColor(QPalette::Base, Qt::transparent);
  setPalette(transparent);
  // The height follows the row count, so the layout has to ask again after each reset.
  connect(model, &QAbstractItemModel::modelReset, this, [this] { updateGeometry(); });
}

QSize BatchTimelineView::sizeHint() const {
  // Two batches give a height of two lines, six give four and a scrollbar; without a model or
  // batches only the frame remains.
  const int lines = std::min(model() ? model()->rowCount() : 0, kShownLines);
  return {QListView::sizeHint().width(), lines * lineHeight(DesktopLayout::textScale(this)) + 2 * frameWidth()};
}

}  // namespace carvelo
