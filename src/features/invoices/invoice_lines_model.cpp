/*
 * Serves the lines of an optional invoice document to a table view, formatting each cell when it
 * is asked for; without a document the table keeps its columns but has no rows.
 */
#include "features/invoices/invoice_lines_model.h"

#include "core/formatting/money.h"

namespace carvelo {

const QStringList& InvoiceLinesModel::titles() {
  static const QStringList titles{QStringLiteral("Medicine / batch"), QStringLiteral("Quantity"),
                                  QStringLiteral("Historical rate"), QStringLiteral("Discount"),
                                  QStringLiteral("Net amount")};
  return titles;
}

// Keeps its own copy of the optional and resets the whole model, since the rows of two documents
// have nothing in common. An empty optional clears the table.
void InvoiceLinesModel::setDocument(const std::optional<InvoiceDocument>& document) {
  beginResetModel();
  document_ = document;
  endResetModel();
}

int InvoiceLinesModel::rowCount(const QModelIndex& parent) const {
  // A valid parent means the children of a cell, and a table has none.
  return parent.isValid() || !document_ ? 0 : static_cast<int>(document_->lines().size());
}

int InvoiceLinesModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(titles().size());
}

QVariant InvoiceLinesModel::data(const QModelIndex& index, int role) const {
  if (role != Qt::DisplayRole || !document_ || !index.isValid() || index.row() >= rowCount()) return {};
  const SaleLine& line = document_->lines().at(index.row());
  switch (index.column()) {
    case 0:
      return document_->medicineAndBatch(line);
    case 1:
      return QString::number(line.quantity);
    case 2:
      return formatMoney(line.unitPriceMinor);
    case 3:
      return formatMoney(line.discountMinor);
    // Column 4, the net amount. A new title needs its own case above, or its column would repeat
    // the net amount.
    default:
      return formatMoney(lineNetMinor(line));
  }
}

}  // namespace carvelo
