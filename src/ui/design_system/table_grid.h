#pragma once

#include <QAccessible>
#include <QGridLayout>
#include <QList>
#include <QWidget>

#include <functional>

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

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent*) override;

 private:
  QGridLayout* grid_;
  QList<PaintedText*> texts_;  // owned by the grid
  mutable QList<QAccessible::Id> accessibleIds_;
};

// A text cell of a table grid, of one or more lines: measured by the grid's
// font and painted by the grid within the place the layout gives it.
class PaintedText : public QLayoutItem {
 public:
  PaintedText(const QWidget* owner, QString text, Qt::Alignment alignment);

  const QString& text() const { return text_; }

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
