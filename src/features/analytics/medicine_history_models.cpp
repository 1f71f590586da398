/*
 * Supplies the rows of the movement, sales and purchase histories. A cell is first offered to a
 * shared helper, which answers the special roles and the leading columns; only what it leaves open
 * is decided by the model itself. Rows and snapshot are always replaced together within a model
 * reset, since cells combine the two.
 */
#include "features/analytics/medicine_history_models.h"

#include "core/formatting/money.h"
#include "core/records/calendar.h"
#include "core/records/shown_reference.h"
#include "core/support/wide_int.h"
#include "features/analytics/analytics_figures.h"
#include "features/analytics/medicine_analytics_rules.h"

#include <optional>

namespace carvelo {

namespace {

// The leading columns are numbered alike in both models.
static_assert(int{MovementHistoryModel::date} == int{LineHistoryModel::date} &&
              int{MovementHistoryModel::reference} == int{LineHistoryModel::reference} &&
              int{MovementHistoryModel::batch} == int{LineHistoryModel::batch});

// A movement need not belong to a line; the null value says so, and the view's link then leaves
// the line out.
QVariant linkedLineOf(const StockMovement& movement) {
  return movement.lineId ? QVariant(*movement.lineId) : QVariant();
}

// A transaction line is its own target. The row type picks between the two overloads inside the
// template below.
QVariant linkedLineOf(const TransactionLine& line) { return line.id; }

// Both histories answer their roles and leading columns alike; nothing leaves the cell to the model.
template <typename Row>
std::optional<QVariant> sharedHistoryCell(const Row& row, int role, int column, const DashboardSnapshot& snapshot,
                                          bool namesSales) {
  // The special roles come before the column switch, so they give the same answer in every column
  // of a row.
  switch (role) {
    case history_roles::kReference:
      return QVariant(row.reference);
    case history_roles::kLineId:
      return linkedLineOf(row);
    case history_roles::kStatus:
      return QVariant(static_cast<int>(row.status));
    case Qt::DisplayRole:
      break;
    default:
      // An empty value inside the optional means "answered with nothing", so the model stops here.
      // Returning nullopt instead would let it put display text into roles such as the tool tip.
      return QVariant();
  }
  switch (column) {
    case MovementHistoryModel::date:
      return QVariant(recordDate(row.date));
    case MovementHistoryModel::reference:
      // Movements and sale lines go through shownReference, while purchase lines show the stored
      // reference as it is.
      return QVariant(namesSales ? shownReference(snapshot.index(), row.reference) : row.reference);
    case MovementHistoryModel::batch:
      return QVariant(batchNameOf(snapshot, row.batchId));
    default:
      // Display text of a later column, which differs between the models and is left to them.
      return std::nullopt;
  }
}

}  // namespace

QStringList MovementHistoryModel::titles() {
  return {QStringLiteral("Date"), QStringLiteral("Reference"), QStringLiteral("Batch"),
          QStringLiteral("Type"), QStringLiteral("Units"),     QStringLiteral("Status")};
}

void MovementHistoryModel::setMovements(SnapshotPtr snapshot, RecordList<StockMovement> movements) {
  beginResetModel();
  snapshot_ = std::move(snapshot);
  movements_ = std::move(movements);
  endResetModel();
}

int MovementHistoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(movements_.size());
}

// Has to equal the number of titles above; a new column needs a change in both and in data.
int MovementHistoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 6; }

QVariant MovementHistoryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= movements_.size()) return {};
  const StockMovement& movement = movements_.at(index.row());
  // The snapshot can be dereferenced here because a row exists only after setMovements, which sets
  // both.
  if (auto shared = sharedHistoryCell(movement, role, index.column(), *snapshot_, true)) return *shared;
  switch (index.column()) {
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

// The common part of both setLines overloads. It takes any line type that converts to a
// TransactionLine, so one list can hold sales or purchases.
template <typename Line>
void LineHistoryModel::take(SnapshotPtr snapshot, const RecordList<Line>& lines) {
  beginResetModel();
  snapshot_ = std::move(snapshot);
  lines_.clear();
  lines_.reserve(lines.size());
  // Only addresses are stored, not copies: the records have to stay alive and in place until the
  // next call replaces them.
  for (const Line& line : lines) lines_.append(&line);
  endResetModel();
}

void LineHistoryModel::setLines(SnapshotPtr snapshot, const RecordList<SaleLine>& lines) {
  // Set before the reset in take, because views read the cells again once it ends and the
  // reference text depends on this flag.
  saleLines_ = true;
  take(std::move(snapshot), lines);
}

void LineHistoryModel::setLines(SnapshotPtr snapshot, const RecordList<PurchaseLine>& lines) {
  saleLines_ = false;
  take(std::move(snapshot), lines);
}

int LineHistoryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(lines_.size());
}

// One column more than the movements: price and amount replace the type. It has to match the
// titles.
int LineHistoryModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 7; }

QVariant LineHistoryModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= lines_.size()) return {};
  const TransactionLine& line = *lines_.at(index.row());
  if (auto shared = sharedHistoryCell(line, role, index.column(), *snapshot_, saleLines_)) return *shared;
  switch (index.column()) {
    case units:
      return QString::number(line.quantity);
    case unitPrice:
      return formatMoney(line.unitPriceMinor);
    // The discount is taken off once per line, not per unit: 3 units at 1000 less 500 give 2500 in
    // minor units. The product is formed in 128 bits, so a huge line ends at the 64-bit limit
    // instead of wrapping around.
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
