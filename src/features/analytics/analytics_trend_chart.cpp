/*
 * Draws one or more series over shared labels as a bar or line chart, with a legend, a selector
 * and the texts of the picked point. The chart owns the data and the view state, and the plot
 * holds a reference to it and asks for everything at the time of painting or hit testing. Clicks,
 * keys and the selector all end in pick(), while legend clicks end in toggleSeries(). Layout and
 * geometry are worked out anew from the shown series on each use, so what is painted and what the
 * mouse hits agree. A change to the data or the hidden series has to go through showState(), which
 * brings legend, sizes and texts back in line.
 */
#include "features/analytics/analytics_trend_chart.h"

#include "features/analytics/legend_toggles.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/combo_chart.h"
#include "ui/design_system/page_scroll_area.h"
#include "ui/design_system/responsive_panels.h"
#include "ui/design_system/section_heading.h"
#include "ui/design_system/style_roles.h"
#include "ui/design_system/text_labels.h"
#include "ui/design_system/typography.h"

#include <QAccessible>
#include <QComboBox>
#include <QFontMetricsF>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextLayout>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace carvelo {
namespace {

constexpr QRgb kTrendGridColor = 0xFFE3E9F2;
constexpr QRgb kTrendTooltipColor = 0xF0071B4F;

constexpr QRgb kPalette[kAnalyticsPaletteSize] = {0xFF0B246D, 0xFF16845A, 0xFFC47A16,
                                                  0xFF1748AD, 0xFFC9454B, 0xFF7B52AB};

QFont chartFont(double textScale) { return carveloFont(12, 400, textScale); }

// Lays out `text` in at most `lines` lines of `width`, the last one cut
// with an ellipsis when the text goes on.
QStringList wrappedLines(const QString& text, const QFont& font, double width, int lines) {
  QStringList result;
  QTextLayout layout(text, font);
  layout.beginLayout();
  int lastStart = 0;
  int consumed = 0;
  while (result.size() < lines) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    // The width comes first, because the line's length is only known once it has been broken to
    // that width.
    line.setLineWidth(width);
    lastStart = line.textStart();
    consumed = line.textStart() + line.textLength();
    // A single word wider than the box is cut as well.
    result.append(
        QFontMetricsF(font).elidedText(text.mid(line.textStart(), line.textLength()).trimmed(), Qt::ElideRight, width));
  }
  layout.endLayout();
  // Text is left over, so the last line is built again from its start with all the rest and then
  // cut. For "Cash sales total" broken into "Cash" and "sales", the second line is made from
  // "sales total", so that the ellipsis shows there is more; "sales" alone would fit and look
  // complete.
  if (consumed < text.size() && !result.isEmpty()) {
    result.last() = QFontMetricsF(font).elidedText(text.mid(lastStart).trimmed(), Qt::ElideRight, width);
  }
  return result;
}

}  // namespace

// The reset tells the selector to drop what it knew of the old rows, its current one included, so
// the caller sets the current row again afterwards.
void ChartLabelModel::setLabels(const QStringList& labels) {
  beginResetModel();
  labels_ = labels;
  endResetModel();
}

// The list is flat, so a valid parent has no rows below it.
int ChartLabelModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(labels_.size());
}

// The full label also serves as the tooltip, for entries too long for the box.
QVariant ChartLabelModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= labels_.size()) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return labels_.at(index.row());
  return {};
}

const PanelRules& analyticsHalves() {
  static const PanelRules halves{.firstFlex = 1, .secondFlex = 1, .firstMinimumWidth = 460, .secondMinimumWidth = 460};
  return halves;
}

// Positions past the end start over, and negative ones count from the back: % keeps the sign in
// C++, so -1 stays -1, and adding the size and taking % again gives the last entry.
QColor analyticsPaletteColor(int position) {
  return QColor::fromRgba(
      kPalette[((position % kAnalyticsPaletteSize) + kAnalyticsPaletteSize) % kAnalyticsPaletteSize]);
}

