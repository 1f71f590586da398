/*
 * Lays out figure cards in equal columns and gives them all the height of the tallest. The column
 * count comes from the width, the presentation and the text scale; the height comes from measuring
 * each card's texts at the resulting cell width. KpiCard builds the real widgets from the same
 * fonts and spacings, so the two must change together or texts get clipped. The grid answers
 * heightForWidth with the same arithmetic that fitToSize uses to place the cards.
 */
#include "ui/design_system/kpi_grid.h"

#include "ui/design_system/colors.h"
#include "ui/design_system/icon_tile.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"
#include "ui/design_system/wrapping_label.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace carvelo {
namespace {

constexpr double kCardInsets = 34;  // padding 16 and border 1, both sides
constexpr double kCardVertical = 36;
constexpr double kMinimumContent = 106;
constexpr double kLabelRow = 40;
constexpr int kIconBox = IconTile::kSize;
constexpr int kIconGap = 8;
constexpr int kBodyTextSize = 14;

double cellWidth(double width, int columns) { return (width - (columns - 1) * kKpiGap) / columns; }

}  // namespace

// The height of 1e6 leaves wrapping bounded by width alone. An empty text still counts as one
// line, so a card without a caption keeps its room.
TextMeasure paragraphMeasure() {
  return [](const QString& text, const QFont& font, double maxWidth) {
    const QFontMetricsF metrics(font);
    const QRectF bounds = metrics.boundingRect(QRectF(0, 0, maxWidth, 1e6), Qt::TextWordWrap, text);
    return std::max(bounds.height(), metrics.height());
  };
}

QFont kpiLabelFont(double textScale) { return carveloFont(kBodyTextSize, 500, textScale); }

QFont kpiValueFont(bool mobile, double textScale) { return carveloFont(mobile ? 18 : 22, 700, textScale); }

QFont kpiCaptionFont(double textScale) { return carveloFont(12, 400, textScale); }

// Takes the largest column count whose cells reach the minimum width, which grows with the text:
// 150 at scale 1.2 needs 180. Three columns are tried only when widestColumns is 3; other values
// start at four. A width too narrow even for one minimum cell still gives one column.
int kpiColumnCount(double width, int widestColumns, bool mobile, double textScale) {
  const double minimum = (mobile ? 150 : 230) * textScale;
  const int candidates[] = {widestColumns == 3 ? 3 : 4, 2, 1};
  for (int columns : candidates) {
    if (cellWidth(width, columns) >= minimum) return columns;
  }
  return 1;
}

// At scale 1, a one-line label takes 40, the gaps 16; with a value of 27 and a caption of 15 that
// makes 98, which is raised to 106, and the card is 142 high. No items give 0.
int kpiCardHeight(const QList<VelKpiItem>& items, double width, int columns, bool mobile, double textScale,
                  const TextMeasure& measure) {
  const double content = std::max(1.0, cellWidth(width, columns) - kCardInsets);
  double tallest = 0;
  for (const VelKpiItem& item : items) {
    // An icon takes 48 from the label's width, its 40 box and the gap of 8; value and caption keep
    // the full width.
    const double labelWidth = std::max(1.0, item.icon.isNull() ? content : content - (kIconBox + kIconGap));
    const double labelRow = std::max(kLabelRow * textScale, measure(item.label, kpiLabelFont(textScale), labelWidth));
    const double height = labelRow + 16 + measure(item.value, kpiValueFont(mobile, textScale), content) +
                          measure(item.caption, kpiCaptionFont(textScale), content);
    tallest = std::max(tallest, std::max(kMinimumContent * textScale, height) + kCardVertical);
  }
  // Rounds up so no text loses a fraction of a pixel; the small subtraction keeps floating-point
  // noise from turning 142 into 143.
  return static_cast<int>(std::ceil(tallest - 1e-9));
}

