#pragma once

#include "core/records/dashboard_snapshot.h"

#include <QString>

namespace carvelo::testing {

inline DateTime invoiceDay(int day) { return DateTime::utc(2026, 11, day); }

// A shop on 2026-11-10 with one medicine and batch per line ("Medicine <n>",
// "B-<n>") and the sale "s1" to Asha Rimal on the 9th, issued as
// INV-2081/82-000001: line n sells n units at NPR n × 10.00, paid in full.
inline SnapshotData invoiceShop(int lineCount = 2) {
  SnapshotData data;
  data.referenceDate = invoiceDay(10);
  Sale sale;
  sale.id = QStringLiteral("s1");
  sale.invoice = QStringLiteral("SALE-000001");
  sale.invoiceNumber = QStringLiteral("INV-2081/82-000001");
  sale.invoiceSerial = 1;
  sale.fiscalYear = QStringLiteral("2081/82");
  sale.customer = QStringLiteral("Asha Rimal");
  sale.date = invoiceDay(9);
  for (int n = 1; n <= lineCount; ++n) {
    const QString number = QString::number(n);
    Medicine medicine;
    medicine.id = QStringLiteral("m") + number;
    medicine.name = QStringLiteral("Medicine ") + number;
    data.medicines.append(medicine);
    MedicineBatch batch;
    batch.id = QStringLiteral("b") + number;
    batch.medicineId = medicine.id;
    batch.medicineName = medicine.name;
    batch.batchNumber = QStringLiteral("B-") + number;
    data.batches.append(batch);
    SaleLine line;
    line.id = QStringLiteral("s1/line-") + number;
    line.invoiceId = sale.id;
    line.reference = sale.invoice;
    line.date = sale.date;
    line.medicineId = medicine.id;
    line.batchId = batch.id;
    line.quantity = n;
    line.unitPriceMinor = n * 1000;
    data.saleLines.append(line);
    sale.totalMinor += line.quantity * line.unitPriceMinor;
  }
  sale.paidMinor = sale.totalMinor;
  data.sales.append(sale);
  return data;
}

inline SnapshotPtr invoiceSnapshot(SnapshotData data) { return DashboardSnapshot::create(std::move(data)); }

}  // namespace carvelo::testing
