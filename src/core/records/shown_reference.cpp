/*
 * Turns stored reference texts into the ones shown, by looking up issued invoice numbers in the
 * snapshot's index, and builds the text of a return's movement. returnMovementReference writes the
 * same prefix and separator that shownReturnReference later parses, so the two must change
 * together.
 */
#include "core/records/shown_reference.h"

#include "core/records/dashboard_snapshot.h"
#include "core/records/snapshot_index.h"

namespace carvelo {

namespace {

const QString kSalesReturn = QStringLiteral("Sales return ");
const QString kPurchaseReturn = QStringLiteral("Purchase return ");
const QString kReasonSeparator = QStringLiteral(" \u00B7 ");

}  // namespace

const QString& shownSaleReference(const SnapshotIndex& index, const QString& saleReference) {
  const SnapshotIndex::InvoiceNumbers& numbers = index.saleInvoiceNumbers();
  const QString* issued = numbers.isEmpty() ? nullptr : numbers.find(saleReference);
  return issued ? *issued : saleReference;
}

// The result points into the snapshot or the line, so both must outlive it.
const QString& shownSaleLineReference(const DashboardSnapshot& snapshot, const TransactionLine& saleLine) {
  const std::optional<qsizetype> at = snapshot.index().saleIds().first(saleLine.invoiceId);
  if (!at) return saleLine.reference;
  const Sale& sale = snapshot.sales().at(*at);
  return sale.invoiceNumber ? *sale.invoiceNumber : saleLine.reference;
}

std::optional<QString> shownReturnReference(const SnapshotIndex& index, const QString& reference) {
  if (!reference.startsWith(kSalesReturn)) return std::nullopt;
  const SnapshotIndex::InvoiceNumbers& numbers = index.saleInvoiceNumbers();
  if (numbers.isEmpty()) return std::nullopt;
  // The sale's reference runs to the first separator: the reason comes after it.
  const qsizetype end = reference.indexOf(kReasonSeparator, kSalesReturn.size());
  // Without a separator the sale's part has no known end, so nothing is replaced.
  if (end < 0) return std::nullopt;
  const QString* issued = numbers.find(reference.mid(kSalesReturn.size(), end - kSalesReturn.size()));
  if (!issued) return std::nullopt;
  // With S1 issued as 42, "Sales return S1 · damaged" becomes "Sales return 42 · damaged".
  return kSalesReturn + *issued + reference.mid(end);
}

QString shownReference(const SnapshotIndex& index, const QString& reference) {
  const QString& sale = shownSaleReference(index, reference);
  // shownSaleReference hands back its own argument when it finds no number, so a different address
  // means one was found.
  if (&sale != &reference) return sale;
  return shownReturnReference(index, reference).value_or(reference);
}

QString returnMovementReference(bool customer, const QString& lineReference, const QString& reason) {
  return (customer ? kSalesReturn : kPurchaseReturn) + lineReference + kReasonSeparator + reason;
}

}  // namespace carvelo
