#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/records/records.h"
#include "features/ledger/party_balances.h"

#include <QList>
#include <QObject>

#include <cstdint>

namespace carvelo {

class PagedRowsModel;
class OperationsController;

// A purchase owed to no supplier, with what is still open on it.
struct UnlinkedPurchase {
  Purchase purchase;
  std::int64_t balance = 0;
};

// The payments mode: the three figures, the purchases owed to no supplier
// and every customer and supplier with what is open, all read once per
// snapshot.
class PaymentsOverview : public QObject {
  Q_OBJECT

 public:
  explicit PaymentsOverview(OperationsController& screen, QObject* parent = nullptr);

  std::int64_t receivables() const { return receivables_; }
  std::int64_t payables() const { return payables_; }
  // Supplier payments up to the business day: one dated later is left out
  // like any record from after the day.
  std::int64_t supplierCashPayments() const { return supplierCash_; }
  // Whether anything is owed to no supplier.
  bool hasUnlinked() const { return unlinkedPayables_ > 0; }

  const QList<UnlinkedPurchase>& unlinked() const { return unlinked_; }
  const QList<PartyBalanceRow>& customers() const { return customers_; }
  const QList<PartyBalanceRow>& suppliers() const { return suppliers_; }
  // Columns "Purchase", "Outstanding" and "Party", "Outstanding".
  PagedRowsModel* unlinkedRows() const { return unlinkedRows_; }
  PagedRowsModel* customerRows() const { return customerRows_; }
  PagedRowsModel* supplierRows() const { return supplierRows_; }

  // Where "Open account / record payment" goes.

 signals:
  void changed();

 private:
  void showSnapshot();

  OperationsController& screen_;
  std::int64_t receivables_ = 0;
  std::int64_t payables_ = 0;
  std::int64_t supplierCash_ = 0;
  std::int64_t unlinkedPayables_ = 0;
  QList<UnlinkedPurchase> unlinked_;
  QList<PartyBalanceRow> customers_;
  QList<PartyBalanceRow> suppliers_;
  PagedRowsModel* unlinkedRows_;
  PagedRowsModel* customerRows_;
  PagedRowsModel* supplierRows_;
};

}  // namespace carvelo
