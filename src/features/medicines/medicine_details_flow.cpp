/*
 * Holds what the details pages have in common: the record source of one medicine, the selected
 * batch and the models of the purchase and sale lines. The selection is kept as an id and resolved
 * against the current record at each use, so it survives a new snapshot. A derived page calls
 * makeLineHistories once, then fillLineHistories when the record, the selection or the shown tab
 * changes, and builds its links with recordLocation and go.
 */
#include "features/medicines/medicine_details_flow.h"

#include "app/app_scope.h"
#include "app/location.h"
#include "app/medicine_paths.h"
#include "core/formatting/money.h"
#include "core/support/wide_int.h"

#include <utility>

namespace carvelo {

QString historyLineStatusText(ConfirmationStatus status) {
  switch (status) {
    case ConfirmationStatus::pending:
      return QStringLiteral("Pending (excluded)");
    case ConfirmationStatus::rejected:
      return QStringLiteral("Rejected (excluded)");
    case ConfirmationStatus::confirmed:
      break;
  }
  return QStringLiteral("Confirmed");
}

QString historyLineAmountText(const TransactionLine& line) {
  // Worked out in 128 bits and only then cut to the 64-bit range, so a large quantity times price
  // can't overflow on the way. Ten units at 250 less a discount of 300 give 2200.
  return formatMoney(saturateToInt64(Int128(line.quantity) * line.unitPriceMinor - line.discountMinor));
}

MedicineDetailsFlow::MedicineDetailsFlow(AppScope& scope, const QString& medicineId, std::optional<QString> batchId,
                                         QObject* parent)
    : QObject(parent),
      scope_(scope),
      source_(new MedicineRecordSource(scope, medicineId, this)),
      selectedBatchId_(std::move(batchId)) {}

QString MedicineDetailsFlow::path() const { return medicinePath(source_->medicineId()); }

QString MedicineDetailsFlow::title() const {
  return source_->record() ? source_->record()->medicine().name : QString();
}

const MedicineBatch* MedicineDetailsFlow::selectedBatch() const {
  if (!selectedBatchId_ || !source_->record()) return nullptr;
  return source_->record()->batch(*selectedBatchId_);
}

// Waits for a record: while the medicine is still loading, a selected id is not yet reported as
// unknown.
bool MedicineDetailsFlow::batchUnknown() const { return selectedBatchId_ && source_->record() && !selectedBatch(); }

QString MedicineDetailsFlow::shownReference(const QString& reference) const {
  return source_->record() ? source_->record()->shownReference(reference) : reference;
}

void MedicineDetailsFlow::fillLineHistories(bool purchasesShown, bool salesShown) {
  const std::optional<MedicineRecord>& record = source_->record();
  // Null for no selection and for an unknown id alike; the histories are then not narrowed.
  const MedicineBatch* batch = selectedBatch();
  purchases_->setRows(record && purchasesShown ? record->purchases(batch) : QList<PurchaseLine>());
  sales_->setRows(record && salesShown ? record->sales(batch) : QList<SaleLine>());
}

std::optional<QString> MedicineDetailsFlow::recordLocation(const QString& reference, bool purchase,
                                                           const std::optional<QString>& lineId) const {
  // A line id decides at once, for purchases and sales alike; the invoice is looked up only for a
  // sale without one.
  if (lineId) {
    return locationWithQuery(QStringLiteral("/transactions"), {{QStringLiteral("lineId"), *lineId},
                                                               {QStringLiteral("medicineId"), source_->medicineId()},
                                                               {QStringLiteral("returnTo"), path()}});
  }
  if (!purchase && source_->record()) {
    if (const Sale* sale = source_->record()->saleWithInvoice(reference)) {
      return locationWithQuery(QStringLiteral("/invoices"),
                               {{QStringLiteral("saleId"), sale->id}, {QStringLiteral("returnTo"), path()}});
    }
  }
  return std::nullopt;
}

void MedicineDetailsFlow::go(const QString& location) { scope_.routerProvider().go(location); }

}  // namespace carvelo
