/*
 * Shows amounts per label as a ring with a legend and a line for the picked item. The card owns
 * the data and the DonutState, while the ring widget only paints them and turns mouse and key
 * events into calls on the card. Legend clicks, taps and key steps replace the state and end in
 * showState(), which refreshes the legend, picked line and ring together; plain hovering refreshes
 * the ring alone. State holds indexes of all items, whereas sections count only the shown ones, so
 * each crossing between the two goes through shownItems().
 */
#include "features/analytics/analytics_donut.h"

#include "core/support/wide_int.h"
#include "features/analytics/analytics_trend_chart.h"
#include "features/analytics/legend_toggles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/combo_chart.h"
#include "ui/design_system/page_parts.h"
#include "ui/design_system/section_heading.h"
#include "ui/design_system/typography.h"

#include <QAccessible>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace carvelo {
namespace {

// Pixels along the middle of the ring; paintEvent turns them into degrees.
constexpr double kSectionGap = 3;
constexpr QRgb kTouchedBox = 0xF0303A48;

// The ring's sections, one per shown item in order.
QList<DonutSection> shownSections(const AnalyticsDonut& donut, const QList<int>& shown) {
  QList<std::int64_t> values;
  for (int i : shown) values.append(donut.values().at(i));
  return donutSections(values);
}

}  // namespace

AnalyticsDonut::AnalyticsDonut(QString title, QStringList labels, QList<std::int64_t> values, QWidget* parent)
    : AnalyticsChartCard(std::move(title), parent) {
  // The parameter was moved into the base, so the title is read back through this->title().
  setObjectName(QStringLiteral("donut-") + this->title());
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(kInset, kInset, kInset, kInset);
  layout->setSpacing(10);
  layout->addWidget(new SectionHeading(this->title()));
  layout->addWidget(mutedLine(kMeasureText));
  ring_ = new AnalyticsDonutRing(*this);
  layout->addWidget(ring_);
  legend_ = new LegendToggles;
  connect(legend_, &LegendToggles::toggled, this, &AnalyticsDonut::toggleItem);
  layout->addWidget(legend_);
  picked_ = new QLabel;
  picked_->setObjectName(QStringLiteral("donut-picked"));
  picked_->setWordWrap(true);
  applyTextStyle(picked_, {.size = 13, .weight = 600, .tabularFigures = true, .color = QColor::fromRgba(colors::ink)});
  layout->addWidget(picked_);
  layout->addStretch(1);
  refreshPresentation();
  // Comes last because showState() writes to the ring, the legend and the picked line, which must
  // exist by then.
  setData(std::move(labels), std::move(values));
}

void AnalyticsDonut::setData(QStringList labels, QList<std::int64_t> values) {
  labels_ = std::move(labels);
  values_ = std::move(values);
  // Gives every label a value, so an index valid for labels_ is valid for values_ too. Three
  // labels with the values 5 and 3 become 5, 3, 0, and the third stays out of the ring; surplus
  // values are cut.
  values_.resize(labels_.size());
  state_ = withDonutLabels(state_, labels_);
  showState();
}

QList<int> AnalyticsDonut::shownItems() const { return shownDonutItems(state_, labels_, values_); }

// Adds up in 128 bits, since a few large 64-bit values could overflow, and clamps the result.
// Shown values are above 0, so a total of 0 means that the ring has no item, which is what the
// ring widget tests for.
std::int64_t AnalyticsDonut::total() const {
  Int128 sum = 0;
  for (int i : shownItems()) sum += values_.at(i);
  return saturateToInt64(sum);
}

DonutGeometry AnalyticsDonut::geometry() const { return donutGeometry(width(), textScale()); }

// An item is picked even by the click that hides it, so the picked item may be missing from the
// ring; pickedText() and steppedItem() both allow for that.
void AnalyticsDonut::toggleItem(int index) {
  if (index < 0 || index >= labels_.size()) return;
  state_ = toggleDonutItem(state_, index, labels_.at(index));
  showState();
}

void AnalyticsDonut::touch(std::optional<int> item, bool tapEnded) {
  const DonutState next = touchDonut(state_, item, tapEnded);
  // Mouse moves arrive in quick succession, and most stay over the same item; they end here
  // without a repaint.
  if (next == state_) return;
  const bool picked = next.picked != state_.picked;
  state_ = next;
  if (picked) {
    showState();
  } else {
    // The legend and the picked line do not depend on the touched item, so only the ring is
    // refreshed.
    ring_->setAccessibleDescription(touchedText());
    ring_->update();
  }
}

