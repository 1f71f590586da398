/*
 * Turns one medicine's record into the texts, figures and table rows of the desktop details page
 * and answers the page's actions. The constructor makes the four table models once; after that
 * refresh and fillHistory replace their rows as the source, the selected batch or the tab changes,
 * and the signals tell the page to show the result. The cell lambdas look up the source's current
 * record when they are called, so rows may be present only while there is a record. Links go out
 * through the base class as router locations.
 */
#include "features/medicines/medicine_details_controller.h"

#include "app/medicine_paths.h"
#include "core/formatting/counts.h"
#include "core/formatting/money.h"
#include "core/records/calendar.h"
#include "features/medicines/medicine_display.h"

#include <QSet>

namespace carvelo {

namespace {

// Only the test is trimmed: a text of blanks counts as missing, while a real one keeps its own
// spacing.
QString metadata(const QString& text) { return text.trimmed().isEmpty() ? QStringLiteral("Not recorded") : text; }

QString historyTypeText(StockHistoryType type) {
  switch (type) {
    case StockHistoryType::openingBalance:
      return QStringLiteral("Opening balance");
    case StockHistoryType::purchase:
      return QStringLiteral("Purchase");
    case StockHistoryType::sale:
      return QStringLiteral("Sale");
    // Leaves the switch so that the function has a return on every path, without a default that
    // would keep the compiler from warning about a new type.
    case StockHistoryType::adjustment:
      break;
  }
  return QStringLiteral("Adjustment");
}

}  // namespace

MedicineDetailsController::MedicineDetailsController(AppScope& scope, const QString& medicineId,
                                                     std::optional<QString> batchId, QObject* parent)
    : MedicineDetailsFlow(scope, medicineId, batchId, parent), routeBatchId_(std::move(batchId)) {
  // Looked up on each call rather than held, since the source may replace its record. It
  // dereferences without a test, which relies on the rows being emptied when there is no record.
  const auto record = [this]() -> const MedicineRecord& { return *source_->record(); };
  batches_ = new RecordTableModel<MedicineBatch>(
      static_cast<int>(kBatchColumns.size()),
      [this, record](const MedicineBatch& batch, int column) -> QString {
        const DateTime& day = record().details().referenceDay();
        switch (column) {
          case 0:
            return batch.batchNumber;
          case 1:
            return displayDate(batch.manufacturedAt);
          case 2:
            return displayDate(batch.expiresAt);
          case 3:
            return label(batchStatus(batch)) + QLatin1Char('\n') + batchRemaining(batch);
          case 4:
            return QString::number(batch.quantity);
          case 5:
            return QString::number(sellableOf(batch, day));
          case 6:
            return QString::number(batch.lowStockThreshold);
          case 7:
            return supplierLabel(*record().snapshot(), batch.supplierId);
          default:
            break;
        }
        // An unset selection equals no id, so without one each row offers Select batch.
        return selectedBatchId_ == batch.id ? QStringLiteral("Selected") : QStringLiteral("Select batch");
      },
      this);
  movements_ = new RecordTableModel<StockHistoryEntry>(
      static_cast<int>(kMovementColumns.size()),
      [record](const StockHistoryEntry& entry, int column) -> QString {
        switch (column) {
          case 0:
            return displayDate(entry.date);
          case 1:
            return historyTypeText(entry.type);
          case 2:
            return record().batchName(entry.batchId);
          case 3:
            return signedChange(entry.quantity);
          case 4:
            return QString::number(entry.balance);
          default:
            break;
        }
        return entry.reference.trimmed().isEmpty() ? QStringLiteral("Not recorded")
                                                   : record().shownReference(entry.reference);
      },
      this);
  // Takes the base type so that one set of cells serves both purchase and sale lines.
  const auto lineCell = [record](const TransactionLine& line, int column) -> QString {
    switch (column) {
      case 0:
        return displayDate(line.date);
      case 1:
        return line.reference.trimmed().isEmpty() ? QStringLiteral("Not recorded")
                                                  : record().shownReference(line.reference);
      case 2:
        return record().batchName(line.batchId);
      case 3:
        return QString::number(line.quantity);
      case 4:
        return formatMoney(line.unitPriceMinor);
      case 5:
        return historyLineAmountText(line);
      default:
        break;
    }
    return historyLineStatusText(line.status);
  };
  // Has to come before the first refresh: purchases_ and sales_ are null until this call, and
  // fillLineHistories uses them without a test.
  makeLineHistories(static_cast<int>(kLineColumns.size()), lineCell);
  connect(source_, &MedicineRecordSource::changed, this, &MedicineDetailsController::refresh);
  refresh();
}

// With b1 in the route and b2 picked by the user, a repeated b1 returns early and b2 stays; a
// route that drops its batch clears the selection, and a new id replaces it.
void MedicineDetailsController::updateRoute(const std::optional<QString>& batchId) {
  // Against the route's last value: the user's own choice since then stays
  // while the location keeps the same batch.
  if (batchId == routeBatchId_) return;
  routeBatchId_ = batchId;
  selectedBatchId_ = batchId;
  tab_ = HistoryTab::movement;
  refresh();
}

// Refills the batch rows and the shown history before changed goes out, because the page reads
// both while it rebuilds.
void MedicineDetailsController::refresh() {
  if (source_->record()) {
    batches_->setRows(source_->record()->details().batches());
  } else {
    batches_->setRows({});
  }
  fillHistory();
  emit changed();
}

void MedicineDetailsController::fillHistory() {
  const std::optional<MedicineRecord>& record = source_->record();
  // Only the shown tab is narrowed; the others wait until they are chosen.
  movements_->setRows(record && tab_ == HistoryTab::movement ? record->history(selectedBatch())
                                                             : QList<StockHistoryEntry>());
  fillLineHistories(tab_ == HistoryTab::purchases, tab_ == HistoryTab::sales);
  emit historyChanged();
}

// An empty catalog is told apart from a missing medicine; without a snapshot the second text is
// used.
QString MedicineDetailsController::notFoundText() const {
  const SnapshotPtr& snapshot = source_->snapshot();
  return snapshot && snapshot->medicines().isEmpty() ? QStringLiteral("The medicine catalog is empty.")
                                                     : QStringLiteral("This medicine is not in the current catalog.");
}

QString MedicineDetailsController::subtitle() const {
  if (!source_->snapshot()) return {};
  return QStringLiteral("Medicine details \u2022 As of ") + displayDate(source_->snapshot()->referenceDate());
}

QStringList MedicineDetailsController::facts() const {
  if (!source_->record()) return {};
  const MedicineRecord& record = *source_->record();
  const Medicine& medicine = record.medicine();
  // The medicine's own supplier comes first, then those of its batches in batch order, each once:
  // s1 on the medicine and s2, s1, s2 on the batches give s1, s2.
  QStringList supplierIds;
  if (medicine.supplierId) supplierIds.append(*medicine.supplierId);
  for (const MedicineBatch& batch : record.details().batches()) {
    if (batch.supplierId && !supplierIds.contains(*batch.supplierId)) supplierIds.append(*batch.supplierId);
  }
  QStringList names;
  for (const QString& id : supplierIds) names.append(supplierLabel(*record.snapshot(), id));
  QStringList facts{QStringLiteral("Generic: ") + metadata(medicine.generic),
                    QStringLiteral("Category: ") + metadata(medicine.category),
                    QStringLiteral("Manufacturer: ") + metadata(medicine.manufacturer),
                    QStringLiteral("Suppliers: ") +
                        (names.isEmpty() ? QStringLiteral("Not recorded") : names.join(QStringLiteral(", "))),
                    QStringLiteral("Low-stock threshold: ") + unitsText(medicine.lowStockThreshold)};
  // Kept last with this exact prefix: the page recognises the notes by both and shows them in a
  // paragraph of their own.
  if (!medicine.notes.isEmpty()) facts.append(QStringLiteral("Notes: ") + medicine.notes);
  return facts;
}

QList<DetailsFigure> MedicineDetailsController::figures() const {
  if (!source_->record()) return {};
  const MedicineDetails& details = source_->record()->details();
  // The page picks the colours and the icon by position, so a new or moved figure needs the page's
  // list of colours changed too.
  return {{QStringLiteral("Physical stock"), unitsText(details.physicalQuantity()),
           QStringLiteral("All on-hand units, including expired stock")},
          {QStringLiteral("Sellable stock"), unitsText(details.sellableQuantity()),
           QStringLiteral("Positive stock through its expiry day")},
          {QStringLiteral("Expired stock"), unitsText(details.expiredQuantity()),
           QStringLiteral("On hand but excluded from sellable stock")},
          {QStringLiteral("Batch count"), QString::number(details.batches().size()),
           QStringLiteral("Includes zero-quantity batches")}};
}

QString MedicineDetailsController::mrpText() const {
  if (!source_->record()) return {};
  const std::optional<std::int64_t>& mrp = source_->record()->medicine().mrpMinor;
  return mrp ? formatMoney(*mrp) : QStringLiteral("Not recorded");
}

QString MedicineDetailsController::sellingPriceText() const {
  return source_->record() ? formatMoney(source_->record()->medicine().currentSellingPriceMinor) : QString();
}

QString MedicineDetailsController::purchaseRangeText() const {
  if (!source_->record() || !source_->record()->purchaseRange()) return QStringLiteral("Not recorded");
  const UnitPriceRange& range = *source_->record()->purchaseRange();
  // A range of 500 to 500 is shown as one price, 500 to 650 as two joined by a dash.
  if (range.lowMinor == range.highMinor) return formatMoney(range.lowMinor);
  return formatMoney(range.lowMinor) + QStringLiteral(" \u2013 ") + formatMoney(range.highMinor);
}

QString MedicineDetailsController::unknownBatchText() const {
  return QStringLiteral("Batch \"%1\" was not found for this medicine. Showing all histories.")
      .arg(selectedBatchId_.value_or(QString()));
}

QString MedicineDetailsController::selectionText() const {
  const MedicineBatch* batch = selectedBatch();
  return batch ? QStringLiteral("Batch: ") + batch->batchNumber : QStringLiteral("All batches");
}

QStringList MedicineDetailsController::selectedBatchLines() const {
  const MedicineBatch* batch = selectedBatch();
  if (!batch) return {};
  // Dereferenced without a test because selectedBatch gives null when there is no record.
  const MedicineRecord& record = *source_->record();
  qsizetype movements = 0;
  qsizetype openings = 0;
  // Opening balances are counted apart from the rest: one opening, two purchases and a sale give
  // openings 1 and movements 3.
  for (const StockHistoryEntry& entry : record.history(batch)) {
    (entry.type == StockHistoryType::openingBalance ? openings : movements) += 1;
  }
  return {QStringLiteral("Supplier: %1 \u2022 %2 plus %3.")
              .arg(supplierLabel(*record.snapshot(), batch->supplierId),
                   countText(movements, QStringLiteral("confirmed stock movement"),
                             QStringLiteral("confirmed stock movements")),
                   countText(openings, QStringLiteral("opening balance"), QStringLiteral("opening balances"))),
          QStringLiteral("Recorded batch purchase rate: %1 / unit")
              .arg(batch->purchaseRateMinor ? formatMoney(*batch->purchaseRateMinor) : QStringLiteral("Not recorded"))};
}

void MedicineDetailsController::setTab(HistoryTab tab) {
  if (tab == tab_) return;
  tab_ = tab;
  // Filled before changed is sent, so the page finds the new tab's rows when it rebuilds. The
  // batch rows don't depend on the tab and are left alone.
  fillHistory();
  emit changed();
}

// Choosing the batch already selected still refreshes and asks for the history card, so the click
// has an effect. historyRequested comes after refresh, once the page has been rebuilt with the new
// selection.
void MedicineDetailsController::selectBatch(const QString& batchId) {
  selectedBatchId_ = batchId;
  tab_ = HistoryTab::movement;
  refresh();
  emit historyRequested();
}

void MedicineDetailsController::showAllBatches() {
  // Nothing to clear means no refresh, which spares the page a rebuild. The tab stays as it is in
  // both cases.
  if (!selectedBatchId_) return;
  selectedBatchId_.reset();
  refresh();
}

void MedicineDetailsController::viewTransactions() {
  // Does nothing when the movement tab is already shown; the request below is sent either way, so
  // the page still goes to the history.
  setTab(HistoryTab::movement);
  emit historyRequested();
}

QString MedicineDetailsController::emptyHistoryText() const {
  switch (tab_) {
    case HistoryTab::movement:
      return QStringLiteral("No opening balances or confirmed stock movements recorded.");
    case HistoryTab::purchases:
      return QStringLiteral("No purchase records for this selection.");
    case HistoryTab::sales:
      break;
  }
  return QStringLiteral("No sales records for this selection.");
}

InventoryStatus MedicineDetailsController::batchStatus(const MedicineBatch& batch) const {
  // Reads the record without a test, so it may be called only while one is present, as in the
  // loaded page's batch table.
  return batchInventoryStatus(batch, source_->record()->details().referenceDay());
}

QString MedicineDetailsController::batchRemaining(const MedicineBatch& batch) const {
  return remainingText(BatchLifecycle(batch, source_->record()->details().referenceDay()));
}

void MedicineDetailsController::edit() { go(medicineEditPath(source_->medicineId())); }

void MedicineDetailsController::addBatch() { go(medicineAddBatchPath(source_->medicineId())); }

void MedicineDetailsController::analytics() {
  go(locationWithQuery(QStringLiteral("/analytics"), {{QStringLiteral("medicineId"), source_->medicineId()}}));
}

void MedicineDetailsController::adjustStock() { go(QStringLiteral("/stock")); }

QString MedicineDetailsController::referenceLocation(const QString& reference, bool purchase,
                                                     const std::optional<QString>& lineId) const {
  // A line's own record or the matching invoice goes first. For a sale whose reference matches no
  // invoice, and for a purchase without a line id, the fallback is the report filtered by the
  // reference, with the way back to this page.
  if (std::optional<QString> location = recordLocation(reference, purchase, lineId)) return *location;
  return locationWithQuery(QStringLiteral("/reports"),
                           {{QStringLiteral("view"), purchase ? QStringLiteral("purchases") : QStringLiteral("sales")},
                            {QStringLiteral("reference"), reference},
                            {QStringLiteral("returnTo"), path()}});
}

void MedicineDetailsController::openReference(const QString& reference, bool purchase,
                                              const std::optional<QString>& lineId) {
  go(referenceLocation(reference, purchase, lineId));
}

}  // namespace carvelo
