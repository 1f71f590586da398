/*
 * Keeps the choices made on the analytics page and derives its ranges and figures from them and
 * the current snapshot. Provider changes come in through follow(), which brings the range up to
 * date before it emits, so listeners read a range that fits the snapshot. User choices set their
 * fields, drop what hangs on them and then emit the signal for the affected part of the page.
 * Figures are worked out when read and kept beside a key of their inputs, so a setter need not
 * clear them: a changed key makes the next read calculate again.
 */
#include "features/analytics/analytics_controller.h"

#include "app/app_scope.h"
#include "app/location.h"
#include "core/queries/dashboard_figures.h"
#include "core/records/snapshot_index.h"
#include "core/support/errors.h"
#include "features/shared/snapshot_memo.h"

#include <QPointer>

namespace carvelo {
namespace {

DateTime dayOf(const QDate& date) { return DateTime::utc(date.year(), date.month(), date.day()); }

}  // namespace

AnalyticsController::AnalyticsController(AppScope& scope, std::optional<QString> medicineId, QObject* parent)
    : QObject(parent), scope_(scope), medicineTab_(medicineId.has_value()), medicineId_(std::move(medicineId)) {
  connect(&scope_.dashboardProvider(), &StateSource::changed, this, &AnalyticsController::follow);
  // The signal reports later changes only, so the present value is taken up here; nothing is
  // connected to this object yet to hear the emits.
  follow();
}

void AnalyticsController::follow() {
  const SnapshotPageState next = snapshotPageState(scope_.dashboardProvider().value());
  if (next == page_) return;
  // Snapshots are told apart by pointer. A state without a snapshot is not a new one, so it sends
  // pageChanged alone and leaves the range as it was.
  const bool newSnapshot = next.snapshot && next.snapshot != page_.snapshot;
  page_ = next;
  if (newSnapshot) {
    computeRange();
    forgetCandidates();
  }
  emit pageChanged();
  if (newSnapshot) {
    emit figuresChanged();
    emit pickerChanged();
  }
}

bool AnalyticsController::snapshotEmpty() const { return page_.snapshot && DashboardFigures(page_.snapshot).isEmpty(); }

QString AnalyticsController::emptyText() const {
  if (scope_.environmentProvider().mode() == ApplicationMode::demo) {
    return QStringLiteral("No analytics yet. Add medicines and sales to see trends.");
  }
  return QStringLiteral("Record your first transactions to view business analytics.");
}

void AnalyticsController::chooseView(bool medicine) {
  if (medicine == medicineTab_) return;
  medicineTab_ = medicine;
  emit viewChanged();
}

void AnalyticsController::computeRange() {
  // Without a snapshot there is no reference day to count from, so the former range stays.
  if (!page_.snapshot) return;
  const DateTime& reference = page_.snapshot->referenceDate();
  if (period_ == ReportingPeriod::custom && customRange_) {
    try {
      range_ = ReportRange::forPeriod(reference, period_, dayOf(customRange_->start), dayOf(customRange_->end));
      return;
    } catch (const ArgumentError&) {
      // The reference day moved back before the stored range: the page
      // falls back to the month and keeps the range for the next pick.
      period_ = ReportingPeriod::monthly;
    }
  }
  // The call below passes no days, so custom must not reach it; without a stored range the period
  // becomes the month.
  if (period_ == ReportingPeriod::custom) period_ = ReportingPeriod::monthly;
  range_ = ReportRange::forPeriod(reference, period_);
}

void AnalyticsController::choosePeriod(ReportingPeriod period) {
  if (!page_.snapshot) return;
  if (period != ReportingPeriod::custom) {
    // Only the fixed periods stop here when unchanged. Custom goes on to the picker even if it is
    // already set, so its range can be altered.
    if (period == period_) return;
    period_ = period;
    computeRange();
    emit figuresChanged();
    return;
  }
  if (!picker_) return;
  const QDate reference = page_.snapshot->referenceDate().date();
  RangePickRequest request;
  request.first = QDate(1900, 1, 1);
  request.last = reference;
  // Opens with the last picked range, else the reference month so far: for 2026-11-10 that is
  // 2026-11-01 to 2026-11-10.
  request.initial = customRange_ ? *customRange_ : DayRange{QDate(reference.year(), reference.month(), 1), reference};
  request.help = QStringLiteral("Reporting range \u2022 through ") + recordDate(page_.snapshot->referenceDate());
  QPointer<AnalyticsController> alive(this);
  const std::optional<DayRange> picked = picker_(request);
  // The page may have closed while the picker was open.
  if (!alive || !picked || !page_.snapshot) return;
  // Equal days pass and give a range of one day.
  if (!picked->start.isValid() || !picked->end.isValid() || picked->start > picked->end) return;
  // Range and period are both set before computeRange(), which reads them and may still fall back
  // to the month if the reference day has moved.
  customRange_ = picked;
  period_ = ReportingPeriod::custom;
  computeRange();
  emit figuresChanged();
}

QString AnalyticsController::rangeText() const {
  return QStringLiteral("Reporting period: ") + recordDate(range_.start) + QStringLiteral(" \u2013 ") +
         recordDate(range_.end) + QStringLiteral(" (inclusive)");
}

QString AnalyticsController::asOfText() const {
  const DateTime reference = page_.snapshot ? page_.snapshot->referenceDate() : range_.referenceDay;
  return QStringLiteral("Stock as of ") + recordDate(reference) + QStringLiteral(" \u2022 not historical period stock");
}

// The static memo serves all controllers, while standingOf_ spares this one from asking it again
// for the same snapshot. Without a snapshot the last standing is still returned, or an empty one
// if none was read. The reference should not be kept across a snapshot change, as standing_ then
// lets go of its object.
const BusinessStanding& AnalyticsController::standing() {
  static SnapshotMemo<BusinessStanding> kept;
  if (page_.snapshot && standingOf_ != page_.snapshot) {
    const SnapshotPtr snapshot = page_.snapshot;
    standing_ = kept.of(snapshot, true, [&] { return BusinessStanding::of(snapshot); });
    standingOf_ = snapshot;
  }
  static const BusinessStanding none;
  return standing_ ? *standing_ : none;
}

const BusinessFlows& AnalyticsController::flows() {
  static SnapshotMemo<BusinessFlows, ReportRange> kept;
  const BusinessKey key{page_.snapshot, range_};
  // An empty flowsKey_ differs from every key, so the first read with a snapshot calculates.
  if (page_.snapshot && flowsKey_ != key) {
    const SnapshotPtr snapshot = page_.snapshot;
    const ReportRange range = range_;
    flows_ = kept.of(snapshot, range, [&] { return BusinessFlows::of(snapshot, range); });
    flowsKey_ = key;
  }
  static const BusinessFlows none;
  return flows_ ? *flows_ : none;
}

std::optional<Medicine> AnalyticsController::medicine() const {
  if (!page_.snapshot || !medicineId_) return std::nullopt;
  if (const std::optional<qsizetype> at = page_.snapshot->index().medicineIds().first(*medicineId_)) {
    return page_.snapshot->medicines()[*at];
  }
  return std::nullopt;
}

void AnalyticsController::forgetCandidates() { candidatesFound_ = false; }

// The positions index the medicines of one snapshot, so follow() has to forget them when another
// arrives. An empty result counts as found too and is not looked for again until
// forgetCandidates().
const QList<qsizetype>& AnalyticsController::candidates() const {
  // Looked for only when the list is read: choosing a medicine closes it.
  if (candidatesFound_) return candidates_;
  candidatesFound_ = true;
  candidates_.clear();
  if (!page_.snapshot) return candidates_;
  const PersistentList<Medicine>& medicines = page_.snapshot->medicines();
  for (qsizetype i = 0; i < medicines.size(); ++i) {
    if (medicines[i].matches(search_)) candidates_.append(i);
  }
  return candidates_;
}

// Opens the list and emits even for the same text, but the catalogue is filtered again only when
// the text differs. The chosen medicine stays until another is chosen.
void AnalyticsController::setSearchText(const QString& text) {
  const bool changed = text != search_;
  search_ = text;
  listOpen_ = true;
  if (changed) forgetCandidates();
  emit pickerChanged();
}

void AnalyticsController::openList() {
  if (listOpen_) return;
  listOpen_ = true;
  emit pickerChanged();
}

void AnalyticsController::clearSearch() {
  search_.clear();
  listOpen_ = true;
  forgetCandidates();
  emit pickerChanged();
}

// The id is set before medicine() is called, because the lookup reads it. The batch filter
// belonged to the former medicine and would match the wrong records. An unknown id leaves the
// search empty, and listShown() stays true although listOpen_ is false.
void AnalyticsController::chooseMedicine(const QString& medicineId) {
  medicineId_ = medicineId;
  batchFilter_.reset();
  const std::optional<Medicine> chosen = medicine();
  search_ = chosen ? chosen->name : QString();
  listOpen_ = false;
  forgetCandidates();
  emit pickerChanged();
  emit figuresChanged();
}

void AnalyticsController::chooseBatch(const std::optional<QString>& batchId) {
  if (batchId == batchFilter_) return;
  batchFilter_ = batchId;
  emit figuresChanged();
}

// Keeps two layers: records_ lasts as long as the snapshot, while the figures are made anew for
// another range, medicine or batch. The pointer leads into medicineFigures_, so it is good only
// until a later call recalculates.
const MedicineAnalytics* AnalyticsController::medicineFigures() {
  const std::optional<Medicine> chosen = medicine();
  if (!chosen) return nullptr;
  const MedicineKey key{page_.snapshot, range_, chosen->id, batchFilter_};
  if (medicineKey_ != key || !medicineFigures_) {
    if (!records_ || records_->snapshot() != page_.snapshot) records_.emplace(page_.snapshot);
    medicineFigures_ = MedicineAnalytics::of(records_->narrowedTo(*chosen, range_), range_, *chosen, batchFilter_);
    // Stored after the figures, so if the calculation throws, the old key still describes the old
    // figures.
    medicineKey_ = key;
  }
  return &*medicineFigures_;
}

QString AnalyticsController::noMedicineText() const {
  if (!medicineId_) return QStringLiteral("Select a medicine to explore stock, sales and batch history.");
  return QStringLiteral("The requested medicine is unavailable. Select another medicine.");
}

// The route decides the view: an id opens the medicine view, none the business view. An id equal
// to the present one changes nothing, not even the view.
void AnalyticsController::updateRoute(const std::optional<QString>& medicineId) {
  if (medicineId == medicineId_) return;
  medicineId_ = medicineId;
  const bool tab = medicineId.has_value();
  batchFilter_.reset();
  search_.clear();
  listOpen_ = false;
  forgetCandidates();
  if (tab != medicineTab_) {
    medicineTab_ = tab;
    // Switching the view starts its parts afresh, so the picker and figures signals below are
    // needed only when the view stays.
    emit viewChanged();
    return;
  }
  emit pickerChanged();
  emit figuresChanged();
}

QString AnalyticsController::returnTo() const {
  if (!medicineId_) return QStringLiteral("/analytics");
  return QStringLiteral("/analytics?") + buildQuery({{QStringLiteral("medicineId"), *medicineId_}});
}

QString AnalyticsController::medicineDetailsPath() const {
  return QStringLiteral("/medicines?") + buildQuery({{QStringLiteral("medicineId"), medicineId_.value_or(QString())}});
}

QString AnalyticsController::transactionsPath() const {
  return QStringLiteral("/transactions?") +
         buildQuery({{QStringLiteral("medicineId"), medicineId_.value_or(QString())}});
}

QString AnalyticsController::referencePath(const QString& reference, const std::optional<QString>& lineId) const {
  QueryParameters query{{QStringLiteral("reference"), reference}};
  if (lineId) query.append({QStringLiteral("lineId"), *lineId});
  if (medicineId_) query.append({QStringLiteral("medicineId"), *medicineId_});
  if (batchFilter_) query.append({QStringLiteral("batchId"), *batchFilter_});
  // The way back is itself a path with a query, so it goes through buildQuery as a single value.
  query.append({QStringLiteral("returnTo"), returnTo()});
  return QStringLiteral("/transactions?") + buildQuery(query);
}

void AnalyticsController::go(const QString& location) { scope_.routerProvider().go(location); }

// Any new state then arrives through follow(), like every other provider change.
void AnalyticsController::retry() { scope_.dashboardProvider().invalidate(); }

}  // namespace carvelo
