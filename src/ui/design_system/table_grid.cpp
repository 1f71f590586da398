/*
 * Lays out and paints a table as one widget: cells with controls are child widgets, while plain
 * texts are bare layout items that the grid paints itself. Around each layout pass the pinned
 * column is put back in its own place and then pinned again, so a shift is measured from the
 * layout's positions. Mouse and keyboard share one callback and row indices that start below the
 * heading; a change of the hovered or current row repaints both the grid and the band under the
 * pinned column. Screen readers reach the painted texts by their index in the list of texts.
 */
#include "ui/design_system/table_grid.h"

#include "ui/design_system/colors.h"
#include "ui/design_system/kept_text_measures.h"

#include <QAccessibleWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QWindow>

#include <algorithm>

namespace carvelo {
namespace {

// A painted text as screen readers read it.
class PaintedTextAccessible : public QAccessibleInterface {
 public:
  PaintedTextAccessible(TableGrid* grid, int index) : grid_(grid), index_(index) {}

  // Guards each use of index_ below: once the grid is gone or the index lies past the list, the
  // name and the place come back empty.
  bool isValid() const override { return grid_ && index_ < grid_->texts().size(); }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return grid_ ? grid_->window()->windowHandle() : nullptr; }
  QAccessibleInterface* parent() const override {
    return grid_ ? QAccessible::queryAccessibleInterface(grid_) : nullptr;
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QString text(QAccessible::Text t) const override {
    return isValid() && t == QAccessible::Name ? grid_->texts().at(index_)->text() : QString();
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    if (!isValid()) return {};
    // The layout keeps the place in the grid's coordinates, while accessibility wants it on the
    // screen.
    const QRect place = grid_->texts().at(index_)->geometry();
    return {grid_->mapToGlobal(place.topLeft()), place.size()};
  }
  QAccessible::Role role() const override { return QAccessible::StaticText; }
  QAccessible::State state() const override {
    QAccessible::State state;
    state.invisible = !grid_ || !grid_->isVisible();
    return state;
  }

 private:
  QPointer<TableGrid> grid_;
  int index_;
};

// The grid with its painted texts after its widget children.
class TableGridAccessible : public QAccessibleWidget {
 public:
  explicit TableGridAccessible(TableGrid* grid) : QAccessibleWidget(grid, QAccessible::Table), grid_(grid) {}

  int childCount() const override { return QAccessibleWidget::childCount() + static_cast<int>(grid_->texts().size()); }
  QAccessibleInterface* child(int index) const override {
    // Widgets come first, then texts: with 3 child widgets and 5 texts, 0 to 2 are widgets, 3 to 7
    // are texts and 8 gives null. indexOfChild() must keep the same order.
    const int widgets = QAccessibleWidget::childCount();
    if (index < widgets) return QAccessibleWidget::child(index);
    if (index - widgets >= grid_->texts().size()) return nullptr;
    return QAccessible::accessibleInterface(grid_->accessibleTextId(index - widgets));
  }
  int indexOfChild(const QAccessibleInterface* child) const override {
    // A painted text has no QObject behind it, which tells it from a widget child. Its index is
    // found by comparing interfaces, and asking for an id makes the interface if there was none
    // yet.
    if (child && !child->object()) {
      for (int i = 0; i < grid_->texts().size(); ++i) {
        if (QAccessible::accessibleInterface(grid_->accessibleTextId(i)) == child) {
          return QAccessibleWidget::childCount() + i;
        }
      }
      return -1;
    }
    return QAccessibleWidget::indexOfChild(child);
  }

 private:
  TableGrid* grid_;
};

// The grid's layout: around each pass that places the cells the grid puts
// its pinned column back in its own place, then where it is pinned.
class PlacingGrid : public QGridLayout {
 public:
  std::function<void()> beforePlacing;
  std::function<void()> placed;

  void setGeometry(const QRect& rect) override {
    // The pass sets cells to absolute places, so the recorded shift has to be 0 by then. If it
    // still read -200 afterwards, pinning at -200 again would see no difference and leave the
    // column unpinned.
    if (beforePlacing) beforePlacing();
    QGridLayout::setGeometry(rect);
    if (placed) placed();
  }
};

// The opaque strip behind the pinned column, with a line at its left edge:
// the columns scrolled beneath it do not show through. Clicks on it go on
// to the grid.
class PinnedBand : public QWidget {
 public:
  explicit PinnedBand(TableGrid* grid) : QWidget(grid), grid_(grid) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // paintRows() works in the grid's coordinates; moving the origin by the band's own position
    // makes its rows meet those of the grid around it.
    painter.translate(-x(), -y());
    grid_->paintRows(painter, x(), x() + width());
    painter.setPen(QColor::fromRgba(colors::divider));
    painter.drawLine(x(), 0, x(), height() - 1);
  }

