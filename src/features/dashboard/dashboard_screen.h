#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;

namespace carvelo {

class AppScope;
class ChoiceChips;
class ComboChart;
class DashboardBody;
class DashboardController;
class DesktopPage;
class ExpiringBatchesModel;
struct DashboardSummary;

// The start page of the desktop: the day's money, the sales-and-income
// chart over a chosen period, the stock figures, recent sales, batches near
// expiry and the way into the main work screens. It changes nothing.
class DashboardScreen : public QWidget {
  Q_OBJECT

 public:
  static inline const QString kQuietChartText = QStringLiteral("No sales or receipts in this period.");

  explicit DashboardScreen(AppScope& scope, QWidget* parent = nullptr);

  DashboardController& controller() const { return *controller_; }
  // The page body for the loaded snapshot; null before one.
  QWidget* content() const;
  ChoiceChips* periodControl() const;
  ComboChart* chart() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void showSeries();
  void fitPeriodControl();
  QWidget* buildContent(const DashboardSummary& summary);
  QWidget* buildKpis(const DashboardSummary& summary);
  QWidget* buildFinancialOverview();
  QWidget* buildInventoryOverview(const DashboardSummary& summary);
  QWidget* buildRecentSales(const DashboardSummary& summary);
  QWidget* buildExpiryAlerts(const DashboardSummary& summary);
  QWidget* buildQuickActions();

  DashboardController* controller_;
  DesktopPage* page_;
  DashboardBody* body_;
  ExpiringBatchesModel* expiring_;
  QPointer<QWidget> periodRow_;
  QPointer<ChoiceChips> periods_;
  QPointer<ComboChart> chart_;
  QPointer<QLabel> quietChart_;
};

}  // namespace carvelo
