#pragma once

#include <QAccessible>
#include <QGridLayout>
#include <QList>
#include <QWidget>

#include <functional>

class QPainter;

namespace carvelo {

class PaintedText;

// The desktop grid of a table: paints the heading band, the row dividers
// and the cells that are plain text, which cost no widget each. Screen
// readers find those texts as its children, after its widget cells.
class TableGrid : public QWidget {
 public:
  TableGrid();
  ~TableGrid() override;

  QGridLayout* grid() const { return grid_; }
  // Adds a painted text cell.
  void addText(const QString& text, int row, int column, Qt::Alignment alignment);
  const QList<PaintedText*>& texts() const { return texts_; }

  // Told when a cell's size changed, as when the theme first polishes it.
  std::function<void()> cellsChanged;

  // The screen-reader ids of the painted texts, made when first asked.
  QAccessible::Id accessibleTextId(int index) const;

  // Keeps the last column, whose cells must be widgets, at the right edge
  // of the part its parent shows, over the columns scrolled beneath it.
  void pinLastColumn();
  // How far left of its own place the pinned column stands (0 or less).
  int pinnedShift() const { return pinnedShift_; }

  // Makes the rows open: a click on a row, or Enter on the current row,
  // calls `open` with the row's index, the heading not counted. The arrow
  // keys, Home and End choose the current row.
  void setRowActivation(std::function<void(int row)> open);
  // -1 for none.
  void setCurrentRow(int row);
  // Other rows took the place of the shown ones: none is current, hovered
  // or pressed, as in a grid just made.
  void forgetRowChoices();
  // The row at `y`, or -1 over the heading or below the last row.
  int rowAt(int y) const;

  // The background, heading band, dividers and row highlights of the span
  // `left` to `right`.
  void paintRows(QPainter& painter, int left, int right) const;

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int dataRowCount() const;
  // Moves the pinned column's cells `shift` left of their own place.
  void shiftPinned(int shift);
  // Puts the pinned column where it belongs after a layout pass or a move.
  void placePinned(bool laidOut);
  void setHoveredRow(int row);

  QGridLayout* grid_ = nullptr;
  QList<PaintedText*> texts_;  // owned by the grid
  mutable QList<QAccessible::Id> accessibleIds_;
  QWidget* pinnedBand_ = nullptr;
  int pinnedShift_ = 0;
  std::function<void(int)> open_;
  int currentRow_ = -1;
  int hoveredRow_ = -1;
  int pressedRow_ = -1;
};

// A text cell of a table grid, of one or more lines: measured by the grid's
// font and painted by the grid within the place the layout gives it.
class PaintedText : public QLayoutItem {
 public:
  PaintedText(const QWidget* owner, QString text, Qt::Alignment alignment);

  const QString& text() const { return text_; }
  void setText(const QString& text);

  QSize sizeHint() const override;
  QSize minimumSize() const override { return sizeHint(); }
  QSize maximumSize() const override { return {QWIDGETSIZE_MAX, QWIDGETSIZE_MAX}; }
  Qt::Orientations expandingDirections() const override { return {}; }
  void setGeometry(const QRect& rect) override { rect_ = rect; }
  QRect geometry() const override { return rect_; }
  bool isEmpty() const override { return false; }
  void invalidate() override { size_ = QSize(); }

 private:
  const QWidget* owner_;
  QString text_;
  QRect rect_;
  mutable QSize size_;
};

}  // namespace carvelo
