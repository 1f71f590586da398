#include "features/analytics/medicine_records.h"

namespace carvelo {
namespace {

// The records of one medicine, in the list's order.
template <typename Record, typename IdOf>
PersistentList<Record> pick(const PersistentList<Record>& records, const QString& id, IdOf idOf) {
  PersistentList<Record> picked;
  for (const Record& record : records) {
    if (idOf(record) == id) picked.append(record);
  }
  return picked;
}

}  // namespace

MedicineRecords::MedicineRecords(SnapshotPtr snapshot) : snapshot_(std::move(snapshot)) {}

SnapshotPtr MedicineRecords::narrowedTo(const Medicine& medicine) const {
  if (last_ && lastId_ == medicine.id) return last_;
  const DashboardSnapshot& s = *snapshot_;
  const QString& id = medicine.id;
  SnapshotData data;
  data.referenceDate = s.referenceDate();
  data.medicines = {medicine};
  data.batches = pick(s.batches(), id, [](const MedicineBatch& b) -> const QString& {
    static const QString none;
    return b.medicineId ? *b.medicineId : none;
  });
  data.saleLines = pick(s.saleLines(), id, [](const SaleLine& line) -> const QString& { return line.medicineId; });
  data.purchaseLines =
      pick(s.purchaseLines(), id, [](const PurchaseLine& line) -> const QString& { return line.medicineId; });
  data.stockMovements =
      pick(s.stockMovements(), id, [](const StockMovement& movement) -> const QString& { return movement.medicineId; });
  LedgerData ledger;
  ledger.returns = pick(s.ledger().returns(), id, [](const LedgerReturn& r) -> const QString& { return r.medicineId; });
  data.ledger = BusinessLedger(std::move(ledger));
  last_ = DashboardSnapshot::create(std::move(data));
  lastId_ = id;
  return last_;
}

}  // namespace carvelo
