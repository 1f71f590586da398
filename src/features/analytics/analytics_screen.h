#pragma once

#include "app/routed_page.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QLabel;

namespace carvelo {

class AnalyticsBusinessView;
class AnalyticsController;
class AppScope;
class ApplicationPage;
class ChoiceChips;
class MedicineAnalyticsView;
class StatusBadge;

// The page at "/analytics": the business view or one medicine's view over
// a reporting period. A changed "medicineId" query reaches the shown page.
class AnalyticsScreen : public QWidget, public RoutedPage {
  Q_OBJECT

 public:
  AnalyticsScreen(AppScope& scope, std::optional<QString> medicineId, QWidget* parent = nullptr);

  void updateRoute(const RouteMatch& match) override;

  AnalyticsController& controller() const { return *controller_; }
  ApplicationPage* page() const { return page_; }
  QWidget* loadingCard() const { return loading_; }
  QWidget* failureCard() const { return failure_; }
  QWidget* content() const { return content_; }
  ChoiceChips* viewChips() const { return views_; }
  ChoiceChips* periodChips() const { return periods_; }
  QLabel* rangeLine() const { return range_; }
  StatusBadge* asOfBadge() const { return asOf_; }
  QWidget* emptyCard() const { return empty_; }
  // The view shown; null while the snapshot is empty or not loaded.
  AnalyticsBusinessView* businessView() const;
  MedicineAnalyticsView* medicineView() const;

 private:
  void showPage();
  void showView();
  void showFigures();
  QString pageId() const;

  AnalyticsController* controller_;
  ApplicationPage* page_;
  QWidget* loading_;
  QWidget* failure_;
  QWidget* content_;
  ChoiceChips* views_;
  ChoiceChips* periods_;
  QLabel* range_;
  StatusBadge* asOf_;
  QWidget* empty_;
  QLabel* emptyText_;
  QWidget* viewBox_;
  QPointer<AnalyticsBusinessView> business_;
  QPointer<MedicineAnalyticsView> medicine_;
};

}  // namespace carvelo