AnalyticsTrendChart::AnalyticsTrendChart(QString title, QStringList labels, QList<AnalyticsSeries> series, bool money,
                                         bool line, QWidget* parent)
    : AnalyticsChartCard(std::move(title), parent),
      money_(money),
      line_(line),
      inspectorItems_(new ChartLabelModel(this)) {
  // The parameter `title` was moved into the base class, so the text is read back through
  // this->title() from here on.
  setObjectName(QStringLiteral("trend-chart-") + this->title());
  layout_ = new QVBoxLayout(this);
  layout_->setContentsMargins(kInset, kInset, kInset, kInset);
  layout_->setSpacing(12);
  layout_->addWidget(new SectionHeading(this->title()));

  legend_ = new LegendToggles;
  // The legend reports a position, but hidden series are remembered by name, so the position is
  // translated here.
  connect(legend_, &LegendToggles::toggled, this, [this](int index) {
    if (index >= 0 && index < series_.size()) toggleSeries(series_.at(index).name);
  });
  layout_->addWidget(legend_);

  message_ = new QLabel;
  message_->setObjectName(QStringLiteral("trend-chart-message"));
  message_->setAlignment(Qt::AlignCenter);
  message_->setWordWrap(true);
  applyTextStyle(message_, {.size = 13, .color = QColor::fromRgba(colors::muted)});
  layout_->addWidget(message_);

  plot_ = new AnalyticsTrendPlot(*this);
  scroll_ = new PageScrollArea;
  scroll_->setFrameShape(QFrame::NoFrame);
  // The plot keeps the fixed size fitChart() gives it; were it resized to the viewport, a long
  // chart would be squeezed instead of scrolled.
  scroll_->setWidgetResizable(false);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->viewport()->setAutoFillBackground(false);
  scroll_->setWidget(plot_);
  // The scroll area would paint the plot's background; the card shows through.
  plot_->setAutoFillBackground(false);
  setStyleRole(scroll_, StyleRole::transparent);
  layout_->addWidget(scroll_);

  inspector_ = new QComboBox;
  // Thousands of labels open fast: the box never measures every entry.
  inspector_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  inspector_->setMinimumContentsLength(18);
  if (auto* list = qobject_cast<QListView*>(inspector_->view())) list->setUniformItemSizes(true);
  inspector_->setModel(inspectorItems_);
  inspector_->setPlaceholderText(QStringLiteral("Choose a point"));
  inspector_->setAccessibleName(QStringLiteral("Inspect data point"));
  // activated() fires for the user's choices only, so the setCurrentIndex() inside pick() does not
  // lead back here.
  connect(inspector_, &QComboBox::activated, this, [this](int index) { pick(index); });
  inspectorBox_ = captionedField(QStringLiteral("Inspect data point"), inspector_);
  inspectorBox_->setMaximumWidth(360);
  layout_->addWidget(inspectorBox_);

  picked_ = new QWidget;
  picked_->setObjectName(QStringLiteral("trend-chart-picked"));
  auto* pickedLayout = new QVBoxLayout(picked_);
  pickedLayout->setContentsMargins(0, 0, 0, 0);
  pickedLayout->setSpacing(4);
  layout_->addWidget(picked_);

  // Stands after all the widgets are built, since presentationChanged(), showPicked() and
  // fitChart() use them without a null check.
  refreshPresentation();
  setData(std::move(labels), std::move(series));
}

// The palette goes by the position among all series, not the shown ones, so hiding one does not
// recolour the others.
QColor AnalyticsTrendChart::colorOf(int seriesIndex) const {
  const AnalyticsSeries& entry = series_.at(seriesIndex);
  return entry.color ? *entry.color : analyticsPaletteColor(seriesIndex);
}

// Gives indexes into series_ in their own order. Series that share a name are hidden and shown
// together.
QList<int> AnalyticsTrendChart::shownSeries() const {
  QList<int> shown;
  for (int i = 0; i < series_.size(); ++i) {
    if (!state_.hidden.contains(series_.at(i).name)) shown.append(i);
  }
  return shown;
}

// Hidden series do not count, so the axis rescales to what is left when one is switched off.
TrendValueRange AnalyticsTrendChart::valueRange() const {
  QList<QList<std::int64_t>> values;
  for (int i : shownSeries()) values.append(series_.at(i).values);
  return trendValueRange(values);
}

TrendPlot AnalyticsTrendChart::plotState() const {
  return trendPlotState(static_cast<int>(labels_.size()), static_cast<int>(shownSeries().size()), valueRange().top);
}

