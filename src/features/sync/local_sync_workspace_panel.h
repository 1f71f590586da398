#pragma once

#include "features/sync/local_sync_panel_controller.h"

#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace carvelo {

class AppScope;
class AuthSessionPanel;
class SyncRowsView;

// The troubleshooting view of the workspace database's sync journal:
// the identity card, the status card with the latest operations and
// conflicts, and the conflict review. Thin widgets over its controller.
class LocalSyncWorkspacePanel : public QWidget {
  Q_OBJECT

 public:
  // For the scope's workspace database. `dialogs` left empty are the
  // panel's own.
  explicit LocalSyncWorkspacePanel(AppScope& scope, LocalSyncPanelController::Dialogs dialogs = {},
                                   QWidget* parent = nullptr);
  // Over `reads` and `identity` directly.
  LocalSyncWorkspacePanel(LocalSyncReads reads, std::function<std::shared_ptr<IdentitySession>()> identity,
                          LocalSyncPanelController::Dialogs dialogs, QWidget* parent = nullptr);

  LocalSyncPanelController* controller() const { return controller_; }
  // Null without an identity controller.
  AuthSessionPanel* identityPanel() const { return identityPanel_; }
  QLabel* notConfiguredText() const { return notConfigured_; }
  QProgressBar* statusProgress() const { return statusProgress_; }
  QPushButton* retryButton() const { return retry_; }
  QWidget* statusCard() const { return statusCard_; }
  QPushButton* refreshButton() const { return refresh_; }
  QPushButton* recheckButton() const { return recheck_; }
  QPushButton* downloadButton() const { return download_; }
  QPushButton* revokeButton() const { return revoke_; }
  QPushButton* syncNowButton() const { return syncNow_; }
  SyncRowsView* conflictsView() const { return conflictsView_; }
  QProgressBar* busyProgress() const { return busyProgress_; }
  QLabel* messageLabel() const { return message_; }

 private:
  QWidget* buildIdentityCard();
  QWidget* buildStatusCard();
  void rebuild();

  LocalSyncPanelController* controller_;
  AuthSessionPanel* identityPanel_ = nullptr;
  QLabel* notConfigured_ = nullptr;
  QProgressBar* statusProgress_;
  QPushButton* retry_;
  QWidget* retryCard_;
  QWidget* statusCard_;
  QLabel* shop_;
  QLabel* device_;
  QLabel* operationsLine_;
  QLabel* lastSync_;
  QLabel* bootstrap_;
  QPushButton* refresh_;
  QPushButton* recheck_;
  QPushButton* download_;
  QPushButton* revoke_;
  QPushButton* syncNow_;
  SyncRowsView* operationsView_;
  QLabel* noOperations_;
  SyncRowsView* conflictsView_;
  QLabel* noConflicts_;
  QProgressBar* busyProgress_;
  QLabel* message_;
};

}  // namespace carvelo
