#pragma once

#include "ui/design_system/colors.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace carvelo {

class WorkspaceAccessSession;

// The flow of the hosted-sync privacy card: what the badge and the lines
// say of the session, and the withdrawal of the consent, one at a time.
// The confirmation is given to it, so tests drive it without painting.
class SyncPrivacyController : public QObject {
  Q_OBJECT

 public:
  static inline const QString kTitle = QStringLiteral("Privacy & Synchronization");
  static inline const QString kOfflineBadge = QStringLiteral("Offline \u00b7 will sync when reconnected");
  static inline const QString kOnBadge = QStringLiteral("Synchronization on");
  static inline const QString kOffBadge = QStringLiteral("Synchronization off");
  static inline const QString kExplanation = QStringLiteral(
      "With your consent, this approved device exchanges shop records with the CARVELO server so all approved "
      "devices show the same stock, sales and balances. Stock-changing sales are confirmed by the server.");
  static inline const QString kWithdrawLabel = QStringLiteral("Withdraw synchronization consent");
  static inline const QString kFailure = QStringLiteral("Could not save the consent change. Try again.");

  // True withdraws; false or a failed answer changes nothing.
  using Confirm = std::function<QFuture<bool>()>;

  SyncPrivacyController(std::shared_ptr<WorkspaceAccessSession> session, Confirm confirm, QObject* parent = nullptr);

  QString badgeText() const;
  StatusTone badgeTone() const;
  // "Shop: " and the open workspace's shop; "This device: " and the id.
  QString shopLine() const;
  QString deviceLine() const;
  bool showsWithdraw() const;
  bool withdrawEnabled() const;
  bool busy() const { return busy_; }
  const std::optional<QString>& failure() const { return failure_; }

  // Asks, then withdraws the consent and re-runs the access flow under it,
  // which decides what the user sees next. Ignored while one runs.
  void withdraw();

 signals:
  // Anything shown changed, the session's state included.
  void changed();

 private:
  void finish(std::exception_ptr failure);

  std::shared_ptr<WorkspaceAccessSession> session_;
  Confirm confirm_;
  bool busy_ = false;
  std::optional<QString> failure_;
};

}  // namespace carvelo
