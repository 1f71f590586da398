/*
 * Exposes the sales of a shared snapshot as list rows, where a row number is the sale's position
 * in the snapshot, so a row found in the same snapshot can be used here directly.
 */
#include "features/invoices/invoice_sale_model.h"

namespace carvelo {

QString invoiceSaleLabel(const Sale& sale) {
  return sale.displayInvoice() + QStringLiteral(" \u00b7 ") + sale.customer;
}

void InvoiceSaleModel::setSnapshot(SnapshotPtr snapshot) {
  // Setting the same snapshot again must not reset the model, as a reset makes attached views drop
  // their current entry.
  if (snapshot == snapshot_) return;
  beginResetModel();
  snapshot_ = std::move(snapshot);
  endResetModel();
}

int InvoiceSaleModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid() || !snapshot_) return 0;
  return static_cast<int>(snapshot_->sales().size());
}

QVariant InvoiceSaleModel::data(const QModelIndex& index, int role) const {
  if (!snapshot_ || !index.isValid() || index.row() >= rowCount()) return {};
  const Sale& sale = snapshot_->sales().at(index.row());
  switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
      return invoiceSaleLabel(sale);
    case Qt::UserRole:
      return sale.id;
    default:
      return {};
  }
}

}  // namespace carvelo
