#pragma once

#include "core/invoices/invoice_document.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <optional>

namespace carvelo {

// The lines of one invoice for the screen's table: medicine and batch,
// quantity, historical rate, the line's discount and its net amount.
class InvoiceLinesModel : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit InvoiceLinesModel(QObject* parent = nullptr) : QAbstractTableModel(parent) {}

  static const QStringList& titles();

  void setDocument(const std::optional<InvoiceDocument>& document);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  std::optional<InvoiceDocument> document_;
};

}  // namespace carvelo
