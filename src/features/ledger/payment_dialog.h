#pragma once

#include "core/records/dashboard_snapshot.h"
#include "core/records/ledger_records.h"
#include "core/records/records.h"

#include <QDialog>
#include <QFuture>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <optional>

class QProgressBar;

namespace carvelo {

class AppScope;
class FieldMessage;
class PaymentController;

// Records a payment from or to `party` over the window of `context`.
// Completes when the dialog closes: with "Payment recorded. <name>: <amount>
// outstanding." for the caller to show for four seconds, or with nothing.
QFuture<std::optional<QString>> showPartyPayment(QWidget* context, AppScope& scope, SnapshotPtr snapshot, Party party);
// The same for a purchase owed to no supplier, named by its invoice.
QFuture<std::optional<QString>> showUnlinkedPurchasePayment(QWidget* context, AppScope& scope, SnapshotPtr snapshot,
                                                            Purchase purchase);

// The dialog's form; its flow lives in PaymentController.
class PaymentDialog : public QDialog {
  Q_OBJECT

 public:
  // Takes ownership of the controller.
  explicit PaymentDialog(PaymentController* controller, QWidget* parent = nullptr);

  QLabel* outstandingLine() const { return outstanding_; }
  QLineEdit* amountField() const { return amount_; }
  FieldMessage* amountMessage() const { return amountMessage_; }
  QLabel* remainingLine() const { return remaining_; }
  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* confirmButton() const { return confirm_; }

  // Escape and the window's close button go through Cancel.
  void reject() override;

 private:
  void refresh();

  PaymentController* controller_;
  QLabel* outstanding_;
  QLineEdit* amount_;
  FieldMessage* amountMessage_;
  QLabel* remaining_;
  QLabel* error_;
  QProgressBar* progress_;
  QPushButton* cancel_;
  QPushButton* confirm_;
};

}  // namespace carvelo