TrendChartLayout AnalyticsTrendChart::chartLayout() const {
  return trendChartLayout(width(), static_cast<int>(labels_.size()), areDateLabels(labels_),
                          static_cast<int>(shownSeries().size()), textScale());
}

void AnalyticsTrendChart::setData(QStringList labels, QList<AnalyticsSeries> series) {
  // Compared before the new labels are moved in. The missing key marks the first call, which must
  // set up the selector even when the labels are empty and so equal to the initial ones.
  const bool newLabels = labels != labels_ || !state_.labelsKey;
  labels_ = std::move(labels);
  series_ = std::move(series);
  // Comes before showInspector() and showState(), which both read the picked point from this
  // state.
  state_ = withTrendLabels(state_, labels_);
  if (newLabels) showInspector();
  showState();
}

void AnalyticsTrendChart::toggleSeries(const QString& name) {
  state_ = toggleTrendSeries(state_, name);
  showState();
}

void AnalyticsTrendChart::pick(std::optional<int> point) {
  // An index outside the labels counts as no point, which keeps state_.picked usable as an index
  // elsewhere.
  if (point && (*point < 0 || *point >= labels_.size())) point.reset();
  // Picking the same point again stops here, so there is no repaint and no second announcement to
  // screen readers.
  if (point == state_.picked) return;
  state_.picked = point;
  // Keeps the selector in step with picks made by mouse or keys; -1 brings back its placeholder.
  if (inspector_) inspector_->setCurrentIndex(point ? *point : -1);
  showPicked();
  plot_->update();
  if (QAccessible::isActive()) {
    QAccessibleValueChangeEvent event(plot_, plot_->accessibleValue());
    QAccessible::updateAccessibility(&event);
  }
}

// `point` must be a valid index into the labels, since at() does not tolerate others. A series
// with fewer values than labels counts as 0 there. With every series hidden the list is empty,
// even for a picked point.
QStringList AnalyticsTrendChart::pointTexts(int point) const {
  QStringList texts;
  for (int i : shownSeries()) {
    const AnalyticsSeries& entry = series_.at(i);
    texts.append(analyticsPointDetail(labels_.at(point), entry.name, entry.values.value(point), money_));
  }
  return texts;
}

QStringList AnalyticsTrendChart::pickedTexts() const {
  return state_.picked ? pointTexts(*state_.picked) : QStringList();
}

void AnalyticsTrendChart::showInspector() {
  inspectorItems_->setLabels(labels_);
  // Named after its labels, so that it reads as a new selector when they change.
  inspector_->setObjectName(title() + QLatin1Char('-') + labels_.join(QLatin1Char('|')));
  // setLabels() has reset the rows, so the current one is set again from the state.
  inspector_->setCurrentIndex(state_.picked ? *state_.picked : -1);
}

void AnalyticsTrendChart::showState() {
  QList<LegendToggle> entries;
  // Hidden series are listed too, so that they can be switched on again and a legend position
  // stays an index into series_.
  for (int i = 0; i < series_.size(); ++i) {
    entries.append({series_.at(i).name, colorOf(i), !state_.hidden.contains(series_.at(i).name)});
  }
  legend_->setEntries(entries);
  const TrendPlot plot = plotState();
  message_->setText(trendPlotMessage(plot));
  // Message and plot take turns: one is visible exactly when the other is not.
  message_->setVisible(plot != TrendPlot::chart);
  scroll_->setVisible(plot == TrendPlot::chart);
  // Depends on the labels alone, so the selector stays while every series is hidden.
  inspectorBox_->setVisible(!labels_.isEmpty());
  fitChart();
  showPicked();
  plot_->update();
}

// Rebuilds the lines from scratch. takeAt() hands over only the layout item, so the label and its
// item are deleted separately.
void AnalyticsTrendChart::showPicked() {
  QLayout* lines = picked_->layout();
  while (QLayoutItem* item = lines->takeAt(0)) {
    delete item->widget();
    delete item;
  }
  for (const QString& text : pickedTexts()) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setToolTip(text);
    applyTextStyle(label, {.size = 13, .tabularFigures = true, .color = QColor::fromRgba(colors::ink)}, textScale());
    lines->addWidget(label);
  }
  picked_->setVisible(state_.picked.has_value());
}

