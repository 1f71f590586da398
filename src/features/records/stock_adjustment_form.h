#pragma once

#include "core/records/dashboard_snapshot.h"

#include <QWidget>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStringListModel;

namespace carvelo {

class AppScope;
class StockAdjustmentController;

// The audited stock adjustment card of the stock view. A thin view over
// its controller, which keeps the draft while the card is hidden.
class StockAdjustmentForm : public QWidget {
  Q_OBJECT

 public:
  StockAdjustmentForm(AppScope& scope, std::optional<QString> batchId, QWidget* parent = nullptr);

  StockAdjustmentController* controller() const { return controller_; }
  void showSnapshot(const SnapshotPtr& snapshot);

  QComboBox* batchBox() const { return batch_; }
  QLineEdit* quantityField() const { return quantity_; }
  QLineEdit* reasonField() const { return reason_; }
  QCheckBox* approvalBox() const { return approval_; }
  QPushButton* saveButton() const { return save_; }
  QLabel* messageLabel() const { return message_; }

 private:
  void showBatches();
  void showState();

  StockAdjustmentController* controller_;
  QStringListModel* batchNames_;
  QComboBox* batch_;
  QLineEdit* quantity_;
  QWidget* preview_;
  QLabel* previous_;
  QLabel* adjustment_;
  QLabel* result_;
  QLineEdit* reason_;
  QLabel* counter_;
  QCheckBox* approval_;
  QPushButton* save_;
  QProgressBar* saving_;
  QLabel* message_;
};

}  // namespace carvelo
