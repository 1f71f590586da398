/*
 * Turns a snapshot into lists of customers and medicines, with hashes from id to list position so
 * that a lookup needs no scan. The constructor does all the work on the snapshot. The other
 * methods only read, so positions and returned pointers hold until the catalogue is assigned to or
 * destroyed.
 */
#include "features/business/sale_catalogue.h"

#include "core/queries/ledger_view.h"
#include "core/records/calendar.h"
#include "core/support/wide_int.h"

namespace carvelo {

SaleCatalogue::SaleCatalogue(const SnapshotPtr& snapshot) {
  customers_ = LedgerView(snapshot).parties(PartyKind::customer);
  customerAt_.reserve(customers_.size());
  for (int i = 0; i < customers_.size(); ++i) customerAt_.insert(customers_.at(i).id, i);

  const DateTime today = inventoryDay(snapshot->referenceDate());
  // Summed in 128 bits so that adding many 64-bit quantities cannot overflow; the total is cut to
  // the 64-bit range when stored. Available batches of 30 and 20 and an unavailable one of 15 give
  // 50.
  QHash<QString, Int128> sellable;
  for (const MedicineBatch& batch : snapshot->batches()) {
    if (batch.medicineId && batch.isAvailableAt(today)) sellable[*batch.medicineId] += batch.quantity;
  }
  medicines_.reserve(snapshot->medicines().size());
  for (const Medicine& medicine : snapshot->medicines()) {
    // The first medicine of an id is the one the screens show.
    if (medicineAt_.contains(medicine.id)) continue;
    medicineAt_.insert(medicine.id, static_cast<int>(medicines_.size()));
    medicines_.append({medicine.id, medicine.name,
                       medicine.name.toLower() + QLatin1Char(' ') + medicine.generic.toLower(),
                       saturateToInt64(sellable.value(medicine.id)), medicine.currentSellingPriceMinor});
  }
}

const Party* SaleCatalogue::customer(const QString& id) const {
  const auto at = customerAt_.constFind(id);
  return at == customerAt_.cend() ? nullptr : &customers_.at(*at);
}

const SaleMedicineChoice* SaleCatalogue::medicine(const QString& id) const {
  const auto at = medicineAt_.constFind(id);
  return at == medicineAt_.cend() ? nullptr : &medicines_.at(*at);
}

std::int64_t SaleCatalogue::sellable(const QString& medicineId) const {
  const SaleMedicineChoice* choice = medicine(medicineId);
  return choice ? choice->sellable : 0;
}

bool SaleCatalogue::matches(const SaleMedicineChoice& medicine, const QString& search) {
  return medicine.searchText.contains(search.toLower());
}

// Positions come out in ascending order, which the binary search in SaleMedicineChoices::rowOf()
// relies on. An empty search finds every medicine.
QList<int> SaleCatalogue::matching(const QString& search) const {
  const QString key = search.toLower();
  QList<int> found;
  for (int i = 0; i < medicines_.size(); ++i) {
    if (medicines_.at(i).searchText.contains(key)) found.append(i);
  }
  return found;
}

}  // namespace carvelo
