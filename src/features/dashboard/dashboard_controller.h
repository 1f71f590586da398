#pragma once

#include "app/snapshot_page_state.h"
#include "core/queries/dashboard_figures.h"
#include "features/dashboard/dashboard_summary.h"
#include "ui/design_system/combo_chart_model.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

namespace carvelo {

class AppScope;

// The flow of the desktop and phone dashboards: which state the page is
// in, the figures of the shown snapshot (read once per snapshot), the chart
// period and its series (read once per snapshot and period). The period
// outlives reloads while the dashboard is shown and is never stored.
class DashboardController : public QObject {
  Q_OBJECT

 public:
  enum class Form { desktop, mobile };

  DashboardController(AppScope& scope, Form form, QObject* parent = nullptr);

  const SnapshotPageState& page() const { return page_; }
  // The figures of the shown snapshot; null until one is loaded.
  const DashboardSummary* summary() const { return summary_.get(); }

  FinancialPeriod period() const { return period_; }
  void choosePeriod(FinancialPeriod period);
  // The buckets of the period; empty until a snapshot is loaded.
  const QList<FinancialPoint>& series() const { return series_; }
  // The chart's points in this form of the dashboard.
  QList<ComboChartPoint> chartPoints() const;

  // The caption of the day's figures, by the workspace's mode.
  QString todayCaption() const;
  // "Demo workspace • Demo data" and the like.
  QString workspaceLabel() const;

  // Loads the snapshot again.
  void retry();
  void go(const QString& location);

 signals:
  // The page state or the shown snapshot changed.
  void pageChanged();
  // The period or its series changed.
  void seriesChanged();

 private:
  void follow();
  void loadSeries();

  AppScope& scope_;
  Form form_;
  SnapshotPageState page_;
  std::shared_ptr<const DashboardSummary> summary_;
  FinancialPeriod period_ = FinancialPeriod::monthly;
  bool periodChosen_ = false;
  QHash<int, QList<FinancialPoint>> seriesByPeriod_;
  QList<FinancialPoint> series_;
};

}  // namespace carvelo
