/*
 * Exercises the application scope as the owner of shared state: the repository, the dashboard,
 * inventory pages, revisions, router and draft ids. A scripted repository counts loads and decides
 * their outcome, which shows when a change causes a reload and how many runs it costs. A second
 * fixture uses a SQLite workspace, where inventory pages depend on the revision and not on the
 * dashboard snapshot. Changes are queued, so tests drain the event loop before they compare load
 * counts or generations.
 */
#include "app/app_scope.h"

#include "app/event_loop_support.h"
#include "core/support/errors.h"
#include "data/business_session_repository.h"
#include "data/demo_repository.h"
#include "data/local/local_database.h"
#include "data/local/sqlite_business_repository.h"
#include "support/hosted_write_session_double.h"

#include <gtest/gtest.h>
#include <QTemporaryDir>

namespace carvelo {
namespace app_scope_test {

// Keeps the demo's reference date but holds no records, so an inventory page computed from it has
// a total of 0.
SnapshotPtr emptySnapshot() {
  return std::make_shared<const DashboardSnapshot>(
      SnapshotData{.referenceDate = builtInDemoSnapshot()->referenceDate()});
}

// Answers each load with the next scripted snapshot, or fails when told to.
class ScriptedRepository : public DemoRepository {
 public:
  // Consumed from the front; once the list is empty, loads return the built-in demo snapshot.
  QList<SnapshotPtr> snapshots;
  bool failing = false;
  int loads = 0;

  // The result is settled before its future is returned. A failure travels inside the future and
  // is not thrown from the call, so it takes the path of a failed asynchronous read.
  QFuture<SnapshotPtr> loadDashboard() override {
    ++loads;
    testing::PendingResult<SnapshotPtr> result;
    if (failing) {
      result.fail(StateError("Workspace unavailable."));
    } else {
      result.complete(snapshots.isEmpty() ? builtInDemoSnapshot() : snapshots.takeFirst());
    }
    return result.future();
  }
  // A reset goes through the same script and raises `loads` as well.
  QFuture<SnapshotPtr> resetDemoData() override { return loadDashboard(); }
};

template <typename T>
bool settled(AsyncSource<T>& source) {
  // Reading `value()` also starts a load that is due, so waiting here drives the source as well as
  // watching it. A failed load counts as settled too, which is why callers go on to check for data
  // or an error.
  return testing::waitUntil([&] { return !source.value().loading; });
}

class AppScopeTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::ensureApplication(); }
};

// With nothing overridden, the scope falls back to the demo environment and a session repository,
// with both revisions at 0 and no signed-in session.
TEST_F(AppScopeTest, DefaultsWithoutOverrides) {
  AppScope scope;
  EXPECT_EQ(scope.environmentProvider(), ApplicationEnvironment());
  EXPECT_NE(dynamic_cast<BusinessSessionRepository*>(scope.demoRepositoryProvider().get()), nullptr);
  EXPECT_EQ(scope.acceptedLedgerRevisionProvider().value(), 0);
  EXPECT_EQ(scope.inventoryRevisionProvider().value(), 0);
  EXPECT_FALSE(scope.authenticatedWorkspaceSessionProvider());
  EXPECT_FALSE(scope.mobilePresentationProvider());
  EXPECT_EQ(scope.navigationDestinationsProvider().size(), 18);
}

TEST_F(AppScopeTest, TheDemoDashboardLoadsOnceAndFeedsTheDefaultPage) {
  auto repository = std::make_shared<ScriptedRepository>();
  AppScope scope({.repository = repository});
  auto page = scope.inventoryPageProvider(InventoryQuery{});
  ASSERT_TRUE(settled(*page));
  ASSERT_TRUE(page->current().hasData());
  EXPECT_GT(page->current().value->totalCount, 0);
  // The page has already settled, so the dashboard must have been loaded for it. Reading the
  // dashboard now and draining the queue gives a second load the chance to show up before the
  // count is checked.
  ASSERT_TRUE(settled(scope.dashboardProvider()));
  testing::drainEvents();
  EXPECT_EQ(repository->loads, 1);
}

