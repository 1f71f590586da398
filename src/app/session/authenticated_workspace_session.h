#pragma once

#include "app/workspace_access_session.h"
#include "data/auth/authorized_workspace.h"
#include "data/hosted/authenticated_workspace_config.h"
#include "data/hosted/business_directory.h"
#include "data/sync/staging_sync_check.h"

#include <QFuture>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace carvelo {

class ControlledStagingGate;
struct SessionLifeline;
class FirebaseSessionController;
class HostedSyncConsentStore;
class HttpClient;
class IdentityTokenProvider;
class ProductionSyncRuntime;
class ReplicaConnection;
class SqliteBusinessRepository;
class SyncTransport;

// The phase in which a device binding is checked against the secure store.
enum class HostedDeviceBinding {
  restore,           // a stored binding must exist and match
  beforeEnrollment,  // a stored binding, if any, must match
  afterApproval,     // as before; with none stored, the device id is stored and read back
};

// What the hosted writes test on their workers (HostedSessionWrites).
// The session replaces it as a whole on every change, so no worker ever
// reads a UI-thread object.
struct HostedWriteState {
  bool ready = false;
  bool foreground = true;
  std::int64_t identityGeneration = 0;
  // The open authorized workspace, or null.
  std::shared_ptr<AuthorizedWorkspace> workspace;
};

// The access state machine of the signed-in mode: signs the user in (or
// restores the stored sign-in), resolves the business, opens the user's
// replica of it, enrols the device, renews the offline grant, composes the
// sync runtime, fills an empty replica and runs a first sync. One lives for
// the whole run, on the UI thread. Long steps re-test the identity and
// foreground generations after every wait instead of locking.
// The test fixtures that reach into the session's steps.
namespace authenticated_workspace_session_test {
class AuthenticatedWorkspaceSessionTest;
}
namespace authenticated_workspace_session_opening_test {
class AuthenticatedWorkspaceSessionOpeningTest;
}

class AuthenticatedWorkspaceSession : public WorkspaceAccessSession {
 public:
  using OpenAuthorizedWorkspace =
      std::function<std::shared_ptr<AuthorizedWorkspace>(const QString& uid, const QString& replicaHash)>;
  using TraceSink = std::function<void(const QString& line)>;
  using ReadRememberedUser = std::function<QFuture<std::optional<QString>>()>;
  using BindDevice = std::function<QFuture<void>(const QString& uid, const QString& deviceId, HostedDeviceBinding)>;
  using WriteRememberedUser = std::function<QFuture<void>(const std::optional<QString>& uid)>;

  static constexpr const char* kTimeZone = "Asia/Kathmandu";

  // `directory` and `consentStore` may be null. Without a directory the
  // session serves the configured shop, which must be a safe shop id.
  AuthenticatedWorkspaceSession(std::shared_ptr<BusinessDirectory> directory, std::shared_ptr<HttpClient> client,
                                AuthenticatedWorkspaceConfig config, OpenAuthorizedWorkspace openAuthorizedWorkspace,
                                TraceSink traceSink, std::shared_ptr<FirebaseSessionController> controller,
                                ReadRememberedUser readRememberedUser, QString applicationSupportPath,
                                std::shared_ptr<HostedSyncConsentStore> consentStore, BindDevice bindDevice,
                                WriteRememberedUser writeRememberedUser);
  ~AuthenticatedWorkspaceSession() override;

  // WorkspaceAccessSession
  CustomerAccess access() const override { return access_; }
  bool workspaceReady() const override { return workspaceReady_; }
  bool businessProfileChecked() const override;
  bool needsBusinessProfile() const override { return needsBusinessProfile_ && businessProfileChecked(); }
  bool offline() const override { return offline_; }
  bool connecting() const override { return connecting_.has_value(); }
  QList<BusinessChoice> businesses() const override { return businesses_; }
  bool consentGiven() const override { return consentGiven_; }
  bool canSetConsent() const override;
  QStringList pendingDeploymentApprovals() const override;
  bool isHostedProduction() const override { return config_.isHostedProduction(); }
  bool foreground() const override { return foreground_; }
  std::int64_t ledgerRevision() const override { return ledgerRevision_; }
  std::shared_ptr<DemoRepository> repository() const override;
  bool acceptsWrites() const override;
  bool cleanupFailed() const override { return cleanupFailed_; }
  std::optional<QString> workspaceShopId() const override;
  std::optional<QString> deviceId() const override { return deviceId_; }
  bool hasConsentStore() const override { return consentStore_ != nullptr; }

  QFuture<void> connectCustomer(ConnectOptions options = {}) override;
  QFuture<void> resumeCustomerAccess(bool refresh) override;
  QFuture<void> selectBusiness(const QString& shopId) override;
  QFuture<void> completeOnboarding(const QString& clinic, const QString& address) override;
  QFuture<void> setConsent(bool allow) override;
  QFuture<void> signOut() override;
  QFuture<std::int64_t> sendWaitingOperations() override;
  QFuture<void> sendPasswordReset(const QString& email) override;
  QFuture<void> syncNow() override;
  QFuture<void> inspectGates() override;
  void setForeground(bool value) override;
  void trace(const QString& line) override;
  QStringList supportDetails() const override { return supportDetails_; }

