#pragma once

#include "ui/design_system/table_grid.h"
#include "ui/design_system/width_following_widget.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <variant>

class QLabel;
class QScrollArea;

namespace carvelo {

// A table cell: a widget, or a text the table paints itself on the desktop,
// which costs no widget.
using VelTableCell = std::variant<QWidget*, QString>;

// Rows under column titles: a horizontally scrolling table on the desktop,
// one bordered box per row in the mobile presentation. A numeric column
// (see isNumericColumn) and each of `rightAlignedColumns` stand at their
// right edge, heading and cells, as figures read down a column; the others
// at their left. Beside its title on a phone, a text of `rightAlignedColumns`
// keeps to the right as well.
class VelTable : public WidthFollowingWidget {
  Q_OBJECT

 public:
  static constexpr double kHeadingHeight = 40;
  static constexpr double kRowMinimumHeight = 48;
  static constexpr int kEdgeSpace = 12;
  static constexpr int kColumnGap = 16;
  static constexpr int kBelowScroll = 12;

  // Takes the cells; every row needs one cell per title.
  VelTable(QStringList titles, QList<QList<VelTableCell>> rows, double minimumWidth,
           QList<int> rightAlignedColumns = {}, QWidget* parent = nullptr);
  VelTable(QStringList titles, const QList<QList<QWidget*>>& rows, double minimumWidth,
           QList<int> rightAlignedColumns = {}, QWidget* parent = nullptr);

  // Shows other rows under the same titles, every row one cell per title.
  // On the desktop, rows as many as before whose cells are of the same
  // kinds go into the grid already laid out: a text is painted anew, a
  // widget cell given again in its own place stays there, and the widgets
  // no longer given go. Anything else builds the table again.
  void setRows(QList<QList<VelTableCell>> rows);

  // On the desktop, the last column (of widget cells) stays at the right
  // edge of the shown part while the others scroll beneath it: a row's
  // actions stay in reach however wide the table.
  void pinLastColumn();
  // On the desktop, a click on a row, or Enter on the row chosen with the
  // arrow keys, calls `open` with the row's index.
  void setRowActivation(std::function<void(int row)> open);

  const QStringList& titles() const { return titles_; }
  int rowCount() const { return static_cast<int>(rows_.size()); }
  // A widget cell's widget, or null for a text cell.
  QWidget* cellWidget(int row, int column) const;
  // A text cell's text, or null for a widget cell.
  const QString* cellText(int row, int column) const { return std::get_if<QString>(&rows_.at(row).at(column)); }
  // Where a column's heading and cells stand on the desktop, centred upright.
  Qt::Alignment columnAlignment(int column) const;
  bool isOverflowing() const { return overflow_; }
  // Desktop parts (null in the mobile presentation).
  QLabel* overflowHint() const { return hint_; }
  QScrollArea* scrollArea() const { return scroll_; }
  TableGrid* table() const { return table_; }

  int heightForWidth(int width) const override;

 protected:
  void presentationChanged() override;

 private:
  int preferredWidth() const override;
  void fitToSize() override;
  void checkRows(const QList<QList<VelTableCell>>& rows) const;
  bool fitsInPlace(const QList<QList<VelTableCell>>& rows) const;
  void clearForm();
  void buildDesktop();
  void buildMobile();
  void showForm();
  void fitTable(int width);
  int tableWidthFor(int width) const;
  void overflowMetricsChanged();
  bool measuredOverflow() const;

  QStringList titles_;
  QList<QList<VelTableCell>> rows_;
  double minimumWidth_;
  QList<int> rightAligned_;
  bool pinLast_ = false;
  std::function<void(int)> open_;
  bool overflow_ = false;
  bool overflowCheckQueued_ = false;
  QWidget* form_ = nullptr;
  QLabel* hint_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  TableGrid* table_ = nullptr;
};

// Only the exact titles "Amount" and "Remaining" make a numeric column.
bool isNumericColumn(const QString& title);

inline constexpr const char* kScrollForMoreColumns = "Scroll horizontally for more columns \u2194";

}  // namespace carvelo
