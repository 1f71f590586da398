/*
 * Builds one fixed demo snapshot from constant tables. Rows refer to each other by string id, so
 * the build order matters: medicines come first, batches look up their medicine, lines look up
 * their invoice and their batch's medicine, and stock movements are derived from the finished
 * lines. Quantities, totals and payments are written out in the tables rather than calculated, so
 * a change to one row usually needs matching changes in others.
 */
#include "data/demo_repository.h"

#include <QHash>

namespace carvelo {
namespace {

// Every date of the data set is a wall-clock midnight.
DateTime day(int year, int month, int dayOfMonth) { return DateTime::wallClock(year, month, dayOfMonth); }

// The "today" of the data set, which the other dates are chosen around: batch b6 expired the day
// before and b3 expires 15 days later. Moving it alone changes what counts as expired.
const DateTime kReferenceDate = day(2026, 11, 10);

// The texts are read with fromLatin1, so keep them to plain ASCII. Price and mrp are in minor
// units.
struct MedicineRow {
  const char* id;
  const char* name;
  const char* generic;
  const char* manufacturer;
  const char* category;
  std::int64_t price;
  std::int64_t mrp;
  std::int64_t threshold;
  const char* supplier;
};

const MedicineRow kMedicines[] = {
    {"m1", "Paracetamol 500 mg", "Acetaminophen", "Himalaya Pharma", "Analgesic", 5000, 5500, 20, "supplier-1"},
    {"m2", "Amoxicillin 250 mg", "Amoxicillin", "Everest Labs", "Antibiotic", 7000, 7500, 20, "supplier-2"},
    {"m3", "Cetirizine 10 mg", "Cetirizine", "Himalaya Pharma", "Antihistamine", 5000, 5500, 10, "supplier-1"},
    {"m4", "Metformin 500 mg", "Metformin", "Everest Labs", "Antidiabetic", 6000, 6500, 20, "supplier-2"},
    {"m5", "Ibuprofen 200 mg", "Ibuprofen", "Valley Healthcare", "Analgesic", 5000, 5500, 10, "supplier-3"},
    {"m6", "Oral rehydration salts", "Glucose and electrolytes", "Valley Healthcare", "Rehydration", 5000, 5500, 15,
     "supplier-3"},
    {"m7", "Insulin", "Human insulin", "Everest Labs", "Antidiabetic", 12000, 12500, 15, "supplier-2"},
};

// The quantity is the stock on the reference date, the opening the stock before the first
// movement; rate is the purchase price in minor units.
struct BatchRow {
  const char* id;
  const char* medicine;
  const char* number;
  int year, month, dayOfMonth;
  std::int64_t quantity;
  const char* supplier;
  std::int64_t rate;
  std::int64_t opening;
};

// Each quantity must equal the opening plus confirmed purchases, minus confirmed sales, plus
// adjustments. For b1 that is 51 + (100 + 30) - (36 + 25) = 120.
const BatchRow kBatches[] = {
    {"b1", "m1", "PCM-01", 2028, 1, 31, 120, "supplier-1", 4200, 51},
    {"b2", "m2", "AMX-01", 2026, 12, 15, 18, "supplier-2", 6000, 21},
    {"b3", "m3", "CET-01", 2026, 11, 25, 8, "supplier-1", 3500, 29},
    {"b4", "m1", "PCM-02", 2027, 1, 20, 50, "supplier-1", 4000, 0},
    {"b5", "m4", "MET-01", 2027, 6, 30, 0, "supplier-2", 4500, 0},
    {"b6", "m5", "IBU-01", 2026, 11, 9, 30, "supplier-3", 3500, 30},
    {"b7", "m6", "ORS-01", 2027, 2, 11, 60, "supplier-3", 2500, 54},
    {"b8", "m7", "INS-01", 2027, 2, 10, 12, "supplier-2", 10000, 39},
};

// There is no year here; the builder puts every sale in 2026. Paid must agree with the receipts
// listed for the sale.
struct SaleRow {
  const char* id;
  const char* invoice;
  const char* customer;
  int month, dayOfMonth;
  std::int64_t total, paid;
};

// Each total is the sum of the sale's confirmed lines: s1 is 36 * 5000 = 180000. The table also
// covers paid, partly paid and unpaid sales, such as s7 with 180000 still owed.
const SaleRow kSales[] = {
    {"s1", "INV-260801", "Kesha Lorvin", 8, 14, 180000, 180000},
    {"s2", "INV-260901", "City Clinic", 9, 21, 310000, 310000},
    {"s3", "INV-261001", "Denu Marok", 10, 28, 200000, 180000},
    {"s4", "INV-261108", "Pema Tulvar", 11, 8, 65000, 0},
    {"s5", "INV-261109", "Ilsa Bertok", 11, 9, 95000, 95000},
    {"s6", "INV-261110-01", "Walk-in customer", 11, 10, 125000, 125000},
    {"s7", "INV-261110-02", "Green Care Clinic", 11, 10, 240000, 60000},
    {"s8", "INV-261110-03", "Tobin Verai", 11, 10, 120000, 0},
};

// One row shape serves sales and purchases. The quantity is positive in both; the direction is
// added only when the movement is made.
struct LineRow {
  const char* id;
  const char* invoice;  // sale or purchase id
  const char* batch;
  std::int64_t quantity;
  std::int64_t unitPrice;
  ConfirmationStatus status;
  bool onReferenceDate;  // the extra lines are dated on the reference date
};

// The pending line counts neither in its sale's total nor in the batch's quantity: s6 stays at 25
// * 5000 = 125000. Unit prices are those of the sale and may differ from the medicine's current
// price.
const LineRow kSaleLines[] = {
    {"sl1", "s1", "b1", 36, 5000, ConfirmationStatus::confirmed, false},
    {"sl2", "s2", "b8", 31, 10000, ConfirmationStatus::confirmed, false},
    {"sl3", "s3", "b4", 40, 5000, ConfirmationStatus::confirmed, false},
    {"sl4", "s4", "b2", 13, 5000, ConfirmationStatus::confirmed, false},
    {"sl5", "s5", "b3", 19, 5000, ConfirmationStatus::confirmed, false},
    {"sl6", "s6", "b1", 25, 5000, ConfirmationStatus::confirmed, false},
    {"sl7", "s7", "b8", 24, 10000, ConfirmationStatus::confirmed, false},
    {"sl8", "s8", "b7", 24, 5000, ConfirmationStatus::confirmed, false},
    {"sl-pending", "s6", "b1", 2, 5000, ConfirmationStatus::pending, true},
};

// A purchase can span batches and rates: p4 is 10 * 6000 + 30 * 3000 = 150000. The rejected line
// is left out of p5's 75000 and of b7's stock.
const LineRow kPurchaseLines[] = {
    {"pl1", "p1", "b1", 100, 4200, ConfirmationStatus::confirmed, false},
    {"pl2", "p2", "b8", 28, 10000, ConfirmationStatus::confirmed, false},
    {"pl3", "p3", "b4", 90, 4000, ConfirmationStatus::confirmed, false},
    {"pl4", "p4", "b2", 10, 6000, ConfirmationStatus::confirmed, false},
    {"pl5", "p5", "b7", 30, 2500, ConfirmationStatus::confirmed, false},
    {"pl4-extra", "p4", "b1", 30, 3000, ConfirmationStatus::confirmed, true},
    {"pl-rejected", "p5", "b7", 5, 2500, ConfirmationStatus::rejected, true},
};

// Fills the fields that sale and purchase lines have in common, so one body serves both types. The
// medicine is found through the batch, so a row cannot name a medicine that contradicts its batch;
// an unknown batch id would give an empty medicine id without any error.
template <typename Line>
Line makeLine(const LineRow& row, const QString& reference, const DateTime& invoiceDate,
              const QHash<QString, QString>& medicineOfBatch) {
  Line line;
  line.id = QString::fromLatin1(row.id);
  line.invoiceId = QString::fromLatin1(row.invoice);
  line.reference = reference;
  line.date = row.onReferenceDate ? kReferenceDate : invoiceDate;
  line.batchId = QString::fromLatin1(row.batch);
  line.medicineId = medicineOfBatch.value(line.batchId);
  line.quantity = row.quantity;
  line.unitPriceMinor = row.unitPrice;
  line.status = row.status;
  return line;
}

// Lines of every status get a movement that carries the status along, so a reader adding up stock
// must skip pending and rejected ones. Sales are negated: sl1 becomes "mv-sl1" with -36, while pl1
// becomes "mv-pl1" with +100.
StockMovement movementOf(const TransactionLine& line, MovementKind kind) {
  return StockMovement{QStringLiteral("mv-") + line.id,
                       line.date,
                       line.reference,
                       line.medicineId,
                       line.batchId,
                       kind,
                       kind == MovementKind::sale ? -line.quantity : line.quantity,
                       line.id,
                       line.unitPriceMinor,
                       line.status};
}

}  // namespace

SnapshotPtr builtInDemoSnapshot() {
  SnapshotData data;
  data.referenceDate = kReferenceDate;
  data.suppliers = {{"supplier-1", "Himalaya Distribution"},
                    {"supplier-2", "Everest Medical Supply"},
                    {"supplier-3", "Valley Distributors"}};

  // Points into the static table, so the entries stay valid while data.medicines grows.
  QHash<QString, const MedicineRow*> medicineRows;
  for (const MedicineRow& row : kMedicines) {
    Medicine medicine;
    medicine.id = QString::fromLatin1(row.id);
    medicine.name = QString::fromLatin1(row.name);
    medicine.generic = QString::fromLatin1(row.generic);
    medicine.manufacturer = QString::fromLatin1(row.manufacturer);
    medicine.category = QString::fromLatin1(row.category);
    medicine.currentSellingPriceMinor = row.price;
    medicine.mrpMinor = row.mrp;
    medicine.lowStockThreshold = row.threshold;
    medicine.supplierId = QString::fromLatin1(row.supplier);
    data.medicines.append(medicine);
    medicineRows.insert(medicine.id, &row);
  }

  QHash<QString, QString> medicineOfBatch;
  for (const BatchRow& row : kBatches) {
    // The id must be in kMedicines: value() returns null for an unknown one, and it is
    // dereferenced at once.
    const MedicineRow& medicine = *medicineRows.value(QString::fromLatin1(row.medicine));
    MedicineBatch batch;
    batch.id = QString::fromLatin1(row.id);
    batch.medicineName = QString::fromLatin1(medicine.name);
    batch.medicineId = QString::fromLatin1(row.medicine);
    batch.supplierId = QString::fromLatin1(row.supplier);
    batch.purchaseRateMinor = row.rate;
    batch.batchNumber = QString::fromLatin1(row.number);
    batch.manufacturedAt = day(2026, 1, 1);
    batch.expiresAt = day(row.year, row.month, row.dayOfMonth);
    batch.quantity = row.quantity;
    // Name and threshold are copied from the medicine's row, so editing that row changes its
    // batches too.
    batch.lowStockThreshold = medicine.threshold;
    data.batches.append(batch);
    // The optional was set a few lines above, so it holds a value here.
    medicineOfBatch.insert(batch.id, *batch.medicineId);
    // Dated the day before the first purchase, so the opening stock precedes every movement.
    data.openingBalances.append(
        OpeningBalance{day(2026, 7, 31), batch.id, row.opening, row.rate, QStringLiteral("Opening balance")});
  }

  QHash<QString, const Sale*> salesById;
  for (const SaleRow& row : kSales) {
    Sale sale;
    sale.id = QString::fromLatin1(row.id);
    sale.invoice = QString::fromLatin1(row.invoice);
    sale.customer = QString::fromLatin1(row.customer);
    sale.date = day(2026, row.month, row.dayOfMonth);
    sale.totalMinor = row.total;
    sale.paidMinor = row.paid;
    data.sales.append(sale);
  }
  // A separate pass once the list is complete: appending can reallocate it and would leave earlier
  // pointers dangling. For the same reason nothing may be added to data.sales while salesById is
  // in use.
  for (const Sale& sale : data.sales) salesById.insert(sale.id, &sale);

  // The receipts of a sale add up to its paid amount: s3 has 40000 + 140000 = 180000. Sales with
  // nothing paid, s4 and s8, have none.
  data.receipts = {{day(2026, 8, 14), 180000, "s1"},  {day(2026, 9, 21), 310000, "s2"},
                   {day(2026, 10, 28), 40000, "s3"},  {day(2026, 11, 9), 95000, "s5"},
                   {day(2026, 11, 10), 140000, "s3"}, {day(2026, 11, 10), 125000, "s6"},
                   {day(2026, 11, 10), 60000, "s7"}};
  data.purchases = {{day(2026, 8, 1), 420000, "p1", "PUR-260801"},
                    {day(2026, 9, 15), 280000, "p2", "PUR-260915"},
                    {day(2026, 10, 20), 360000, "p3", "PUR-261020"},
                    {day(2026, 11, 10), 150000, "p4", "PUR-261110-01"},
                    {day(2026, 11, 10), 75000, "p5", "PUR-261110-02"}};
  data.expenses = {{day(2026, 8, 31), 45000},
                   {day(2026, 9, 30), 52000},
                   {day(2026, 10, 31), 48000},
                   {day(2026, 11, 10), 12000},
                   {day(2026, 11, 10), 3500}};

  // Lines take their reference and normal date from the invoice, which must exist, as the
  // looked-up pointer is not checked.
  for (const LineRow& row : kSaleLines) {
    const Sale& sale = *salesById.value(QString::fromLatin1(row.invoice));
    data.saleLines.append(makeLine<SaleLine>(row, sale.invoice, sale.date, medicineOfBatch));
  }
  QHash<QString, const Purchase*> purchasesById;
  for (const Purchase& purchase : data.purchases) purchasesById.insert(purchase.id, &purchase);
  for (const LineRow& row : kPurchaseLines) {
    const Purchase& purchase = *purchasesById.value(QString::fromLatin1(row.invoice));
    data.purchaseLines.append(makeLine<PurchaseLine>(row, purchase.invoice, purchase.date, medicineOfBatch));
  }

  // Runs after both line lists are filled, since each movement copies its line's id, date, price
  // and status.
  for (const SaleLine& line : data.saleLines) data.stockMovements.append(movementOf(line, MovementKind::sale));
  for (const PurchaseLine& line : data.purchaseLines) {
    data.stockMovements.append(movementOf(line, MovementKind::purchase));
  }
  // A stock count correction with no line behind it, hence no line id and a zero price. It closes
  // the sum for b3: 29 - 19 - 2 = 8.
  data.stockMovements.append(StockMovement{"adjust-b3", day(2026, 11, 9), "COUNT-261109", "m3", "b3",
                                           MovementKind::adjustment, -2, std::nullopt, 0,
                                           ConfirmationStatus::confirmed});
  // Moving the data ends the use of the pointer maps above, so no lookup may follow.
  return DashboardSnapshot::create(std::move(data));
}

}  // namespace carvelo
