/*
 * Works out the stock figures, search keys and status flags of each medicine in a snapshot and
 * adds them up for the whole shop. Batches are first grouped by medicine; one walk over the
 * medicines then takes each group, lets MedicineDetails judge it, and adds the figures to the
 * running totals. The finished catalogue is handed to the snapshot's index, and later lookups by
 * id go through a table of positions into the entries.
 */
#include "core/queries/inventory_catalogue.h"

#include "core/records/calendar.h"
#include "core/support/medicine_text.h"
#include "core/support/wide_int.h"

#include <algorithm>
#include <utility>

namespace carvelo {

namespace {

// Each medicine's batches ordered by id, grouped in one pass.
QHash<QString, QList<MedicineBatch>> batchesByMedicine(const PersistentList<MedicineBatch>& batches) {
  QHash<QString, QList<MedicineBatch>> groups;
  for (const MedicineBatch& batch : batches) {
    // A batch without a medicine id joins no group, so it counts in no figure.
    if (batch.medicineId) groups[*batch.medicineId].append(batch);
  }
  for (QList<MedicineBatch>& group : groups) {
    // Stable, so batches sharing an id keep their snapshot order.
    std::stable_sort(group.begin(), group.end(),
                     [](const MedicineBatch& a, const MedicineBatch& b) { return a.id < b.id; });
  }
  return groups;
}

}  // namespace

const InventoryCatalogue& InventoryCatalogue::of(const DashboardSnapshot& snapshot) {
  return snapshot.index().inventoryCatalogue([&snapshot] { return InventoryCatalogue(snapshot); });
}

InventoryCatalogue::InventoryCatalogue(const DashboardSnapshot& snapshot)
    : referenceDay_(inventoryDay(snapshot.referenceDate())) {
  QHash<QString, QList<MedicineBatch>> groups = batchesByMedicine(snapshot.batches());
  entries_.reserve(static_cast<size_t>(snapshot.medicines().size()));
  // Summed in 128 bits and narrowed after the loop, so adding many 64-bit figures cannot overflow
  // on the way.
  Int128 sellable = 0;
  Int128 physical = 0;
  Int128 retail = 0;
  for (const Medicine& medicine : snapshot.medicines()) {
    InventoryEntry entry;
    entry.medicine = medicine;
    // A medicine without batches gets an empty list and still becomes an entry.
    entry.batches = groups.value(medicine.id);
    // The figures follow the details' own rules; the details need no
    // snapshot for them.
    const MedicineDetails details(medicine, nullptr, entry.batches, referenceDay_);
    entry.sellable = details.sellableQuantity();
    entry.physical = details.physicalQuantity();
    entry.retailValueMinor = details.retailStockValueMinor();
    entry.lowStock = details.isLowStock();
    entry.status = details.primaryStatus();
    if (const auto nearest = details.nearestRelevantBatch()) {
      entry.nearestExpiryDay = inventoryDay(nearest->expiresAt).fieldMicros();
    }
    // Three fixed keys plus one per batch; the name must go in first because nameKey() reads the
    // first key.
    entry.searchKeys.reserve(3 + entry.batches.size());
    entry.searchKeys << medicineSearchKey(medicine.name) << medicineSearchKey(medicine.generic)
                     << medicineSearchKey(medicine.manufacturer);
    for (const MedicineBatch& batch : entry.batches) {
      entry.searchKeys << medicineSearchKey(batch.batchNumber);
      // An empty batch stays searchable by its number but sets no flag.
      if (batch.quantity <= 0) continue;
      const BatchLifecycle lifecycle(batch, referenceDay_);
      // The flags are independent: one expired and one healthy batch set both hasExpired and
      // hasHealthy.
      if (lifecycle.remainingDays() < 0) {
        entry.hasExpired = true;
      } else if (lifecycle.nearExpiry()) {
        entry.hasExpiringSoon = true;
      } else {
        entry.hasHealthy = true;
      }
    }
    sellable += entry.sellable;
    physical += entry.physical;
    retail += entry.retailValueMinor;
    // A repeated id keeps its first medicine.
    if (!firstById_.contains(medicine.id)) firstById_.insert(medicine.id, static_cast<qsizetype>(entries_.size()));
    entries_.push_back(std::move(entry));
  }
  sellableUnits_ = saturateToInt64(sellable);
  physicalUnits_ = saturateToInt64(physical);
  retailValueMinor_ = saturateToInt64(retail);
}

const InventoryEntry* InventoryCatalogue::find(const QString& medicineId) const {
  const auto found = firstById_.constFind(medicineId);
  return found == firstById_.constEnd() ? nullptr : &entries_[static_cast<size_t>(*found)];
}

}  // namespace carvelo
