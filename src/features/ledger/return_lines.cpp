#include "features/ledger/return_lines.h"

#include <array>

namespace carvelo {

namespace {

const QString kSeparator = QStringLiteral(" \u00b7 ");
const QString kOriginally = QStringLiteral(" originally");

// The decimal digits of a quantity, without a string of their own.
QStringView digitsOf(std::int64_t value, ReturnLineCatalogue::Digits& space) {
  const bool negative = value < 0;
  std::uint64_t left = negative ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  std::size_t at = space.size();
  do {
    space[--at] = static_cast<char16_t>(u'0' + left % 10);
    left /= 10;
  } while (left > 0);
  if (negative) space[--at] = u'-';
  return QStringView(space.data() + at, static_cast<qsizetype>(space.size() - at));
}

}  // namespace

ReturnLineCatalogue::ReturnLineCatalogue(SnapshotPtr snapshot, PartyKind kind)
    : snapshot_(std::move(snapshot)), kind_(kind) {
  const DashboardSnapshot& shop = *snapshot_;
  for (const LedgerReturn& taken : shop.ledger().returns()) {
    if (taken.kind == kind_) returned_[taken.lineId] += taken.quantity;
  }
  const auto collect = [this](const auto& lines) {
    positions_.reserve(static_cast<std::size_t>(lines.size()));
    search_.reserve(lines.size(), lines.size() * 64);
    for (qsizetype at = 0; at < lines.size(); ++at) {
      const TransactionLine& line = lines.at(at);
      if (line.status != ConfirmationStatus::confirmed) continue;
      positions_.push_back(at);
      // The picker's text, written straight into the search buffer.
      Digits digits;
      const std::array<QStringView, 6> parts = partsOf(line, digits);
      search_.append(parts.data(), parts.size());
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

std::array<QStringView, 6> ReturnLineCatalogue::partsOf(const TransactionLine& line, Digits& digits) const {
  // A line whose medicine is gone from the list is named by its id.
  const std::optional<qsizetype> medicine = snapshot_->index().medicineIds().first(line.medicineId);
  return {line.reference, kSeparator,
          medicine ? QStringView(snapshot_->medicines().at(*medicine).name) : QStringView(line.medicineId),
          kSeparator, digitsOf(line.quantity, digits), kOriginally};
}

QString ReturnLineCatalogue::textOf(const TransactionLine& line) const {
  Digits digits;
  QString text;
  for (const QStringView part : partsOf(line, digits)) text += part;
  return text;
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
