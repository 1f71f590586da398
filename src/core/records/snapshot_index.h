#pragma once

#include "core/records/enums.h"
#include "core/support/id_positions.h"
#include "core/support/id_table.h"
#include "core/support/persistent_hash_map.h"
#include "core/support/persistent_list.h"
#include "core/support/wide_int.h"

#include <QList>
#include <QString>

#include <QHash>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace carvelo {

class DashboardSnapshot;
class InventoryCatalogue;
class MedicineActivity;
class ReturnableLines;

// Lookups over one snapshot's history that the writes need: stock by batch,
// record ids, invoice and batch-number keys. Each part is built from the
// snapshot on first use (one pass over the history) and then kept with the
// snapshot. A snapshot derived from another takes over the parts its source
// has built, updated by what the write changed; lists share their unchanged
// chunks, so the update reads only the changed ones. Safe to use from
// several threads; it never changes what the snapshot holds.
class SnapshotIndex {
 public:
  // Record id -> position of the first record with that id.
  struct Ids {
    IdPositions positions;
    bool duplicates = false;  // some id is held by more than one record

    std::optional<qsizetype> first(const QString& id) const { return positions.find(id); }
    bool contains(const QString& id) const { return positions.contains(id); }
  };
  // Key -> number of records with that key.
  using Keys = PersistentHashMap<QString, qsizetype>;
  // Batch id -> opening balances plus confirmed movements.
  using StockSums = PersistentHashMap<QString, Int128>;
  // (medicine id, batch-number key) of every batch with a medicine -> count.
  using BatchNumberKeys = PersistentHashMap<std::pair<QString, QString>, qsizetype>;
  // Search key of a medicine name -> ids of the medicines with that name.
  using MedicineNames = PersistentHashMap<QString, QList<QString>>;
  // Customer id of a sale (its link, else its legacy id) -> positions of
  // its sales, ascending.
  using CustomerSales = PersistentHashMap<QString, PersistentList<qsizetype>>;
  // Cash paid back and value taken back on the customer returns of a sale.
  struct ReturnAmounts {
    Int128 refunded = 0;
    Int128 returned = 0;
  };
  using SaleReturns = PersistentHashMap<QString, ReturnAmounts>;
  // Reference of each sale the service issued a place to -> that place
  // (issue_order.h); empty where nothing went through the service.
  using IssueOrders = PersistentHashMap<QString, std::int64_t>;
  // Invoice text of each sale issued a number other than it -> that number
  // (a hosted sale is made under a provisional reference).
  using InvoiceNumbers = PersistentHashMap<QString, QString>;
  // What a purchase is worth up to the day (its confirmed lines), was paid
  // and was credited, seen from one supplier of its batches or from none.
  struct PurchaseAmounts {
    Int128 total = 0;
    Int128 paid = 0;
    Int128 credited = 0;
  };
  using SupplierKey = std::pair<bool, QString>;  // (has a supplier, its id)
  struct PurchaseLedger {
    PersistentHashMap<SupplierKey, PersistentHashMap<QString, PurchaseAmounts>> bySupplier;
    // Batch ids a line or return names without a batch: a batch of that id
    // arriving later changes whose purchase it is.
    PersistentHashMap<QString, bool> missingBatches;

    const PurchaseAmounts* find(const QString& purchaseId, const std::optional<QString>& supplierId) const;
  };

  // By batch position: the stock() of its id, and the position of the first
  // medicine of its medicine id (the empty id when it has none) or -1. The
  // reconciliation reads these in order instead of looking up each batch.
  struct BatchFacts {
    std::vector<Int128> history;
    std::vector<qsizetype> medicine;
  };

  // The open balance of every customer and supplier as of the reference
  // day; built by the ledger view, kept here so it is built once per snapshot.
  struct PartyBalances {
    QHash<QString, std::int64_t> customers;
    QHash<QString, std::int64_t> suppliers;
    std::int64_t withoutSupplier = 0;
  };

  explicit SnapshotIndex(const DashboardSnapshot& snapshot) : snapshot_(snapshot) {}
  SnapshotIndex(const SnapshotIndex&) = delete;
  SnapshotIndex& operator=(const SnapshotIndex&) = delete;

  // Takes over the parts `before` has built, updated to this snapshot. Only
  // for a snapshot no one else has seen yet.
  void deriveFrom(const SnapshotIndex& before);
  // Takes over the parts `other` has built that hold whatever the reference
  // day: `other` indexes the same records on another day. Only for a
  // snapshot no one else has seen yet.
  void shareDaylessParts(const SnapshotIndex& other);