void AnalyticsTrendChart::fitChart() {
  const TrendChartLayout layout = chartLayout();
  // Rounded up so that a fraction of a pixel is not cut off: a width of 640.2 becomes 641.
  const int w = static_cast<int>(std::ceil(layout.width));
  const int h = static_cast<int>(std::ceil(layout.height));
  plot_->setFixedSize(w, h);
  // A scroll bar takes its height from the viewport, so it is added below the plot. With a plot of
  // 280 and a bar of 14 the area is 294 high and the labels at the bottom stay visible.
  const int bar = layout.scrolls() ? scroll_->horizontalScrollBar()->sizeHint().height() : 0;
  scroll_->setFixedHeight(h + bar);
  // With labels, the message takes the height worked out for the plot, so it fills the same space
  // when it replaces it.
  message_->setFixedHeight(labels_.isEmpty() ? 48 : h);
}

// The labels of the picked point get the text scale when they are made, so a new scale means
// making them again.
void AnalyticsTrendChart::presentationChanged() {
  AnalyticsChartCard::presentationChanged();
  showPicked();
}

AnalyticsTrendPlot::AnalyticsTrendPlot(AnalyticsTrendChart& chart, QWidget* parent)
    : PresentationAwareWidget(parent), chart_(chart) {
  installChartAccessibility();
  setObjectName(QStringLiteral("trend-chart-plot"));
  setFocusPolicy(Qt::TabFocus);
  // Without tracking, move events would arrive only while a button is held, and the tooltip would
  // not follow the pointer.
  setMouseTracking(true);
  refreshPresentation();
}

QString AnalyticsTrendPlot::accessibleLabel() const {
  return chart_.title() + (chart_.line() ? QStringLiteral(" line chart") : QStringLiteral(" bar chart"));
}

QString AnalyticsTrendPlot::chartHint() const { return ComboChart::kHint; }

// Also reads as no point when one is picked but every series is hidden, since there is no text for
// it then.
QString AnalyticsTrendPlot::accessibleValue() const {
  const QStringList texts = chart_.pickedTexts();
  return texts.isEmpty() ? AnalyticsTrendChart::kNoPoint : texts.join(QLatin1Char('\n'));
}

// Works out the text a step would lead to without moving the pick; step() uses the same rule and
// does move it.
QString AnalyticsTrendPlot::steppedValue(int d) const {
  const std::optional<int> next = comboChartStep(chart_.state().picked, d, static_cast<int>(chart_.labels().size()));
  if (!next) return AnalyticsTrendChart::kNoPoint;
  const QStringList texts = chart_.pointTexts(*next);
  return texts.isEmpty() ? AnalyticsTrendChart::kNoPoint : texts.join(QLatin1Char('\n'));
}

void AnalyticsTrendPlot::step(int d) {
  chart_.pick(comboChartStep(chart_.state().picked, d, static_cast<int>(chart_.labels().size())));
}

TrendPlotGeometry AnalyticsTrendPlot::geometry() const {
  return trendPlotGeometry(chart_.chartLayout(), static_cast<int>(chart_.labels().size()), chart_.valueRange());
}

// A line chart answers for the whole point, with the texts of every shown series, while a bar
// chart answers only for the bar under the pointer. A miss leaves `point` and `texts` empty.
AnalyticsTrendPlot::Hit AnalyticsTrendPlot::hitAt(const QPointF& position) const {
  Hit hit;
  if (chart_.plotState() != TrendPlot::chart) return hit;
  const TrendChartLayout layout = chart_.chartLayout();
  const TrendPlotGeometry g = geometry();
  const QList<int> shown = chart_.shownSeries();
  const int k = static_cast<int>(shown.size());
  if (chart_.line()) {
    const std::optional<int> point = nearestTrendPoint(g, position.x(), kLineReach);
    if (!point) return hit;
    hit.point = point;
    hit.texts = chart_.pointTexts(*point);
    // Y grows downwards, so the smallest value is the highest point; the tooltip is anchored there
    // to stay clear of the lines.
    double top = g.bottom;
    for (int i : shown) top = std::min(top, g.y(static_cast<double>(chart_.series().at(i).values.value(*point))));
    hit.anchor = QPointF(g.x(*point), top);
    return hit;
  }
  // The reach is one slot, the width a point has to itself: 600 pixels over 6 points give 100. The
  // boxes below then decide whether a bar was really hit.
  const std::optional<int> point = nearestTrendPoint(g, position.x(), (g.right - g.left) / g.count);
  if (!point) return hit;
  for (int j = 0; j < k; ++j) {
    const AnalyticsSeries& entry = chart_.series().at(shown.at(j));
    const std::int64_t value = entry.values.value(*point);
    const BarBox box = trendBarBox(layout, g, *point, j, k, value);
    // The box is tested with some slack around it, which helps with thin or low bars. Where two
    // neighbours both match, the earlier series wins.
    if (!box.contains(position.x(), position.y(), kBarReach)) continue;
    hit.point = point;
    hit.texts = {analyticsPointDetail(chart_.labels().at(*point), entry.name, value, chart_.money())};
    hit.anchor = QPointF(box.left + box.width / 2, box.top);
    break;
  }
  return hit;
}