TEST_F(AppScopeTest, TheRefreshStepBumpsTheRevisionReloadsAndRerunsTheOpenPage) {
  auto repository = std::make_shared<ScriptedRepository>();
  // The first load has medicines and the second none, so a total falling from above 0 to 0 proves
  // that the page was computed from the reloaded snapshot.
  repository->snapshots = {builtInDemoSnapshot(), emptySnapshot()};
  AppScope scope({.repository = repository});
  auto page = scope.inventoryPageProvider(InventoryQuery{});
  ASSERT_TRUE(settled(*page));
  ASSERT_GT(page->current().value->totalCount, 0);

  // This one call changes two things the page depends on, the revision and the dashboard.
  scope.invalidateInventoryAndDashboard();
  EXPECT_EQ(scope.inventoryRevisionProvider().value(), 1);
  testing::drainEvents();
  ASSERT_TRUE(settled(*page));
  EXPECT_EQ(repository->loads, 2);
  EXPECT_EQ(page->current().value->totalCount, 0);
  // The page reran once for the batch of changes, not once per change.
  EXPECT_EQ(page->current().generation, 2u);
}

// An in-memory page is computed from the dashboard snapshot, so a failed dashboard load has to
// surface on the page with its own message, not as an endless load or an empty list.
TEST_F(AppScopeTest, AFailedLoadFailsTheInMemoryPageWithTheSameError) {
  auto repository = std::make_shared<ScriptedRepository>();
  repository->failing = true;
  AppScope scope({.repository = repository});
  auto page = scope.inventoryPageProvider(InventoryQuery{});
  ASSERT_TRUE(settled(*page));
  ASSERT_TRUE(settled(scope.dashboardProvider()));
  EXPECT_TRUE(scope.dashboardProvider().current().hasError());
  EXPECT_EQ(errorText(page->current().error), "Workspace unavailable.");

  repository->failing = false;
  // Only the dashboard is invalidated; the page recovers because it depends on it.
  scope.dashboardProvider().invalidate();  // a retry
  testing::drainEvents();
  ASSERT_TRUE(settled(*page));
  EXPECT_TRUE(page->current().hasData());
}

TEST_F(AppScopeTest, AnAcceptedRevisionReloadsAndRestartsTheInventoryRevision) {
  auto repository = std::make_shared<ScriptedRepository>();
  // The accepted revision also seeds the inventory revision, so both start at 4.
  AppScope scope({.repository = repository, .acceptedLedgerRevision = 4});
  EXPECT_EQ(scope.inventoryRevisionProvider().value(), 4);
  ASSERT_TRUE(settled(scope.dashboardProvider()));
  scope.inventoryRevisionProvider().invalidate();  // a local write: 5

  int notified = 0;
  // Connected after the local bump from 4 to 5, so that bump is not counted.
  QObject::connect(&scope.inventoryRevisionProvider(), &InventoryRevision::changed, [&] { ++notified; });
  // The accepted revision reaches the number the local bumps already had;
  // the inventory watchers still hear of it.
  scope.acceptedLedgerRevisionProvider().setValue(5);
  EXPECT_EQ(scope.inventoryRevisionProvider().value(), 5);
  EXPECT_EQ(notified, 1);
  testing::drainEvents();
  // One load came from settling the dashboard at the start and one from the new accepted revision.
  EXPECT_EQ(repository->loads, 2);
  EXPECT_EQ(scope.dashboardProvider().current().cause, LoadCause::dependency);

  scope.acceptedLedgerRevisionProvider().setValue(5);  // no change, no reload
  testing::drainEvents();
  EXPECT_EQ(notified, 1);
  EXPECT_EQ(repository->loads, 2);
}

