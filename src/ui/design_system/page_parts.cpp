/*
 * Builds the small parts pages are put together from: stacks, rows, muted texts, a loading card,
 * navigation buttons, legend entries and tiles. The free functions return new widgets without a
 * parent, which the caller has to place in a layout or own. Bigger parts are made of the smaller
 * ones, as stackOf uses columnOf and loadingCard uses stackOf. InventoryTile paints its own
 * background under its labels, and TileGrid arranges its tiles without a QLayout, using one
 * routine for measuring and placing.
 */
#include "ui/design_system/page_parts.h"

#include "ui/design_system/busy_indicator.h"
#include "ui/design_system/colors.h"
#include "ui/design_system/flow_layout.h"
#include "ui/design_system/icon_tile.h"
#include "ui/design_system/line_icons.h"
#include "ui/design_system/pair_layout.h"
#include "ui/design_system/presentation.h"
#include "ui/design_system/typography.h"
#include "ui/design_system/vel_card.h"
#include "ui/design_system/wrapping_label.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

namespace carvelo {
namespace {

class Dot : public QWidget {
 public:
  explicit Dot(const QColor& color) : color_(color) { setFixedSize(10, 10); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color_);
    painter.drawEllipse(rect());
  }

 private:
  QColor color_;
};

}  // namespace

// Installs the layout on the box, which owns it from then on; the box must not have a layout yet.
QVBoxLayout* columnOf(QWidget* box, int spacing) {
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(spacing);
  return column;
}

QWidget* stackOf(const QList<QWidget*>& parts, int spacing) {
  auto* box = new QWidget;
  QVBoxLayout* column = columnOf(box, spacing);
  for (QWidget* part : parts) column->addWidget(part);
  return box;
}

QWidget* rowOf(const QList<QWidget*>& parts, int spacing) {
  auto* box = new QWidget;
  auto* layout = new QHBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(spacing);
  for (QWidget* part : parts) layout->addWidget(part);
  // The stretch takes the spare width, so the parts stay together at the left.
  layout->addStretch(1);
  return box;
}

// The buttons and the message share a row while the message still gets messageWidth beside the
// buttons' preferred width. With buttons of 200 and a messageWidth of 300, a width of 516 is
// enough and 515 is not. The buttons are asked for their size at each layout, so they have to live
// as long as the row.
QWidget* besideButtons(QWidget* buttons, QWidget* message, int messageWidth) {
  constexpr int kGap = 16;
  auto* row = new QWidget;
  auto* pair = new PairLayout(
      row, {.sideBySide = [buttons, messageWidth](
                              int width) { return width - kGap - buttons->sizeHint().width() >= messageWidth; },
            .rowWidths =
                [](int width, const QLayoutItem& first, const QLayoutItem&) {
                  // The buttons keep their preferred width, cut to the row if it is narrower, and
                  // the message gets the rest, down to 0.
                  const int firstWidth = std::min(width, first.sizeHint().width());
                  return std::pair{firstWidth, std::max(0, width - kGap - firstWidth)};
                },
            .rowGap = kGap,
            .columnGap = 12});
  pair->setItems(buttons, message);
  return row;
}

QLabel* mutedLine(const QString& text, double size) {
  auto* label = new WrappingLabel(text);
  applyTextStyle(label, {.size = size, .color = QColor::fromRgba(colors::muted)});
  return label;
}

QWidget* loadingCard(const QString& text, const QString& objectName) {
  auto* progress = new BusyIndicator;
  progress->setObjectName(objectName + QStringLiteral("-indicator"));
  progress->setMaximumWidth(160);
  auto* line = new QLabel(text);
  line->setAlignment(Qt::AlignCenter);
  QWidget* column = stackOf({progress, line}, 12);
  column->layout()->setAlignment(progress, Qt::AlignHCenter);
  auto* card = new VelCard(column, QMargins(24, 32, 24, 32));
  card->setObjectName(objectName);
  return card;
}

QWidget* navigationButtons(const QList<NavigationAction>& actions, int gap, std::function<void(const QString&)> go) {
  auto* buttons = new QWidget;
  auto* flow = new FlowLayout(buttons, gap, gap);
  for (const NavigationAction& action : actions) {
    auto* button = new QPushButton(action.text);
    button->setObjectName(action.name);
    setButtonKind(button, action.kind);
    setButtonIcon(button, action.icon);
    // The target and the callback are copied into the handler, since the list of actions may be
    // gone by the time of a click. With the box as context, the connection ends when the box is
    // destroyed.
    QObject::connect(button, &QPushButton::clicked, buttons, [go, target = action.target] { go(target); });
    flow->addWidget(button);
  }
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  // The buttons wrap into more lines as the box narrows, so the parent layout must ask for the
  // height at the actual width.
  policy.setHeightForWidth(true);
  buttons->setSizePolicy(policy);
  return buttons;
}

QWidget* legendEntry(const QString& text, const QColor& color) {
  auto* entry = new QWidget;
  auto* row = new QHBoxLayout(entry);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(6);
  auto* label = new QLabel(text);
  applyTextStyle(label, {.size = 12, .weight = 500, .color = QColor::fromRgba(colors::muted)});
  row->addWidget(new Dot(color));
  row->addWidget(label);
  // Gives assistive tools the text for the entry as a whole, as the dot carries none.
  entry->setAccessibleName(text);
  return entry;
}

QLabel* tableEmptyLabel(const QString& text, const QString& objectName) {
  auto* label = new WrappingLabel(text);
  label->setObjectName(objectName);
  label->setAlignment(Qt::AlignCenter);
  label->setContentsMargins(0, 24, 0, 24);
  applyTextStyle(label, {.size = 13, .color = QColor::fromRgba(colors::muted)});
  return label;
}

