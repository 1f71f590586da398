#pragma once

#include "features/settings/sync_privacy_controller.h"

#include <QDialog>
#include <QWidget>

#include <memory>

class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace carvelo {

class StatusBadge;

// "Withdraw synchronization consent?": accepted by "Withdraw consent".
class WithdrawConsentDialog : public QDialog {
  Q_OBJECT

 public:
  static inline const QString kTitle = QStringLiteral("Withdraw synchronization consent?");
  static inline const QString kStops = QStringLiteral(
      "This device will stop sending and receiving shop records. Records and unsent changes already on this device "
      "are kept. Sales that need server confirmation cannot be completed until you give consent again.");
  static inline const QString kResume =
      QStringLiteral("To resume, sign in again and confirm synchronization on the access screen.");

  explicit WithdrawConsentDialog(QWidget* parent = nullptr);

  QPushButton* cancelButton() const { return cancel_; }
  QPushButton* withdrawButton() const { return withdraw_; }

 private:
  QPushButton* cancel_;
  QPushButton* withdraw_;
};

// The question over the window of `context`, without blocking; dismissing
// it answers no.
QFuture<bool> askWithdrawConsent(QWidget* context);

// The settings card that says whether this device syncs the shop's records
// and withdraws the hosted-sync consent. Thin widgets over its controller.
class SyncPrivacyPanel : public QWidget {
  Q_OBJECT

 public:
  // `confirm` left empty is the panel's own dialog.
  explicit SyncPrivacyPanel(std::shared_ptr<WorkspaceAccessSession> session,
                            SyncPrivacyController::Confirm confirm = {}, QWidget* parent = nullptr);

  SyncPrivacyController* controller() const { return controller_; }
  StatusBadge* badge() const { return badge_; }
  QLabel* shopLabel() const { return shop_; }
  QLabel* deviceLabel() const { return device_; }
  QPushButton* withdrawButton() const { return withdraw_; }
  QLabel* failureLabel() const { return failure_; }
  // Turns the spinner in the withdraw button while a withdrawal runs.
  bool spinning() const;

 private:
  void rebuild();

  SyncPrivacyController* controller_;
  QVBoxLayout* badgeSlot_;
  StatusBadge* badge_ = nullptr;
  QLabel* shop_;
  QLabel* device_;
  QPushButton* withdraw_;
  QLabel* failure_;
  QTimer* spinner_;
  int spinnerAngle_ = 0;
};

}  // namespace carvelo
