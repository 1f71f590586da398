/*
 * Gathers the payment totals and the open balances from one snapshot and feeds them to three
 * two-column table models. Each snapshotChanged signal leads to showSnapshot(), which takes the
 * figures from a memo or has read() compute them, then refills the models and emits changed().
 */
#include "features/ledger/payments_overview.h"

#include "app/location.h"
#include "core/formatting/money.h"
#include "core/support/wide_int.h"
#include "features/ledger/operations_controller.h"
#include "features/shared/snapshot_memo.h"
#include "ui/design_system/paged_rows_model.h"

namespace carvelo {

namespace {

// The list is captured by value, so the rows stay valid after figures_ is replaced; QList shares
// its data, which keeps the copy cheap.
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
  // Called directly as well, since the screen may already hold a snapshot and would not signal it
  // again.
  showSnapshot();
}

PaymentsOverview::Figures PaymentsOverview::read(const SnapshotPtr& snapshot) {
  const LedgerView view(snapshot);
  Figures figures;
  figures.receivables = view.receivables();
  figures.payables = view.payables();
  figures.unlinkedPayables = view.unattributedPayables();

  // Summed in 128 bits so that large amounts cannot overflow on the way; the total is then limited
  // to the 64-bit range.
  Int128 cash = 0;
  for (const LedgerPayment& payment : snapshot->ledger().payments()) {
    if (payment.kind == PartyKind::supplier && view.asOf(payment.date)) cash += payment.amountMinor;
  }
  figures.supplierCash = saturateToInt64(cash);

  if (figures.unlinkedPayables > 0) {
    const QHash<QString, std::int64_t> owed = view.supplierPurchaseBalances(std::nullopt);
    for (const Purchase& purchase : snapshot->purchases()) {
      // A purchase without an entry counts as 0 and, like a settled one, is left out.
      const std::int64_t balance = owed.value(purchase.id, 0);
      if (balance > 0) figures.unlinked.append({purchase, balance});
    }
  }
  figures.customers = partyBalances(view, PartyKind::customer);
  figures.suppliers = partyBalances(view, PartyKind::supplier);
  return figures;
}

void PaymentsOverview::showSnapshot() {
  const SnapshotPtr snapshot = screen_.snapshot();
  // Keeps the earlier figures, which are all zero before the first snapshot.
  if (!snapshot) return;
  // Read once for the snapshot: the mode opened again over it takes them.
  static SnapshotMemo<Figures> kept;
  // The memo is static, so all instances of this class share it.
  figures_ = kept.of(snapshot, true, [&] { return read(snapshot); });
  unlinkedRows_->show(static_cast<int>(figures_->unlinked.size()),
                      [rows = figures_->unlinked](int row, int column) -> QString {
                        return column == 0 ? rows.at(row).purchase.invoice : formatMoney(rows.at(row).balance);
                      });
  showParties(customerRows_, figures_->customers);
  showParties(supplierRows_, figures_->suppliers);
  emit changed();
}

}  // namespace carvelo