QLabel* overline(const QString& text) {
  auto* label = new QLabel(text);
  applyTextStyle(label, {.size = 12, .weight = 700, .letterSpacing = 0.6, .color = QColor::fromRgba(colors::muted)});
  return label;
}

InventoryTile::InventoryTile(const QString& iconName, const QColor& accent, const QString& value, const QString& label,
                             QWidget* parent)
    : QAbstractButton(parent), value_(value) {
  setCursor(Qt::PointingHandCursor);
  // Has the tile repainted when the pointer enters or leaves, which paintEvent needs for its hover
  // fill.
  setAttribute(Qt::WA_Hover);
  setFocusPolicy(Qt::StrongFocus);
  // The text is not painted, because paintEvent is replaced; the visible caption is a label of its
  // own.
  setText(label);
  setAccessibleName(label + QStringLiteral(": ") + value);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(12, 14, 12, 14);
  column->setSpacing(6);
  auto* icon = new IconTile(lineIcon(iconName, 22, accent), accent);
  auto* number = new QLabel(value);
  number->setAlignment(Qt::AlignCenter);
  applyTextStyle(number, {.size = 22, .weight = 700, .tabularFigures = true, .color = QColor::fromRgba(colors::ink)});
  auto* caption = new WrappingLabel(label);
  caption->setAlignment(Qt::AlignCenter);
  applyTextStyle(caption, {.size = 12, .color = QColor::fromRgba(colors::muted)});
  // The button's style would tint its labels: their colours are fixed here.
  number->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(colors::ink).name()));
  caption->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(colors::muted).name()));
  for (QWidget* part : {static_cast<QWidget*>(icon), static_cast<QWidget*>(number), static_cast<QWidget*>(caption)}) {
    // Lets presses and hovering over the icon or the texts reach the button beneath.
    part->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  column->addWidget(icon, 0, Qt::AlignHCenter);
  column->addWidget(number);
  column->addWidget(caption);
}

// The size comes from the column of labels; TileGrid reads its height when it sizes a row.
QSize InventoryTile::sizeHint() const { return layout()->sizeHint(); }

void InventoryTile::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor border = QColor::fromRgba(colors::divider);
  QColor fill = QColor::fromRgba(colors::pageBackground);
  // Pressed is tested before hovered, since a pressed tile is usually under the pointer as well.
  if (isDown()) {
    fill = QColor::fromRgba(colors::container);
  } else if (underMouse()) {
    fill = QColor::fromRgba(colors::tableHeading);
  }
  painter.setPen(QPen(hasFocus() ? QColor::fromRgba(colors::secondary) : border, hasFocus() ? 2 : 1));
  painter.setBrush(fill);
  // The inset of 1 keeps the focus ring inside the widget: a pen 2 wide is centred on the line and
  // covers 0 to 2.
  painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 10, 10);
}

// The tiles become children of the grid, which deletes them with itself. None of them may be null.
TileGrid::TileGrid(QList<QWidget*> tiles, double minimumTileWidth, QWidget* parent)
    : QWidget(parent), tiles_(std::move(tiles)), minimumTileWidth_(minimumTileWidth) {
  for (QWidget* tile : tiles_) tile->setParent(this);
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

// Two columns are used when half the width left after the gap holds the minimum tile at the
// current text scale. At a scale of 1.5 a minimum of 100 asks for 150 per tile.
int TileGrid::columnCount(int width) const {
  const double scale = DesktopLayout::textScale(this);
  return (width - kGap) / 2.0 >= minimumTileWidth_ * scale ? 2 : 1;
}

// Walks the rows once and returns the total height; the tiles are moved only when apply is set.
// Sharing the walk keeps the height reported by heightForWidth equal to the one resizeEvent lays
// out. Five tiles in two columns make rows of 2, 2 and 1, and the last tile keeps its half width.
int TileGrid::place(int width, bool apply) const {
  const int columns = columnCount(width);
  const int tileWidth = columns == 2 ? (width - kGap) / 2 : width;
  int y = 0;
  for (int i = 0; i < tiles_.size(); i += columns) {
    int rowHeight = 0;
    for (int c = 0; c < columns && i + c < tiles_.size(); ++c) {
      // The highest tile sets the row's height, so it must be known before any tile of the row is
      // placed.
      rowHeight = std::max(rowHeight, tiles_.at(i + c)->sizeHint().height());
    }
    if (apply) {
      for (int c = 0; c < columns && i + c < tiles_.size(); ++c) {
        tiles_.at(i + c)->setGeometry(c * (tileWidth + kGap), y, tileWidth, rowHeight);
      }
    }
    y += rowHeight + kGap;
  }
  // Each row adds a gap below itself, and the last one is taken off again. An empty grid returns
  // 0, as the subtraction would make it negative.
  return tiles_.isEmpty() ? 0 : y - kGap;
}

int TileGrid::heightForWidth(int width) const { return place(width, false); }

QSize TileGrid::sizeHint() const {
  // Proposes the width of two minimum tiles and the gap, with the height that belongs to it.
  const int width = static_cast<int>(2 * minimumTileWidth_ + kGap);
  return {width, heightForWidth(width)};
}

void TileGrid::resizeEvent(QResizeEvent* event) {
  // Widths come from the event and heights from the tiles, so the grid's own height does not
  // affect the placing.
  place(event->size().width(), true);
  QWidget::resizeEvent(event);
}

}  // namespace carvelo
