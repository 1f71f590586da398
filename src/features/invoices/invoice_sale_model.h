#pragma once

#include "core/records/dashboard_snapshot.h"

#include <QAbstractListModel>

namespace carvelo {

// The sales of a snapshot as the entries of the invoice selector, in the
// snapshot's order: "<invoice> · <customer>", the sale id under Qt::UserRole.
// Rows are made when asked, so a long history costs nothing up front.
class InvoiceSaleModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit InvoiceSaleModel(QObject* parent = nullptr) : QAbstractListModel(parent) {}

  void setSnapshot(SnapshotPtr snapshot);
  const SnapshotPtr& snapshot() const { return snapshot_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  SnapshotPtr snapshot_;
};

// What the selector shows for a sale.
QString invoiceSaleLabel(const Sale& sale);

}  // namespace carvelo