  // Runs the check of an open workspace in hosted production while the
  // workspace is open and ready.
  QFuture<void> refreshCustomerAccess();
  QFuture<void> enrollAndRenew();
  QFuture<void> bootstrapPage();

  QString selectedShopId() const { return selectedShopId_; }
  std::optional<QString> knownUid() const { return knownUid_; }
  std::int64_t identityGeneration() const { return identityGeneration_; }
  std::int64_t foregroundGeneration() const { return foregroundGeneration_; }
  std::int64_t consentGeneration() const { return consentGeneration_; }
  bool actionRunning() const { return actionRunning_; }
  std::exception_ptr lastError() const { return lastError_; }
  const StagingInspection& gateInspection() const { return gateInspection_; }
  const AuthenticatedWorkspaceConfig& config() const { return config_; }
  FirebaseSessionController& identity() const { return *controller_; }
  // The open replica's repository as the concrete class, or null.
  const std::shared_ptr<SqliteBusinessRepository>& sqliteRepository() const { return repository_; }
  // What the hosted writes test now; from any thread.
  std::shared_ptr<const HostedWriteState> hostedWriteState() const { return writeState_.load(); }

 private:
  // Access flow, business, onboarding, classification.
  QFuture<void> runAccessFlow(ConnectOptions options);
  QFuture<void> restore();
  QFuture<bool> resolveBusiness(const QString& uid);
  QFuture<void> checkOnboarding();
  CustomerAccess classifyAccessFailure(const std::exception_ptr& failure) const;
  static bool temporarilyUnavailable(const std::exception_ptr& failure);
  bool current(std::int64_t identityGeneration) const;
  bool canCompleteAccess(std::int64_t identityGeneration, std::int64_t foregroundGeneration) const;
  bool bootstrapReadyNow() const;
  void notify();
  // Publishes what the hosted writes test; called by notify().
  void publishWriteState();

  // Offline, expiry, actions, consent, clean-up.
  QFuture<bool> restoreOffline();
  // Answers the permit that proved an offline action is still allowed.
  QFuture<CommandAuthorizationPtr> scheduleAccessExpiry(std::shared_ptr<AuthorizedWorkspace> workspace,
                                                        QString deviceId);
  QFuture<void> action(std::function<QFuture<void>()> run);
  // The sync after a hosted write: joins the running cycle or waits for the
  // running action, then runs one cycle that starts after the call.
  QFuture<void> syncAfterWrite(std::int64_t identityGeneration, std::shared_ptr<AuthorizedWorkspace> workspace);
  QFuture<void> writeConsent(const QString& uid, const QString& deviceId, bool allow);
  void identityChanged();
  QFuture<void> revokePending();
  void traceOutcome(const QString& label, const std::exception_ptr& failure = {});
  // Keeps the line for support and hands it to the sink.
  void record(const QString& line);

  // Opening, enrolment, runtime.
  QFuture<void> openWorkspace(std::optional<QString> offlineUid = std::nullopt);
  QFuture<void> composeRuntime();
  QFuture<CommandAuthorizationPtr> offlinePermit(std::shared_ptr<AuthorizedWorkspace> workspace, QString deviceId);
  // The release approvals that pass without asking the service.
  QSet<StagingSyncCheck> releaseApprovals() const;

  // Collaborators.
  const std::shared_ptr<BusinessDirectory> directory_;
  const std::shared_ptr<HttpClient> client_;
  const AuthenticatedWorkspaceConfig config_;
  const OpenAuthorizedWorkspace openAuthorizedWorkspace_;
  const TraceSink traceSink_;
  const std::shared_ptr<FirebaseSessionController> controller_;
  const ReadRememberedUser readRememberedUser_;
  const QString applicationSupportPath_;
  const std::shared_ptr<HostedSyncConsentStore> consentStore_;
  const BindDevice bindDevice_;
  const WriteRememberedUser writeRememberedUser_;

  // State.
  CustomerAccess access_ = CustomerAccess::checking;
  bool workspaceReady_ = false;
  bool needsBusinessProfile_ = false;
  bool offline_ = false;
  QString selectedShopId_;
  QList<BusinessChoice> businesses_;
  std::optional<QFuture<void>> connecting_;
  std::exception_ptr lastError_;
  std::optional<QString> knownUid_;
  std::int64_t identityGeneration_ = 0;
  bool foreground_ = true;
  std::int64_t foregroundGeneration_ = 0;
  bool restoring_ = false;
  std::shared_ptr<AuthorizedWorkspace> workspace_;
  std::shared_ptr<SqliteBusinessRepository> repository_;
  std::shared_ptr<ReplicaConnection> database_;
  std::shared_ptr<ProductionSyncRuntime> runtime_;
  std::shared_ptr<const ControlledStagingGate> gate_;
  // The journal replay of the replica, kept from page to page so that the
  // pages it asks for ahead serve the next one.
  struct Replay;
  std::shared_ptr<Replay> replay_;
  StagingInspection gateInspection_;
  bool consentGiven_ = false;
  std::optional<QString> deviceId_;
  std::int64_t consentGeneration_ = 0;
  QFuture<void> consentWrites_;
  bool actionRunning_ = false;
  std::optional<QFuture<void>> actionCompletion_;
  QTimer* accessExpiryTimer_ = nullptr;
  std::int64_t ledgerRevision_ = 0;
  QFuture<void> pendingCleanup_;
  bool cleanupFailed_ = false;
  QList<std::shared_ptr<AuthorizedWorkspace>> pendingRevocations_;
  std::atomic<std::shared_ptr<const HostedWriteState>> writeState_;
  QStringList supportDetails_;