void AnalyticsTrendPlot::mouseMoveEvent(QMouseEvent* event) {
  const Hit hit = hitAt(event->position());
  // Repaints only when the tooltip would change, not on every pixel of movement. Moving off the
  // data gives empty texts, which differ from the old ones and so remove the tooltip.
  if (hit.texts == hover_ && hit.anchor == anchor_) return;
  hover_ = hit.texts;
  anchor_ = hit.anchor;
  update();
}

void AnalyticsTrendPlot::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const Hit hit = hitAt(event->position());
  // A click that hits nothing keeps the current pick.
  if (hit.point) chart_.pick(hit.point);
}

void AnalyticsTrendPlot::leaveEvent(QEvent* event) {
  // The anchor may keep its old value, as it is read only while there are hover texts.
  hover_.clear();
  update();
  PresentationAwareWidget::leaveEvent(event);
}

void AnalyticsTrendPlot::keyPressEvent(QKeyEvent* event) {
  // The helper's result decides whether the event counts as handled; a key that is not accepted
  // goes on to the parent widget.
  event->setAccepted(chartKeyPressed(
      event->key(), chart_.state().picked, static_cast<int>(chart_.labels().size()), [this](int d) { step(d); },
      [this](std::optional<int> point) { chart_.pick(point); }));
}

// Repeats the positions and clamping of paintLabels(), so the two must be changed together, or the
// tooltip would name a label other than the one under the pointer.
std::optional<int> AnalyticsTrendPlot::labelAt(const QPointF& position) const {
  const TrendChartLayout layout = chart_.chartLayout();
  const TrendPlotGeometry g = geometry();
  if (position.y() < g.labelTop) return std::nullopt;
  for (int i : trendLabelPositions(static_cast<int>(chart_.labels().size()), layout.labelStep)) {
    const double left =
        std::clamp(g.x(i) - layout.labelBoxWidth / 2, 0.0, std::max(0.0, width() - layout.labelBoxWidth));
    if (position.x() >= left && position.x() <= left + layout.labelBoxWidth) return i;
  }
  return std::nullopt;
}

// Shows the full label, because the painted one may be shortened or cut. Tooltip events end here
// in either case, and one with no label under it also hides an earlier tooltip.
bool AnalyticsTrendPlot::event(QEvent* event) {
  if (event->type() == QEvent::ToolTip) {
    auto* help = static_cast<QHelpEvent*>(event);
    if (const std::optional<int> label = labelAt(help->pos())) {
      QToolTip::showText(help->globalPos(), chart_.labels().at(*label), this);
    } else {
      QToolTip::hideText();
      event->ignore();
    }
    return true;
  }
  return PresentationAwareWidget::event(event);
}

void AnalyticsTrendPlot::paintEvent(QPaintEvent*) {
  // The helpers below divide by the number of points and read the first and last of them, so they
  // run only when there is a chart to draw.
  if (chart_.plotState() != TrendPlot::chart) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setFont(chartFont(textScale()));
  const TrendPlotGeometry g = geometry();
  // The painting order matters: the band of the picked point lies behind the grid and the data,
  // and the tooltip and focus frame come last to stay on top.
  if (chart_.state().picked) {
    const double slot = (g.right - g.left) / g.count;
    painter.fillRect(QRectF(g.x(*chart_.state().picked) - slot / 2, g.top, slot, g.bottom - g.top),
                     withOpacity(QColor::fromRgba(colors::secondary), 0.07));
  }
  paintAxes(painter, g);
  if (chart_.line()) {
    paintLines(painter, g);
  } else {
    paintBars(painter, g);
  }
  paintLabels(painter, g);
  if (!hover_.isEmpty()) paintTooltip(painter);
  if (hasFocus()) paintChartFocus(painter, rect());
}

