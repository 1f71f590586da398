#include "data/write_lookups.h"

#include "core/engine/engine_rules.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>
#include <vector>

namespace carvelo {

void buildWriteLookups(const DashboardSnapshot& snapshot) {
  const SnapshotIndex& index = snapshot.index();
  // Largest first, so the longest builds start at once; parts that need
  // others wait for them inside the index. The id tables that the relation
  // checks of a read hand over come last, when they are usually there.
  const std::vector<std::function<void()>> parts{
      [&] { index.saleLineIds(); },
      [&] { index.stock(); },
      [&] { index.customerSales(); },
      [&] { index.saleInvoiceKeys(); },
      [&] { index.purchaseLedger(); },
      [&] { index.purchaseLineIds(); },
      [&] { index.paymentIds(); },
      [&] { index.returnIds(); },
      [&] { index.saleReturns(); },
      [&] { index.purchaseInvoiceKeys(); },
      [&] { index.batchNumberKeys(); },
      [&] { index.medicineNames(); },
      [&] { index.partyIds(); },
      [&] { index.reversalIds(); },
      [&] { index.supplierIds(); },
      [&] { index.purchaseIds(); },
      [&] { index.saleIds(); },
      [&] { index.movementIds(); },
      [&] {
        // A snapshot that does not reconcile keeps its refusal for the write.
        try {
          engine::validateInventory(snapshot);
        } catch (...) {
        }
      },
  };
  // Threads of its own rather than a pool's: whoever waits for this may
  // hold a place in the pool.
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t part = next++; part < parts.size(); part = next++) parts[part]();
  };
  const std::size_t helpers = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), 4) - 1;
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < helpers; ++i) threads.emplace_back(work);
  work();
  for (std::thread& thread : threads) thread.join();
}

}  // namespace carvelo
