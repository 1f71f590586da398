#pragma once

#include "core/queries/record_list.h"
#include "core/records/dashboard_snapshot.h"
#include "core/records/records.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>

#include <optional>

namespace carvelo {

// Roles both history models answer besides the cell texts.
namespace history_roles {
inline constexpr int kReference = Qt::UserRole + 1;  // the row's reference
inline constexpr int kLineId = Qt::UserRole + 2;     // the line it links to, or null
inline constexpr int kStatus = Qt::UserRole + 3;     // ConfirmationStatus as int
}  // namespace history_roles

// A medicine's stock movements in the reporting period, newest first:
// date, reference, batch, type, signed units and status.
class MovementHistoryModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { date, reference, batch, type, units, status };

  using QAbstractTableModel::QAbstractTableModel;

  static QStringList titles();
  // A movement names its sale by the number issued to it.
  void setMovements(SnapshotPtr snapshot, RecordList<StockMovement> movements);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  SnapshotPtr snapshot_;
  RecordList<StockMovement> movements_;
};

// A medicine's sale or purchase lines in the reporting period, newest
// first: date, reference, batch, units, unit price, amount and status.
class LineHistoryModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  enum Column { date, reference, batch, units, unitPrice, amount, status };

  using QAbstractTableModel::QAbstractTableModel;

  static QStringList titles();
  void setLines(SnapshotPtr snapshot, const RecordList<SaleLine>& lines);
  void setLines(SnapshotPtr snapshot, const RecordList<PurchaseLine>& lines);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

 private:
  template <typename Line>
  void take(SnapshotPtr snapshot, const RecordList<Line>& lines);

  SnapshotPtr snapshot_;
  // Each points into the snapshot, which the model keeps.
  QList<const TransactionLine*> lines_;
  // Sale lines name their sales by the numbers issued to them.
  bool saleLines_ = false;
};

}  // namespace carvelo
