/*
 * Checks that the records of one snapshot agree with each other and throws
 * InvalidDemoDataException at the first disagreement. validateRelations indexes the suppliers,
 * lets checkLedger go through parties, payments, reversals and returns, then checks catalog,
 * lines, movements, stock and invoice totals. The indexes hold pointers into the snapshot's own
 * lists, so they must not outlive it. Later steps dereference what earlier ones have proved, so
 * the order of the checks matters, and it also decides which message a snapshot with several
 * faults gives.
 */
#include "data/snapshot_relations.h"

#include "core/models/calendar.h"
#include "core/models/ledger_view.h"
#include "core/models/medicine_text.h"
#include "core/models/wide_int.h"
#include "data/demo_data_exceptions.h"

#include <QHash>
#include <QSet>


namespace carvelo {
namespace {

// Bounds for the inventory as a whole, tested once every batch has reconciled; a total equal to
// its bound still passes.
constexpr Int128 kMaxAggregateValue = 9000000000000000LL;
constexpr Int128 kMaxAggregateUnits = 1000000;

// Both arguments are evaluated before the call, so a condition has to guard its own null pointers
// with &&, and the message expression must be valid even when the condition holds.
void require(bool condition, const QString& message) {
  if (!condition) throw InvalidDemoDataException(message);
}

// Maps each ID to the address of its record and refuses a repeated ID before it could overwrite
// the first. `label` only names the kind of record in the message.
template <typename Record>
QHash<QString, const Record*> index(const PersistentList<Record>& records, const char* label) {
  QHash<QString, const Record*> byId;
  byId.reserve(records.size());
  for (const Record& record : records) {
    require(!byId.contains(record.id),
            QStringLiteral("Duplicate %1 ID %2.").arg(QLatin1String(label), record.id));
    byId.insert(record.id, &record);
  }
  return byId;
}

QSet<QString> partyIds(const LedgerView& view, PartyKind kind) {
  QSet<QString> ids;
  for (const Party& party : view.parties(kind)) ids.insert(party.id);
  return ids;
}

// The cast comes first so that the product is already taken at 128 bits. Three units at 500 with a
// discount of 200 give 1300.
Int128 lineNet(const TransactionLine& line) {
  return static_cast<Int128>(line.quantity) * line.unitPriceMinor - line.discountMinor;
}

// Records dated after the reference day are not refused here: a clock that
// moved back must never lock a workspace; the queries leave them out.
void checkLedger(const DashboardSnapshot& s, const LedgerView& view) {
  // One set per kind, so that the ID of a customer does not pass as the party of a supplier
  // payment, or the other way round.
  const QSet<QString> customers = partyIds(view, PartyKind::customer);
  const QSet<QString> suppliers = partyIds(view, PartyKind::supplier);

  for (const Party& party : s.ledger().parties()) {
    require(!party.name.trimmed().isEmpty() && party.name.size() <= 200 && party.phone.size() <= 100 &&
                party.address.size() <= 1000,
            QStringLiteral("Invalid party metadata."));
  }

  // Sale and purchase IDs are not yet proved unique here, and insert lets the last record of an ID
  // win; validateRelations refuses such duplicates after the ledger check.
  QHash<QString, const Sale*> salesById;
  for (const Sale& sale : s.sales()) salesById.insert(sale.id, &sale);
  QHash<QString, const Purchase*> purchasesById;
  for (const Purchase& purchase : s.purchases()) purchasesById.insert(purchase.id, &purchase);

  // Each (purchase, supplier) pair is summed once, however many payments name it.
  QHash<std::pair<QString, QString>, std::int64_t> purchaseTotals;
  const auto purchaseTotal = [&](const QString& purchaseId, const std::optional<QString>& supplierId) {
    // The '+' keeps a missing supplier apart from one with an empty ID: the first gives "", the
    // second "+", and supplier "S1" gives "+S1".
    const std::pair<QString, QString> key{purchaseId, supplierId ? QLatin1Char('+') + *supplierId : QString()};
    const auto found = purchaseTotals.constFind(key);
    if (found != purchaseTotals.cend()) return *found;
    return *purchaseTotals.insert(key, view.supplierPurchaseTotal(purchaseId, supplierId));
  };

  for (const LedgerPayment& payment : s.ledger().payments()) {
    // Only a supplier payment may leave out its party; a customer payment without one is refused.
    const bool partyOk = payment.partyId
                             ? (payment.kind == PartyKind::customer ? customers : suppliers).contains(*payment.partyId)
                             : payment.kind == PartyKind::supplier;
    require(partyOk, QStringLiteral("Invalid payment party or date."));
    bool invoiceOk = false;
    if (payment.kind == PartyKind::customer) {
      const Sale* sale = salesById.value(payment.invoiceId);
      // partyId is known to be set here, since the party check has refused a customer payment
      // without one.
      invoiceOk = sale != nullptr && view.customerId(*sale) == payment.partyId;
    } else {
      // A supplier payment needs a purchase in which that supplier, or no named supplier when
      // partyId is empty, has a total above zero. The ID is looked up first, so no total is asked
      // for an unknown purchase.
      invoiceOk = purchasesById.contains(payment.invoiceId) &&
                  purchaseTotal(payment.invoiceId, payment.partyId) > 0;
    }
    require(invoiceOk, QStringLiteral("Invalid payment invoice."));
  }

  for (const auto& [saleId, customerId] : s.ledger().saleCustomers()) {
    require(salesById.contains(saleId) && customers.contains(customerId),
            QStringLiteral("Invalid sale customer link."));
  }

  QSet<std::int64_t> reversed;
  for (const ExpenseReversal& reversal : s.ledger().reversals()) {
    // expenseIndex is a position in the expense list, so the range tests must stay ahead of at():
    // with three expenses, 2 passes and 3 is refused. A reversal takes back the full amount, and
    // an expense can be reversed once.
    const bool ok = reversal.expenseIndex >= 0 && reversal.expenseIndex < s.expenses().size() &&
                    !reversed.contains(reversal.expenseIndex) &&
                    reversal.amountMinor == s.expenses().at(reversal.expenseIndex).amountMinor &&
                    !reversal.reason.trimmed().isEmpty();
    require(ok, QStringLiteral("Invalid expense reversal."));
    reversed.insert(reversal.expenseIndex);
  }

  // Returns can only refer to confirmed lines, so the others are left out. Should an ID repeat,
  // the first confirmed line is kept.
  QHash<QString, const TransactionLine*> confirmedSaleLines;
  for (const SaleLine& line : s.saleLines()) {
    if (line.status == ConfirmationStatus::confirmed && !confirmedSaleLines.contains(line.id)) {
      confirmedSaleLines.insert(line.id, &line);
    }
  }
  QHash<QString, const TransactionLine*> confirmedPurchaseLines;
  for (const PurchaseLine& line : s.purchaseLines()) {
    if (line.status == ConfirmationStatus::confirmed && !confirmedPurchaseLines.contains(line.id)) {
      confirmedPurchaseLines.insert(line.id, &line);
    }
  }
  QHash<QString, std::pair<Int128, Int128>> returnedByLine;  // quantity, amount
  for (const LedgerReturn& entry : s.ledger().returns()) {
    const TransactionLine* line =
        (entry.kind == PartyKind::customer ? confirmedSaleLines : confirmedPurchaseLines).value(entry.lineId);
    require(line != nullptr && line->invoiceId == entry.invoiceId && line->batchId == entry.batchId &&
                line->medicineId == entry.medicineId && !entry.reason.trimmed().isEmpty(),
            QStringLiteral("Invalid return reference."));
    // Totals run per line and are tested after each return, so several returns cannot together
    // exceed the line. For a line of 10 units, returns of 6 and 4 pass, and one more unit makes 11
    // and is refused.
    auto& [quantity, amount] = returnedByLine[entry.lineId];
    quantity += entry.quantity;
    amount += entry.amountMinor;
    require(quantity <= line->quantity && amount <= lineNet(*line),
            QStringLiteral("Return exceeds the original line."));
  }
}

}  // namespace

void validateRelations(const DashboardSnapshot& s) {
  // Suppliers are indexed before the ledger check and the other lists after it, so a duplicate
  // supplier ID is reported ahead of a ledger fault, and a duplicate medicine ID behind it.
  const QHash<QString, const DemoSupplier*> suppliers = index(s.suppliers(), "supplier");
  const LedgerView view(s);
  checkLedger(s, view);

  const auto medicines = index(s.medicines(), "medicine");
  const auto batches = index(s.batches(), "batch");
  const auto sales = index(s.sales(), "sale");
  const auto purchases = index(s.purchases(), "purchase");
  // Sale and purchase lines share one ID space, because a movement names its line by ID alone.
  // lineKinds remembers which list a line came from.
  QHash<QString, const TransactionLine*> lines;
  QHash<QString, MovementKind> lineKinds;
  lines.reserve(s.saleLines().size() + s.purchaseLines().size());
  const auto addLine = [&](const TransactionLine& line, MovementKind kind) {
    require(!lines.contains(line.id), QStringLiteral("Duplicate line ID %1.").arg(line.id));
    lines.insert(line.id, &line);
    lineKinds.insert(line.id, kind);
  };
  for (const SaleLine& line : s.saleLines()) addLine(line, MovementKind::sale);
  for (const PurchaseLine& line : s.purchaseLines()) addLine(line, MovementKind::purchase);
  // Called only for its duplicate check; the index itself is dropped.
  index(s.stockMovements(), "movement");

  QSet<QString> medicineNames;
  for (const Medicine& medicine : s.medicines()) {
    // Names are compared by search key, so two spellings that give the same key count as one
    // medicine.
    const QString key = medicineSearchKey(medicine.name);
    require(!medicineNames.contains(key), QStringLiteral("Duplicate medicine name."));
    medicineNames.insert(key);
    require(!medicine.supplierId || suppliers.contains(*medicine.supplierId),
            QStringLiteral("Unknown medicine supplier."));
  }

  QSet<std::pair<QString, QString>> batchNumbers;
  for (const MedicineBatch& batch : s.batches()) {
    const Medicine* medicine = batch.medicineId ? medicines.value(*batch.medicineId) : nullptr;
    // A batch carries copies of its medicine's name and threshold, which must equal the original.
    // This also refuses a missing medicineId, which the dereferences below and in the inventory
    // totals rely on.
    require(medicine != nullptr && medicine->name == batch.medicineName &&
                medicine->lowStockThreshold == batch.lowStockThreshold,
            QStringLiteral("Invalid batch catalog relation."));
    require(!batch.supplierId || suppliers.contains(*batch.supplierId), QStringLiteral("Unknown batch supplier."));
    // The medicine is part of the key, so two medicines may use the same batch number.
    const std::pair<QString, QString> number{*batch.medicineId, medicineSearchKey(batch.batchNumber)};
    require(!batchNumbers.contains(number), QStringLiteral("Duplicate medicine batch number."));
    batchNumbers.insert(number);
    // Whole days are compared, so a batch made and expiring on the same day passes.
    require(inventoryDay(batch.manufacturedAt).fieldMicros() <= inventoryDay(batch.expiresAt).fieldMicros(),
            QStringLiteral("Invalid batch date order."));
  }

  // Knowing both IDs is not enough: the batch must belong to that very medicine.
  const auto batchRelation = [&](const QString& medicineId, const QString& batchId) {
    const MedicineBatch* batch = batches.value(batchId);
    require(medicines.contains(medicineId) && batch != nullptr && batch->medicineId == medicineId,
            QStringLiteral("Invalid medicine/batch relation."));
  };
  const auto checkLine = [&](const TransactionLine& line, bool ofSale) {
    // The discount may reach the gross amount but not pass it, so a line's net can be zero and not
    // negative: 2 units at 500 allow up to 1000.
    require(line.discountMinor <= static_cast<Int128>(line.quantity) * line.unitPriceMinor,
            QStringLiteral("Invalid line discount."));
    batchRelation(line.medicineId, line.batchId);
    require(ofSale ? sales.contains(line.invoiceId) : purchases.contains(line.invoiceId),
            QStringLiteral("Unknown line invoice."));
  };
  for (const SaleLine& line : s.saleLines()) checkLine(line, true);
  for (const PurchaseLine& line : s.purchaseLines()) checkLine(line, false);

  QSet<QString> linesWithMovement;
  for (const StockMovement& movement : s.stockMovements()) {
    batchRelation(movement.medicineId, movement.batchId);
    if (movement.kind == MovementKind::adjustment) {
      require(!movement.lineId, QStringLiteral("Adjustment cannot link to a transaction line."));
      continue;
    }
    const TransactionLine* line = movement.lineId ? lines.value(*movement.lineId) : nullptr;
    require(line != nullptr, QStringLiteral("Unknown movement line."));
    // A sale takes stock out, so a sale line of 5 needs a movement of -5, and a purchase line of 5
    // needs +5.
    const std::int64_t expectedQuantity = movement.kind == MovementKind::sale ? -line->quantity : line->quantity;
    require(!linesWithMovement.contains(line->id) && lineKinds.value(line->id) == movement.kind &&
                line->batchId == movement.batchId && line->medicineId == movement.medicineId &&
                movement.quantity == expectedQuantity && line->unitPriceMinor == movement.unitPriceMinor &&
                line->status == movement.status && line->reference == movement.reference &&
                line->date == movement.date,
            QStringLiteral("Movement does not match its line."));
    linesWithMovement.insert(line->id);
  }
  // Each linked movement has added a different known line, so equal sizes mean that every line has
  // exactly one movement.
  require(linesWithMovement.size() == lines.size(), QStringLiteral("Transaction line has no stock movement."));

  // Expected stock is the opening balances plus the confirmed movements: 10 opening, -3 sold and
  // +5 bought must match a batch quantity of 12. Balances for the same batch add up.
  QHash<QString, Int128> stock;
  for (const OpeningBalance& balance : s.openingBalances()) {
    require(batches.contains(balance.batchId), QStringLiteral("Unknown opening balance batch."));
    stock[balance.batchId] += balance.quantity;
  }
  for (const StockMovement& movement : s.stockMovements()) {
    if (movement.status == ConfirmationStatus::confirmed) stock[movement.batchId] += movement.quantity;
  }
  Int128 units = 0;
  Int128 sellingValue = 0;
  Int128 purchaseValue = 0;
  for (const MedicineBatch& batch : s.batches()) {
    require(stock.value(batch.id, 0) == batch.quantity,
            QStringLiteral("Stock does not reconcile for %1.").arg(batch.id));
  }
  for (const MedicineBatch& batch : s.batches()) {
    units += batch.quantity;
    sellingValue += static_cast<Int128>(batch.quantity) * medicines.value(*batch.medicineId)->currentSellingPriceMinor;
    // A batch without a purchase rate adds nothing to the purchase value.
    purchaseValue += static_cast<Int128>(batch.quantity) * batch.purchaseRateMinor.value_or(0);
  }
  require(units <= kMaxAggregateUnits && sellingValue <= kMaxAggregateValue && purchaseValue <= kMaxAggregateValue,
          QStringLiteral("Inventory exceeds safe aggregate limits."));

  QHash<QString, Int128> received;
  for (const CashReceipt& receipt : s.receipts()) {
    require(sales.contains(receipt.saleId), QStringLiteral("Unknown receipt sale."));
    received[receipt.saleId] += receipt.amountMinor;
  }
  for (const Sale& sale : s.sales()) {
    // A sale without receipts reads as zero, so it must have nothing paid.
    require(received.value(sale.id, 0) == sale.paidMinor,
            QStringLiteral("Receipts do not reconcile for %1.").arg(sale.id));
  }

  QHash<QString, std::pair<Int128, Int128>> saleSums;  // net, discount
  for (const SaleLine& line : s.saleLines()) {
    if (line.status != ConfirmationStatus::confirmed) continue;
    auto& [net, discount] = saleSums[line.invoiceId];
    net += lineNet(line);
    discount += line.discountMinor;
  }
  for (const Sale& sale : s.sales()) {
    // A sale with no confirmed line gets zero for both sums, so its total and discount must be
    // zero as well.
    const auto [net, discount] = saleSums.value(sale.id);
    require(net == sale.totalMinor, QStringLiteral("Sale lines do not reconcile for %1.").arg(sale.id));
    require(discount == sale.discountMinor, QStringLiteral("Invoice discount allocation does not reconcile."));
  }

  QHash<QString, Int128> purchaseSums;
  for (const PurchaseLine& line : s.purchaseLines()) {
    // Purchases are reconciled by net amount alone, again from confirmed lines only.
    if (line.status == ConfirmationStatus::confirmed) purchaseSums[line.invoiceId] += lineNet(line);
  }
  for (const Purchase& purchase : s.purchases()) {
    require(purchaseSums.value(purchase.id, 0) == purchase.totalMinor,
            QStringLiteral("Purchase lines do not reconcile for %1.").arg(purchase.id));
  }
}

}  // namespace carvelo