  const StockSums& stock() const;
  const Ids& saleIds() const;
  const Ids& purchaseIds() const;
  const Ids& batchIds() const;
  const Ids& medicineIds() const;
  const Ids& saleLineIds() const;
  const Ids& purchaseLineIds() const;
  const Ids& movementIds() const;
  const Ids& supplierIds() const;
  const Ids& partyIds() const;
  const Ids& paymentIds() const;
  const Ids& returnIds() const;
  const Ids& reversalIds() const;
  // medicineSearchKey of each sale's or purchase's invoice.
  const Keys& saleInvoiceKeys() const;
  const Keys& purchaseInvoiceKeys() const;
  const BatchNumberKeys& batchNumberKeys() const;
  const MedicineNames& medicineNames() const;
  const BatchFacts& batchFacts() const;
  const CustomerSales& customerSales() const;
  const SaleReturns& saleReturns() const;
  const PurchaseLedger& purchaseLedger() const;
  const IssueOrders& saleIssueOrders() const;
  const InvoiceNumbers& saleInvoiceNumbers() const;
  const PartyBalances& partyBalances(const std::function<PartyBalances()>& build) const {
    return counted(partyBalances_, build);
  }
  // Every medicine with its batches and stock figures as the inventory
  // screens see them; built by InventoryCatalogue, kept once per snapshot.
  template <typename Build>
  const InventoryCatalogue& inventoryCatalogue(Build&& build) const {
    return counted(inventoryCatalogue_, std::forward<Build>(build));
  }
  // Where each medicine's lines and each batch's movements stand; built by
  // MedicineActivity, carried over by a write like the parts above.
  template <typename Build>
  const MedicineActivity& medicineActivity(Build&& build) const {
    return counted(medicineActivity_, std::forward<Build>(build));
  }
  // The lines a return of the kind can name; built by ReturnableLines and
  // carried over by a write that leaves those lines and the medicines.
  template <typename Build>
  const ReturnableLines& returnableLines(PartyKind kind, Build&& build) const {
    return counted(kind == PartyKind::customer ? customerReturnLines_ : supplierReturnLines_,
                   std::forward<Build>(build));
  }

  // Hands over id tables that another pass over the history built (the
  // relation checks of a read): each must hold every id of its list, none
  // repeated. A part already built, or being built, is left as it is.
  // A table is copied only when it is taken.
  struct BuiltIds {
    const IdTable* sales = nullptr;
    const IdTable* purchases = nullptr;
    const IdTable* batches = nullptr;
    const IdTable* medicines = nullptr;
    const IdTable* movements = nullptr;
  };
  void offerIds(const BuiltIds& tables) const;

  // Runs the engines' stock reconciliation of this snapshot once and gives
  // every later call the same outcome: nothing, or the same refusal again.
  void reconcileOnce(void (*check)(const DashboardSnapshot&)) const;

 private:
  // One part, built once by whichever thread asks first.
  template <typename Part>
  class Lazy {
   public:
    template <typename Build>
    const Part& get(Build&& build) const {
      if (const Part* ready = ready_.load(std::memory_order_acquire)) return *ready;
      std::lock_guard<std::mutex> lock(mutex_);
      if (!value_) publish(std::make_shared<const Part>(build()));
      return *value_;
    }
    // The part when built, else null; a built part never changes.
    std::shared_ptr<const Part> built() const {
      if (!ready_.load(std::memory_order_acquire)) return nullptr;
      return value_;
    }
    void seed(std::shared_ptr<const Part> part) const {
      if (!part) return;
      std::lock_guard<std::mutex> lock(mutex_);
      if (!value_) publish(std::move(part));
    }
    // As seed, but never waits for a build under way.
    template <typename Make>
    void offer(Make&& make) const {
      std::unique_lock<std::mutex> lock(mutex_, std::try_to_lock);
      if (lock.owns_lock() && !value_) publish(std::make_shared<const Part>(make()));
    }

   private:
    void publish(std::shared_ptr<const Part> part) const {
      value_ = std::move(part);
      ready_.store(value_.get(), std::memory_order_release);
    }

    mutable std::mutex mutex_;
    mutable std::shared_ptr<const Part> value_;
    mutable std::atomic<const Part*> ready_{nullptr};
  };

  // The part, built on first use; a build from the whole snapshot is
  // charged to this thread's WriteWork as a visit of every record.
  template <typename Part, typename Build>
  const Part& counted(const Lazy<Part>& part, Build&& build) const {
    return part.get([&] {
      countWholeVisit();
      return build();
    });
  }
  void countWholeVisit() const;

  std::shared_ptr<const BatchFacts> deriveBatchFacts(const BatchFacts& part, const SnapshotIndex& before) const;
  std::shared_ptr<const CustomerSales> deriveCustomerSales(const CustomerSales& part,
                                                           const SnapshotIndex& before) const;
  std::shared_ptr<const PurchaseLedger> derivePurchaseLedger(const PurchaseLedger& part,
                                                             const SnapshotIndex& before) const;

  const DashboardSnapshot& snapshot_;
  Lazy<StockSums> stock_;
  Lazy<Ids> saleIds_, purchaseIds_, batchIds_, medicineIds_, saleLineIds_, purchaseLineIds_, movementIds_, supplierIds_,
      partyIds_, paymentIds_, returnIds_, reversalIds_;
  Lazy<Keys> saleInvoiceKeys_, purchaseInvoiceKeys_;
  Lazy<PartyBalances> partyBalances_;
  Lazy<InventoryCatalogue> inventoryCatalogue_;
  Lazy<MedicineActivity> medicineActivity_;
  Lazy<ReturnableLines> customerReturnLines_, supplierReturnLines_;
  Lazy<BatchNumberKeys> batchNumberKeys_;
  Lazy<MedicineNames> medicineNames_;
  Lazy<BatchFacts> batchFacts_;
  Lazy<CustomerSales> customerSales_;
  Lazy<SaleReturns> saleReturns_;
  Lazy<PurchaseLedger> purchaseLedger_;
  Lazy<IssueOrders> saleIssueOrders_;
  Lazy<InvoiceNumbers> saleInvoiceNumbers_;
  Lazy<std::exception_ptr> reconciliation_;
};

}  // namespace carvelo
