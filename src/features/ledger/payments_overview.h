#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/records/records.h"
#include "features/ledger/party_balances.h"

#include <QList>
#include <QObject>

#include <cstdint>
#include <memory>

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

  std::int64_t receivables() const { return figures_->receivables; }
  std::int64_t payables() const { return figures_->payables; }
  // Supplier payments up to the business day: one dated later is left out
  // like any record from after the day.
  std::int64_t supplierCashPayments() const { return figures_->supplierCash; }
  // Whether anything is owed to no supplier.
  bool hasUnlinked() const { return figures_->unlinkedPayables > 0; }

  const QList<UnlinkedPurchase>& unlinked() const { return figures_->unlinked; }
  const QList<PartyBalanceRow>& customers() const { return figures_->customers; }
  const QList<PartyBalanceRow>& suppliers() const { return figures_->suppliers; }
  // Columns "Purchase", "Outstanding" and "Party", "Outstanding".
  PagedRowsModel* unlinkedRows() const { return unlinkedRows_; }
  PagedRowsModel* customerRows() const { return customerRows_; }
  PagedRowsModel* supplierRows() const { return supplierRows_; }

  // Where "Open account / record payment" goes.

 signals:
  void changed();

 private:
  // What the mode shows of one snapshot.
  struct Figures {
    std::int64_t receivables = 0;
    std::int64_t payables = 0;
    std::int64_t supplierCash = 0;
    std::int64_t unlinkedPayables = 0;
    QList<UnlinkedPurchase> unlinked;
    QList<PartyBalanceRow> customers;
    QList<PartyBalanceRow> suppliers;
  };
  static Figures read(const SnapshotPtr& snapshot);

  void showSnapshot();

  OperationsController& screen_;
  std::shared_ptr<const Figures> figures_ = std::make_shared<const Figures>();
  PagedRowsModel* unlinkedRows_;
  PagedRowsModel* customerRows_;
  PagedRowsModel* supplierRows_;
};

}  // namespace carvelo
