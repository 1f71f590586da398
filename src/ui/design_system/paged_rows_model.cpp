/*
 * Answers each display request by calling the stored function; no text is kept, so a repaint reads
 * the current value.
 */
#include "ui/design_system/paged_rows_model.h"

namespace carvelo {

PagedRowsModel::PagedRowsModel(int columns, QObject* parent) : QAbstractTableModel(parent), columns_(columns) {}

void PagedRowsModel::show(int rows, Cell cell) {
  // Count and function change within one reset, so a view never asks the old function for new
  // rows.
  beginResetModel();
  rows_ = rows;
  cell_ = std::move(cell);
  endResetModel();
}

void PagedRowsModel::refreshRow(int row) {
  if (row < 0 || row >= rows_) return;
  emit dataChanged(index(row, 0), index(row, columns_ - 1));
}

int PagedRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int PagedRowsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

QVariant PagedRowsModel::data(const QModelIndex& index, int role) const {
  // Without a function the cell is blank; calling an empty std::function would throw.
  if (role != Qt::DisplayRole || !index.isValid() || !cell_ || index.row() >= rows_) return {};
  return cell_(index.row(), index.column());
}

}  // namespace carvelo