std::optional<int> AnalyticsDonut::steppedItem(int d) const {
  const QList<int> shown = shownItems();
  // Stepping counts positions among the shown items, not item indexes. With items 0, 2 and 3 shown
  // and item 2 picked, the position is 1; a step to position 2 then gives item 3. A hidden picked
  // item has no position and counts as none picked.
  const qsizetype at = state_.picked ? shown.indexOf(*state_.picked) : -1;
  const std::optional<int> next = comboChartStep(at >= 0 ? std::optional<int>(static_cast<int>(at)) : std::nullopt, d,
                                                 static_cast<int>(shown.size()));
  if (!next) return std::nullopt;
  return shown.at(*next);
}

void AnalyticsDonut::step(int d) {
  const std::optional<int> next = steppedItem(d);
  if (!next) return;
  state_.picked = next;
  showState();
}

QString AnalyticsDonut::pickedText() const {
  if (!state_.picked || *state_.picked >= labels_.size()) return QString();
  const int i = *state_.picked;
  return donutPickedText(labels_.at(i), values_.at(i), state_.hidden.contains(labels_.at(i)));
}

QString AnalyticsDonut::touchedText() const {
  if (!state_.touched || *state_.touched >= labels_.size()) return QString();
  return donutItemText(labels_.at(*state_.touched), values_.at(*state_.touched));
}

void AnalyticsDonut::showState() {
  QList<LegendToggle> entries;
  entries.reserve(labels_.size());
  for (int i = 0; i < labels_.size(); ++i) {
    // Hidden items get an entry too, so that an entry's position is the item index toggleItem()
    // expects. The colour also follows that index, so hiding one item does not recolour the
    // others.
    entries.append({donutLegendText(labels_.at(i), values_.at(i)), analyticsPaletteColor(i),
                    !state_.hidden.contains(labels_.at(i))});
  }
  legend_->setEntries(entries);
  const QString picked = pickedText();
  picked_->setText(picked);
  // With nothing picked the line is hidden, so it takes no room in the layout.
  picked_->setVisible(!picked.isEmpty());
  ring_->setAccessibleDescription(touchedText());
  ring_->update();
  if (QAccessible::isActive()) {
    QAccessibleValueChangeEvent event(ring_, ring_->accessibleValue());
    QAccessible::updateAccessibility(&event);
  }
}

// The ring is centred, so the extra 24 leaves 12 above and below the diameter. Rounding up keeps
// fractions from being cut: a diameter of 180.5 gives a height of 205.
void AnalyticsDonut::fitChart() { ring_->setFixedHeight(static_cast<int>(std::ceil(geometry().diameter + 24))); }

AnalyticsDonutRing::AnalyticsDonutRing(AnalyticsDonut& donut, QWidget* parent)
    : PresentationAwareWidget(parent), donut_(donut) {
  installChartAccessibility();
  setObjectName(QStringLiteral("donut-ring"));
  setFocusPolicy(Qt::TabFocus);
  // Without tracking, Qt sends move events only while a button is held, and hovering would touch
  // nothing.
  setMouseTracking(true);
  refreshPresentation();
}

QString AnalyticsDonutRing::chartHint() const {
  // While an item is under the pointer its line is read instead of the hint.
  const QString touched = donut_.touchedText();
  return touched.isEmpty() ? ComboChart::kHint : touched;
}

QString AnalyticsDonutRing::steppedChartValue(int d) const {
  const std::optional<int> item = donut_.steppedItem(d);
  if (!item) return AnalyticsDonut::kNoItem;
  // Stepping reaches only shown items, so the hidden flag can be false. Nothing is picked here;
  // the text only tells what a step would give.
  return donutPickedText(donut_.labels().at(*item), donut_.values().at(*item), false);
}

QString AnalyticsDonutRing::accessibleLabel() const { return donut_.title() + QStringLiteral(" ring chart"); }

QString AnalyticsDonutRing::accessibleValue() const {
  const QString text = donut_.pickedText();
  return text.isEmpty() ? AnalyticsDonut::kNoItem : text;
}

QPointF AnalyticsDonutRing::centre() const { return QPointF(width() / 2.0, height() / 2.0); }

// Uses the same sections and geometry as paintEvent, so hits agree with the picture. The outer
// edge includes the 6 pixels of a highlighted section for all of them, so a section that has grown
// under the pointer keeps it. The painted gaps still belong to their sections.
std::optional<int> AnalyticsDonutRing::itemAt(const QPointF& position) const {
  if (donut_.total() <= 0) return std::nullopt;
  const QList<int> shown = donut_.shownItems();
  const DonutGeometry g = donut_.geometry();
  const QPointF c = centre();
  const std::optional<int> section = donutSectionAt(shownSections(donut_, shown), position.x() - c.x(),
                                                    position.y() - c.y(), g.hole, g.hole + g.ring + 6);
  if (!section) return std::nullopt;
  return shown.at(*section);
}

