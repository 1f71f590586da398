#pragma once

#include <QPointer>
#include <QWidget>

namespace carvelo {

class AppScope;
class ChoiceChips;
class ComboChart;
class DashboardBody;
class DashboardController;
struct DashboardSummary;

// The start page of the phone: the workspace, the day's money, sales
// against income, quick actions, expiry and stock in one column.
class MobileDashboard : public QWidget {
  Q_OBJECT

 public:
  explicit MobileDashboard(AppScope& scope, QWidget* parent = nullptr);

  QWidget* content() const;
  ChoiceChips* periodChips() const;
  ComboChart* chart() const;

 private:
  void showSeries();
  QWidget* buildContent(const DashboardSummary& summary);
  QWidget* buildOverview(const DashboardSummary& summary);
  QWidget* buildMetrics(const DashboardSummary& summary);
  QWidget* buildChart();
  QWidget* buildActions();
  QWidget* buildExpiry(const DashboardSummary& summary);
  QWidget* buildStock(const DashboardSummary& summary);

  DashboardController* controller_;
  DashboardBody* body_;
  QPointer<ChoiceChips> periods_;
  QPointer<ComboChart> chart_;
};

}  // namespace carvelo
