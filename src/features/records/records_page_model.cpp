/*
 * Presents one page of a built record view as a flat Qt table, turning a page row into a view row
 * through a list of positions. showPage() swaps the rows, positions and columns within one model
 * reset, so they always belong together.
 */
#include "features/records/records_page_model.h"

namespace carvelo {

void RecordsPageModel::showPage(RecordRowsPtr rows, std::vector<qsizetype> positions, bool detailsColumn) {
  beginResetModel();
  rows_ = std::move(rows);
  positions_ = std::move(positions);
  details_ = detailsColumn;
  endResetModel();
}

QStringList RecordsPageModel::titles() const {
  if (!rows_) return {};
  QStringList titles = rows_->records().columns();
  if (details_) titles.append(kDetailsColumn);
  return titles;
}

// Needs a row of the current page; without rows there is none to ask for.
DesktopRecord RecordsPageModel::recordAt(int row) const {
  return rows_->at(positions_.at(static_cast<std::size_t>(row)));
}

int RecordsPageModel::rowCount(const QModelIndex& parent) const {
  // A valid parent is a cell, and cells have no children.
  return parent.isValid() ? 0 : static_cast<int>(positions_.size());
}

int RecordsPageModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(titles().size());
}

QVariant RecordsPageModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) return {};
  // Cells are read from the built table; only the shown ones are ever copied.
  const DesktopRecords& records = rows_->records();
  const qsizetype position = positions_.at(static_cast<std::size_t>(index.row()));
  // The Details column lies past the record's own columns and gives empty text.
  return index.column() < records.columns().size() ? QVariant(records.cell(position, index.column()))
                                                   : QVariant(QString());
}

}  // namespace carvelo
