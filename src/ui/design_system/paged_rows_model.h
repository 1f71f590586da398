#pragma once

#include <QAbstractTableModel>

#include <functional>

namespace carvelo {

// The rows of a paged table: a count and the text of each cell, made only
// when a view asks for it, so a history of any length costs nothing until
// one page of it is shown.
class PagedRowsModel : public QAbstractTableModel {
 public:
  using Cell = std::function<QString(int row, int column)>;

  explicit PagedRowsModel(int columns, QObject* parent = nullptr);

  // Replaces every row.
  void show(int rows, Cell cell);
  // The text of one row changed (or must be read again).
  void refreshRow(int row);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  int columns_;
  int rows_ = 0;
  Cell cell_;
};

}  // namespace carvelo
