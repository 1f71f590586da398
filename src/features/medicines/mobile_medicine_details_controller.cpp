/*
 * Prepares the text, figures, history rows and locations that the phone page shows for one
 * medicine. A change of the source or of the route's batch runs refresh, which fills the history
 * tables and then emits changed; a tab change does the same through setTab, and turning a batch
 * page only emits. The page reads everything back through the const methods. Methods that take a
 * batch dereference the record without a check, so they may be called only while one is loaded.
 */
#include "features/medicines/mobile_medicine_details_controller.h"

#include "app/medicine_paths.h"
#include "core/formatting/counts.h"
#include "core/formatting/money.h"
#include "core/records/calendar.h"
#include "features/medicines/medicine_display.h"

#include <algorithm>
#include <vector>

namespace carvelo {

MobileMedicineDetailsController::MobileMedicineDetailsController(AppScope& scope, const QString& medicineId,
                                                                 std::optional<QString> batchId, QObject* parent)
    : MedicineDetailsFlow(scope, medicineId, std::move(batchId), parent) {
  // Columns 0 to 3 are handled by number and the last, 4, falls through to the reference. The page
  // puts its links in column 4, so the order here and there must change together.
  stock_ = new RecordTableModel<StockHistoryEntry>(
      static_cast<int>(kStockColumns.size()),
      [this](const StockHistoryEntry& entry, int column) -> QString {
        switch (column) {
          case 0:
            return recordDate(entry.date);
          case 1:
            return toName(entry.type);
          case 2:
            return signedChange(entry.quantity);
          case 3:
            return QString::number(entry.balance);
          default:
            break;
        }
        return shownReference(entry.reference);
      },
      this);
  // Used for purchases and sales alike. The reference is column 1, where the page puts its links,
  // and any column past 4 gives the status.
  const auto lineCell = [this](const TransactionLine& line, int column) -> QString {
    switch (column) {
      case 0:
        return recordDate(line.date);
      case 1:
        return shownReference(line.reference);
      case 2:
        return QString::number(line.quantity);
      case 3:
        return formatMoney(line.unitPriceMinor);
      case 4:
        return historyLineAmountText(line);
      default:
        break;
    }
    return historyLineStatusText(line.status);
  };
  makeLineHistories(static_cast<int>(kLineColumns.size()), lineCell);
  // The tables must exist before this connection and the refresh below, since both lead to
  // fillHistory.
  connect(source_, &MedicineRecordSource::changed, this, &MobileMedicineDetailsController::refresh);
  refresh();
}

void MobileMedicineDetailsController::updateRoute(const std::optional<QString>& batchId) {
  // Two empty values count as equal, so a route without a batch does nothing when no batch was
  // selected.
  if (batchId == selectedBatchId_) return;
  selectedBatchId_ = batchId;
  refresh();
}

void MobileMedicineDetailsController::refresh() {
  // The rows must be in place before the signal, because the page reads the row counts while
  // handling it.
  fillHistory();
  emit changed();
}

void MobileMedicineDetailsController::fillHistory() {
  const std::optional<MedicineRecord>& record = source_->record();
  // Only the open tab's table holds rows; the others are emptied. With tab 1 open, stock gets an
  // empty list and only the first flag below is true.
  stock_->setRows(record && tab_ == 0 ? record->history(selectedBatch()) : QList<StockHistoryEntry>());
  fillLineHistories(tab_ == 1, tab_ == 2);
}

QString MobileMedicineDetailsController::subtitle() const {
  if (!source_->record()) return {};
  const Medicine& medicine = source_->record()->medicine();
  QStringList parts;
  for (const QString* text : {&medicine.generic, &medicine.category, &medicine.manufacturer}) {
    // Empty parts are skipped so that no separator stands alone: "A", "" and "C" give "A · C".
    if (!text->isEmpty()) parts.append(*text);
  }
  return parts.join(QStringLiteral(" \u00b7 "));
}

QString MobileMedicineDetailsController::statusText() const {
  return source_->record() ? source_->record()->details().primaryStatusLabel() : QString();
}

QColor MobileMedicineDetailsController::statusColor() const {
  // One expired unit is enough for red, even when the rest of the stock can be sold.
  const bool expired = source_->record() && source_->record()->details().expiredQuantity() >= 1;
  return QColor::fromRgba(expired ? medicine_colors::red : medicine_colors::navy);
}

QList<QStringList> MobileMedicineDetailsController::figures() const {
  if (!source_->record()) return {};
  const MedicineDetails& details = source_->record()->details();
  const Medicine& medicine = details.medicine();
  // Every entry holds a title, a value and a caption, which the page reads by index.
  return {
      {QStringLiteral("Sellable"), QString::number(details.sellableQuantity()), QStringLiteral("Expiry day inclusive")},
      {QStringLiteral("Physical"), QString::number(details.physicalQuantity()),
       QStringLiteral("Includes expired stock")},
      {QStringLiteral("Expired"), QString::number(details.expiredQuantity()), QStringLiteral("Not sellable")},
      {QStringLiteral("Batches"), QString::number(details.batches().size()), QStringLiteral("Stable batch identities")},
      {QStringLiteral("Low-stock threshold"), QString::number(medicine.lowStockThreshold),
       details.isLowStock() ? QStringLiteral("Low sellable stock") : QStringLiteral("Medicine-level threshold")},
      {QStringLiteral("Retail stock value"), formatMoney(details.retailStockValueMinor()),
       QStringLiteral("Sellable \u00d7 current rate")}};
}

QString MobileMedicineDetailsController::supplierName(const std::optional<QString>& supplierId) const {
  // No id, no snapshot and an id that matches no supplier all end in the same "Not recorded".
  if (supplierId && source_->snapshot()) {
    for (const DemoSupplier& supplier : source_->snapshot()->suppliers()) {
      if (supplier.id == *supplierId) return supplier.name;
    }
  }
  return QStringLiteral("Not recorded");
}

QList<QPair<QString, QString>> MobileMedicineDetailsController::pricingRows() const {
  if (!source_->record()) return {};
  const MedicineRecord& record = *source_->record();
  const Medicine& medicine = record.medicine();
  const std::optional<UnitPriceRange>& range = record.purchaseRange();
  // The MRP and the purchase range are optional, so each is tested before it is dereferenced.
  return {{QStringLiteral("MRP"), medicine.mrpMinor ? formatMoney(*medicine.mrpMinor) : QStringLiteral("Not recorded")},
          {QStringLiteral("Selling rate"), formatMoney(medicine.currentSellingPriceMinor)},
          {QStringLiteral("Purchase rate range"),
           range ? formatMoney(range->lowMinor) + QStringLiteral(" \u2013 ") + formatMoney(range->highMinor)
                 : QStringLiteral("Not recorded")},
          {QStringLiteral("Preferred supplier"), supplierName(medicine.supplierId)}};
}

QList<MedicineBatch> MobileMedicineDetailsController::batchPage() const {
  if (!source_->record()) return {};
  // The page number is widened before the multiplication, so the offset is not computed in int.
  // With a page size of 20, page 1 starts at 20, and mid returns a shorter list at the end.
  return source_->record()->details().batches().mid(static_cast<qsizetype>(batchPage_) * kBatchPageSize,
                                                    kBatchPageSize);
}

bool MobileMedicineDetailsController::hasBatchPages() const {
  // A list of exactly one full page needs no pager, hence the strict comparison.
  return source_->record() && source_->record()->details().batches().size() > kBatchPageSize;
}

bool MobileMedicineDetailsController::canShowNextBatches() const {
  // True when the next page would hold at least one batch. With a page size of 20 and 40 batches,
  // page 0 gives 20 < 40, but page 1 gives 40 < 40, so no empty page follows.
  return source_->record() &&
         static_cast<qsizetype>(batchPage_ + 1) * kBatchPageSize < source_->record()->details().batches().size();
}

void MobileMedicineDetailsController::previousBatches() {
  // The limit is checked here as well as on the button, so a direct call cannot take the page
  // number below the first page.
  if (!canShowPreviousBatches()) return;
  --batchPage_;
  emit changed();
}

void MobileMedicineDetailsController::nextBatches() {
  if (!canShowNextBatches()) return;
  ++batchPage_;
  // The history does not depend on the batch page, so the tables are not filled again.
  emit changed();
}

QString MobileMedicineDetailsController::batchStatusText(const MedicineBatch& batch) const {
  return label(batchInventoryStatus(batch, source_->record()->details().referenceDay()));
}

QString MobileMedicineDetailsController::physicalSellableText(const MedicineBatch& batch) const {
  // Physical stock comes first: a quantity of 12 with 5 sellable reads "12 / 5".
  return QStringLiteral("%1 / %2")
      .arg(batch.quantity)
      .arg(sellableOf(batch, source_->record()->details().referenceDay()));
}

BatchSheet MobileMedicineDetailsController::batchSheet(const MedicineBatch& batch) const {
  const MedicineRecord& record = *source_->record();
  // Status, shelf life and sellable stock are all measured against the record's reference day, so
  // the sheet agrees with the batch cards.
  const DateTime& day = record.details().referenceDay();
  const BatchLifecycle lifecycle(batch, day);
  BatchSheet sheet;
  sheet.title = batch.batchNumber;
  sheet.status = label(batchInventoryStatus(batch, day));
  // The colour follows the expiry alone: an empty expired batch is red too.
  sheet.statusColor = QColor::fromRgba(lifecycle.remainingDays() < 0 ? medicine_colors::red
                                       : lifecycle.nearExpiry()      ? medicine_colors::amber
                                                                     : medicine_colors::navy);
  // Negative means expired: -3 is turned into 3 for the "Expired ... ago" text. 0 still counts as
  // remaining shelf life, in line with the expiry day being inclusive.
  const std::int64_t days = lifecycle.remainingDays();
  sheet.rows = {
      {QStringLiteral("Manufactured"), recordDate(batch.manufacturedAt)},
      {QStringLiteral("Expiry"), recordDate(batch.expiresAt)},
      {QStringLiteral("Remaining shelf life"),
       days < 0 ? QStringLiteral("Expired %1 ago").arg(countText(-days, QStringLiteral("day"), QStringLiteral("days")))
                : countText(days, QStringLiteral("day"), QStringLiteral("days"))},
      {QStringLiteral("Physical stock"), unitsText(batch.quantity)},
      {QStringLiteral("Sellable stock"), unitsText(sellableOf(batch, day))},
      {QStringLiteral("Low-stock threshold"), unitsText(batch.lowStockThreshold)},
      {QStringLiteral("Recorded purchase rate"),
       batch.purchaseRateMinor ? formatMoney(*batch.purchaseRateMinor) : QStringLiteral("Not recorded")},
      {QStringLiteral("Supplier"), supplierName(batch.supplierId)}};

  // Every status and date; newest first, ties in stored order.
  std::vector<const StockMovement*> movements;
  // The vector holds pointers into the snapshot's list, so sorting does not move or copy the
  // movements themselves.
  for (const StockMovement& movement : record.snapshot()->stockMovements()) {
    if (movement.batchId == batch.id) movements.push_back(&movement);
  }
  std::stable_sort(movements.begin(), movements.end(), [](const StockMovement* a, const StockMovement* b) {
    // The comparison must stay strict, as std::stable_sort requires; with >= two movements of
    // equal date would each come before the other.
    return inventoryDay(a->date).fieldMicros() > inventoryDay(b->date).fieldMicros();
  });
  // The limit applies after sorting, so of 14 movements the 4 oldest are left out. The location
  // from completeHistoryLocation covers the batch without this limit.
  for (size_t i = 0; i < movements.size() && i < 10; ++i) {
    const StockMovement& movement = *movements[i];
    sheet.movements.append({recordDate(movement.date) + QStringLiteral(" \u00b7 ") + signedChange(movement.quantity) +
                                QStringLiteral(" \u00b7 ") + toName(movement.kind),
                            record.shownReference(movement.reference),
                            movement.status == ConfirmationStatus::confirmed
                                ? QStringLiteral("Confirmed")
                                : toName(movement.status) + QStringLiteral(" (excluded from stock)")});
  }
  return sheet;
}

void MobileMedicineDetailsController::setTab(int tab) {
  // The open tab and numbers outside 0 to 2 are ignored, so tab_ keeps a value that fillHistory
  // knows.
  if (tab == tab_ || tab < 0 || tab > 2) return;
  tab_ = tab;
  // The newly opened tab's table is still empty at this point, because fillHistory fills one tab
  // at a time.
  fillHistory();
  emit changed();
}

QString MobileMedicineDetailsController::emptyHistoryText() const {
  return tab_ == 0 ? QStringLiteral("No confirmed stock history.")
                   : QStringLiteral("No transactions for this selection.");
}

void MobileMedicineDetailsController::filterBatch(const std::optional<QString>& batchId) {
  // This only navigates and leaves selectedBatchId_ alone; the selection changes when the new
  // route reaches updateRoute. Without an id the plain path stands for all batches.
  go(batchId ? locationWithQuery(path(), {{QStringLiteral("batchId"), *batchId}}) : path());
}

QString MobileMedicineDetailsController::referenceLocation(const QString& reference, bool purchase,
                                                           const std::optional<QString>& lineId) const {
  // A direct location for the record is preferred. When there is none, the transactions page is
  // opened with the medicine and the stored reference as its query.
  if (std::optional<QString> location = recordLocation(reference, purchase, lineId)) return *location;
  return locationWithQuery(QStringLiteral("/transactions"), {{QStringLiteral("medicineId"), source_->medicineId()},
                                                             {QStringLiteral("reference"), reference},
                                                             {QStringLiteral("returnTo"), path()}});
}

QString MobileMedicineDetailsController::completeHistoryLocation(const MedicineBatch& batch) const {
  // returnTo is the plain path that filterBatch uses for all batches, so a batch filter is not
  // carried back.
  return locationWithQuery(QStringLiteral("/transactions"), {{QStringLiteral("medicineId"), source_->medicineId()},
                                                             {QStringLiteral("batchId"), batch.id},
                                                             {QStringLiteral("returnTo"), path()}});
}

QString MobileMedicineDetailsController::adjustLocation(const MedicineBatch& batch) const {
  return locationWithQuery(QStringLiteral("/stock"),
                           {{QStringLiteral("batchId"), batch.id}, {QStringLiteral("returnTo"), path()}});
}

QString MobileMedicineDetailsController::analyticsLocation() const {
  return locationWithQuery(QStringLiteral("/analytics"), {{QStringLiteral("medicineId"), source_->medicineId()},
                                                          {QStringLiteral("returnTo"), path()}});
}

}  // namespace carvelo
