#include "features/ledger/return_lines.h"

#include <QStringBuilder>

namespace carvelo {

namespace {

const QString kSeparator = QStringLiteral(" \u00b7 ");

}  // namespace

ReturnLineCatalogue::ReturnLineCatalogue(SnapshotPtr snapshot, PartyKind kind)
    : snapshot_(std::move(snapshot)), kind_(kind) {
  const DashboardSnapshot& shop = *snapshot_;
  for (const Medicine& medicine : shop.medicines()) {
    if (!medicineNames_.contains(medicine.id)) medicineNames_.insert(medicine.id, medicine.name);
  }
  for (const LedgerReturn& taken : shop.ledger().returns()) {
    if (taken.kind == kind_) returned_[taken.lineId] += taken.quantity;
  }
  const auto collect = [this](const auto& lines) {
    positions_.reserve(static_cast<std::size_t>(lines.size()));
    search_.reserve(lines.size(), lines.size() * 48);
    for (qsizetype at = 0; at < lines.size(); ++at) {
      const TransactionLine& line = lines.at(at);
      if (line.status != ConfirmationStatus::confirmed) continue;
      positions_.push_back(at);
      search_.append(textOf(line));
    }
  };
  if (kind_ == PartyKind::customer) {
    collect(shop.saleLines());
  } else {
    collect(shop.purchaseLines());
  }
}

const TransactionLine& ReturnLineCatalogue::line(int at) const {
  const qsizetype position = positions_[static_cast<std::size_t>(at)];
  if (kind_ == PartyKind::customer) return snapshot_->saleLines().at(position);
  return snapshot_->purchaseLines().at(position);
}

QString ReturnLineCatalogue::textOf(const TransactionLine& line) const {
  // A line whose medicine is gone from the list is named by its id.
  const QString name = medicineNames_.value(line.medicineId, line.medicineId);
  return line.reference % kSeparator % name % kSeparator % QString::number(line.quantity) %
         QStringLiteral(" originally");
}

const TransactionLine* ReturnLineCatalogue::find(const QString& lineId) const {
  const SnapshotIndex& index = snapshot_->index();
  const TransactionLine* found = nullptr;
  if (kind_ == PartyKind::customer) {
    if (const auto at = index.saleLineIds().first(lineId)) found = &snapshot_->saleLines().at(*at);
  } else if (const auto at = index.purchaseLineIds().first(lineId)) {
    found = &snapshot_->purchaseLines().at(*at);
  }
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
  next_ = catalogue_ ? catalogue_->search().scan(search_, 0, kChunk, rows_) : 0;
  endResetModel();
}

int ReturnLineChoices::rowOf(const std::optional<QString>& lineId) const {
  if (!lineId || !catalogue_) return -1;
  for (int row = 0; row < rows_.size(); ++row) {
    if (catalogue_->line(rows_.at(row)).id == *lineId) return row;
  }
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
  QList<int> more;
  next_ = catalogue_->search().scan(search_, next_, kChunk, more);
  if (more.isEmpty()) return;
  beginInsertRows({}, static_cast<int>(rows_.size()), static_cast<int>(rows_.size() + more.size() - 1));
  rows_.append(more);
  endInsertRows();
}

}  // namespace carvelo
