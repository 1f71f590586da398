#include "features/ledger/payments_overview.h"

#include "app/location.h"
#include "core/formatting/money.h"
#include "core/support/wide_int.h"
#include "features/ledger/operations_controller.h"
#include "ui/design_system/paged_rows_model.h"

namespace carvelo {

namespace {

void showParties(PagedRowsModel* model, const QList<PartyBalanceRow>& parties) {
  model->show(static_cast<int>(parties.size()), [parties](int row, int column) -> QString {
    return column == 0 ? parties.at(row).party.name : formatMoney(parties.at(row).balance);
  });
}

}  // namespace

PaymentsOverview::PaymentsOverview(OperationsController& screen, QObject* parent)
    : QObject(parent),
      screen_(screen),
      unlinkedRows_(new PagedRowsModel(2, this)),
      customerRows_(new PagedRowsModel(2, this)),
      supplierRows_(new PagedRowsModel(2, this)) {
  connect(&screen_, &OperationsController::snapshotChanged, this, &PaymentsOverview::showSnapshot);
  showSnapshot();
}

void PaymentsOverview::showSnapshot() {
  const SnapshotPtr snapshot = screen_.snapshot();
  if (!snapshot) return;
  const LedgerView view(snapshot);
  receivables_ = view.receivables();
  payables_ = view.payables();
  unlinkedPayables_ = view.unattributedPayables();

  Int128 cash = 0;
  for (const LedgerPayment& payment : snapshot->ledger().payments()) {
    if (payment.kind == PartyKind::supplier && view.asOf(payment.date)) cash += payment.amountMinor;
  }
  supplierCash_ = saturateToInt64(cash);

  unlinked_.clear();
  if (unlinkedPayables_ > 0) {
    const QHash<QString, std::int64_t> owed = view.supplierPurchaseBalances(std::nullopt);
    for (const Purchase& purchase : snapshot->purchases()) {
      const std::int64_t balance = owed.value(purchase.id, 0);
      if (balance > 0) unlinked_.append({purchase, balance});
    }
  }
  unlinkedRows_->show(static_cast<int>(unlinked_.size()), [rows = unlinked_](int row, int column) -> QString {
    return column == 0 ? rows.at(row).purchase.invoice : formatMoney(rows.at(row).balance);
  });
  customers_ = partyBalances(view, PartyKind::customer);
  suppliers_ = partyBalances(view, PartyKind::supplier);
  showParties(customerRows_, customers_);
  showParties(supplierRows_, suppliers_);
  emit changed();
}

}  // namespace carvelo
