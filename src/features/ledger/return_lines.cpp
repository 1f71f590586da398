/*
 * Works out which invoice lines can take a return and feeds them to the picker in chunks.
 * ReturnLineCatalogue ties one snapshot and one kind to the returnable lines and the quantities
 * already returned. ReturnLineChoices is a list model over it that holds only the positions found
 * so far and scans on from next_ when the view asks for more.
 */
#include "features/ledger/return_lines.h"

namespace carvelo {

ReturnLineCatalogue::ReturnLineCatalogue(SnapshotPtr snapshot, PartyKind kind)
    : snapshot_(std::move(snapshot)), lines_(ReturnableLines::of(*snapshot_, kind)) {
  for (const LedgerReturn& taken : snapshot_->ledger().returns()) {
    // Several returns against one line add up: 2 and then 3 give 5, and remaining() turns a line
    // of 10 into 5.
    if (taken.kind == kind) returned_[taken.lineId] += taken.quantity;
  }
}

const TransactionLine& ReturnLineCatalogue::line(int at) const {
  // The argument counts within the returnable lines; position() maps it to the place among all
  // lines of that kind in the snapshot.
  const qsizetype position = lines_.position(at);
  if (kind() == PartyKind::customer) return snapshot_->saleLines().at(position);
  return snapshot_->purchaseLines().at(position);
}

const TransactionLine* ReturnLineCatalogue::find(const QString& lineId) const {
  const SnapshotIndex& index = snapshot_->index();
  const TransactionLine* found = nullptr;
  if (kind() == PartyKind::customer) {
    if (const auto at = index.saleLineIds().first(lineId)) found = &snapshot_->saleLines().at(*at);
  } else if (const auto at = index.purchaseLineIds().first(lineId)) {
    found = &snapshot_->purchaseLines().at(*at);
  }
  // The index covers unconfirmed lines as well, so the status is checked here.
  return found && found->status == ConfirmationStatus::confirmed ? found : nullptr;
}

std::int64_t ReturnLineCatalogue::remaining(const TransactionLine& line) const {
  return line.quantity - returned_.value(line.id, 0);
}

void ReturnLineChoices::show(const ReturnLineCatalogue* catalogue, const QString& search) {
  beginResetModel();
  catalogue_ = catalogue;
  search_ = search;
  rows_.clear();
  // next_ is where the following scan resumes, not the number of rows found.
  next_ = catalogue_ ? catalogue_->scan(search_, 0, kChunk, rows_) : 0;
  endResetModel();
}

int ReturnLineChoices::rowOf(const std::optional<QString>& lineId) const {
  if (!lineId || !catalogue_) return -1;
  for (int row = 0; row < rows_.size(); ++row) {
    if (catalogue_->line(rows_.at(row)).id == *lineId) return row;
  }
  // Also the result for a line that exists but has not been fetched yet.
  return -1;
}

QString ReturnLineChoices::lineAt(int row) const {
  if (!catalogue_ || row < 0 || row >= rows_.size()) return {};
  return catalogue_->line(rows_.at(row)).id;
}

int ReturnLineChoices::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QVariant ReturnLineChoices::data(const QModelIndex& index, int role) const {
  if (!catalogue_ || !index.isValid() || index.row() >= rows_.size()) return {};
  if (role == Qt::DisplayRole || role == Qt::ToolTipRole) return catalogue_->text(rows_.at(index.row()));
  if (role == kLineIdRole) return lineAt(index.row());
  return {};
}

bool ReturnLineChoices::canFetchMore(const QModelIndex& parent) const {
  return !parent.isValid() && catalogue_ && next_ < catalogue_->size();
}

void ReturnLineChoices::fetchMore(const QModelIndex& parent) {
  if (!canFetchMore(parent)) return;
  // Matches go into a separate list first, because beginInsertRows() needs the final range before
  // rows_ changes. With 50 rows and 20 more, it announces rows 50 to 69.
  QList<int> more;
  next_ = catalogue_->scan(search_, next_, kChunk, more);
  // A scan may match nothing. next_ has been updated all the same, and an empty range must not be
  // announced.
  if (more.isEmpty()) return;
  beginInsertRows({}, static_cast<int>(rows_.size()), static_cast<int>(rows_.size() + more.size() - 1));
  rows_.append(more);
  endInsertRows();
}

}  // namespace carvelo
