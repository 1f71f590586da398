/*
 * Declares a routed widget that holds its controller and pointers to the tables and cards it is
 * built from. The widget pointers start out null, and only the history card's pointer clears
 * itself when its widget is destroyed.
 */
#pragma once

#include "app/routed_page.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace carvelo {

class AppScope;
class PagedTable;
class MedicineDetailsController;

// The desktop page at "/medicines/<id>": status, figures, prices, batches
// and the history tabs of one medicine. It never writes.
class MedicineDetailsScreen : public QWidget, public RoutedPage {
  Q_OBJECT

 public:
  MedicineDetailsScreen(AppScope& scope, const QString& medicineId, std::optional<QString> batchId,
                        QWidget* parent = nullptr);

  MedicineDetailsController& controller() const { return *controller_; }
  void updateRoute(const RouteMatch& match) override;

  PagedTable* batchTable() const { return batchTable_; }
  PagedTable* historyTable() const { return historyTable_; }

 private:
  void rebuild();
  QWidget* buildLoaded();
  QWidget* buildStateCard();
  QWidget* buildHistoryCard();
  void scrollToHistory();

  // Held by reference, so the scope must outlive this widget.
  AppScope& scope_;
  // Has no default value, so the constructor must set it before controller() dereferences it.
  MedicineDetailsController* controller_;
  QVBoxLayout* body_ = nullptr;
  QWidget* shown_ = nullptr;
  QPointer<QWidget> historyCard_;
  PagedTable* batchTable_ = nullptr;
  PagedTable* historyTable_ = nullptr;
};

}  // namespace carvelo
