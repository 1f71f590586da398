#pragma once

#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace carvelo {

class AnalyticsController;
class AnalyticsDonut;
class AnalyticsTrendChart;

// The business view of the analytics page: the period's money figures and
// balances, supplier payments, the trend charts and the distributions. Its
// charts stay while the figures change, so their hidden series outlive a
// new period.
class AnalyticsBusinessView : public QWidget {
  Q_OBJECT

 public:
  explicit AnalyticsBusinessView(AnalyticsController& controller, QWidget* parent = nullptr);

  // Shows the controller's figures of the current snapshot and range.
  void showFigures();

  QWidget* kpis() const { return kpis_; }
  QLabel* supplierPayments() const { return payments_; }
  AnalyticsTrendChart* salesChart() const { return sales_; }
  AnalyticsDonut* inventoryDonut() const { return inventory_; }
  AnalyticsTrendChart* expiryChart() const { return expiry_; }
  AnalyticsTrendChart* topChart() const { return top_; }

 private:
  AnalyticsController& controller_;
  QVBoxLayout* layout_;
  QWidget* kpis_ = nullptr;
  QLabel* payments_;
  AnalyticsTrendChart* sales_;
  AnalyticsTrendChart* cash_;
  AnalyticsDonut* inventory_;
  AnalyticsTrendChart* expiry_;
  AnalyticsTrendChart* top_;
};

}  // namespace carvelo
