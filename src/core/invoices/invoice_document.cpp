/*
 * Builds the printable view of one sale by copying what it needs out of a snapshot, so that the
 * getters and text helpers work on members alone. The constructor does the checking: it finds the
 * sale, gathers and adds up its confirmed lines, and only then looks up names and balances. The
 * free functions at the end work on a single line or sale and need no document.
 */
#include "core/invoices/invoice_document.h"

#include "core/formatting/money.h"
#include "core/queries/ledger_view.h"
#include "core/support/errors.h"
#include "core/support/wide_int.h"

namespace carvelo {

InvoiceDocument::InvoiceDocument(const DashboardSnapshot& snapshot, const QString& saleId) {
  const std::optional<qsizetype> at = snapshot.index().saleIds().first(saleId);
  if (!at) throw StateError(kInvoiceNotFoundText);
  sale_ = snapshot.sales().at(*at);

  const LedgerView view(snapshot);
  customer_ = view.party(PartyKind::customer, view.customerId(sale_));

  Int128 sum = 0;
  // The sum is kept in 128 bits, so a wrapped product cannot happen to equal the total. Each line
  // adds quantity times price less discount: 3 at 250 with 50 off adds 700.
  for (const SaleLine& line : snapshot.saleLines()) {
    if (line.invoiceId != saleId || line.status != ConfirmationStatus::confirmed) continue;
    lines_.append(line);
    sum += Int128(line.quantity) * line.unitPriceMinor - line.discountMinor;
  }
  if (lines_.isEmpty() || sum != sale_.totalMinor) throw StateError(kInvoiceLinesUnreconciledText);

  // Only the names the lines refer to are kept: a shop's whole catalogue
  // would cost more than the invoice.
  const auto& medicineIds = snapshot.index().medicineIds();
  const auto& batchIds = snapshot.index().batchIds();
  for (const SaleLine& line : lines_) {
    // An id the snapshot does not know gets no entry, and medicineName and batchNumber then return
    // the id itself.
    if (const auto medicine = medicineIds.first(line.medicineId)) {
      names_.insert(line.medicineId, snapshot.medicines().at(*medicine).name);
    }
    if (const auto batch = batchIds.first(line.batchId)) {
      batches_.insert(line.batchId, snapshot.batches().at(*batch).batchNumber);
    }
  }
  balanceMinor_ = view.saleBalance(sale_);
  creditMinor_ = view.returned(saleId);
  cashRefundMinor_ = view.refunded(saleId);
}

QString InvoiceDocument::medicineName(const SaleLine& line) const {
  return names_.value(line.medicineId, line.medicineId);
}

QString InvoiceDocument::batchNumber(const SaleLine& line) const { return batches_.value(line.batchId, line.batchId); }

QString InvoiceDocument::medicineAndBatch(const SaleLine& line) const {
  return medicineName(line) + QLatin1Char('\n') + batchNumber(line);
}

QString InvoiceDocument::particulars(const SaleLine& line) const {
  return line.particulars ? *line.particulars : medicineAndBatch(line);
}

QString InvoiceDocument::customerDetail(const QString& key, const QString& partyValue) const {
  // Once the sale has invoice details the party's value is not used, even when the details lack
  // the key.
  return sale_.invoiceDetails ? sale_.invoiceDetails->valueOr(key) : partyValue;
}

QString InvoiceDocument::customerAddress() const {
  return customerDetail(QStringLiteral("customerAddress"), customer_ ? customer_->address : QString());
}

QString InvoiceDocument::customerPhone() const {
  return customerDetail(QStringLiteral("customerPhone"), customer_ ? customer_->phone : QString());
}

QString InvoiceDocument::settlementStatus() const {
  // The open balance decides first, then the returns, then the payment: a balance of 0 with a
  // credit of 300 gives the after-return text even when something was paid.
  if (balanceMinor_ > 0) return sale_.paidMinor > 0 ? QStringLiteral("Partial") : QStringLiteral("Credit");
  if (creditMinor_ > 0) return QStringLiteral("No balance due after return");
  return sale_.paidMinor > 0 ? QStringLiteral("Paid") : QStringLiteral("No balance due");
}

std::int64_t lineGrossMinor(const SaleLine& line) {
  return saturateToInt64(Int128(line.quantity) * line.unitPriceMinor);
}

std::int64_t lineNetMinor(const SaleLine& line) {
  return saturateToInt64(Int128(line.quantity) * line.unitPriceMinor - line.discountMinor);
}

QString discountLabel(const Sale& sale) {
  if (!sale.discountBasisPoints) return QStringLiteral("Discount");
  const std::int64_t points = *sale.discountBasisPoints;
  // The remainder is padded to two digits: 1205 splits into 12 and 05 and reads 12.05%.
  return QStringLiteral("Discount (%1.%2%)").arg(points / 100).arg(points % 100, 2, 10, QLatin1Char('0'));
}

QString grossTotalText(const Sale& sale) { return formatMoneyTotal({sale.totalMinor, sale.discountMinor}); }

QString invoiceFileName(const Sale& sale) {
  QString name = sale.displayInvoice();
  // INV-2026/27-000042 becomes CARVELO-INV-2026_27-000042.pdf. The test is made per UTF-16 unit,
  // so a surrogate pair turns into two underscores.
  for (QChar& c : name) {
    const char16_t u = c.unicode();
    const bool kept =
        (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u'_' || u == u'-';
    if (!kept) c = QLatin1Char('_');
  }
  return QStringLiteral("CARVELO-") + name + QStringLiteral(".pdf");
}

}  // namespace carvelo
