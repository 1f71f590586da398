/*
 * Serves the expiring batches to a table as three columns, with the batch number under an extra
 * role. It holds its own list and reference day, and days left are worked out when a cell is read.
 */
#include "features/dashboard/expiring_batches_model.h"

#include "core/formatting/counts.h"
#include "features/shared/dashboard_rules.h"

namespace carvelo {

ExpiringBatchesModel::ExpiringBatchesModel(QObject* parent) : QAbstractTableModel(parent) {}

QStringList ExpiringBatchesModel::titles() {
  return {QStringLiteral("Medicine / batch"), QStringLiteral("Expiry date"), QStringLiteral("Remaining")};
}

// Both members change inside one reset, so a view never pairs new batches with the old day.
void ExpiringBatchesModel::setBatches(QList<MedicineBatch> batches, const DateTime& referenceDate) {
  beginResetModel();
  batches_ = std::move(batches);
  referenceDate_ = referenceDate;
  endResetModel();
}

int ExpiringBatchesModel::rowCount(const QModelIndex& parent) const {
  // A flat table: cells have no child rows.
  return parent.isValid() ? 0 : static_cast<int>(batches_.size());
}

int ExpiringBatchesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant ExpiringBatchesModel::data(const QModelIndex& index, int role) const {
  // A stale index past the end yields an empty value.
  if (!index.isValid() || index.row() >= batches_.size()) return {};
  const MedicineBatch& batch = batches_.at(index.row());
  if (role == kBatchNumberRole) return batch.batchNumber;
  if (role != Qt::DisplayRole) return {};
  switch (index.column()) {
    case medicine:
      return batch.medicineName;
    case expiry:
      return dayText(batch.expiresAt);
    case remaining:
      return countText(batch.remainingDays(referenceDate_), QStringLiteral("day"), QStringLiteral("days"));
    default:
      return {};
  }
}

}  // namespace carvelo
