/*
 * Follows the dashboard provider and turns its value into a page state, a summary and a financial
 * series for the chosen period. A new snapshot replaces the summary and series before any signal
 * goes out, so listeners read matching data. Series are cached by period until the next snapshot.
 */
#include "features/dashboard/dashboard_controller.h"

#include "app/app_scope.h"
#include "features/shared/dashboard_rules.h"

namespace carvelo {

DashboardController::DashboardController(AppScope& scope, Form form, QObject* parent)
    : QObject(parent), scope_(scope), form_(form) {
  // The phone starts at monthly whatever the ledger says.
  periodChosen_ = form_ == Form::mobile;
  connect(&scope_.dashboardProvider(), &StateSource::changed, this, &DashboardController::follow);
  // Picks up a value the provider already holds; nobody can be connected yet to hear the signals
  // from this call.
  follow();
}

void DashboardController::follow() {
  const SnapshotPageState next = snapshotPageState(scope_.dashboardProvider().value());
  if (next == page_) return;
  // Must be worked out before page_ is overwritten, as it compares against the old snapshot.
  const bool newSnapshot = next.snapshot && next.snapshot != page_.snapshot;
  page_ = next;
  if (newSnapshot) {
    summary_ = DashboardSummary::held(page_.snapshot);
    if (!periodChosen_) {
      period_ = initialDashboardPeriod(summary_->storedPeriod);
      periodChosen_ = true;
    }
    // The keys hold only the period, so entries from the previous snapshot would otherwise be
    // taken for current ones.
    seriesByPeriod_.clear();
    loadSeries();
  }
  emit pageChanged();
  if (newSnapshot) emit seriesChanged();
}

void DashboardController::loadSeries() {
  if (!page_.snapshot) return;
  const int key = static_cast<int>(period_);
  auto found = seriesByPeriod_.constFind(key);
  if (found == seriesByPeriod_.constEnd()) {
    found = seriesByPeriod_.insert(key, DashboardFigures(page_.snapshot).financialSeries(period_));
  }
  series_ = *found;
}

void DashboardController::choosePeriod(FinancialPeriod period) {
  // Set before the early return, so choosing the period already shown still stops a later snapshot
  // from replacing it.
  periodChosen_ = true;
  if (period == period_) return;
  period_ = period;
  loadSeries();
  emit seriesChanged();
}

QList<ComboChartPoint> DashboardController::chartPoints() const {
  return form_ == Form::desktop ? desktopChartPoints(series_) : mobileChartPoints(series_, period_);
}

QString DashboardController::todayCaption() const { return carvelo::todayCaption(scope_.environmentProvider().mode()); }

QString DashboardController::workspaceLabel() const { return scope_.environmentProvider().provenanceLabel(); }

void DashboardController::retry() { scope_.dashboardProvider().invalidate(); }

void DashboardController::go(const QString& location) { scope_.routerProvider().go(location); }

}  // namespace carvelo
