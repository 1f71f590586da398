#include "features/analytics/medicine_records.h"

#include "core/records/medicine_activity.h"

namespace carvelo {
namespace {

// The records at these positions that belong to the medicine and are dated
// in the range, in the list's order.
template <typename Record, typename Positions, typename IdOf>
PersistentList<Record> pick(const PersistentList<Record>& records, const Positions* positions, const QString& id,
                            const ReportRange& range, IdOf idOf) {
  PersistentList<Record> picked;
  if (!positions) return picked;
  // The range's days as field bounds: most records fall outside them, and
  // this test reads no text.
  const std::int64_t from = range.start.fieldMicros();
  const std::int64_t until = range.end.fieldMicros() + DateTime::kMicrosPerDay;
  for (const qsizetype i : *positions) {
    const Record& record = records.at(i);
    const std::int64_t at = record.date.fieldMicros();
    if (at < from || at >= until) continue;
    if (idOf(record) == id && range.contains(record.date)) picked.append(record);
  }
  return picked;
}

}  // namespace

MedicineRecords::MedicineRecords(SnapshotPtr snapshot) : snapshot_(std::move(snapshot)) {}

SnapshotPtr MedicineRecords::narrowedTo(const Medicine& medicine, const ReportRange& range) const {
  if (last_ && lastId_ == medicine.id && lastRange_ == range) return last_;
  const DashboardSnapshot& s = *snapshot_;
  const MedicineActivity& activity = MedicineActivity::of(s);
  const QString& id = medicine.id;
  SnapshotData data;
  data.referenceDate = s.referenceDate();
  data.inJournalOrder = s.inJournalOrder();
  data.medicines = {medicine};
  // Every batch: stock is that of the reference day, whatever the range.
  for (const MedicineBatch& batch : s.batches()) {
    if (batch.medicineId == id) data.batches.append(batch);
  }
  const auto medicineOf = [](const auto& record) -> const QString& { return record.medicineId; };
  data.saleLines = pick(s.saleLines(), activity.saleLines(id), id, range, medicineOf);
  data.purchaseLines = pick(s.purchaseLines(), activity.purchaseLines(id), id, range, medicineOf);
  const std::vector<qsizetype> movements = activity.movementsOf(data.batches);
  data.stockMovements = pick(s.stockMovements(), &movements, id, range, medicineOf);
  // Returns are few: they are read whole.
  LedgerData ledger;
  for (const LedgerReturn& r : s.ledger().returns()) {
    if (r.medicineId == id && range.contains(r.date)) ledger.returns.append(r);
  }
  data.ledger = BusinessLedger(std::move(ledger));
  last_ = DashboardSnapshot::create(std::move(data));
  lastId_ = id;
  lastRange_ = range;
  return last_;
}

}  // namespace carvelo
