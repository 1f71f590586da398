/*
 * Adapts a row count and a cell function to a Qt table model; both are swapped within one reset,
 * and texts are computed when asked for, not stored.
 */
#include "features/ledger/ledger_rows_model.h"

namespace carvelo {

LedgerRowsModel::LedgerRowsModel(int columns, QObject* parent) : QAbstractTableModel(parent), columns_(columns) {}

void LedgerRowsModel::show(int rows, Cell cell) {
  beginResetModel();
  rows_ = rows;
  cell_ = std::move(cell);
  endResetModel();
}

// For text that changes while the rows stay: views ask again only when told.
void LedgerRowsModel::refreshRow(int row) {
  if (row < 0 || row >= rows_) return;
  emit dataChanged(index(row, 0), index(row, columns_ - 1));
}

int LedgerRowsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int LedgerRowsModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : columns_; }

// The row check refuses an index kept from before a shorter list.
QVariant LedgerRowsModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || !cell_ || index.row() >= rows_) return {};
  return cell_(index.row(), index.column());
}

}  // namespace carvelo
