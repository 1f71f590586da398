/*
 * Turns one sale or purchase line of a snapshot into the texts of its detail card. The line is
 * looked up among the sales first and the purchases second; its medicine and batch ids are then
 * replaced by names from the same snapshot, and the net amount is worked out from the stored
 * figures. The lookups are plain scans that change nothing and keep no state between calls.
 */
#include "features/records/transaction_details.h"

#include "core/formatting/money.h"
#include "core/records/calendar.h"
#include "core/records/shown_reference.h"
#include "core/support/wide_int.h"

namespace carvelo {

namespace {

// Without a medicineId the first line with the id wins; with one, a line of another medicine is
// passed over. The pointer leads into the given list and is valid only as long as that list.
template <typename Lines>
const TransactionLine* findLine(const Lines& lines, const QString& lineId, const std::optional<QString>& medicineId) {
  for (const TransactionLine& line : lines) {
    if (line.id == lineId && (!medicineId || line.medicineId == *medicineId)) return &line;
  }
  return nullptr;
}

// An unknown medicine is shown by its id, so the card has no blank value; batchNumberOf() does the
// same for batches.
QString medicineNameOf(const DashboardSnapshot& snapshot, const QString& medicineId) {
  for (const Medicine& medicine : snapshot.medicines()) {
    if (medicine.id == medicineId) return medicine.name;
  }
  return medicineId;
}

QString batchNumberOf(const DashboardSnapshot& snapshot, const QString& batchId) {
  for (const MedicineBatch& batch : snapshot.batches()) {
    if (batch.id == batchId) return batch.batchNumber;
  }
  return batchId;
}

bool hasSale(const DashboardSnapshot& snapshot, const QString& saleId) {
  for (const Sale& sale : snapshot.sales()) {
    if (sale.id == saleId) return true;
  }
  return false;
}

}  // namespace

std::optional<TransactionDetails> transactionDetailsOf(const DashboardSnapshot& snapshot, const QString& lineId,
                                                       const std::optional<QString>& medicineId) {
  const TransactionLine* line = findLine(snapshot.saleLines(), lineId, medicineId);
  // Noted before the purchase lookup reuses the pointer, since only sale lines get their reference
  // from shownSaleLineReference().
  const bool sold = line != nullptr;
  if (!line) line = findLine(snapshot.purchaseLines(), lineId, medicineId);
  if (!line) return std::nullopt;

  TransactionDetails details;
  details.reference = sold ? shownSaleLineReference(snapshot, *line) : line->reference;
  details.confirmed = line->status == ConfirmationStatus::confirmed;
  switch (line->status) {
    case ConfirmationStatus::confirmed:
      details.statusText = QStringLiteral("Confirmed");
      break;
    case ConfirmationStatus::pending:
      details.statusText = QStringLiteral("Pending (excluded)");
      break;
    case ConfirmationStatus::rejected:
      details.statusText = QStringLiteral("Rejected (excluded)");
      break;
  }
  // Stored amounts are bounded, but a product of two of them is not.
  const Int128 net = static_cast<Int128>(line->quantity) * line->unitPriceMinor - line->discountMinor;
  // The net amount in minor units: 3 at 250 less a discount of 50 gives 700. A net beyond the
  // 64-bit range is capped at its limit instead of wrapping round.
  details.values = {
      {QStringLiteral("Date"), recordDate(line->date)},
      {QStringLiteral("Medicine"), medicineNameOf(snapshot, line->medicineId)},
      {QStringLiteral("Batch"), batchNumberOf(snapshot, line->batchId)},
      {QStringLiteral("Quantity"), QString::number(line->quantity)},
      {QStringLiteral("Historical rate"), formatMoney(line->unitPriceMinor)},
      {QStringLiteral("Line discount"), formatMoney(line->discountMinor)},
      {QStringLiteral("Net amount"), formatMoney(saturateToInt64(net))},
  };
  details.note = details.confirmed
                     ? QStringLiteral("Original confirmed record. Subsequent returns are separate audited entries.")
                     : QStringLiteral(
                           "This record is not confirmed. It contributes no posted sale, purchase, stock movement or "
                           "cash.");
  details.medicineId = line->medicineId;
  details.batchId = line->batchId;
  details.lineId = line->id;
  // The id is checked against the snapshot's sales, so a link is offered only when there is a sale
  // to open. It stays empty for pending and rejected lines.
  if (details.confirmed && hasSale(snapshot, line->invoiceId)) details.invoiceSaleId = line->invoiceId;
  return details;
}

}  // namespace carvelo
