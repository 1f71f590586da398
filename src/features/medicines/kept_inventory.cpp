/*
 * Keeps shared inventory sources alive between uses, until the data behind them changes. of()
 * gives the instance belonging to a scope, the keep() overloads store sources in it, and drop()
 * empties it on a change signal.
 */
#include "features/medicines/kept_inventory.h"

#include "app/async_source.h"
#include "app/ledger_revisions.h"
#include "app/owned_child.h"

namespace carvelo {
namespace {

const QString kKeptInventoryName = QStringLiteral("kept-inventory");

}  // namespace

KeptInventory::KeptInventory(AppScope& scope) : QObject(&scope) {
  // The same changes that make the scope's inventory sources stale.
  connect(&scope.inventoryRevisionProvider(), &InventoryRevision::changed, this, &KeptInventory::drop);
  // For any kind other than a database, a restart of the dashboard source makes the kept sources
  // stale too.
  if (scope.workspaceCapabilities().kind != WorkspaceCapabilities::Kind::database) {
    connect(&scope.dashboardProvider(), &StateSource::restarted, this, &KeptInventory::drop);
  }
}

KeptInventory& KeptInventory::of(AppScope& scope) {
  return ownedChild<KeptInventory>(scope, kKeptInventoryName, [&scope] { return new KeptInventory(scope); });
}

void KeptInventory::keep(std::shared_ptr<DashboardSource> workspace) { workspace_ = std::move(workspace); }

// The newest page comes first. Removing it before adding it again moves a known page to the front
// without a duplicate, and the ones kept longest ago fall off the end.
void KeptInventory::keep(std::shared_ptr<InventoryPageSource> page) {
  pages_.removeOne(page);
  pages_.prepend(std::move(page));
  while (pages_.size() > kKeptPages) pages_.removeLast();
}

// Gives up just this object's share: a source held elsewhere lives on there.
void KeptInventory::drop() {
  workspace_.reset();
  pages_.clear();
}

}  // namespace carvelo
