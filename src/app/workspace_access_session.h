#pragma once

#include "app/customer_access.h"
#include "data/hosted/business_directory.h"

#include <QFuture>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace carvelo {

class DemoRepository;

// The arguments of one online access flow.
struct ConnectOptions {
  // Keeps the waiting-for-approval screen while the approval is checked.
  bool checkingApproval = false;
  // With a password: sign in first.
  std::optional<QString> email;
  QString password;
  // Re-validates an open workspace without hiding it.
  bool refreshing = false;
  // Keeps the sign-in for the next start.
  bool remember = true;
};

// What the signed-in root, the access screen and the main app's screens
// read of the workspace session and ask of it. The session lives on the UI
// thread; everything here is called there. `changed` follows every change.
class WorkspaceAccessSession : public QObject {
  Q_OBJECT

 public:
  using QObject::QObject;
  ~WorkspaceAccessSession() override = default;

  virtual CustomerAccess access() const = 0;
  // The workspace is open, authorized and bootstrapped; the main app shows
  // only while this holds.
  virtual bool workspaceReady() const = 0;
  // The open workspace's business profile has been read: until then neither
  // the main app nor the profile form may show.
  virtual bool businessProfileChecked() const = 0;
  // The open workspace's business has no profile yet and this user's role
  // may save it.
  virtual bool needsBusinessProfile() const = 0;
  virtual bool offline() const = 0;
  // An access flow runs.
  virtual bool connecting() const = 0;
  virtual QList<BusinessChoice> businesses() const = 0;
  virtual bool consentGiven() const = 0;
  virtual bool canSetConsent() const = 0;
  virtual QStringList pendingDeploymentApprovals() const = 0;
  virtual bool isHostedProduction() const = 0;
  virtual bool foreground() const = 0;
  // Raised after a sync cycle that pushed or pulled something.
  virtual std::int64_t ledgerRevision() const = 0;
  // The open workspace's repository, or null.
  virtual std::shared_ptr<DemoRepository> repository() const = 0;
  // The open workspace takes writes (false for a role without offline
  // actions, which opens read-only).
  virtual bool acceptsWrites() const = 0;
  virtual bool cleanupFailed() const = 0;
  // The shop of the open authorized workspace; none while none is open.
  virtual std::optional<QString> workspaceShopId() const = 0;
  // This device's id; none until the session knows it.
  virtual std::optional<QString> deviceId() const = 0;
  // The session keeps the hosted-sync consent (hosted production only).
  virtual bool hasConsentStore() const = 0;

  // None of these futures fails unless its comment says so.
  virtual QFuture<void> connectCustomer(ConnectOptions options = {}) = 0;
  virtual QFuture<void> resumeCustomerAccess(bool refresh) = 0;
  // Fails when the choice cannot be remembered; the chooser stays.
  virtual QFuture<void> selectBusiness(const QString& shopId) = 0;
  // Fails with "Setup unavailable" or the save's failure.
  virtual QFuture<void> completeOnboarding(const QString& clinic, const QString& address) = 0;
  // Fails when the consent cannot be written.
  virtual QFuture<void> setConsent(bool allow) = 0;
  // Fails after clearing what it could when the secure store fails.
  virtual QFuture<void> signOut() = 0;
  // Before a sign-out: when the open workspace holds operations that have
  // not reached the service yet and the session is online, one sync cycle
  // that starts after this call sends them. Answers how many still wait
  // then (0 with no workspace open); a cycle that cannot reach the service
  // only leaves them waiting. Fails only when they cannot be counted.
  virtual QFuture<std::int64_t> sendWaitingOperations() = 0;
  // On the identity session; fails with its AuthException.
  virtual QFuture<void> sendPasswordReset(const QString& email) = 0;
  virtual QFuture<void> syncNow() = 0;
  virtual QFuture<void> inspectGates() = 0;
  virtual void setForeground(bool value) = 0;
  // A diagnostic line for the trace sink, if there is one.
  virtual void trace(const QString& line) = 0;
  // The latest diagnostic lines, oldest first, each after its UTC time: what
  // the access screen offers to pass on to support.
  virtual QStringList supportDetails() const { return {}; }

 signals:
  void changed();
};

}  // namespace carvelo
