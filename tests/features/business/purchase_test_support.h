#pragma once

#include "features/business/scripted_trade_session.h"

namespace carvelo::testing {

// The demo data plus batches of Cetirizine (m3) whose cost cannot be used:
// "CET-NORATE" has neither a purchase rate nor a purchase price, and
// "CET-FUTURE" a price under an exchange-rate version this program does not know.
inline SnapshotPtr purchaseWorld() {
  const SnapshotPtr base = builtInDemoSnapshot();
  PersistentList<MedicineBatch> batches = base->batches();
  MedicineBatch noRate;
  noRate.id = QStringLiteral("b-norate");
  noRate.medicineId = QStringLiteral("m3");
  noRate.medicineName = QStringLiteral("Cetirizine 10 mg");
  noRate.batchNumber = QStringLiteral("CET-NORATE");
  noRate.manufacturedAt = DateTime::utc(2026, 1, 5);
  noRate.expiresAt = DateTime::utc(2028, 1, 5);
  batches.append(noRate);
  MedicineBatch future = noRate;
  future.id = QStringLiteral("b-future");
  future.batchNumber = QStringLiteral("CET-FUTURE");
  future.purchaseRateMinor = 3200;
  future.purchasePrice = MedicinePrice{.originalMinor = 2000, .currency = MedicineCurrency::inr, .rateVersion = 2};
  batches.append(future);
  return base->copyWith(SnapshotChanges{.batches = batches});
}

}  // namespace carvelo::testing
