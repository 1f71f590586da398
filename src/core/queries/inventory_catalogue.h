#pragma once

#include "core/queries/medicine_details.h"
#include "core/records/dashboard_snapshot.h"
#include "core/records/records.h"
#include "core/support/date_time.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

namespace carvelo {

// One medicine as the inventory list filters, sorts and counts it.
struct InventoryEntry {
  Medicine medicine;
  QList<MedicineBatch> batches;  // by batch id
  // Search keys of the name, generic name, manufacturer and batch numbers,
  // the name's first.
  QStringList searchKeys;
  std::int64_t sellable = 0;
  std::int64_t physical = 0;
  std::int64_t retailValueMinor = 0;
  bool lowStock = false;
  InventoryStatus status = InventoryStatus::outOfStock;
  // The expiry day of the nearest relevant batch, as microseconds.
  std::optional<std::int64_t> nearestExpiryDay;
  // Some batch holding stock is healthy, near expiry or expired.
  bool hasHealthy = false;
  bool hasExpiringSoon = false;
  bool hasExpired = false;

  const QString& nameKey() const { return searchKeys.first(); }
};

// Every medicine of one snapshot with its batches and stock figures, worked
// out in one grouped pass over the batches and kept with the snapshot: a new
// search, filter or page then walks the medicines only. It holds no pointer
// to the snapshot, which owns it.
class InventoryCatalogue {
 public:
  // The snapshot's catalogue, built on first use.
  static const InventoryCatalogue& of(const DashboardSnapshot& snapshot);

  explicit InventoryCatalogue(const DashboardSnapshot& snapshot);

  // In the snapshot's medicine order.
  const std::vector<InventoryEntry>& entries() const { return entries_; }
  // The first medicine with this id, or null.
  const InventoryEntry* find(const QString& medicineId) const;
  const DateTime& referenceDay() const { return referenceDay_; }

  // Sums over every medicine, whatever a query selects.
  std::int64_t sellableUnits() const { return sellableUnits_; }
  std::int64_t physicalUnits() const { return physicalUnits_; }
  std::int64_t retailValueMinor() const { return retailValueMinor_; }

 private:
  DateTime referenceDay_;
  std::vector<InventoryEntry> entries_;
  QHash<QString, qsizetype> firstById_;
  std::int64_t sellableUnits_ = 0;
  std::int64_t physicalUnits_ = 0;
  std::int64_t retailValueMinor_ = 0;
};

}  // namespace carvelo