 private:
  TableGrid* grid_;
};

// Asked about plain widgets throughout the application, so anything but a TableGrid must get null,
// which lets Qt try its other factories. Without a meta-object only dynamic_cast can tell a grid
// from another QWidget.
QAccessibleInterface* gridFactory(const QString& className, QObject* object) {
  // A grid has no meta-object of its own: it is asked for as a plain widget.
  if (className != QLatin1String("QWidget") || !object || !object->isWidgetType()) return nullptr;
  if (auto* grid = dynamic_cast<TableGrid*>(static_cast<QWidget*>(object))) return new TableGridAccessible(grid);
  return nullptr;
}

}  // namespace

PaintedText::PaintedText(const QWidget* owner, QString text, Qt::Alignment alignment)
    : QLayoutItem(alignment), owner_(owner), text_(std::move(text)) {}

void PaintedText::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  invalidate();
}

QSize PaintedText::sizeHint() const {
  // An invalid size means not measured yet; setText() and invalidate() bring it back to that
  // state, so a text is measured again only after one of them.
  if (!size_.isValid()) size_ = keptTextSize(owner_->font(), text_);
  return size_;
}

TableGrid::TableGrid() {
  // Factories belong to the whole application, so the first grid made installs this one for all
  // later grids.
  static const bool installed = [] {
    QAccessible::installFactory(&gridFactory);
    return true;
  }();
  Q_UNUSED(installed);
  auto* grid = new PlacingGrid;
  grid->beforePlacing = [this] { shiftPinned(0); };
  grid->placed = [this] { placePinned(true); };
  grid_ = grid;
  setLayout(grid_);
}

TableGrid::~TableGrid() {
  // The text interfaces live in Qt's registry under their ids and no QObject owns them, so they
  // are removed here with the grid.
  for (const QAccessible::Id id : std::as_const(accessibleIds_)) QAccessible::deleteAccessibleInterface(id);
}

void TableGrid::addText(const QString& text, int row, int column, Qt::Alignment alignment) {
  auto* item = new PaintedText(this, text, alignment);
  // The layout takes ownership of the item; this list only points to it. The position in the list
  // is also the text's accessible index.
  texts_.append(item);
  grid_->addItem(item, row, column, 1, 1, alignment);
}

QAccessible::Id TableGrid::accessibleTextId(int index) const {
  // Fills the list without gaps so that id number i belongs to text number i: asking for 4 when
  // two ids exist registers 2, 3 and 4. The index must not be negative.
  while (accessibleIds_.size() <= index) {
    accessibleIds_.append(QAccessible::registerAccessibleInterface(
        new PaintedTextAccessible(const_cast<TableGrid*>(this), static_cast<int>(accessibleIds_.size()))));
  }
  return accessibleIds_.at(index);
}

bool TableGrid::event(QEvent* event) {
  // The base class handles the event first and its answer is returned as it is; the cases below
  // only add to it.
  const bool handled = QWidget::event(event);
  switch (event->type()) {
    case QEvent::LayoutRequest:
      if (cellsChanged) cellsChanged();
      break;
    case QEvent::FontChange:
      // The texts were measured in the old font, so the layout has to be worked out anew.
      grid_->invalidate();
      break;
    // Scrolling moves the grid under its parent; the pinned column stays.
    case QEvent::Move:
      placePinned(false);
      break;
    case QEvent::ParentChange:
      // The visible part also changes when the parent is resized, so the filter has to go along to
      // a new parent.
      if (pinnedBand_ && parentWidget()) parentWidget()->installEventFilter(this);
      placePinned(false);
      break;
    case QEvent::Leave:
      setHoveredRow(-1);
      break;
    case QEvent::FocusIn:
      // Gives the keys a row to start from when focus arrives; in a table without data rows the
      // clamp in setCurrentRow() leaves it at -1.
      if (open_ && currentRow_ < 0) setCurrentRow(0);
      // The current row is highlighted only with focus, so a repaint is due even when the row
      // stays the same.
      update();
      break;
    case QEvent::FocusOut:
      update();
      break;
    default:
      break;
  }
  return handled;
}