KpiCard::KpiCard(const VelKpiItem& item, bool mobile, double textScale, QWidget* parent) : QWidget(parent) {
  const QColor muted = QColor::fromRgba(colors::muted);
  auto* label = new WrappingLabel(item.label);
  label->setFont(kpiLabelFont(textScale));
  setTextColor(label, muted);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setMinimumHeight(static_cast<int>(std::lround(kLabelRow * textScale)));
  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(kIconGap);
  top->addWidget(label, 1, Qt::AlignTop);
  if (!item.icon.isNull()) top->addWidget(new IconTile(item.icon, item.accent), 0, Qt::AlignTop);

  auto* value = new WrappingLabel(item.value);
  value->setFont(kpiValueFont(mobile, textScale));
  setTextColor(value, item.valueColor);
  auto* caption = new WrappingLabel(item.caption);
  caption->setFont(kpiCaptionFont(textScale));
  setTextColor(caption, muted);

  auto* column = new QVBoxLayout(this);
  // Padding 16 plus the 1-pixel border, as in every card.
  column->setContentsMargins(17, 17, 17, 17);
  column->setSpacing(0);
  column->addLayout(top);
  // This spacing and the one below the value are the 16 that kpiCardHeight adds.
  column->addSpacing(8);
  column->addWidget(value);
  column->addSpacing(8);
  column->addWidget(caption);
  column->addStretch(1);
}

void KpiCard::paintEvent(QPaintEvent* event) { paintCardBox(this, rect(), VelCard::kCornerRadius, event->rect()); }

ResponsiveKpiGrid::ResponsiveKpiGrid(QList<VelKpiItem> items, int widestColumns, QWidget* parent)
    : WidthFollowingWidget(parent), items_(std::move(items)), widestColumns_(widestColumns) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // Without this flag a parent layout would not ask heightForWidth, and the grid would not get
  // taller when its columns wrap.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  refreshPresentation();
}

void ResponsiveKpiGrid::presentationChanged() {
  // The kept heights are keyed by width alone, so they are stale once the presentation or text
  // scale changes. The cards fix their fonts when built, hence the rebuild.
  cardHeights_.clear();
  qDeleteAll(cards_);
  cards_.clear();
  for (const VelKpiItem& item : items_) {
    auto* card = new KpiCard(item, isMobile(), textScale(), this);
    // A child added to a parent that is already visible stays hidden until shown.
    card->show();
    cards_.append(card);
  }
  updateGeometry();
  fitToSize();
}

int ResponsiveKpiGrid::columnCount() const { return kpiColumnCount(width(), widestColumns_, isMobile(), textScale()); }

int ResponsiveKpiGrid::cardHeightFor(int width) const {
  // Measuring the texts is the costly part of a layout pass: the last
  // widths asked for are kept until the presentation changes.
  const auto cached = cardHeights_.constFind(width);
  if (cached != cardHeights_.constEnd()) return *cached;
  if (cardHeights_.size() > 8) cardHeights_.clear();
  const int columns = kpiColumnCount(width, widestColumns_, isMobile(), textScale());
  const int height = kpiCardHeight(items_, width, columns, isMobile(), textScale(), paragraphMeasure());
  cardHeights_.insert(width, height);
  return height;
}

int ResponsiveKpiGrid::cardHeight() const { return cardHeightFor(width()); }

// Rows round up: five items in four columns give (5 + 3) / 4 = 2. Without the early return, an
// empty grid would have zero rows and answer a negative gap.
int ResponsiveKpiGrid::heightForWidth(int width) const {
  if (items_.isEmpty()) return 0;
  const int columns = kpiColumnCount(width, widestColumns_, isMobile(), textScale());
  const int rows = (static_cast<int>(items_.size()) + columns - 1) / columns;
  return rows * cardHeightFor(width) + (rows - 1) * kKpiGap;
}

// Four cards of 230 a row; an empty grid asks for nothing.
int ResponsiveKpiGrid::preferredWidth() const { return items_.isEmpty() ? 0 : 4 * 230 + 3 * kKpiGap; }

void ResponsiveKpiGrid::fitToSize() {
  if (cards_.isEmpty()) return;
  const int columns = columnCount();
  const int height = cardHeight();
  const double cell = cellWidth(width(), columns);
  for (int i = 0; i < cards_.size(); ++i) {
    const int row = i / columns;
    const int column = i % columns;
    // Both edges are rounded from the exact position instead of adding up rounded widths, so the
    // error does not build up across the row. With a cell of 100.5, the first card runs from 0 to
    // 101.
    const int x = static_cast<int>(std::lround(column * (cell + kKpiGap)));
    const int right = static_cast<int>(std::lround(column * (cell + kKpiGap) + cell));
    cards_[i]->setGeometry(x, row * (height + kKpiGap), right - x, height);
  }
}

}  // namespace carvelo
