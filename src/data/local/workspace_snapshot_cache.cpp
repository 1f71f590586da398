#include "data/local/workspace_snapshot_cache.h"

#include <list>
#include <mutex>
#include <utility>

namespace carvelo {
namespace {

struct Entry {
  QString file;
  QString token;
  SnapshotPtr snapshot;
};

std::mutex& cacheMutex() {
  static std::mutex mutex;
  return mutex;
}

// Most recently used first.
std::list<Entry>& entries() {
  static std::list<Entry> list;
  return list;
}

}  // namespace

WorkspaceSnapshotCache& WorkspaceSnapshotCache::instance() {
  static WorkspaceSnapshotCache cache;
  return cache;
}

SnapshotPtr WorkspaceSnapshotCache::find(const QString& file, const QString& token, const DateTime& day) {
  std::lock_guard lock(cacheMutex());
  auto& list = entries();
  for (auto entry = list.begin(); entry != list.end(); ++entry) {
    if (entry->file != file) continue;
    if (entry->token != token) return nullptr;
    if (!(entry->snapshot->referenceDate() == day)) entry->snapshot = withReferenceDate(*entry->snapshot, day);
    list.splice(list.begin(), list, entry);
    return list.front().snapshot;
  }
  return nullptr;
}

void WorkspaceSnapshotCache::store(const QString& file, const QString& token, SnapshotPtr snapshot) {
  // The old snapshot is released outside the lock: freeing a large history takes a while.
  std::list<Entry> dropped;
  {
    std::lock_guard lock(cacheMutex());
    auto& list = entries();
    for (auto entry = list.begin(); entry != list.end(); ++entry) {
      if (entry->file == file) {
        dropped.splice(dropped.end(), list, entry);
        break;
      }
    }
    list.push_front(Entry{file, token, std::move(snapshot)});
    while (list.size() > kFiles) dropped.splice(dropped.end(), list, std::prev(list.end()));
  }
}

void WorkspaceSnapshotCache::clear() {
  std::list<Entry> dropped;
  std::lock_guard lock(cacheMutex());
  dropped.swap(entries());
}

SnapshotPtr withReferenceDate(const DashboardSnapshot& s, const DateTime& day) {
  return DashboardSnapshot::create(SnapshotData{
      .referenceDate = day,
      .batches = s.batches(),
      .sales = s.sales(),
      .receipts = s.receipts(),
      .purchases = s.purchases(),
      .expenses = s.expenses(),
      .medicines = s.medicines(),
      .saleLines = s.saleLines(),
      .purchaseLines = s.purchaseLines(),
      .stockMovements = s.stockMovements(),
      .openingBalances = s.openingBalances(),
      .suppliers = s.suppliers(),
      .ledger = s.ledger(),
  });
}

}  // namespace carvelo