// The query is the key: equal queries give the same source object, and a different page number
// gives another one.
TEST_F(AppScopeTest, PagesAreSharedPerKeyAndDroppedWhenUnwatched) {
  AppScope scope({.repository = std::make_shared<ScriptedRepository>()});
  InventoryQuery second;
  second.page = 1;
  auto a = scope.inventoryPageProvider(InventoryQuery{});
  auto b = scope.inventoryPageProvider(InventoryQuery{});
  auto c = scope.inventoryPageProvider(second);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
  // A weak pointer watches the source without keeping it alive. Its expiry after both handles are
  // reset shows that the scope holds no owning reference, so callers must keep the handle for as
  // long as they need the page.
  std::weak_ptr<InventoryPageSource> dropped = a;
  a.reset();
  b.reset();
  EXPECT_TRUE(dropped.expired());
  // `current()` only looks at the state and starts no load, so a newly made source still reports
  // loading.
  EXPECT_TRUE(scope.inventoryPageProvider(InventoryQuery{})->current().loading);
}

TEST_F(AppScopeTest, TheInMemoryWorkspaceIsTheDashboardSnapshot) {
  auto repository = std::make_shared<ScriptedRepository>();
  const SnapshotPtr snapshot = builtInDemoSnapshot();
  repository->snapshots = {snapshot};
  AppScope scope({.repository = repository});
  auto workspace = scope.inventoryWorkspaceProvider();
  EXPECT_EQ(scope.inventoryWorkspaceProvider(), workspace);
  ASSERT_TRUE(settled(*workspace));
  // Compares the pointers, not the contents: the workspace hands out the very snapshot that the
  // repository returned.
  EXPECT_EQ(*workspace->current().value, snapshot);
}

// A caller's handle can outlive the scope that its source reads from. Destroying the scope
// therefore disposes the source, and later reads must start no computation.
TEST_F(AppScopeTest, SourcesOutlivingTheScopeStop) {
  std::shared_ptr<InventoryPageSource> page;
  {
    AppScope scope({.repository = std::make_shared<ScriptedRepository>()});
    page = scope.inventoryPageProvider(InventoryQuery{});
  }
  EXPECT_TRUE(page->isDisposed());
  // A run would raise this number, so an unchanged generation after `value()` proves that nothing
  // started.
  const auto generation = page->current().generation;
  page->value();  // starts nothing
  EXPECT_EQ(page->current().generation, generation);
  EXPECT_TRUE(page->current().loading);
}

// A repository without business operations makes `businessRepository` throw instead of returning
// null, while draft ids remain available. The numbers live in the scope, not in a global counter.
TEST_F(AppScopeTest, OneBookOfDraftIdsPerScopeAndOnlyATradingHandleConfirms) {
  AppScope readOnly(AppScopeOverrides{.repository = std::make_shared<FakeDemoRepository>()});
  EXPECT_THROW(readOnly.businessRepository(), BusinessRepositoryUnavailableException);
  EXPECT_EQ(&readOnly.businessDraftIds(), &readOnly.businessDraftIds()) << "one book per scope";

  // A new scope starts a new book: its numbers start over.
  AppScope other(AppScopeOverrides{.repository = std::make_shared<FakeDemoRepository>()});
  // Both scopes number against the same empty snapshot, so any difference between their references
  // comes from their own books.
  const SnapshotPtr empty = DashboardSnapshot::create(SnapshotData{});
  const QString sale = QStringLiteral("sale");
  EXPECT_EQ(readOnly.businessDraftIds().reserve(*empty, sale).reference, QStringLiteral("SALE-000001"));
  EXPECT_EQ(other.businessDraftIds().reserve(*empty, sale).reference, QStringLiteral("SALE-000001"));
  // The snapshot has not changed since the first reservation, so the step from 1 to 2 is
  // remembered by the book itself. The other scope's reservation in between did not use up a
  // number.
  EXPECT_EQ(readOnly.businessDraftIds().reserve(*empty, sale).reference, QStringLiteral("SALE-000002"));
}

