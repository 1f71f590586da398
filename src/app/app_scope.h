#pragma once

#include "app/app_routes.h"
#include "app/application_environment.h"
#include "app/async_source.h"
#include "app/business_draft_ids.h"
#include "app/business_repository_unavailable.h"
#include "app/demo_sync.h"
#include "app/destinations.h"
#include "app/ledger_commands.h"
#include "app/ledger_revisions.h"
#include "app/medicine_command_runner.h"
#include "app/medicine_draft_guard.h"
#include "app/navigation_history.h"
#include "app/router.h"
#include "core/queries/medicine_inventory.h"
#include "core/records/dashboard_snapshot.h"
#include "data/repositories.h"

#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace carvelo {

class IdentitySession;
class WorkspaceAccessSession;
class WorkspaceBackups;

class AppScope;
// A route's page factory, given the scope the page will show.
using ScopedPages = std::function<PageFactory(RoutePage page, AppScope& scope)>;

// What a root scope is built with; anything left empty takes its default.
struct AppScopeOverrides {
  // Default: the demo environment with no shop and no actor.
  std::optional<ApplicationEnvironment> environment;
  // Default: an in-memory session over the built-in demo data, no store.
  std::shared_ptr<DemoRepository> repository;
  // Default: 0.
  std::optional<std::int64_t> acceptedLedgerRevision;
  // Given only by the signed-in workspace.
  std::shared_ptr<WorkspaceAccessSession> authenticatedWorkspaceSession;
  // Default: false (the desktop presentation).
  std::optional<bool> mobilePresentation;
  // The identity controller of a screen that keeps its own, made by the app
  // root over the build's identity values; without it, sign-in is not
  // configured.
  std::function<std::shared_ptr<IdentitySession>()> identity;
  // The pages of the route table, made with the scope they show; without
  // it routes build no page.
  ScopedPages pages;
  // Where the router starts. Default: the dashboard.
  std::optional<QString> initialLocation;
};

// What the open workspace is and may do. Screens ask this instead of
// casting the repository handle to a concrete class.
struct WorkspaceCapabilities {
  enum class Kind {
    session,   // the demo session over the built-in data (in memory or a file)
    database,  // the device-local workspace database
    readOnly,  // any other handle: it can only be read
  };
  Kind kind = Kind::readOnly;
  bool writable = false;        // takes changes at all
  bool confirmsTrade = false;   // sales and purchases can be confirmed
  bool runsLedger = false;      // ledger commands can be sent
  bool resettable = false;      // the demo data can be reset
  bool storedOnDevice = false;  // a demo session whose changes are saved in a file
  bool hosted = false;          // the service confirms its writes (hosted production)
  QString databasePath;         // the workspace file; empty unless a database
  // Who works on which shop, as the database form shows it; empty (and the
  // schema 0) unless a database.
  QString shopId;
  QString actorId;
  QString timeZone;
  int schemaVersion = 0;  // the workspace schema this program writes
};

// What `repository` is and may do; null is a read-only handle.
WorkspaceCapabilities workspaceCapabilitiesOf(const DemoRepository* repository);

using DashboardSource = AsyncSource<SnapshotPtr>;
using InventoryPageSource = AsyncSource<InventoryPage>;

// The state every screen shares, one per root scope. Screens keep no
// repository or snapshot of their own: they watch these sources. A
// different repository means a new scope, in which everything starts anew.
class AppScope : public QObject {
 public:
  explicit AppScope(AppScopeOverrides overrides = {}, QObject* parent = nullptr);
  ~AppScope() override;

  AppScope(const AppScope&) = delete;
  AppScope& operator=(const AppScope&) = delete;

