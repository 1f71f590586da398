#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/records/ledger_records.h"
#include "core/records/records.h"

#include <QHash>
#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace carvelo {

inline const QString kInvoiceNotFoundText = QStringLiteral("Invoice not found.");
inline const QString kInvoiceLinesUnreconciledText =
    QStringLiteral("Confirmed invoice lines do not reconcile with the invoice total.");

// The printable view of one confirmed sale, read from one snapshot and
// holding nothing of it afterwards.
class InvoiceDocument {
 public:
  // StateError kInvoiceNotFoundText when no sale has the id;
  // kInvoiceLinesUnreconciledText when it has no confirmed line or its
  // confirmed lines do not add up to its total.
  InvoiceDocument(const DashboardSnapshot& snapshot, const QString& saleId);

  const Sale& sale() const { return sale_; }
  // The sale's customer among the snapshot's customer parties.
  const std::optional<Party>& customer() const { return customer_; }
  // The sale's confirmed lines in snapshot order.
  const QList<SaleLine>& lines() const { return lines_; }
  // Batch id -> batch number, for the lines' ids.
  const QHash<QString, QString>& batches() const { return batches_; }
  std::int64_t balanceMinor() const { return balanceMinor_; }
  // Value and cash part of the customer returns against the sale.
  std::int64_t creditMinor() const { return creditMinor_; }
  std::int64_t cashRefundMinor() const { return cashRefundMinor_; }

  // The line's medicine name (its id when the medicine is gone) and batch
  // number (likewise).
  QString medicineName(const SaleLine& line) const;
  QString batchNumber(const SaleLine& line) const;
  // The name and the batch number on two lines.
  QString medicineAndBatch(const SaleLine& line) const;
  // Stored particulars, else medicineAndBatch.
  QString particulars(const SaleLine& line) const;
  // The sale's stored customer details when it carries invoice details,
  // otherwise the customer party's; empty when neither has one.
  QString customerAddress() const;
  QString customerPhone() const;
  // "Partial", "Credit", "No balance due after return", "Paid" or
  // "No balance due".
  QString settlementStatus() const;

 private:
  QString customerDetail(const QString& key, const QString& partyValue) const;

  Sale sale_;
  std::optional<Party> customer_;
  QList<SaleLine> lines_;
  QHash<QString, QString> names_;
  QHash<QString, QString> batches_;
  std::int64_t balanceMinor_ = 0;
  std::int64_t creditMinor_ = 0;
  std::int64_t cashRefundMinor_ = 0;
};

// What a line adds to the item table: quantity times unit price, before
// its share of the discount. Saturates instead of wrapping.
std::int64_t lineGrossMinor(const SaleLine& line);
// The line's net amount: gross less its share of the discount.
std::int64_t lineNetMinor(const SaleLine& line);

// "Discount", or "Discount (12.50%)" for a sale with basis points.
QString discountLabel(const Sale& sale);

// The subtotal before the discount, as money text (exact beyond 64 bits).
QString grossTotalText(const Sale& sale);

// "CARVELO-" and the displayed invoice with every character but A-Z, a-z,
// 0-9, "_" and "-" replaced by "_", then ".pdf".
QString invoiceFileName(const Sale& sale);

}  // namespace carvelo