void AnalyticsTrendPlot::paintAxes(QPainter& painter, const TrendPlotGeometry& g) const {
  const double step = analyticsGridInterval(g.maxY - g.minY);
  painter.setPen(QPen(QColor::fromRgba(kTrendGridColor), 0.7));
  for (double value : trendGridValues(g.minY, g.maxY, step)) {
    const double y = g.y(value);
    painter.drawLine(QPointF(g.left, y), QPointF(g.right, y));
  }
  const QColor slate = QColor::fromRgba(colors::muted);
  const QFontMetricsF metrics(painter.font());
  painter.setPen(slate);
  for (double value : trendAxisValues(g.minY, g.maxY, step)) {
    // Money is divided by 100 for the axis only, so a grid value of 12500 is written from 125;
    // positions keep using the undivided value.
    const QString text = analyticsAxisValue(chart_.money() ? value / 100 : value);
    // Centred on the grid line, with 8 pixels left free between the text and the plot.
    const QRectF box(g.axisNameWidth, g.y(value) - metrics.height() / 2, g.axisValueWidth - 8, metrics.height());
    painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, text);
  }
  // Writes the unit upwards along the left edge. After the turn by -90 degrees width and height
  // change places, so the box is as wide as the plot is high. restore() undoes the turn for
  // whatever is painted next.
  painter.save();
  painter.translate(g.axisNameWidth / 2, (g.top + g.bottom) / 2);
  painter.rotate(-90);
  painter.drawText(QRectF(-(g.bottom - g.top) / 2, -g.axisNameWidth / 2, g.bottom - g.top, g.axisNameWidth),
                   Qt::AlignCenter, chart_.money() ? QStringLiteral("NPR") : QStringLiteral("Units"));
  painter.restore();
}

void AnalyticsTrendPlot::paintBars(QPainter& painter, const TrendPlotGeometry& g) const {
  const TrendChartLayout layout = chart_.chartLayout();
  const QList<int> shown = chart_.shownSeries();
  const int k = static_cast<int>(shown.size());
  painter.setPen(Qt::NoPen);
  for (int j = 0; j < k; ++j) {
    const AnalyticsSeries& entry = chart_.series().at(shown.at(j));
    painter.setBrush(chart_.colorOf(shown.at(j)));
    for (int i = 0; i < g.count; ++i) {
      const std::int64_t value = entry.values.value(i);
      // A zero has no height, so nothing is drawn for it.
      if (value == 0) continue;
      const BarBox box = trendBarBox(layout, g, i, j, k, value);
      const QRectF rect(box.left, box.top, box.width, box.height);
      // Held to half the width and the full height: a bar 4 wide and 10 high gets a radius of 2,
      // one 20 wide and 1 high gets 1.
      const double radius = std::min({3.0, rect.width() / 2, rect.height()});
      QPainterPath path;
      // The rounded and the square rectangle overlap; under the default odd-even rule the overlap
      // would be left unfilled.
      path.setFillRule(Qt::WindingFill);
      path.addRoundedRect(rect, radius, radius);
      // Only the end away from zero is rounded.
      if (value > 0) {
        // With top 20, height 50 and radius 3 the square part covers 23 to 70, so only the upper
        // corners stay round. For a negative bar it covers 20 to 67, which leaves the lower ones
        // round.
        path.addRect(QRectF(rect.left(), rect.top() + radius, rect.width(), rect.height() - radius));
      } else {
        path.addRect(QRectF(rect.left(), rect.top(), rect.width(), rect.height() - radius));
      }
      painter.drawPath(path.simplified());
    }
  }
}

