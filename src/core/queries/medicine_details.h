#pragma once

#include "core/queries/unit_price_range.h"
#include "core/records/dashboard_snapshot.h"
#include "core/records/records.h"
#include "core/support/date_time.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <optional>

namespace carvelo {

// First rule that applies wins, in this order.
enum class InventoryStatus { outOfStock, expired, expiringSoon, lowStock, inStock };
enum class StockHistoryType { openingBalance, purchase, sale, adjustment };

QString toName(InventoryStatus value);
QString toName(StockHistoryType value);

// The text shown on status badges ("Out of stock", "Expired", ...).
QString label(InventoryStatus status);

// One batch on the calendar day of `day`.
InventoryStatus batchInventoryStatus(const MedicineBatch& batch, const DateTime& day);

// One change of a medicine's stock, with the medicine's total after it.
struct StockHistoryEntry {
  QString id;
  DateTime date;  // the calendar day
  StockHistoryType type = StockHistoryType::adjustment;
  std::int64_t quantity = 0;
  std::int64_t balance = 0;
  QString reference;
  QString batchId;

  friend bool operator==(const StockHistoryEntry&, const StockHistoryEntry&) = default;
};

// One medicine's stock as seen on the snapshot's reference day. Only the
// medicine's batches are kept; every other figure is computed on each call
// from the snapshot, so a details value is cheap to make and never stale.
class MedicineDetails {
 public:
  // The snapshot must not be null.
  MedicineDetails(Medicine medicine, SnapshotPtr snapshot);

  const Medicine& medicine() const { return medicine_; }
  const SnapshotPtr& snapshot() const { return snapshot_; }
  // The snapshot's batches of this medicine, by batch id.
  const QList<MedicineBatch>& batches() const { return batches_; }
  // Midnight UTC of the snapshot's reference date.
  const DateTime& referenceDay() const { return referenceDay_; }

  // Units of batches with stock that have not expired.
  std::int64_t sellableQuantity() const;
  std::int64_t physicalQuantity() const;
  std::int64_t expiredQuantity() const;
  // Some sellable stock, but no more than the medicine's threshold.
  bool isLowStock() const;
  std::int64_t retailStockValueMinor() const;
  InventoryStatus primaryStatus() const;
  QString primaryStatusLabel() const;

  // Batches with stock that are near expiry, soonest first.
  QList<MedicineBatch> nearExpiryBatches() const;
  // The soonest sellable batch, else the soonest batch that still holds
  // (expired) stock.
  std::optional<MedicineBatch> nearestRelevantBatch() const;

  // Opening balances and confirmed movements of its batches up to the
  // reference day, newest first, each with the running total after it.
  QList<StockHistoryEntry> history() const;
  // Lines of any status up to the reference day, newest day first.
  QList<SaleLine> salesHistory() const;
  QList<PurchaseLine> purchaseHistory() const;
  // Confirmed purchase prices and opening-stock rates; none without any.
  std::optional<UnitPriceRange> purchaseRateRange() const;

 private:
  friend class MedicineInventory;
  friend class InventoryCatalogue;
  // Batches already selected and ordered by id (the inventory groups them
  // once per snapshot). The catalogue passes no snapshot: it asks only for
  // the stock figures, which never read it.
  MedicineDetails(Medicine medicine, SnapshotPtr snapshot, QList<MedicineBatch> batches, DateTime referenceDay);

  bool isNearExpiry(const MedicineBatch& batch) const;

  Medicine medicine_;
  SnapshotPtr snapshot_;
  QList<MedicineBatch> batches_;
  DateTime referenceDay_;
};

}  // namespace carvelo
