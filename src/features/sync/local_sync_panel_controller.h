#pragma once

#include "app/local_sync_reads.h"
#include "data/auth/identity_session.h"
#include "features/sync/sync_rows_model.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace carvelo {

// The flow of the local sync panel: the status read (provisioning a new
// workspace once), the identity controller, the single-flight actions with
// their feedback line, the conflict details and the review request. Its
// dialogs are given to it, so tests drive it without painting.
class LocalSyncPanelController : public QObject {
  Q_OBJECT

 public:
  static inline const QString kNotConfigured = QStringLiteral(
      "Sign-in is not configured. Supply FIREBASE_PROJECT_ID and FIREBASE_WEB_API_KEY (public Firebase "
      "configuration), plus CARVELO_SYNC_API for the HTTPS service. No anonymous production access is enabled.");
  static inline const QString kRetryLabel =
      QStringLiteral("Local sync records unavailable \u2014 retry without resetting");
  static inline const QString kBadge = QStringLiteral("Not Connected \u00b7 Local records retained");
  static inline const QString kReleaseGate = QStringLiteral(
      "Full production sync is release-gated. Signed offline authorization, approved financial correction policy "
      "and platform integration gates are not complete. This local development workspace must not be used for "
      "unrestricted multi-device offline selling.");
  static inline const QString kRefreshLabel = QStringLiteral("Refresh local status / retry diagnostics");
  static inline const QString kRecheckLabel = QStringLiteral("Recheck service authorization");
  static inline const QString kContinueRebuildLabel = QStringLiteral("Continue pinned rebuild");
  static inline const QString kDownloadLabel = QStringLiteral("Download to empty workspace");
  static inline const QString kRevokeLabel = QStringLiteral("Revoke this device");
  static inline const QString kSyncNowLabel = QStringLiteral("Sync Now \u00b7 release gated");
  static inline const QString kOperationsHeading = QStringLiteral("Latest local operations (up to 25)");
  static inline const QString kConflictsHeading = QStringLiteral("Conflicts requiring attention (up to 25)");
  static inline const QString kNoOperations = QStringLiteral("No local operations.");
  static inline const QString kNoConflicts =
      QStringLiteral("No recorded conflicts. This is not proof that unsubmitted operations will be accepted.");
  static inline const QString kNoError = QStringLiteral("No recorded error");
  static inline const QString kFailed = QStringLiteral(
      "The operation did not complete. Check configuration, identity, workspace compatibility and connectivity. "
      "No records were reset.");
  static inline const QString kSignInFirst = QStringLiteral("Sign in first.");
  static inline const QString kNoTransport = QStringLiteral("Configure HTTPS service and Firebase identity.");

  enum class StatusState { pending, failed, loaded };

  // The panel's two dialogs.
  struct Dialogs {
    // Shows a conflict's evidence; true asks for a correction review.
    std::function<QFuture<bool>(const Json& evidence)> showEvidence;
    // The reason typed for a review request; none when cancelled.
    std::function<QFuture<std::optional<QString>>()> askReviewReason;
  };

  // Starts the status read and takes an identity controller from
  // `identity`, which may throw when sign-in is not configured; a taken
  // controller starts restoring the stored session.
  LocalSyncPanelController(LocalSyncReads reads, std::function<std::shared_ptr<IdentitySession>()> identity,
                           Dialogs dialogs, QObject* parent = nullptr);
  ~LocalSyncPanelController() override;

  StatusState statusState() const { return state_; }
  // The last status read; none unless loaded.
  const std::optional<LocalSyncStatus>& status() const { return status_; }
  // Null when sign-in is not configured.
  IdentitySession* identity() const { return identity_.get(); }
  bool busy() const { return busy_; }
  const std::optional<QString>& message() const { return message_; }

  // The status card's lines for the loaded status.
  QString shopLine() const;
  QString deviceLine() const;
  QString operationsLine() const;
  QString lastSyncLine() const;
  // Empty without a bootstrap status.
  QString bootstrapLine() const;
  QString downloadLabel() const;
  bool refreshEnabled() const { return !busy_; }
  // The service actions need a transport this panel is never given.
  bool serviceActionsEnabled() const { return false; }

  SyncRowsModel* operations() { return &operations_; }
  SyncRowsModel* conflicts() { return &conflicts_; }

  // Replaces the current read with a new one.
  void reload();
  // Reads the conflict's evidence and shows it; not gated by busy.
  void openConflict(const QString& conflictId);
  // Asks for a reason and records a review request for the conflict.
  void requestReview(const QString& conflictId);
  // The device request of the identity card: none while an action runs.
  std::function<QFuture<void>()> deviceRequest();
  // The identity card's request: always fails here, the service transport
  // is never configured; the run procedure shows that. Never fails itself.
  QFuture<void> authorize();

 signals:
  void changed();

 private:
  // Runs one action at a time; its failure becomes the feedback line.
  QFuture<void> run(std::function<QFuture<void>()> action);
  QFuture<void> readStatus();
  void setStatus(StatusState state, std::optional<LocalSyncStatus> status);

  LocalSyncReads reads_;
  Dialogs dialogs_;
  std::shared_ptr<IdentitySession> identity_;
  StatusState state_ = StatusState::pending;
  std::optional<LocalSyncStatus> status_;
  // The current read, which the authorize action waits for.
  QFuture<void> currentRead_;
  quint64 readGeneration_ = 0;
  bool busy_ = false;
  std::optional<QString> message_;
  SyncRowsModel operations_;
  SyncRowsModel conflicts_;
};

}  // namespace carvelo
