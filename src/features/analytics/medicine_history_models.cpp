#include "features/analytics/medicine_history_models.h"

#include "core/formatting/money.h"
#include "core/records/calendar.h"
#include "core/support/wide_int.h"
#include "features/analytics/analytics_figures.h"
#include "features/analytics/medicine_analytics_rules.h"

namespace carvelo {

QStringList MovementHistoryModel::titles() {
  return {QStringLiteral("Date"), QStringLiteral("Reference"), QStringLiteral("Batch"),
          QStringLiteral("Type"), QStringLiteral("Units"),     QStringLiteral("Status")};
}

void MovementHistoryModel::setMovements(SnapshotPtr snapshot, RecordList<StockMovement> movements,
                                        IssuedInvoiceNumbers issued) {
  beginResetModel();
  snapshot_ = std::move(snapshot);
  movements_ = std::move(movements);
  issued_ = std::move(issued);
  endResetModel();
}

int MovementHistoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(movements_.size());
}

int MovementHistoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 6; }

QVariant MovementHistoryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= movements_.size()) return {};
  const StockMovement& movement = movements_.at(index.row());
  switch (role) {
    case history_roles::kReference:
      return movement.reference;
    case history_roles::kLineId:
      return movement.lineId ? QVariant(*movement.lineId) : QVariant();
    case history_roles::kStatus:
      return static_cast<int>(movement.status);
    case Qt::DisplayRole:
      break;
    default:
      return {};
  }
  switch (index.column()) {
    case date:
      return recordDate(movement.date);
    case reference:
      return issued_.shown(movement.reference);
    case batch:
      return batchNameOf(*snapshot_, movement.batchId);
    case type:
      return movementKindText(movement.kind);
    case units:
      return signedUnits(movement.quantity);
    case status:
      return confirmationBadge(movement.status).text;
    default:
      return {};
  }
}

QStringList LineHistoryModel::titles() {
  return {QStringLiteral("Date"),       QStringLiteral("Reference"), QStringLiteral("Batch"), QStringLiteral("Units"),
          QStringLiteral("Unit price"), QStringLiteral("Amount"),    QStringLiteral("Status")};
}

template <typename Line>
void LineHistoryModel::take(SnapshotPtr snapshot, const RecordList<Line>& lines) {
  beginResetModel();
  snapshot_ = std::move(snapshot);
  lines_.clear();
  lines_.reserve(lines.size());
  for (const Line& line : lines) lines_.append(&line);
  endResetModel();
}

void LineHistoryModel::setLines(SnapshotPtr snapshot, const RecordList<SaleLine>& lines) {
  issued_ = snapshot ? IssuedInvoiceNumbers(*snapshot, lines) : IssuedInvoiceNumbers();
  take(std::move(snapshot), lines);
}

void LineHistoryModel::setLines(SnapshotPtr snapshot, const RecordList<PurchaseLine>& lines) {
  issued_ = {};
  take(std::move(snapshot), lines);
}

int LineHistoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

int LineHistoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 7; }

QVariant LineHistoryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= lines_.size()) return {};
  const TransactionLine& line = *lines_.at(index.row());
  switch (role) {
    case history_roles::kReference:
      return line.reference;
    case history_roles::kLineId:
      return line.id;
    case history_roles::kStatus:
      return static_cast<int>(line.status);
    case Qt::DisplayRole:
      break;
    default:
      return {};
  }
  switch (index.column()) {
    case date:
      return recordDate(line.date);
    case reference:
      return issued_.shown(line.reference);
    case batch:
      return batchNameOf(*snapshot_, line.batchId);
    case units:
      return QString::number(line.quantity);
    case unitPrice:
      return formatMoney(line.unitPriceMinor);
    case amount:
      return formatMoney(
          saturateToInt64(static_cast<Int128>(line.quantity) * line.unitPriceMinor - line.discountMinor));
    case status:
      return confirmationBadge(line.status).text;
    default:
      return {};
  }
}

}  // namespace carvelo
