#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/records/ledger_records.h"
#include "core/records/records.h"

#include <QList>
#include <QString>

#include <cstdint>

namespace carvelo {

class PagedRowsModel;

// The account of one customer or supplier in one snapshot: what is open,
// and the histories the account screen lists, each in the snapshot's order.
class PartyAccount {
 public:
  PartyAccount(SnapshotPtr snapshot, Party party);

  const Party& party() const { return party_; }
  // "Receivable: NPR …" or "Payable: NPR …".
  QString balanceText() const;
  bool canRecordPayment() const { return balance_ >= 1; }

  // Positions of the customer's sales or the supplier's purchases.
  const QList<qsizetype>& invoices() const { return invoices_; }
  // The sale a statement row stands for; only for customers.
  const Sale& saleAt(int row) const;
  const QList<qsizetype>& returns() const { return returns_; }
  int paymentRows() const;

  // Fill the account's tables: "Date", "Reference", "Original total",
  // "Outstanding", "Details"; "Date", "Invoice ID", "Amount"; "Date",
  // "Quantity", "Credit / refund value", "Cash component", "Reason".
  void showStatement(PagedRowsModel& model) const;
  void showPayments(PagedRowsModel& model) const;
  void showReturns(PagedRowsModel& model) const;

 private:
  SnapshotPtr snapshot_;
  Party party_;
  std::int64_t balance_ = 0;
  QList<qsizetype> invoices_;
  QList<qsizetype> receipts_;
  QList<qsizetype> payments_;
  QList<qsizetype> returns_;
};

}  // namespace carvelo
