#pragma once

#include "ui/design_system/button_styles.h"

#include <QAbstractButton>
#include <QColor>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace carvelo {

// Small pieces the dashboards share.

// A column without margins on `box`, its parts `spacing` apart.
QVBoxLayout* columnOf(QWidget* box, int spacing);
// The given widgets one under the other, `spacing` apart, without margins.
QWidget* stackOf(const QList<QWidget*>& parts, int spacing);
// The given widgets side by side from the start, `spacing` apart, without
// margins; the rest of the row stays empty.
QWidget* rowOf(const QList<QWidget*>& parts, int spacing);

// `buttons` at their own width with `message` beside them in the rest of
// the row, both from the top; `message` below the buttons where less than
// `messageWidth` would be left to it. A message that comes or grows there
// moves neither the buttons nor anything above them.
QWidget* besideButtons(QWidget* buttons, QWidget* message, int messageWidth);

// A wrapping line of grey text.
QLabel* mutedLine(const QString& text, double size = 12);

// A card with a busy indicator above a line of text.
QWidget* loadingCard(const QString& text, const QString& objectName);

// One button of a row of quick actions and the page it opens.
struct NavigationAction {
  QString text;
  ButtonKind kind;
  QString icon;
  QString target;
  QString name;
};

// A wrapping row of buttons, each going to its target through `go`.
QWidget* navigationButtons(const QList<NavigationAction>& actions, int gap, std::function<void(const QString&)> go);

// A coloured dot before a series name.
QWidget* legendEntry(const QString& text, const QColor& color);

// A centred grey line in place of an empty table.
QLabel* tableEmptyLabel(const QString& text, const QString& objectName);

// "QUICK ACTIONS" and the like: 12 bold grey capitals.
QLabel* overline(const QString& text);

// One figure tile of the inventory overview: icon, value and label, the
// whole tile a button.
class InventoryTile : public QAbstractButton {
  Q_OBJECT

 public:
  InventoryTile(const QString& iconName, const QColor& accent, const QString& value, const QString& label,
                QWidget* parent = nullptr);

  QString value() const { return value_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString value_;
};

// Tiles two a row while each gets at least `minimumTileWidth` × text scale,
// else one a row; every tile as wide as its column.
class TileGrid : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kGap = 12;

  TileGrid(QList<QWidget*> tiles, double minimumTileWidth, QWidget* parent = nullptr);

  int columnCount(int width) const;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  int place(int width, bool apply) const;

  QList<QWidget*> tiles_;
  double minimumTileWidth_;
};

}  // namespace carvelo