void AnalyticsDonutRing::mouseMoveEvent(QMouseEvent* event) { donut_.touch(itemAt(event->position()), false); }

void AnalyticsDonutRing::mouseReleaseEvent(QMouseEvent* event) {
  // The place of release counts. Off the ring there is no item, which clears the touched one but
  // keeps the picked one.
  if (event->button() == Qt::LeftButton) donut_.touch(itemAt(event->position()), true);
}

void AnalyticsDonutRing::leaveEvent(QEvent* event) {
  // No more moves arrive once the pointer is outside, so the touched item would otherwise stay
  // highlighted.
  donut_.touch(std::nullopt, false);
  PresentationAwareWidget::leaveEvent(event);
}

void AnalyticsDonutRing::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Right:
      donut_.step(1);
      break;
    case Qt::Key_Left:
      donut_.step(-1);
      break;
    default:
      // An ignored key goes on to the parent widget, so other keys keep working while the ring has
      // the focus.
      event->ignore();
      return;
  }
  event->accept();
}

void AnalyticsDonutRing::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double s = textScale();
  painter.setFont(carveloFont(12, 400, s));
  if (donut_.total() <= 0) {
    painter.setPen(QColor::fromRgba(colors::muted));
    painter.drawText(rect(), Qt::AlignCenter, AnalyticsDonut::kEmptyText);
  } else {
    const DonutGeometry g = donut_.geometry();
    const QList<int> shown = donut_.shownItems();
    const QList<DonutSection> sections = shownSections(donut_, shown);
    // The item under the pointer goes before the picked one, so at most one section is widened.
    const std::optional<int> highlighted = donut_.state().touched ? donut_.state().touched : donut_.state().picked;
    const QPointF c = centre();
    for (int k = 0; k < sections.size(); ++k) {
      const DonutSection& section = sections.at(k);
      if (section.sweep <= 0) continue;
      const double outer = g.hole + g.ring + (highlighted == shown.at(k) ? 6 : 0);
      // Half the gap on each side, measured along the middle of the ring.
      const double middle = (g.hole + outer) / 2;
      // Turns half the gap into degrees: at a middle radius of 60, 1.5 / 60 radians is about 1.43
      // degrees a side. The limit of half the sweep keeps a narrow section from turning negative,
      // and a lone section gets no gap, so its ring closes.
      const double gap =
          sections.size() > 1 ? std::min(section.sweep / 2, kSectionGap / 2 / middle * 180 / std::numbers::pi) : 0;
      const double start = section.start + gap;
      const double sweep = std::max(0.0, section.sweep - 2 * gap);
      QPainterPath path;
      const QRectF outerBox(c.x() - outer, c.y() - outer, 2 * outer, 2 * outer);
      const QRectF innerBox(c.x() - g.hole, c.y() - g.hole, 2 * g.hole, 2 * g.hole);
      // Qt's angles run counter-clockwise; the sections run clockwise.
      path.arcMoveTo(outerBox, -start);
      path.arcTo(outerBox, -start, -sweep);
      // arcTo() first draws a straight side to the start of this arc, and closeSubpath() adds the
      // other side. For a start and sweep of 90, the outer arc runs from -90 to -180 and the inner
      // one back from -180 to -90.
      path.arcTo(innerBox, -(start + sweep), sweep);
      path.closeSubpath();
      painter.setPen(Qt::NoPen);
      painter.setBrush(analyticsPaletteColor(shown.at(k)));
      painter.drawPath(path);
    }
    painter.setPen(QColor::fromRgba(colors::ink));
    // Leaves 6 pixels free on each side of the hole; a hole with a radius below 6 would make the
    // width negative, hence the limit.
    const double w = std::max(0.0, 2 * g.hole - 12);
    painter.drawText(QRectF(c.x() - w / 2, c.y() - g.hole, w, 2 * g.hole), Qt::AlignCenter | Qt::TextWordWrap,
                     donutTotalText(donut_.total()));
    const QString touched = donut_.touchedText();
    if (!touched.isEmpty()) {
      const QFontMetricsF metrics(painter.font());
      // Spans the widget with 8 pixels free at each side and ends 4 pixels above its bottom. It is
      // drawn after the sections, so it lies over them.
      const QRectF box(8, height() - metrics.height() - 16, width() - 16.0, metrics.height() + 12);
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor::fromRgba(kTouchedBox));
      painter.drawRoundedRect(box, 4, 4);
      painter.setPen(Qt::white);
      painter.drawText(box.adjusted(8, 0, -8, 0), Qt::AlignCenter,
                       metrics.elidedText(touched, Qt::ElideRight, box.width() - 16));
    }
  }
  // Drawn last, over everything else, and for the empty chart too, which can also hold the focus.
  if (hasFocus()) paintChartFocus(painter, rect());
}

}  // namespace carvelo
