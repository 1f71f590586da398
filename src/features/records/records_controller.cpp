/*
 * Turns the choices made on the records screen into its rows, totals, page and texts. A choice
 * that changes which rows are built goes through rebuild(), one that only narrows them goes
 * through refilter(), and both lead to showPage(), which hands a page of positions to the model.
 * rowsChanged is emitted on that path and changed after it, so a listener to changed finds the
 * rows already settled. Without a snapshot, or with a single transaction shown, there are no rows
 * and the count is zero. Date picking and export each refuse a second start while running.
 */
#include "features/records/records_controller.h"

#include "app/app_scope.h"
#include "app/location.h"
#include "app/medicine_paths.h"
#include "core/async/futures.h"
#include "core/formatting/counts.h"
#include "core/support/errors.h"
#include "features/records/records_page_model.h"
#include "features/records/report_csv.h"
#include "features/records/shared_record_rows.h"
#include "features/shared/failure_sentences.h"
#include "features/shared/native_document_exporter.h"

#include <QFutureWatcher>
#include <QPointer>

namespace carvelo {

namespace {

// Takes the calendar numbers as they are, with no zone conversion, so a picked 5 March stays 5
// March.
DateTime recordsDayOf(const QDate& date) { return DateTime::utc(date.year(), date.month(), date.day()); }

// Only the exporter gets a default here. An empty pickDateRange stays empty, and the custom period
// then cannot be chosen.
RecordsServices withDefaults(RecordsServices services) {
  if (!services.exporter) services.exporter = documentExporterProvider();
  return services;
}

}  // namespace

QString reportTypeLabel(RecordView view) {
  switch (view) {
    case RecordView::stock:
      return QStringLiteral("Inventory reconciliation");
    case RecordView::alerts:
      return QStringLiteral("Expiry stock");
    case RecordView::transactions:
      return QStringLiteral("Stock movements");
    case RecordView::sales:
      return QStringLiteral("Sales");
    case RecordView::purchases:
      return QStringLiteral("Purchases");
    case RecordView::expenses:
      return QStringLiteral("Operating expenses");
    case RecordView::customerBalances:
      return QStringLiteral("Customer receivables");
    case RecordView::supplierPayables:
      return QStringLiteral("Supplier payables");
    case RecordView::supplierPayments:
      return QStringLiteral("Supplier cash payments");
    case RecordView::returns:
      return QStringLiteral("Return credits / refunds");
  }
  return {};
}

// Views not named here count as dated, so a new view gets a range in its row key unless it is
// added to the list.
bool recordViewHasPeriod(RecordView view) {
  switch (view) {
    case RecordView::stock:
    case RecordView::alerts:
    case RecordView::customerBalances:
    case RecordView::supplierPayables:
      return false;
    default:
      return true;
  }
}

// The later members read parameters_, not the moved-from argument, which relies on parameters_
// being declared before them. A reference becomes the search text and also lifts the period, since
// the record it names may lie outside the default yearly one.
RecordsController::RecordsController(AppScope& scope, RecordsParameters parameters, RecordsServices services,
                                     QObject* parent)
    : QObject(parent),
      scope_(scope),
      parameters_(std::move(parameters)),
      services_(withDefaults(std::move(services))),
      model_(new RecordsPageModel(this)),
      view_(parameters_.view),
      search_(parameters_.reference.value_or(QString())),
      allDates_(parameters_.reference.has_value()),
      adjustmentOpen_(parameters_.batchId.has_value()) {}

RecordsController::~RecordsController() = default;

void RecordsController::showSnapshot(const SnapshotPtr& snapshot) {
  // Compares pointers, not contents. This return also ends the loop in which changed makes the
  // screen refresh and pass the same snapshot in again.
  if (!snapshot || snapshot == snapshot_) return;
  snapshot_ = snapshot;
  rebuild();
  emit changed();
}

void RecordsController::updateParameters(const RecordsParameters& next) {
  const RecordsParameters previous = std::exchange(parameters_, next);
  // A change of lineId alone keeps the search, the dates and the page, so the list can come back
  // as it was left.
  if (previous.reference != next.reference || previous.medicineId != next.medicineId ||
      previous.batchId != next.batchId) {
    search_ = next.reference.value_or(QString());
    allDates_ = next.reference.has_value();
    page_ = 0;
  }
  // Only a newly named batch opens the form; the same batch or none leaves the user's toggle
  // alone.
  if (next.batchId && previous.batchId != next.batchId) adjustmentOpen_ = true;
  rebuild();
  emit changed();
}

QString RecordsController::pageId() const {
  return QStringLiteral("records-") + (parameters_.reportMode ? QStringLiteral("reports") : toName(parameters_.view));
}

QString RecordsController::title() const {
  if (parameters_.reportMode) return QStringLiteral("Reports");
  switch (parameters_.view) {
    case RecordView::stock:
      return QStringLiteral("Stock Management");
    case RecordView::alerts:
      return QStringLiteral("Alerts");
    default:
      return QStringLiteral("Transactions");
  }
}

QString RecordsController::subtitle() const {
  // Follows view_, which the report type can change, while title() follows the route's parameters.
  return view_ == RecordView::stock || view_ == RecordView::alerts
             ? QStringLiteral("Stock levels and expiry")
             : QStringLiteral("Confirmed sales, purchases, payments and expenses");
}

void RecordsController::setView(RecordView view) {
  if (view == view_) return;
  view_ = view;
  // The status narrows the stock view only, so it does not outlive a change of view; the expiry
  // choice is kept. The view is part of the row key, hence rebuild() and not refilter().
  status_.reset();
  page_ = 0;
  rebuild();
  emit changed();
}

void RecordsController::setSearch(const QString& text) {
  // Null and empty strings compare equal in Qt, so clearing an empty search keeps the page.
  if (text == search_) return;
  search_ = text;
  page_ = 0;
  refilter();
  emit changed();
}

void RecordsController::chooseAllRecorded() {
  allDates_ = true;
  page_ = 0;
  rebuild();
  emit changed();
}

void RecordsController::choosePeriod(ReportingPeriod period) {
  if (period != ReportingPeriod::custom) {
    period_ = period;
    allDates_ = false;
    page_ = 0;
    rebuild();
    emit changed();
    return;
  }
  // The snapshot supplies the last day that can be picked, so there is no picking before one is
  // loaded.
  if (!snapshot_ || !services_.pickDateRange || picking_) return;
  const QDate reference = snapshot_->referenceDate().date();
  picking_ = true;
  // The picker may finish after the controller is gone; the pointer is null by then.
  QPointer<RecordsController> self(this);
  whenFinishedOn(this,
                 services_.pickDateRange(
                     {.first = QDate(1900, 1, 1), .last = reference, .current = reference, .initial = custom_}),
                 [self](QFuture<std::optional<DateSpan>> done) {
                   if (!self) return;
                   self->picking_ = false;
                   std::optional<DateSpan> span;
                   try {
                     // A cancelled future can finish without a result, and an exception counts the
                     // same as a dismissal: span stays empty and the old period holds.
                     if (done.resultCount() > 0) span = done.result();
                   } catch (...) {
                   }
                   // Start and end may be the same day; a reversed or invalid span is ignored.
                   if (span && span->start.isValid() && span->end.isValid() && span->start <= span->end) {
                     self->custom_ = span;
                     self->period_ = ReportingPeriod::custom;
                     self->allDates_ = false;
                     self->page_ = 0;
                     self->rebuild();
                   }
                   // Sent after a dismissal too, so the screen puts the selected chip back to the
                   // period still in force.
                   emit self->changed();
                 });
}

void RecordsController::setStatusFilter(std::optional<InventoryStatus> status) {
  status_ = status;
  page_ = 0;
  refilter();
  emit changed();
}

void RecordsController::setExpiryFilter(ExpiryFilter filter) {
  expiry_ = filter;
  page_ = 0;
  refilter();
  emit changed();
}

std::optional<ReportRange> RecordsController::range() const {
  // Undated views carry no range, so their row key is the same whichever period is chosen.
  if (!snapshot_ || !recordViewHasPeriod(view_)) return std::nullopt;
  const DateTime reference = snapshot_->referenceDate();
  if (allDates_)
    return ReportRange::forPeriod(reference, ReportingPeriod::custom, DateTime::utc(1900, 1, 1), reference);
  if (period_ != ReportingPeriod::custom || !custom_) return ReportRange::forPeriod(reference, period_);
  // A reference day that moved back before the picked start leaves only that day.
  const QDate start = std::min(custom_->start, reference.date());
  return ReportRange::forPeriod(reference, ReportingPeriod::custom, recordsDayOf(start),
                                recordsDayOf(std::max(start, custom_->end)));
}

void RecordsController::rebuild() {
  // A lineId turns the screen into a detail page. A line the snapshot does not hold leaves detail_
  // empty, which the screen shows as not found.
  if (snapshot_ && parameters_.lineId) {
    detail_ = transactionDetailsOf(*snapshot_, *parameters_.lineId, parameters_.medicineId);
  } else {
    detail_.reset();
  }
  // The detail page has no table, so the rows are dropped and the model emptied; rowsChanged is
  // still sent so that the old rows leave the screen.
  if (!snapshot_ || parameters_.lineId) {
    rows_.reset();
    matched_.reset();
    model_->showPage(nullptr, {}, false);
    emit rowsChanged();
    return;
  }
  // In the stock view a batchId only serves the adjustment form. Putting it in the key there would
  // tie the list to that batch, so only the transactions view passes it on.
  RecordRowsKey key{.snapshot = snapshot_,
                    .view = view_,
                    .range = range(),
                    .medicineId = parameters_.medicineId,
                    .batchId = view_ == RecordView::transactions ? parameters_.batchId : std::nullopt};
  rows_ = sharedRecordRows(scope_.dashboardProvider()).rows(key);
  refilter();
}

void RecordsController::refilter() {
  // The search and filters are already stored, so the next rebuild() applies them once there are
  // rows.
  if (!rows_) return;
  matched_ = matchCache_.matches(rows_, {.search = RecordSearch(search_), .status = status_, .expiry = expiry_});
  showPage();
}

void RecordsController::showPage() {
  // The window is worked out from the current match count, which keeps the slice inside the
  // positions. With 60 matches and 25 rows a page, the third page takes positions 50 to 59.
  const PageWindow shown = window();
  std::vector<qsizetype> page;
  if (matched_) {
    const auto first = matched_->positions.begin() + shown.first;
    page.assign(first, first + shown.count);
  }
  model_->showPage(rows_, std::move(page), hasDetailsColumn());
  emit rowsChanged();
}

// Needs rows to be present and an index below matchingCount(); an index past the end throws.
DesktopRecord RecordsController::matchingRow(qsizetype index) const {
  return rows_->at(matched_->positions.at(static_cast<std::size_t>(index)));
}

QString RecordsController::countLine() const {
  return QStringLiteral("%1 \u00b7 %2 reference date")
      .arg(countText(matchingCount(), QStringLiteral("record"), QStringLiteral("records")),
           snapshot_ ? recordDate(snapshot_->referenceDate()) : QString());
}

QString RecordsController::summaryNote() const {
  return QStringLiteral("%1. Totals include every matching page, not just the visible rows.")
      .arg(countText(matchingCount(), QStringLiteral("matching record"), QStringLiteral("matching records")));
}

bool RecordsController::hasDetailsColumn() const {
  return view_ == RecordView::stock || view_ == RecordView::alerts || view_ == RecordView::transactions ||
         view_ == RecordView::sales;
}

// The order matters: the screen reuses a row's controls by comparing actions place by place. A
// sale has its invoice link alone, and a row without a medicine gets plain text in place of the
// link.
QList<RecordAction> RecordsController::rowActions(const DesktopRecord& row) const {
  if (view_ == RecordView::sales) return {{QStringLiteral("Invoice"), invoiceLink(row)}};
  QList<RecordAction> actions;
  if (view_ == RecordView::transactions && row.lineId) {
    actions.append({QStringLiteral("Transaction record"), transactionLink(*row.lineId, row.medicineId)});
  }
  if (row.medicineId) {
    actions.append({QStringLiteral("Medicine details"), medicineLink(*row.medicineId, row.batchId)});
  } else {
    actions.append({QStringLiteral("Catalog link unavailable"), std::nullopt});
  }
  return actions;
}

PageWindow RecordsController::window() const {
  // pageWindow() takes an int, so a larger count is capped rather than wrapped.
  return pageWindow(static_cast<int>(std::min<qsizetype>(matchingCount(), INT_MAX)), page_);
}

QString RecordsController::pagerText() const {
  const PageWindow shown = window();
  return QStringLiteral("Page %1 of %2 \u00b7 %3 rows per page")
      .arg(shown.pages == 0 ? 0 : shown.shown + 1)
      .arg(shown.pages)
      .arg(PageWindow::kPageSize);
}

bool RecordsController::canGoOn() const {
  const PageWindow shown = window();
  return shown.shown + 1 < shown.pages;
}

void RecordsController::previousPage() {
  // Steps from the page really shown, since page_ is kept over a new snapshot and may no longer
  // match it.
  if (canGoBack()) pageTo(window().shown - 1);
}

void RecordsController::nextPage() {
  if (canGoOn()) pageTo(window().shown + 1);
}

void RecordsController::pageTo(int index) {
  page_ = index;
  // The matches have not changed, so only the slice is taken again.
  showPage();
  emit changed();
}

void RecordsController::exportCsv() {
  if (exporting_ || !rows_) return;
  exporting_ = true;
  progress_ = 0;
  exportMessage_.clear();
  emit changed();

  // The view may be switched while the export runs; the file name keeps the one it started with.
  const RecordView view = view_;
  auto* watcher = new QFutureWatcher<QByteArray>(this);
  connect(watcher, &QFutureWatcherBase::progressValueChanged, this, [this](int value) {
    progress_ = value;
    emit changed();
  });
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, view] {
    // The watcher is the sender of this very signal, so it is deleted later and not here.
    watcher->deleteLater();
    try {
      // result() rethrows what the encoding threw, so failures of encoding and of saving both end
      // in the message below. A false from save() is reported as cancelled.
      const QByteArray bytes = watcher->future().result();
      const bool saved = services_.exporter->save(bytes, reportFileName(view), QStringLiteral("csv"));
      exportMessage_ = saved ? kReportSaved : kExportCancelled;
    } catch (...) {
      exportMessage_ = kReportNotSavedPrefix + failureText(std::current_exception());
    }
    exporting_ = false;
    emit changed();
  });
  // Set only after both connections, so that no signal is missed. The positions are copied, so a
  // filter changed meanwhile does not alter which rows are exported.
  watcher->setFuture(encodeReportInBackground(rows_, matched_ ? matched_->positions : std::vector<qsizetype>()));
}