TEST_F(AppScopeTest, TheRouterStartsAtTheDashboardAndTheHistoryRecordsIt) {
  AppScope scope;
  // The history is fetched before the test touches the router, and it must still contain the
  // starting location.
  NavigationHistory& history = scope.navigationHistoryProvider();
  EXPECT_EQ(&scope.routerProvider(), &scope.routerProvider());
  EXPECT_EQ(history.entries(), QStringList{"/dashboard"});
  scope.routerProvider().go("/sales");
  EXPECT_EQ(history.entries(), QStringList({"/dashboard", "/sales"}));
}

// A workspace database answers the inventory from SQL, apart from the
// dashboard snapshot.
class WorkspaceScopeTest : public AppScopeTest {
 protected:
  // The base step comes first because it provides the application object. The repository and the
  // scope then share one handle to a database inside the temporary directory.
  void SetUp() override {
    AppScopeTest::SetUp();
    ASSERT_TRUE(dir.isValid());
    repository = std::make_shared<SqliteBusinessRepository>(dir.filePath("operational.sqlite"),
                                                            LocalWorkspace{.shopId = "shop-1", .actorId = "actor"});
    scope = std::make_unique<AppScope>(AppScopeOverrides{
        .environment = ApplicationEnvironment(ApplicationMode::local, "shop-1", "actor"), .repository = repository});
  }
  // Members are destroyed in reverse order, so the scope and the repository let go of the database
  // before the directory is removed.
  QTemporaryDir dir;
  std::shared_ptr<SqliteBusinessRepository> repository;
  std::unique_ptr<AppScope> scope;
};

// Here a page is answered by SQL, so a new dashboard snapshot alone is no reason to query again. A
// revision bump is the signal that the stored inventory may have changed.
TEST_F(WorkspaceScopeTest, ADashboardReloadAloneLeavesThePageAndARevisionBumpRerunsIt) {
  ASSERT_TRUE(settled(scope->dashboardProvider()));  // provisions the database
  ASSERT_TRUE(scope->dashboardProvider().current().hasData());
  auto page = scope->inventoryPageProvider(InventoryQuery{});
  ASSERT_TRUE(settled(*page));
  ASSERT_TRUE(page->current().hasData());
  EXPECT_EQ(page->current().value->totalCount, 0);

  scope->dashboardProvider().invalidate();
  testing::drainEvents();
  ASSERT_TRUE(settled(scope->dashboardProvider()));
  // Still the first run, although the dashboard has been reloaded and has settled.
  EXPECT_EQ(page->current().generation, 1u);

  scope->inventoryRevisionProvider().invalidate();
  testing::drainEvents();
  ASSERT_TRUE(settled(*page));
  // The revision bump accounts for exactly one more run, from 1 to 2.
  EXPECT_EQ(page->current().generation, 2u);

  auto workspace = scope->inventoryWorkspaceProvider();
  ASSERT_TRUE(settled(*workspace));
  ASSERT_TRUE(workspace->current().hasData());
  // The medicines page reads the snapshot the dashboard already holds, not the file again.
  EXPECT_EQ(*workspace->current().value, *scope->dashboardProvider().current().value);
}

}  // namespace app_scope_test

}  // namespace carvelo

