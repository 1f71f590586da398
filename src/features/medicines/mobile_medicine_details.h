#pragma once

#include "app/routed_page.h"

#include <QString>
#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace carvelo {

class AppScope;
class BatchSheetDialog;
class PagedTable;
class MobileMedicineDetailsController;
struct MedicineBatch;

// The phone page at "/medicines/<id>": one medicine on one scrolling page,
// with its batches twenty at a time and a sheet per batch.
class MobileMedicineDetails : public QWidget, public RoutedPage {
  Q_OBJECT

 public:
  MobileMedicineDetails(AppScope& scope, const QString& medicineId, std::optional<QString> batchId,
                        QWidget* parent = nullptr);

  MobileMedicineDetailsController& controller() const { return *controller_; }
  void updateRoute(const RouteMatch& match) override;
  // Opens the sheet of one of the medicine's batches.
  BatchSheetDialog* openBatch(const MedicineBatch& batch);

 private:
  void rebuild();
  QWidget* buildLoaded();
  QWidget* buildState();
  QWidget* buildHistory();

  AppScope& scope_;
  MobileMedicineDetailsController* controller_;
  QVBoxLayout* body_ = nullptr;
  QWidget* shown_ = nullptr;
  PagedTable* historyTable_ = nullptr;
};

}  // namespace carvelo