bool TableGrid::eventFilter(QObject* watched, QEvent* event) {
  // An earlier parent may still send its events here; comparing with the present one leaves them
  // out. Returning false lets the parent handle its own resize.
  if (watched == parentWidget() && event->type() == QEvent::Resize) placePinned(false);
  return false;
}

void TableGrid::pinLastColumn() {
  if (pinnedBand_) return;
  pinnedBand_ = new PinnedBand(this);
  pinnedBand_->hide();
  if (parentWidget()) parentWidget()->installEventFilter(this);
  // Does nothing while the grid has no laid-out heading; the next layout pass then places the
  // column.
  placePinned(true);
}

void TableGrid::shiftPinned(int shift) {
  // Cells move by the difference from the last shift: going from 0 to -200 moves them 200 left,
  // and going back to 0 moves them 200 right.
  const int delta = shift - pinnedShift_;
  if (delta == 0 || grid_->columnCount() == 0) return;
  pinnedShift_ = shift;
  const int last = grid_->columnCount() - 1;
  for (int row = 0; row < grid_->rowCount(); ++row) {
    const QLayoutItem* item = grid_->itemAtPosition(row, last);
    if (QWidget* cell = item ? item->widget() : nullptr) cell->move(cell->pos() + QPoint(delta, 0));
  }
}

void TableGrid::placePinned(bool laidOut) {
  if (!pinnedBand_ || grid_->columnCount() == 0 || grid_->rowCount() == 0) return;
  const int last = grid_->columnCount() - 1;
  const QRect heading = grid_->cellRect(0, last);
  if (!heading.isValid()) return;
  // The right edge of what the parent shows, in the grid's terms.
  const QWidget* shown = parentWidget();
  // For a grid 900 wide at x -100 in a parent 600 wide, the visible right edge is min(900, 700) =
  // 700 and the shift is 700 - 900 = -200. Scrolled to the end, x is -300, the edge is 900 and the
  // shift 0.
  const int visibleRight = shown ? std::min(width(), shown->width() - x()) : width();
  const int shift = std::min(0, visibleRight - width());
  shiftPinned(shift);
  // cellRect() knows nothing of the shift, so it is added here, and half the column spacing goes
  // to the band. With the heading at 800, shift -200 and spacing 16, the band starts at 592.
  const int left = heading.left() + shift - grid_->horizontalSpacing() / 2;
  pinnedBand_->setGeometry(left, 0, std::max(0, visibleRight - left), height());
  // At shift 0 the column stands in its own place and covers nothing, so no band is needed.
  pinnedBand_->setVisible(shift < 0);
  // A scroll or a resize leaves the stacking as it was; only a layout pass, which may follow newly
  // added cells, restores it.
  if (!laidOut) return;
  // Above the cells it covers, beneath the cells it carries.
  pinnedBand_->raise();
  for (int row = 0; row < grid_->rowCount(); ++row) {
    const QLayoutItem* item = grid_->itemAtPosition(row, last);
    if (QWidget* cell = item ? item->widget() : nullptr) cell->raise();
  }
}

void TableGrid::setRowActivation(std::function<void(int row)> open) {
  open_ = std::move(open);
  setFocusPolicy(open_ ? Qt::StrongFocus : Qt::NoFocus);
  // Hovering has to be seen with no button held. An empty `open` turns tracking, focus and the
  // hand cursor off again.
  setMouseTracking(static_cast<bool>(open_));
  if (open_) {
    setCursor(Qt::PointingHandCursor);
  } else {
    unsetCursor();
  }
}

int TableGrid::dataRowCount() const { return std::max(0, grid_->rowCount() - 1); }

void TableGrid::setCurrentRow(int row) {
  // With 5 data rows, 9 becomes 4 and -3 becomes -1; with none, every value becomes -1.
  row = std::clamp(row, -1, dataRowCount() - 1);
  if (row == currentRow_) return;
  currentRow_ = row;
  update();
  if (pinnedBand_) pinnedBand_->update();
}

void TableGrid::forgetRowChoices() {
  pressedRow_ = -1;
  setHoveredRow(-1);
  setCurrentRow(-1);
}

void TableGrid::setHoveredRow(int row) {
  if (row == hoveredRow_) return;
  hoveredRow_ = row;
  update();
  if (pinnedBand_) pinnedBand_->update();
}

int TableGrid::rowAt(int y) const {
  for (int row = 1; row < grid_->rowCount(); ++row) {
    const QRect cell = grid_->cellRect(row, 0);
    // Layout row 0 is the heading, so layout row 3 is data row 2. A y in the spacing between two
    // rows matches none and gives -1.
    if (y >= cell.top() && y <= cell.bottom()) return row - 1;
  }
  return -1;
}