void RecordsController::toggleAdjustment() {
  adjustmentOpen_ = !adjustmentOpen_;
  emit changed();
}

QString RecordsController::medicineLink(const QString& medicineId, const std::optional<QString>& batchId) {
  QueryParameters query;
  if (batchId) query.append({QStringLiteral("batchId"), *batchId});
  return locationWithQuery(medicinePath(medicineId), query);
}

QString RecordsController::transactionLink(const QString& lineId, const std::optional<QString>& medicineId) {
  QueryParameters query{{QStringLiteral("lineId"), lineId}};
  if (medicineId) query.append({QStringLiteral("medicineId"), *medicineId});
  return locationWithQuery(QStringLiteral("/transactions"), query);
}

QString RecordsController::invoiceLink(const DesktopRecord& row) {
  // A sale without a reference is looked up by its own id.
  return locationWithQuery(QStringLiteral("/invoices"), {{QStringLiteral("saleId"), row.reference.value_or(row.id)}});
}

// returnTo carries this transaction's own location, so the invoice page can lead back to it.
// Callers check invoiceSaleId first, as a missing one gives an empty saleId.
QString RecordsController::detailInvoiceLink(const TransactionDetails& detail) {
  return locationWithQuery(QStringLiteral("/invoices"),
                           {{QStringLiteral("saleId"), detail.invoiceSaleId.value_or(QString())},
                            {QStringLiteral("returnTo"), transactionLink(detail.lineId, detail.medicineId)}});
}

QString RecordsController::batchHistoryLink(const TransactionDetails& detail) {
  return locationWithQuery(QStringLiteral("/transactions"), {{QStringLiteral("medicineId"), detail.medicineId},
                                                             {QStringLiteral("batchId"), detail.batchId}});
}

void RecordsController::go(const QString& location) { scope_.routerProvider().go(location); }

// The outcome does not come back here: the screen follows the provider and passes on the snapshot.
void RecordsController::retryLoad() { scope_.dashboardProvider().invalidate(); }

}  // namespace carvelo