  // Steps of the access flow and the cycles.
  struct AccessFlow;
  QFuture<void> accessSteps(std::shared_ptr<AccessFlow> flow);
  QFuture<void> accessFailed(std::shared_ptr<AccessFlow> flow, std::exception_ptr failure);
  QFuture<void> runBootstrapPages(std::shared_ptr<AccessFlow> flow);
  QFuture<bool> restoreOfflineSteps();
  QFuture<void> cycle(bool afterNow);
  QFuture<void> inspection();
  QFuture<void> cleanUp(QFuture<void> previous, QFuture<void> revocation,
                        std::shared_ptr<ProductionSyncRuntime> runtime, std::shared_ptr<ReplicaConnection> database,
                        std::optional<QFuture<void>> runningAction);
  QFuture<bool> bootstrapReadyLater();
  QFuture<std::int64_t> checkpointCursor();
  QFuture<std::optional<QString>> openReplicaDeviceId();
  std::optional<QString> currentUid() const;
  void setWorkspaceReady(bool ready);
  void cancelAccessExpiry();

  // The replica last found bootstrapped; a replica never leaves that state.
  mutable std::weak_ptr<ReplicaConnection> knownBootstrapped_;
  // Write-triggered cycles: each trigger takes a ticket; a cycle covers
  // every ticket taken before it started.
  struct TriggeredCycle {
    std::int64_t covers = 0;
    QFuture<void> done;
  };
  std::int64_t writeTickets_ = 0;
  std::optional<TriggeredCycle> triggeredCycle_;
  // The last flow stopped at the bootstrap page cap while the replica still
  // filled: the next flow starts at once.
  bool bootstrapCapped_ = false;

  friend class authenticated_workspace_session_test::AuthenticatedWorkspaceSessionTest;
  // Asks for the cycle after a write.
  friend class HostedSessionWrites;

  // Opening the workspace.
  // What the open repository's writes reach the session through.
  struct LifelineHolder {
    explicit LifelineHolder(AuthenticatedWorkspaceSession* session);
    ~LifelineHolder();
    std::shared_ptr<SessionLifeline> lifeline;
  };
  // What the open workspace was opened with.
  struct OpenedWorkspace {
    QString uid;
    QString shopId;
    QString path;
    std::int64_t identityGeneration = 0;
  };

  std::shared_ptr<SqliteBusinessRepository> makeRepository(const OpenedWorkspace& opened,
                                                           const std::shared_ptr<AuthorizedWorkspace>& workspace,
                                                           bool writable) const;
  QFuture<QString> replicaDeviceId(std::shared_ptr<ReplicaConnection> replica);
  QFuture<bool> verifiedDeployment(std::int64_t identityGeneration, std::shared_ptr<AuthorizedWorkspace> workspace,
                                   std::shared_ptr<const SyncTransport> transport);
  QFuture<bool> currentEvidence(std::int64_t identityGeneration, std::shared_ptr<AuthorizedWorkspace> workspace,
                                QString deviceId);
  QFuture<bool> freshIdentity(std::int64_t identityGeneration, std::shared_ptr<AuthorizedWorkspace> workspace);
  QFuture<bool> replicaCheck(std::int64_t identityGeneration, std::shared_ptr<AuthorizedWorkspace> workspace,
                             std::shared_ptr<ReplicaConnection> replica, QFuture<bool> (*check)(ReplicaConnection&));
  bool currentFor(std::int64_t identityGeneration, const std::shared_ptr<AuthorizedWorkspace>& workspace) const;
  std::shared_ptr<IdentityTokenProvider> identityTokens() const;

  OpenedWorkspace opened_;
  // The membership's role may run no offline action: the workspace opens
  // read-only and never holds a grant.
  bool readOnlyRole_ = false;
  // The membership's role may save the shop's preferences: only such a role
  // is asked for a missing business profile, any other waits for the shop's.
  bool maySaveProfile_ = false;
  // The workspace whose business profile was last read.
  std::weak_ptr<AuthorizedWorkspace> profileCheckedFor_;
  static bool roleSavesPreferences(const QString& role);
  LifelineHolder lifeline_{this};

  friend class authenticated_workspace_session_opening_test::AuthenticatedWorkspaceSessionOpeningTest;
};

}  // namespace carvelo