void TableGrid::mousePressEvent(QMouseEvent* event) {
  // The press only remembers its row; the row opens on release, and only if the pointer is still
  // on it, so dragging away cancels.
  pressedRow_ = open_ && event->button() == Qt::LeftButton ? rowAt(event->position().toPoint().y()) : -1;
  if (pressedRow_ < 0) {
    QWidget::mousePressEvent(event);
    return;
  }
  event->accept();
}

void TableGrid::mouseReleaseEvent(QMouseEvent* event) {
  const int row = pressedRow_;
  pressedRow_ = -1;
  if (row < 0 || event->button() != Qt::LeftButton || rowAt(event->position().toPoint().y()) != row) {
    QWidget::mouseReleaseEvent(event);
    return;
  }
  setCurrentRow(row);
  // Opening may take the table down: nothing of it is touched after.
  const std::function<void(int)> open = open_;
  open(row);
}

void TableGrid::mouseMoveEvent(QMouseEvent* event) {
  if (open_) setHoveredRow(rowAt(event->position().toPoint().y()));
  QWidget::mouseMoveEvent(event);
}

void TableGrid::keyPressEvent(QKeyEvent* event) {
  if (!open_) {
    QWidget::keyPressEvent(event);
    return;
  }
  const int last = dataRowCount() - 1;
  switch (event->key()) {
    case Qt::Key_Up:
      // With no current row, Up and Down both lead to row 0; at the first or last row they stay
      // there.
      setCurrentRow(std::max(0, currentRow_ - 1));
      break;
    case Qt::Key_Down:
      setCurrentRow(std::min(last, currentRow_ + 1));
      break;
    case Qt::Key_Home:
      setCurrentRow(0);
      break;
    case Qt::Key_End:
      setCurrentRow(last);
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter: {
      // Without a current row there is nothing to open, so the key is left to the base class.
      if (currentRow_ < 0) {
        QWidget::keyPressEvent(event);
        return;
      }
      event->accept();
      const std::function<void(int)> open = open_;
      open(currentRow_);
      return;
    }
    default:
      QWidget::keyPressEvent(event);
      return;
  }
  event->accept();
}

void TableGrid::paintRows(QPainter& painter, int left, int right) const {
  const int span = right - left;
  painter.fillRect(QRect(left, 0, span, height()), Qt::white);
  if (grid_->rowCount() == 0) return;
  const QRect heading = grid_->cellRect(0, 0);
  painter.fillRect(QRect(left, 0, span, heading.bottom() + 1), QColor::fromRgba(colors::tableHeading));
  // Takes a data row, hence the + 1 past the heading; -1 or an index beyond the last row paints
  // nothing.
  const auto highlight = [&](int row, const QColor& color) {
    if (row < 0 || row >= dataRowCount()) return;
    const QRect cell = grid_->cellRect(row + 1, 0);
    painter.fillRect(QRect(left, cell.top(), span, cell.height()), color);
  };
  highlight(hoveredRow_, withOpacity(QColor::fromRgba(colors::container), 0.6));
  // Painted after the hover colour, so the current row's colour lies on top when both are the same
  // row.
  if (hasFocus()) highlight(currentRow_, QColor::fromRgba(colors::container));
  painter.setPen(QColor::fromRgba(colors::divider));
  // Dividers come last so that no highlight hides them, and the bottom row has none: 4 layout rows
  // get 3 lines.
  for (int row = 0; row < grid_->rowCount() - 1; ++row) {
    const int y = grid_->cellRect(row, 0).bottom();
    painter.drawLine(left, y, right, y);
  }
}

void TableGrid::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  paintRows(painter, 0, width());
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  // A text is shaped each time it is drawn: only those the paint reaches
  // are, a text's reach taken wide enough for one longer than its cell.
  const QRect shown = event->rect();
  for (const PaintedText* text : std::as_const(texts_)) {
    const QSize size = text->sizeHint();
    // A 200-pixel text centred in an 80-pixel cell sticks out 60 on each side; widening by the
    // full 200 covers that for every alignment.
    if (!text->geometry().adjusted(-size.width(), -size.height(), size.width(), size.height()).intersects(shown)) {
      continue;
    }
    painter.drawText(text->geometry(), static_cast<int>(text->alignment()), text->text());
  }
}

}  // namespace carvelo
