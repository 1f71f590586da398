/*
 * Wires one running workspace together: its repository, the revisions that announce changes, the
 * sources screens watch, the command objects and the router. The repository's concrete type is
 * turned into capabilities once, and these gate the narrower interfaces handed out later.
 * Inventory sources read a workspace database directly, or else derive from the dashboard's
 * snapshot, and are marked stale when their inputs change. Screens own the inventory sources; the
 * scope only tracks them weakly and disposes those still alive when it goes.
 */
#include "app/app_scope.h"

#include "data/business_session_repository.h"
#include "data/demo_repository.h"
#include "data/local/sql_inventory_query.h"
#include "data/local/sqlite_business_repository.h"
#include "data/local/sqlite_workspace_backups.h"
#include "data/local/workspace_schema.h"

#include <utility>

namespace carvelo {

namespace {

std::shared_ptr<DemoRepository> defaultRepository() {
  // Changes last for the process only.
  return std::make_shared<BusinessSessionRepository>(std::make_shared<FakeDemoRepository>());
}

// Null for any other kind of repository, which callers take as the sign to work from the dashboard
// snapshot or to offer no database feature.
const SqliteBusinessRepository* asWorkspaceDatabase(const std::shared_ptr<DemoRepository>& repository) {
  return dynamic_cast<const SqliteBusinessRepository*>(repository.get());
}

}  // namespace

// The one place that knows the concrete repository classes.
WorkspaceCapabilities workspaceCapabilitiesOf(const DemoRepository* repository) {
  WorkspaceCapabilities capabilities;
  if (const auto* database = dynamic_cast<const SqliteBusinessRepository*>(repository)) {
    capabilities.kind = WorkspaceCapabilities::Kind::database;
    capabilities.databasePath = database->path();
    capabilities.shopId = database->workspace().shopId;
    capabilities.actorId = database->workspace().actorId;
    capabilities.timeZone = database->workspace().timeZone;
    capabilities.schemaVersion = workspace_schema::kCurrentVersion;
    capabilities.hosted = database->confirmsHostedWrites();
  } else if (const auto* session = dynamic_cast<const BusinessSessionRepository*>(repository)) {
    capabilities.kind = WorkspaceCapabilities::Kind::session;
    capabilities.resettable = true;
    capabilities.storedOnDevice = session->hasStore();
  }
  // Any other handle that keeps hosted confirmations is a hosted one.
  if (capabilities.kind != WorkspaceCapabilities::Kind::database) {
    // A database keeps the answer it gave about itself above; being of this type is not enough to
    // make it hosted.
    capabilities.hosted = dynamic_cast<const HostedConfirmations*>(repository) != nullptr;
  }
  const bool trades = capabilities.kind != WorkspaceCapabilities::Kind::readOnly;
  capabilities.confirmsTrade = trades;
  capabilities.runsLedger = trades;
  // A read-only repository is never asked whether it accepts writes.
  capabilities.writable = trades && repository->acceptsWrites();
  return capabilities;
}

// Members initialise in the order the header declares them, so repository_ must come before
// dashboard_, and acceptedRevision_ before inventoryRevision_. The dashboard's loader holds its
// own share of the repository.
AppScope::AppScope(AppScopeOverrides overrides, QObject* parent)
    : QObject(parent),
      environment_(overrides.environment.value_or(ApplicationEnvironment())),
      repository_(overrides.repository ? std::move(overrides.repository) : defaultRepository()),
      session_(std::move(overrides.authenticatedWorkspaceSession)),
      mobilePresentation_(overrides.mobilePresentation.value_or(false)),
      pages_(std::move(overrides.pages)),
      initialLocation_(overrides.initialLocation.value_or(kInitialLocation)),
      acceptedRevision_(std::make_unique<AcceptedLedgerRevision>(overrides.acceptedLedgerRevision.value_or(0))),
      inventoryRevision_(std::make_unique<InventoryRevision>(*acceptedRevision_)),
      dashboard_(std::make_unique<DashboardSource>([repository = repository_] { return repository->loadDashboard(); })),
      draftGuard_(std::make_unique<MedicineDraftGuard>()),
      identity_(std::move(overrides.identity)) {
  capabilities_ = workspaceCapabilitiesOf(repository_.get());
  draftIds_ = std::make_unique<BusinessDraftIds>(capabilities_.kind == WorkspaceCapabilities::Kind::database);
  // The command objects receive the whole scope, so they are built after the capabilities and
  // draft ids are set.
  medicineCommands_ = std::make_unique<MedicineCommands>(*this);
  ledgerCommands_ = std::make_unique<LedgerCommands>(*this);
  // The repository never changes inside a scope; the accepted revision may.
  connect(acceptedRevision_.get(), &AcceptedLedgerRevision::changed, dashboard_.get(),
          [dashboard = dashboard_.get()] { dashboard->markStale(LoadCause::dependency); });
}

AppScope::~AppScope() {
  // Watched sources may outlive the scope in a screen's hands; they must
  // not run against a scope that is gone.
  for (const auto& entry : inventoryPages_) {
    if (auto page = entry.second.lock()) page->dispose();
  }
  if (auto workspace = inventoryWorkspace_.lock()) workspace->dispose();
  dashboard_->dispose();
}

DemoSyncController& AppScope::demoSyncProvider() {
  if (!demoSync_) demoSync_ = std::make_unique<DemoSyncController>();
  return *demoSync_;
}

void AppScope::invalidateInventoryAndDashboard() {
  // The qualification is required: inside the class the plain name would find this member, which
  // takes no arguments.
  carvelo::invalidateInventoryAndDashboard(*inventoryRevision_, [this] { dashboard_->invalidate(); });
}

template <typename Source>
void AppScope::followInventoryDependencies(Source& source) {
  // Passing the source as context ends the connection when the source is destroyed, so the
  // captured reference cannot dangle.
  connect(inventoryRevision_.get(), &InventoryRevision::changed, &source,
          [&source] { source.markStale(LoadCause::dependency); });
  // Without a database these sources are computed from the dashboard's future, so a dashboard
  // restart makes them stale too. Database reads do not pass through the dashboard.
  if (!asWorkspaceDatabase(repository_)) {
    connect(dashboard_.get(), &StateSource::restarted, &source, [&source] { source.markStale(LoadCause::dependency); });
  }
}

std::shared_ptr<InventoryPageSource> AppScope::inventoryPageProvider(const InventoryQuery& key) {
  // Clearing expired entries first keeps the list to pages still in use, so a key found below
  // yields its live page. Equal queries therefore share one source.
  inventoryPages_.removeIf([](const auto& entry) { return entry.second.expired(); });
  for (const auto& entry : inventoryPages_) {
    if (entry.first == key) return entry.second.lock();
  }
  // The loader captures the scope by raw pointer, which is why the destructor disposes pages that
  // are still held.
  auto page = makeWatchedSource(new InventoryPageSource([this, key] { return computeInventoryPage(key); }));
  followInventoryDependencies(*page);
  inventoryPages_.append({key, page});
  return page;
}

std::shared_ptr<DashboardSource> AppScope::inventoryWorkspaceProvider() {
  if (auto existing = inventoryWorkspace_.lock()) return existing;
  auto workspace = makeWatchedSource(new DashboardSource([this] { return computeInventoryWorkspace(); }));
  followInventoryDependencies(*workspace);
  inventoryWorkspace_ = workspace;
  return workspace;
}

QFuture<InventoryPage> AppScope::computeInventoryPage(const InventoryQuery& key) {
  if (const SqliteBusinessRepository* database = asWorkspaceDatabase(repository_)) {
    return IndexedInventoryRepository(*database).queryInventory(key);
  }
  // The key is copied because the continuation may run after the caller's query is gone.
  return dashboard_->future().then(
      [key](const SnapshotPtr& snapshot) { return MedicineInventory(snapshot).query(key); });
}

QFuture<SnapshotPtr> AppScope::computeInventoryWorkspace() {
  if (const SqliteBusinessRepository* database = asWorkspaceDatabase(repository_)) {
    return IndexedInventoryRepository(*database).loadInventoryWorkspace();
  }
  return dashboard_->future();
}

HostedConfirmations* AppScope::hostedConfirmations() const {
  // The workspace database keeps them in hosted production only.
  if (!capabilities_.hosted) return nullptr;
  return dynamic_cast<HostedConfirmations*>(repository_.get());
}

// Null when the capabilities rule out trading or the repository lacks the interface;
// businessRepository() turns that null into an exception.
BusinessRepository* AppScope::tradeRepository() const {
  if (!capabilities_.confirmsTrade) return nullptr;
  return dynamic_cast<BusinessRepository*>(repository_.get());
}

BusinessRepository& AppScope::businessRepository() const {
  BusinessRepository* repository = tradeRepository();
  if (!repository) throw BusinessRepositoryUnavailableException();
  return *repository;
}

MedicineRepository* AppScope::medicineRepository() const {
  return dynamic_cast<MedicineRepository*>(repository_.get());
}

LedgerRepository* AppScope::ledgerRepository() const {
  if (!capabilities_.runsLedger) return nullptr;
  return dynamic_cast<LedgerRepository*>(repository_.get());
}

std::optional<QFuture<std::map<QString, std::int64_t>>> AppScope::readOutbox() const {
  const SqliteBusinessRepository* database = asWorkspaceDatabase(repository_);
  // No value means the workspace has no outbox to read, which differs from an outbox with an empty
  // summary.
  if (!database) return std::nullopt;
  return database->syncSummary();
}

std::shared_ptr<WorkspaceBackups> AppScope::workspaceBackups() const {
  auto database = std::dynamic_pointer_cast<SqliteBusinessRepository>(repository_);
  if (!database) return nullptr;
  // Passes on a share of ownership rather than a raw pointer, so the backups need not rely on the
  // scope to keep the database alive.
  return std::make_shared<SqliteWorkspaceBackups>(std::move(database));
}

Router& AppScope::routerProvider() {
  if (!router_) {
    // carveloRoutes calls this for each page while router_ is still null, so pages_ must not call
    // routerProvider() itself, or it would recurse. Without pages_ the routes get empty factories.
    const PageFactoryFor pages = [this](RoutePage page) -> PageFactory {
      return pages_ ? pages_(page, *this) : PageFactory();
    };
    router_ = std::make_unique<Router>(carveloRoutes(pages, *draftGuard_), initialLocation_);
  }
  return *router_;
}

NavigationHistory& AppScope::navigationHistoryProvider() {
  if (!history_) {
    history_ = std::make_unique<NavigationHistory>();
    // Asking for the history also builds the router if nothing has yet, so either provider may be
    // called first.
    followRouter(*history_, routerProvider());
  }
  return *history_;
}

}  // namespace carvelo