namespace carvelo {
namespace app_scope_test {

// Runs one table of repositories through a scope and checks that the capabilities it reports agree
// with the handles it really gives out. A caller may thus decide by the flags and then expect the
// matching repository to be there, or to be null.
TEST(WorkspaceCapabilitiesTest, EachHandleSaysWhatItIsAndMayDo) {
  using Kind = WorkspaceCapabilities::Kind;
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  const QString path = dir.filePath(QStringLiteral("operational.sqlite"));
  // `trades` is the expected answer for two flags and for the trade, ledger and medicine
  // repositories together. `kind` also decides draft id style, outbox and backups.
  struct Case {
    const char* name;
    std::shared_ptr<DemoRepository> repository;
    Kind kind;
    // `writable` and `trades` are separate answers: the database rows are not writable, yet they
    // confirm trades.
    bool writable, trades, resettable, stored, hosted;
    QString path, shop, actor, timeZone;
    // Stays 0 for the repositories that are not databases.
    int schema;
  };
  constexpr int kCurrent = LocalDatabase::kSchemaVersion;
  // clang-format off
  const QList<Case> cases{
      {"built-in seed", std::make_shared<FakeDemoRepository>(), Kind::readOnly, false, false, false, false, false, {},
       {}, {}, {}, 0},
      {"in-memory session", std::make_shared<BusinessSessionRepository>(std::make_shared<FakeDemoRepository>()),
       Kind::session, true, true, true, false, false, {}, {}, {}, {}, 0},
      {"unauthorized database",
       std::make_shared<SqliteBusinessRepository>(path, LocalWorkspace{.shopId = "shop-1", .actorId = "actor"}),
       Kind::database, false, true, false, false, false, path, "shop-1", "actor", "Asia/Kathmandu", kCurrent},
      {"database in another time zone",
       std::make_shared<SqliteBusinessRepository>(
           path, LocalWorkspace{.shopId = "shop-2", .actorId = "owner", .timeZone = "Europe/Berlin"}),
       Kind::database, false, true, false, false, false, path, "shop-2", "owner", "Europe/Berlin", kCurrent},
      // Only hosted production gives the database its confirmations.
      {"hosted database",
       std::make_shared<SqliteBusinessRepository>(
           path, LocalWorkspace{.shopId = "shop-3", .actorId = "actor"},
           SqliteRepositoryOptions{.hostedSession = testing::hostedWriteSession(
               {.authorizer = [](const QString&) { return QFuture<CommandAuthorizationPtr>(); }})}),
       Kind::database, false, true, false, false, true, path, "shop-3", "actor", "Asia/Kathmandu", kCurrent},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Adds the row's name to a failure message, since the rows share the same assertions.
    SCOPED_TRACE(c.name);
    AppScope scope(AppScopeOverrides{.repository = c.repository});
    const WorkspaceCapabilities& can = scope.workspaceCapabilities();
    EXPECT_EQ(can.kind, c.kind);
    EXPECT_EQ(can.writable, c.writable);
    EXPECT_EQ(can.confirmsTrade, c.trades);
    EXPECT_EQ(can.runsLedger, c.trades);
    EXPECT_EQ(can.resettable, c.resettable);
    EXPECT_EQ(can.storedOnDevice, c.stored);
    EXPECT_EQ(can.hosted, c.hosted);
    // The flag and the pointer must agree, so `hosted` being true means the confirmations can be
    // used.
    EXPECT_EQ(scope.hostedConfirmations() != nullptr, c.hosted);
    EXPECT_EQ(can.databasePath, c.path);
    EXPECT_EQ(can.shopId, c.shop);
    EXPECT_EQ(can.actorId, c.actor);
    EXPECT_EQ(can.timeZone, c.timeZone);
    EXPECT_EQ(can.schemaVersion, c.schema);
    // The free function must reach the same kind without a scope around the repository.
    EXPECT_EQ(workspaceCapabilitiesOf(c.repository.get()).kind, c.kind);
    EXPECT_EQ(scope.tradeRepository() != nullptr, c.trades);
    EXPECT_EQ(scope.ledgerRepository() != nullptr, c.trades);
    EXPECT_EQ(scope.medicineRepository() != nullptr, c.trades);
    // Databases hand out provisional draft ids; the in-memory kinds do not.
    EXPECT_EQ(scope.businessDraftIds().provisional(), c.kind == Kind::database);
    EXPECT_EQ(scope.readOutbox().has_value(), c.kind == Kind::database);
    EXPECT_EQ(scope.workspaceBackups() != nullptr, c.kind == Kind::database);
  }
  // A null repository is a valid argument and gets the most restricted answer.
  EXPECT_EQ(workspaceCapabilitiesOf(nullptr).kind, Kind::readOnly);
  EXPECT_FALSE(workspaceCapabilitiesOf(nullptr).writable);
}

}  // namespace app_scope_test
}  // namespace carvelo
