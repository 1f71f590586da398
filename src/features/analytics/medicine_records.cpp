#include "features/analytics/medicine_records.h"

namespace carvelo {
namespace {

template <typename Record>
PersistentList<Record> pick(const PersistentList<Record>& records, const std::vector<qsizetype>& positions) {
  PersistentList<Record> picked;
  for (qsizetype at : positions) picked.append(records[at]);
  return picked;
}

}  // namespace

MedicineRecords::MedicineRecords(SnapshotPtr snapshot) : snapshot_(std::move(snapshot)) {
  const DashboardSnapshot& s = *snapshot_;
  for (qsizetype i = 0; i < s.batches().size(); ++i) {
    if (const std::optional<QString>& id = s.batches()[i].medicineId) byMedicine_[*id].batches.push_back(i);
  }
  for (qsizetype i = 0; i < s.saleLines().size(); ++i) byMedicine_[s.saleLines()[i].medicineId].saleLines.push_back(i);
  for (qsizetype i = 0; i < s.purchaseLines().size(); ++i) {
    byMedicine_[s.purchaseLines()[i].medicineId].purchaseLines.push_back(i);
  }
  for (qsizetype i = 0; i < s.stockMovements().size(); ++i) {
    byMedicine_[s.stockMovements()[i].medicineId].movements.push_back(i);
  }
  const PersistentList<LedgerReturn>& returns = s.ledger().returns();
  for (qsizetype i = 0; i < returns.size(); ++i) byMedicine_[returns[i].medicineId].returns.push_back(i);
}

SnapshotPtr MedicineRecords::narrowedTo(const Medicine& medicine) const {
  const DashboardSnapshot& s = *snapshot_;
  const Positions none;
  const auto found = byMedicine_.constFind(medicine.id);
  const Positions& at = found == byMedicine_.constEnd() ? none : *found;
  SnapshotData data;
  data.referenceDate = s.referenceDate();
  data.medicines = {medicine};
  data.batches = pick(s.batches(), at.batches);
  data.saleLines = pick(s.saleLines(), at.saleLines);
  data.purchaseLines = pick(s.purchaseLines(), at.purchaseLines);
  data.stockMovements = pick(s.stockMovements(), at.movements);
  LedgerData ledger;
  ledger.returns = pick(s.ledger().returns(), at.returns);
  data.ledger = BusinessLedger(std::move(ledger));
  return DashboardSnapshot::create(std::move(data));
}

}  // namespace carvelo