void AnalyticsTrendPlot::paintLines(QPainter& painter, const TrendPlotGeometry& g) const {
  for (int index : chart_.shownSeries()) {
    const AnalyticsSeries& entry = chart_.series().at(index);
    const QColor color = chart_.colorOf(index);
    QPolygonF points;
    for (int i = 0; i < g.count; ++i) points.append(QPointF(g.x(i), g.y(static_cast<double>(entry.values.value(i)))));
    QPolygonF area = points;
    // Closes the shape along the zero line rather than the bottom edge, so negative values are
    // shaded between the line and zero.
    area.append(QPointF(points.last().x(), g.y(0)));
    area.append(QPointF(points.first().x(), g.y(0)));
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(color, 0.08));
    painter.drawPolygon(area);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(color, 3, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawPolyline(points);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    // The dots are painted after the line to lie on top of it, and they keep a series with a
    // single point visible.
    for (const QPointF& point : points) painter.drawEllipse(point, 3.5, 3.5);
  }
}

void AnalyticsTrendPlot::paintLabels(QPainter& painter, const TrendPlotGeometry& g) const {
  const TrendChartLayout layout = chart_.chartLayout();
  const QStringList& labels = chart_.labels();
  const bool dates = areDateLabels(labels);
  const QFontMetricsF metrics(painter.font());
  painter.setPen(QColor::fromRgba(colors::muted));
  for (int i : trendLabelPositions(static_cast<int>(labels.size()), layout.labelStep)) {
    // Dates get one line, other labels up to two, each cut to the box width.
    const QStringList lines =
        wrappedLines(analyticsShortLabel(labels.at(i)), painter.font(), layout.labelBoxWidth, dates ? 1 : 2);
    // Centred under the point but kept inside the widget: at width 300 with a box of 60, a point
    // at 290 would start at 260 and is moved to 240. The inner max() keeps the upper bound from
    // falling below 0, which std::clamp does not allow.
    const double left =
        std::clamp(g.x(i) - layout.labelBoxWidth / 2, 0.0, std::max(0.0, width() - layout.labelBoxWidth));
    for (int line = 0; line < lines.size(); ++line) {
      painter.drawText(QRectF(left, g.labelTop + line * metrics.height(), layout.labelBoxWidth, metrics.height()),
                       Qt::AlignHCenter | Qt::AlignTop, lines.at(line));
    }
  }
}

void AnalyticsTrendPlot::paintTooltip(QPainter& painter) const {
  painter.save();
  const QFont font = chartFont(textScale());
  const QFontMetricsF metrics(font);
  const QString text = hover_.join(QLatin1Char('\n'));
  // Wraps at 104 pixels, the widest box of 120 less 8 on each side. The huge height leaves the
  // number of lines free, so the result tells how tall the text is.
  const QRectF bounds = metrics.boundingRect(QRectF(0, 0, 120 - 16, 1e6), Qt::TextWordWrap | Qt::AlignHCenter, text);
  const double w = std::min(120.0, bounds.width() + 16);
  const double h = bounds.height() + 12;
  double x = std::clamp(anchor_.x() - w / 2, 0.0, std::max(0.0, width() - w));
  // Sits 16 pixels above the anchor: with an anchor at 100 and a height of 30 it starts at 54. An
  // anchor at 40 would give -6, which leads to the case below.
  double y = anchor_.y() - 16 - h;
  if (y < 0) {
    // No room above a tall bar: beside it, on the side with room.
    x = anchor_.x() - 16 - w >= 0 ? anchor_.x() - 16 - w : std::min(anchor_.x() + 16, std::max(0.0, width() - w));
    y = std::clamp(anchor_.y(), 0.0, std::max(0.0, height() - h));
  }
  const QRectF box(x, y, w, h);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor::fromRgba(kTrendTooltipColor));
  painter.drawRoundedRect(box, 6, 6);
  painter.setFont(font);
  painter.setPen(Qt::white);
  // These insets match the 16 and 12 added to the measured size above, so the text wraps here as
  // it did when measured.
  painter.drawText(box.adjusted(8, 6, -8, -6), Qt::TextWordWrap | Qt::AlignHCenter | Qt::AlignTop, text);
  painter.restore();
}

// Gives null without labels, when the selector exists but is hidden, so callers must check.
QComboBox* AnalyticsTrendChart::inspector() const { return labels_.isEmpty() ? nullptr : inspector_; }

}  // namespace carvelo
