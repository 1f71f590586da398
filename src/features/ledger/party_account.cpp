/*
 * Works out one party's balance and histories from a snapshot, then feeds them to table models.
 * The constructor does the selection once and keeps positions into the snapshot's lists instead of
 * copies of the records. The invoices come first because receipts and returns are matched through
 * their ids. The show methods hand a model a row count and a function that formats one cell on
 * request, so the positions are valid only together with the snapshot they were taken from.
 */
#include "features/ledger/party_account.h"

#include "core/formatting/money.h"
#include "core/queries/ledger_view.h"
#include "core/records/calendar.h"
#include "ui/design_system/paged_rows_model.h"

#include <QSet>

namespace carvelo {

PartyAccount::PartyAccount(SnapshotPtr snapshot, Party party)
    : snapshot_(std::move(snapshot)), party_(std::move(party)) {
  // Reads through the member, since the constructor's parameter has been moved from by now.
  const DashboardSnapshot& shop = *snapshot_;
  const LedgerView view(snapshot_);
  balance_ = view.balance(party_);
  const bool customer = party_.kind == PartyKind::customer;

  QSet<QString> invoiceIds;
  if (customer) {
    invoices_ = view.salesOfCustomer(party_.id);
    for (const qsizetype at : invoices_) invoiceIds.insert(shop.sales().at(at).id);
  } else {
    const auto& purchases = shop.purchases();
    for (qsizetype at = 0; at < purchases.size(); ++at) {
      // A purchase belongs to the account only when its total for this supplier is above zero, so
      // one with nothing from them is left out.
      if (view.supplierPurchaseTotal(purchases.at(at).id, party_.id) > 0) {
        invoices_.append(at);
        invoiceIds.insert(purchases.at(at).id);
      }
    }
  }
  if (customer) {
    const auto& receipts = shop.receipts();
    for (qsizetype at = 0; at < receipts.size(); ++at) {
      // Customer receipts are matched by their sale, not by a party id.
      if (invoiceIds.contains(receipts.at(at).saleId)) receipts_.append(at);
    }
  } else {
    const auto& payments = shop.ledger().payments();
    for (qsizetype at = 0; at < payments.size(); ++at) {
      const LedgerPayment& payment = payments.at(at);
      // The kind is compared as well, so a customer and a supplier with equal ids would not mix.
      if (payment.kind == party_.kind && payment.partyId == party_.id) payments_.append(at);
    }
  }
  const auto& returns = shop.ledger().returns();
  for (qsizetype at = 0; at < returns.size(); ++at) {
    const LedgerReturn& taken = returns.at(at);
    // The kind check keeps a sale and a purchase with the same id apart.
    if (taken.kind == party_.kind && invoiceIds.contains(taken.invoiceId)) returns_.append(at);
  }
}

QString PartyAccount::balanceText() const {
  return (party_.kind == PartyKind::customer ? QStringLiteral("Receivable: ") : QStringLiteral("Payable: ")) +
         formatMoney(balance_);
}

// The row must be a valid index into invoices_, and the party a customer: for a supplier these
// positions point into the purchases instead.
const Sale& PartyAccount::saleAt(int row) const { return snapshot_->sales().at(invoices_.at(row)); }

// The constructor fills only one of the two lists, so the sum is the length of the one in use.
int PartyAccount::paymentRows() const { return static_cast<int>(receipts_.size() + payments_.size()); }

void PartyAccount::showStatement(PagedRowsModel& model) const {
  // The cell function captures its own copies, so it keeps working after this account has been
  // replaced or destroyed.
  const SnapshotPtr shop = snapshot_;
  const QList<qsizetype> rows = invoices_;
  const Party party = party_;
  model.show(static_cast<int>(rows.size()), [shop, rows, party](int row, int column) -> QString {
    const LedgerView view(shop);
    if (party.kind == PartyKind::customer) {
      const Sale& sale = shop->sales().at(rows.at(row));
      switch (column) {
        case 0:
          return recordDate(sale.date);
        case 1:
          return sale.displayInvoice();
        case 2:
          return formatMoney(sale.totalMinor);
        case 3:
          return formatMoney(view.saleBalance(sale));
        default:
          return QStringLiteral("Invoice");
      }
    }
    const Purchase& purchase = shop->purchases().at(rows.at(row));
    switch (column) {
      case 0:
        return recordDate(purchase.date);
      case 1:
        return purchase.invoice;
      case 2:
        // Total and balance are asked for this supplier alone, by purchase and party id.
        return formatMoney(view.supplierPurchaseTotal(purchase.id, party.id));
      case 3:
        return formatMoney(view.supplierPurchaseBalance(purchase.id, party.id));
      default:
        return QStringLiteral("Confirmed receipt");
    }
  });
}

void PartyAccount::showPayments(PagedRowsModel& model) const {
  const SnapshotPtr shop = snapshot_;
  const QList<qsizetype> receipts = receipts_;
  const QList<qsizetype> payments = payments_;
  model.show(paymentRows(), [shop, receipts, payments](int row, int column) -> QString {
    // Receipts come first and payments follow. For a supplier there are no receipts, so row 2
    // reads payments entry 2 - 0 = 2.
    if (row < receipts.size()) {
      const CashReceipt& receipt = shop->receipts().at(receipts.at(row));
      if (column == 0) return recordDate(receipt.date);
      if (column == 2) return formatMoney(receipt.amountMinor);
      const auto sale = shop->index().saleIds().first(receipt.saleId);
      // If the sale cannot be found by its id, the raw id is shown instead of an invoice number.
      return sale ? shop->sales().at(*sale).displayInvoice() : receipt.saleId;
    }
    const LedgerPayment& payment = shop->ledger().payments().at(payments.at(row - receipts.size()));
    if (column == 0) return recordDate(payment.date);
    return column == 1 ? payment.invoiceId : formatMoney(payment.amountMinor);
  });
}

void PartyAccount::showReturns(PagedRowsModel& model) const {
  const SnapshotPtr shop = snapshot_;
  const QList<qsizetype> rows = returns_;
  model.show(static_cast<int>(rows.size()), [shop, rows](int row, int column) -> QString {
    const LedgerReturn& taken = shop->ledger().returns().at(rows.at(row));
    switch (column) {
      case 0:
        return recordDate(taken.date);
      case 1:
        return QString::number(taken.quantity);
      case 2:
        return formatMoney(taken.amountMinor);
      case 3:
        return formatMoney(taken.cashMinor);
      default:
        return taken.reason;
    }
  });
}

}  // namespace carvelo