  const ApplicationEnvironment& environmentProvider() const { return environment_; }
  const std::shared_ptr<DemoRepository>& demoRepositoryProvider() const { return repository_; }
  const WorkspaceCapabilities& workspaceCapabilities() const { return capabilities_; }
  // Whether the open workspace takes changes at all.
  bool workspaceWritable() const { return capabilities_.writable; }
  // The handle as what confirms sales and purchases, or null.
  BusinessRepository* tradeRepository() const;
  // The same for screens that confirm: read when they confirm, inside their
  // error handling, it throws BusinessRepositoryUnavailableException for a
  // handle that cannot.
  BusinessRepository& businessRepository() const;
  // The handle as what registers and edits medicines and adds batches, or null.
  MedicineRepository* medicineRepository() const;
  // What the hosted workspace keeps until the server confirms it; null
  // outside hosted production.
  HostedConfirmations* hostedConfirmations() const;
  // The handle as what runs ledger commands, or null.
  LedgerRepository* ledgerRepository() const;
  // The workspace database's outbox counts by state; nothing without one.
  std::optional<QFuture<std::map<QString, std::int64_t>>> readOutbox() const;
  // The workspace database's protected backups; null without one.
  std::shared_ptr<WorkspaceBackups> workspaceBackups() const;
  AcceptedLedgerRevision& acceptedLedgerRevisionProvider() { return *acceptedRevision_; }
  const std::shared_ptr<WorkspaceAccessSession>& authenticatedWorkspaceSessionProvider() const { return session_; }
  bool mobilePresentationProvider() const { return mobilePresentation_; }

  // The identity controller of a screen that keeps its own, shared while
  // held; null, or ArgumentError, when sign-in is not configured.
  std::shared_ptr<IdentitySession> identitySessionProvider() { return identity_ ? identity_() : nullptr; }
  // The demo device page's simulated check, kept for the life of the scope.
  DemoSyncController& demoSyncProvider();

  // The current whole-business snapshot; kept for the life of the scope.
  DashboardSource& dashboardProvider() { return *dashboard_; }
  InventoryRevision& inventoryRevisionProvider() { return *inventoryRevision_; }

  // The refresh step after a write, run through the scope itself so that it
  // still reaches every watcher after the writing screen has closed.
  void invalidateInventoryAndDashboard();

  // One inventory page per query, shared by its watchers and dropped with
  // its cached value when the last one lets go.
  std::shared_ptr<InventoryPageSource> inventoryPageProvider(const InventoryQuery& key);
  // The catalogue (medicines, batches, suppliers), dropped when unwatched.
  std::shared_ptr<DashboardSource> inventoryWorkspaceProvider();

  // The scope's one book of sale and purchase references, provisional (UUID
  // references) over the workspace database: a new repository, a new book.
  BusinessDraftIds& businessDraftIds() { return *draftIds_; }
  // The one runner of the medicine writes of every screen of the scope.
  MedicineCommands& medicineCommands() { return *medicineCommands_; }
  // The one runner of the ledger writes of every screen of the scope.
  LedgerCommands& ledgerCommands() { return *ledgerCommands_; }

  MedicineDraftGuard& medicineDraftGuardProvider() { return *draftGuard_; }
  // Created on first use at "/dashboard".
  Router& routerProvider();
  // Records the router's locations from its creation on.
  NavigationHistory& navigationHistoryProvider();
  const QList<Destination>& navigationDestinationsProvider() const { return navigationDestinations(); }

 private:
  QFuture<InventoryPage> computeInventoryPage(const InventoryQuery& key);
  QFuture<SnapshotPtr> computeInventoryWorkspace();
  // Marks the source stale whenever the inventory revision changes and, on
  // the in-memory path, whenever the dashboard starts a reload.
  template <typename Source>
  void followInventoryDependencies(Source& source);

  const ApplicationEnvironment environment_;
  const std::shared_ptr<DemoRepository> repository_;
  WorkspaceCapabilities capabilities_;
  const std::shared_ptr<WorkspaceAccessSession> session_;
  const bool mobilePresentation_;
  const ScopedPages pages_;
  const QString initialLocation_;

  std::unique_ptr<AcceptedLedgerRevision> acceptedRevision_;
  std::unique_ptr<InventoryRevision> inventoryRevision_;
  std::unique_ptr<DashboardSource> dashboard_;
  QList<QPair<InventoryQuery, std::weak_ptr<InventoryPageSource>>> inventoryPages_;
  std::weak_ptr<DashboardSource> inventoryWorkspace_;
  std::unique_ptr<MedicineDraftGuard> draftGuard_;
  std::function<std::shared_ptr<IdentitySession>()> identity_;
  std::unique_ptr<DemoSyncController> demoSync_;
  std::unique_ptr<BusinessDraftIds> draftIds_;
  // Gone before the sources their writes refresh.
  std::unique_ptr<MedicineCommands> medicineCommands_;
  std::unique_ptr<LedgerCommands> ledgerCommands_;
  // Declared last: the history lets go of the router before the router goes,
  // and the router of the guard.
  std::unique_ptr<Router> router_;
  std::unique_ptr<NavigationHistory> history_;
};

}  // namespace carvelo
