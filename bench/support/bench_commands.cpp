/*
 * Scans a snapshot for records that fit an everyday command and builds the command from them.
 * Business-day checks and dates come from the snapshot's reference date, not the clock, so one
 * snapshot gives the same commands on any date. A search that finds nothing fitting throws through
 * noCandidate. The sale, purchase and payment builders pass their result through withSerial with
 * serial 0, so further copies need other serials. The return commands come back with empty keys
 * and need withSerial before use.
 */
#include "bench_commands.h"

#include "core/records/calendar.h"

#include <QHash>

#include <algorithm>
#include <stdexcept>

namespace carvelo::bench {

namespace {

// Units each medicine can sell on the business day, by the engine's rules.
QHash<QString, std::int64_t> sellableUnits(const DashboardSnapshot& snapshot) {
  const DateTime day = inventoryDay(snapshot.referenceDate());
  QHash<QString, std::int64_t> units;
  for (const MedicineBatch& batch : snapshot.batches()) {
    // A batch without a medicine adds nothing, and a medicine with no sellable batch gets no
    // entry, so a later value() lookup reads 0 for it.
    if (!batch.medicineId || !batch.isAvailableAt(day)) continue;
    // A batch made on the business day itself counts; one dated later does not.
    if (inventoryDay(batch.manufacturedAt).fieldMicros() > day.fieldMicros()) continue;
    units[*batch.medicineId] += batch.quantity;
  }
  return units;
}

// Marked noreturn because purchaseCommand and adjustmentCommand end in this call with no return
// statement after it.
[[noreturn]] void noCandidate(const char* what) {
  throw std::runtime_error(std::string("The snapshot offers no ") + what + ".");
}

}  // namespace

CreateSaleCommand saleCommand(const DashboardSnapshot& snapshot) {
  const QHash<QString, std::int64_t> units = sellableUnits(snapshot);
  // A strip of ten, two of the next and one of the last.
  const std::int64_t quantities[] = {10, 2, 1};
  CreateSaleCommand command;
  command.customer = QStringLiteral("Walk-in customer");
  std::int64_t gross = 0;
  for (const Medicine& medicine : snapshot.medicines()) {
    // Stopping at three also keeps the index into quantities in range.
    if (command.items.size() == 3) break;
    // The floor of 30 is three times the largest quantity sold here, so a medicine that only just
    // covers one sale is not picked.
    if (units.value(medicine.id) < 30) continue;
    const std::int64_t quantity = quantities[command.items.size()];
    command.items.append(
        SaleItem{.medicineId = medicine.id, .quantity = quantity, .unitPriceMinor = medicine.currentSellingPriceMinor});
    // At prices of 500, 300 and 200 the sum grows by 5000, 600 and 200 to 5800, which becomes the
    // paid amount.
    gross += quantity * medicine.currentSellingPriceMinor;
  }
  if (command.items.size() < 3) noCandidate("three medicines in stock");
  command.paidMinor = gross;
  return withSerial(std::move(command), 0);
}

// Key and invoice both come from the serial: 7 gives bench-sale-7 and BENCH-S-7. Reusing a serial
// repeats both.
CreateSaleCommand withSerial(CreateSaleCommand command, std::int64_t serial) {
  command.idempotencyKey = QStringLiteral("bench-sale-%1").arg(serial);
  command.invoice = QStringLiteral("BENCH-S-%1").arg(serial);
  return command;
}

// Takes the first lot, in snapshot order, that passes every check and whose distributor also
// supplies a second medicine.
CreatePurchaseCommand purchaseCommand(const DashboardSnapshot& snapshot) {
  const DateTime day = inventoryDay(snapshot.referenceDate());
  const DateTime lastGoodDay = day.addDays(90);
  for (const MedicineBatch& lot : snapshot.batches()) {
    // The medicine and the rate are dereferenced below, and the distributor has to be known to
    // match a second medicine.
    if (!lot.medicineId || !lot.supplierId || !lot.purchaseRateMinor) continue;
    // A lot expiring exactly 90 days after the business day still passes.
    if (inventoryDay(lot.expiresAt).fieldMicros() < lastGoodDay.fieldMicros()) continue;
    // Keeps the restocked lot within 1000000 units: 999900 in stock passes, 999901 does not.
    if (lot.quantity + 100 > 1000000) continue;
    // Another medicine of the same distributor gets its first lot here.
    const auto other =
        std::find_if(snapshot.medicines().cbegin(), snapshot.medicines().cend(), [&](const Medicine& medicine) {
          return medicine.id != *lot.medicineId && medicine.supplierId == lot.supplierId;
        });
    if (other == snapshot.medicines().cend()) continue;

    CreatePurchaseCommand command;
    command.items.append(PurchaseItem{
        .medicineId = *lot.medicineId,
        .batchId = lot.id,
        .batchNumber = lot.batchNumber,
        .manufacturedAt = lot.manufacturedAt,
        .expiresAt = lot.expiresAt,
        .supplierId = lot.supplierId,
        .quantity = 100,
        .unitPriceMinor = *lot.purchaseRateMinor,
        .originalPrice = lot.purchasePrice,
    });
    // Without a batch id this line opens a new lot, whose number withSerial fills in. The cost is
    // 78 percent of the selling price in whole units: 250 gives 195, while 1 would round down to 0
    // and is raised to 1.
    command.items.append(PurchaseItem{
        .medicineId = other->id,
        .batchId = std::nullopt,
        .batchNumber = {},
        .manufacturedAt = day.addDays(-60),
        .expiresAt = day.addDays(720),
        .supplierId = lot.supplierId,
        .quantity = 50,
        .unitPriceMinor = std::max<std::int64_t>(1, other->currentSellingPriceMinor * 78 / 100),
        .originalPrice = std::nullopt,
    });
    return withSerial(std::move(command), 0);
  }
  noCandidate("lot to restock");
}

CreatePurchaseCommand withSerial(CreatePurchaseCommand command, std::int64_t serial) {
  command.idempotencyKey = QStringLiteral("bench-purchase-%1").arg(serial);
  command.invoice = QStringLiteral("BENCH-P-%1").arg(serial);
  // Lot numbers only need to be new for their medicine.
  for (PurchaseItem& item : command.items) {
    // Only the line that opens a new lot gets a number; the restocked line keeps the number of its
    // existing lot.
    if (!item.batchId) item.batchNumber = QStringLiteral("BN%1").arg(serial);
  }
  return command;
}

RecordPayment customerPaymentCommand(const DashboardSnapshot& snapshot) {
  const DateTime day = inventoryDay(snapshot.referenceDate());
  struct Owed {
    int sales = 0;
    std::int64_t amount = 0;
  };
  QHash<QString, Owed> owed;
  for (const Sale& sale : snapshot.sales()) {
    // Sales without a registered customer and sales already paid in full owe nothing here.
    const auto customer = snapshot.ledger().saleCustomers().value(sale.id);
    if (!customer || sale.paidMinor >= sale.totalMinor) continue;
    if (inventoryDay(sale.date).fieldMicros() > day.fieldMicros()) continue;
    Owed& entry = owed[*customer];
    ++entry.sales;
    entry.amount += sale.totalMinor - sale.paidMinor;
  }
  QString best;
  for (auto it = owed.cbegin(); it != owed.cend(); ++it) {
    // The number of unpaid sales decides, not the sum: three sales owing 900 beat two owing 5000.
    // QHash has no fixed iteration order, so the smaller id wins a tie and the choice stays the
    // same from run to run.
    if (best.isEmpty() || it->sales > owed.value(best).sales ||
        (it->sales == owed.value(best).sales && it.key() < best)) {
      best = it.key();
    }
  }
  if (best.isEmpty()) noCandidate("customer with unpaid sales");
  return withSerial(RecordPayment{.key = {},
                                  .partyId = best,
                                  .invoiceId = std::nullopt,
                                  .kind = PartyKind::customer,
                                  .amountMinor = owed.value(best).amount},
                    0);
}

RecordPayment supplierPaymentCommand(const DashboardSnapshot& snapshot) {
  // The scan reaches a purchase line's distributor through its batch, so this map is built first.
  QHash<QString, QString> supplierOfBatch;
  for (const MedicineBatch& batch : snapshot.batches()) {
    if (batch.supplierId) supplierOfBatch.insert(batch.id, *batch.supplierId);
  }
  // What each purchase owes its distributor: its lines less what was paid.
  QHash<QString, QHash<QString, std::int64_t>> owed;
  for (const PurchaseLine& line : snapshot.purchaseLines()) {
    if (line.status != ConfirmationStatus::confirmed) continue;
    const QString supplier = supplierOfBatch.value(line.batchId);
    // A line of 100 units at 195 with a discount of 500 adds 19000; a payment of 4000 on that
    // invoice below leaves 15000.
    if (!supplier.isEmpty()) owed[supplier][line.invoiceId] += line.quantity * line.unitPriceMinor - line.discountMinor;
  }
  for (const LedgerPayment& payment : snapshot.ledger().payments()) {
    if (payment.kind == PartyKind::supplier && payment.partyId)
      owed[*payment.partyId][payment.invoiceId] -= payment.amountMinor;
  }
  QString best;
  std::int64_t bestAmount = 0;
  for (auto it = owed.cbegin(); it != owed.cend(); ++it) {
    std::int64_t amount = 0;
    // An overpaid invoice counts as 0 and does not offset another: 15000 open and 2000 overpaid
    // still make 15000.
    for (const std::int64_t open : *it) amount += std::max<std::int64_t>(0, open);
    // Requiring an amount above 0 on a tie keeps best empty when nobody is owed, so the check
    // below can throw.
    if (amount > bestAmount || (amount == bestAmount && amount > 0 && it.key() < best)) {
      best = it.key();
      bestAmount = amount;
    }
  }
  if (best.isEmpty()) noCandidate("distributor that is owed money");
  // Pays at most 5000000: a debt of 7200000 is paid in part, one of 1234500 in full.
  return withSerial(RecordPayment{.key = {},
                                  .partyId = best,
                                  .invoiceId = std::nullopt,
                                  .kind = PartyKind::supplier,
                                  .amountMinor = std::min<std::int64_t>(bestAmount, 5000000)},
                    0);
}

// Customer and supplier payments share this key prefix, so a run that uses both needs different
// serials for them.
RecordPayment withSerial(RecordPayment command, std::int64_t serial) {
  command.key = QStringLiteral("bench-payment-%1").arg(serial);
  return command;
}

std::vector<ProcessReturn> customerReturnCommands(const DashboardSnapshot& snapshot, qsizetype count) {
  std::vector<ProcessReturn> commands;
  // Earlier runs on the kept file may have taken units back already.
  QHash<QString, std::int64_t> returned;
  for (const LedgerReturn& entry : snapshot.ledger().returns()) {
    if (entry.kind == PartyKind::customer) returned[entry.lineId] += entry.quantity;
  }
  const auto& lines = snapshot.saleLines();
  // The signed index lets the loop end at -1 and skip an empty list. Newest first holds as long as
  // the snapshot lists its lines oldest first.
  for (qsizetype i = lines.size() - 1; i >= 0 && qsizetype(commands.size()) < count; --i) {
    const SaleLine& line = lines.at(i);
    // A line of 3 units with 2 returned still has one to give; with 3 returned it is passed over.
    if (line.status != ConfirmationStatus::confirmed || line.quantity - returned.value(line.id) < 1) continue;
    commands.push_back(ProcessReturn{.key = {},
                                     .lineId = line.id,
                                     .reason = QStringLiteral("Wrong strength"),
                                     .kind = PartyKind::customer,
                                     .quantity = 1,
                                     .restock = true});
  }
  // Fewer than count is an error, not a shorter list, so callers can index up to count.
  if (qsizetype(commands.size()) < count) noCandidate("sale lines to return");
  return commands;
}

ProcessReturn withSerial(ProcessReturn command, std::int64_t serial) {
  command.key = QStringLiteral("bench-return-%1").arg(serial);
  return command;
}

RecordOperatingExpense expenseCommand(const DashboardSnapshot& snapshot, std::int64_t serial) {
  return RecordOperatingExpense{.key = QStringLiteral("bench-expense-%1").arg(serial),
                                .category = QStringLiteral("Utilities"),
                                .description = QStringLiteral("Electricity"),
                                .amountMinor = 150000,
                                .date = inventoryDay(snapshot.referenceDate())};
}

AdjustStockCommand adjustmentCommand(const DashboardSnapshot& snapshot, std::int64_t serial) {
  for (const MedicineBatch& batch : snapshot.batches()) {
    if (batch.quantity < 50 || !batch.medicineId) continue;
    // An even serial takes one unit out and an odd one puts one in, so serials 0 and 1 on the same
    // batch cancel out.
    return AdjustStockCommand{.idempotencyKey = QStringLiteral("bench-adjust-%1").arg(serial),
                              .batchId = batch.id,
                              .quantityChange = serial % 2 == 0 ? -1 : 1,
                              .reason = QStringLiteral("Counted at the shelf"),
                              .demoApproved = true};
  }
  noCandidate("well-stocked batch");
}

}  // namespace carvelo::bench
