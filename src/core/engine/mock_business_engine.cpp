/*
 * Confirms sales, purchases and stock adjustments by building a new snapshot from the one the
 * engine holds, which is itself left unchanged. Each command's idempotency key gives its record
 * id, by which an earlier run is found. A repeat of the same command gets the held snapshot back;
 * a different command under the key is refused. This comparison has to come before the tests for
 * taken invoices and available stock, because the first run may have used up both. New work then
 * changes copies of the lists, joins them with copyWith and passes through
 * engine::withInventoryChecked.
 */
#include "core/engine/mock_business_engine.h"

#include "core/engine/engine_rules.h"
#include "core/engine/shop_held_refusals.h"
#include "core/formatting/money.h"
#include "core/queries/ledger_view.h"
#include "core/records/business_ledger.h"
#include "core/records/calendar.h"
#include "core/support/errors.h"
#include "core/support/validation_exceptions.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <utility>

namespace carvelo {

using engine::check;
using engine::findMedicine;
using engine::kMaxQuantity;
using engine::kMaxUnitPriceMinor;

namespace {

const QString kItems = QStringLiteral("items");
const QString kMedicineId = QStringLiteral("medicineId");
const QString kQuantity = QStringLiteral("quantity");
const QString kUnitPriceMinor = QStringLiteral("unitPriceMinor");
const QString kIdempotencyKeyField = QStringLiteral("idempotencyKey");
// The limits are written out in these texts, while the checks use kMaxQuantity and
// kMaxUnitPriceMinor; a changed limit needs a changed text.
const QString kQuantityMessage = QStringLiteral("Quantity must be 1 through 1000000.");
const QString kPriceMessage = QStringLiteral("Price must be 0 through 100000000 minor units.");

// Turns a failed lookup into a refusal, so callers may use the result without a null test or call
// it for the refusal alone.
const Medicine& knownMedicine(const DashboardSnapshot& snapshot, const QString& id) {
  const Medicine* medicine = findMedicine(snapshot, id);
  if (medicine == nullptr) {
    throw BusinessValidationException(kMedicineId, QStringLiteral("Unknown medicine: ") + id + u'.');
  }
  return *medicine;
}

template <typename T>
PersistentList<T> appended(const PersistentList<T>& existing, const QList<T>& added) {
  PersistentList<T> result = existing;
  result.append(added);
  return result;
}

bool sameInvoiceDetails(const std::optional<StringMap>& stored, const std::optional<StringMap>& given) {
  if (!stored || !given) return !stored && !given;
  // The loop walks only the given keys, so without the size test an extra stored entry would go
  // unnoticed.
  if (stored->size() != given->size()) return false;
  for (const auto& [key, value] : *given) {
    if (stored->value(key) != value) return false;
  }
  return true;
}

// The confirmed lines of the sale hold exactly the command's items: the same
// medicines, each line at its item's price, quantities adding up per item.
bool sameSaleLines(const DashboardSnapshot& snapshot, const QString& saleId, const QList<SaleItem>& items) {
  // A sale may draw one item from several batches, so the lines are gathered per medicine: an item
  // of 10 stored as lines of 6 and 4 adds up to 10 again.
  struct Allocated {
    Int128 quantity = 0;
    QList<std::int64_t> prices;
  };
  QHash<QString, Allocated> byMedicine;
  for (const SaleLine& line : snapshot.saleLines()) {
    if (line.invoiceId != saleId || line.status != ConfirmationStatus::confirmed) continue;
    Allocated& allocated = byMedicine[line.medicineId];
    allocated.quantity += line.quantity;
    allocated.prices << line.unitPriceMinor;
  }
  // confirmSale has already refused repeated medicines, so equal counts together with the loop
  // below mean that neither side has a medicine the other lacks.
  if (byMedicine.size() != items.size()) return false;
  for (const SaleItem& item : items) {
    const auto it = byMedicine.constFind(item.medicineId);
    if (it == byMedicine.cend() || it->quantity != item.quantity) return false;
    for (const std::int64_t price : it->prices) {
      if (price != item.unitPriceMinor) return false;
    }
  }
  return true;
}

// Decides whether an item describes the same goods as a batch, both for replays and for adding
// stock to an existing batch. Quantity is left out because it moves with later sales and
// adjustments. Dates count by day, two absent suppliers are equal, and a batch without a purchase
// rate does not match.
bool matchesBatch(const MedicineBatch& batch, const PurchaseItem& item) {
  return batch.medicineId == item.medicineId && engine::key(batch.batchNumber) == engine::key(item.batchNumber) &&
         inventoryDay(batch.manufacturedAt) == inventoryDay(item.manufacturedAt) &&
         inventoryDay(batch.expiresAt) == inventoryDay(item.expiresAt) && batch.supplierId == item.supplierId &&
         batch.purchaseRateMinor.has_value() && *batch.purchaseRateMinor == item.unitPriceMinor;
}

bool samePurchaseLines(const DashboardSnapshot& snapshot, const QString& purchaseId, const QList<PurchaseItem>& items) {
  QList<const PurchaseLine*> lines;
  for (const PurchaseLine& line : snapshot.purchaseLines()) {
    if (line.invoiceId == purchaseId && line.status == ConfirmationStatus::confirmed) lines << &line;
  }
  if (lines.size() != items.size()) return false;
  auto batchOf = [&](const QString& batchId) -> const MedicineBatch* {
    const auto position = snapshot.index().batchIds().first(batchId);
    return position ? &snapshot.batches().at(*position) : nullptr;
  };
  for (const PurchaseItem& item : items) {
    const bool found = std::any_of(lines.cbegin(), lines.cend(), [&](const PurchaseLine* line) {
      // The entered price counts as well as the NPR amount, so the same amount with a different
      // original price is a different command.
      if (line->medicineId != item.medicineId || line->quantity != item.quantity ||
          line->unitPriceMinor != item.unitPriceMinor || line->originalPrice != item.originalPrice) {
        return false;
      }
      // Only an item that names a batch is tied to that id; for the others the batch's details
      // decide.
      if (item.batchId && line->batchId != *item.batchId) return false;
      const MedicineBatch* batch = batchOf(line->batchId);
      return batch != nullptr && matchesBatch(*batch, item);
    });
    if (!found) return false;
  }
  return true;
}

}  // namespace

// Refusing null here lets the command methods dereference snapshot_ without a test.
MockBusinessEngine::MockBusinessEngine(SnapshotPtr snapshot) : snapshot_(std::move(snapshot)) {
  if (!snapshot_) throw ArgumentError(QStringLiteral("A snapshot is required."));
}

// Works in four stages: check the command, answer a repeat, draw stock batch by batch, then share
// the discount over the lines and assemble the snapshot. An exception at any point leaves the held
// snapshot as it was, since changes go to local copies.
SnapshotPtr MockBusinessEngine::confirmSale(const CreateSaleCommand& command) const {
  const DashboardSnapshot& snapshot = *snapshot_;
  const QString saleId = engine::commandId(QStringLiteral("sale"), command.idempotencyKey);
  const QString invoice = engine::text(command.invoice, QStringLiteral("invoice"), 100);
  const QString customer = engine::text(command.customer, QStringLiteral("customer"), 200);
  if (command.customerId) {
    const bool known = LedgerView(snapshot).party(PartyKind::customer, *command.customerId).has_value();
    check(known, QStringLiteral("customerId"), QStringLiteral("Select a known customer."));
  }
  check(!command.items.isEmpty(), kItems, QStringLiteral("Add at least one item."));

  QHash<QString, qsizetype> itemByMedicine;
  itemByMedicine.reserve(command.items.size());
  Int128 gross = 0;
  for (const SaleItem& item : command.items) {
    check(!itemByMedicine.contains(item.medicineId), kItems, QStringLiteral("Duplicate medicine."));
    // The size is read before the insert, so the first item gets 0 and the next 1; the stored
    // number is the item's position in the command.
    itemByMedicine.insert(item.medicineId, itemByMedicine.size());
    knownMedicine(snapshot, item.medicineId);
    check(item.quantity >= 1 && item.quantity <= kMaxQuantity, kQuantity, kQuantityMessage);
    check(item.unitPriceMinor >= 0 && item.unitPriceMinor <= kMaxUnitPriceMinor, kUnitPriceMinor, kPriceMessage);
    // Widened before multiplying, so that many large lines can be summed: one line of 1000000
    // units at 100000000 already comes to 100000000000000. engine::total then yields the 64-bit
    // amount.
    gross += Int128(item.quantity) * item.unitPriceMinor;
  }
  const std::int64_t grossMinor = engine::total(gross);
  // Bounding the discount by the gross keeps the net from going below zero, and the sharing over
  // the lines later relies on it.
  check(command.discountMinor >= 0 && command.discountMinor <= grossMinor, QStringLiteral("discountMinor"),
        QStringLiteral("Discount must be between zero and the gross invoice total."));
  // A percentage does not replace the posted amount; both are stored, so they must agree. 10000
  // points stand for 100 percent.
  if (command.discountBasisPoints) {
    const std::int64_t points = *command.discountBasisPoints;
    check(points >= 0 && points <= 10000 && command.discountMinor == percentageDiscountMinor(grossMinor, points),
          QStringLiteral("discountBasisPoints"), QStringLiteral("Discount percentage must match the posted amount."));
  }
  if (command.invoiceDetails) {
    check(validInvoiceDetails(*command.invoiceDetails), QStringLiteral("invoiceDetails"),
          QStringLiteral("Invoice business details exceed the supported bounds."));
  }
  const std::int64_t netMinor = grossMinor - command.discountMinor;
  // Payment is measured against the net: with a gross of 1000 and a discount of 100, up to 900 may
  // be paid.
  check(command.paidMinor >= 0 && command.paidMinor <= netMinor, QStringLiteral("paidMinor"),
        QStringLiteral("Payment must be between zero and the invoice total."));

  const BusinessLedger& ledger = snapshot.ledger();
  const QString cashKey = QStringLiteral("sale-cash:") + saleId;
  const QString paidText = QString::number(command.paidMinor);
  // A sale under this id means the key has been used, so the details are compared. The payment is
  // compared with the text kept under the cash key, or with the sale's own paidMinor when there is
  // no such entry.
  if (const auto existing = snapshot.index().saleIds().first(saleId)) {
    const Sale& stored = snapshot.sales().at(*existing);
    const bool same = stored.invoice == invoice && stored.customer == customer &&
                      (!command.customerId || ledger.saleCustomers().value(saleId) == command.customerId) &&
                      stored.totalMinor == netMinor &&
                      ledger.commands().valueOr(cashKey, QString::number(stored.paidMinor)) == paidText &&
                      stored.discountMinor == command.discountMinor &&
                      stored.discountBasisPoints == command.discountBasisPoints &&
                      sameInvoiceDetails(stored.invoiceDetails, command.invoiceDetails) &&
                      sameSaleLines(snapshot, saleId, command.items);
    check(same, kIdempotencyKeyField, QStringLiteral("Key already used for another sale."));
    // The same pointer goes back, so a repeat neither takes stock nor records money again.
    return snapshot_;
  }

  // Asked only after the replay test, because a repeated sale would find its own invoice number
  // taken.
  const bool invoiceTaken = snapshot.index().saleInvoiceKeys().contains(engine::key(invoice));
  check(!invoiceTaken, QStringLiteral("invoice"), QStringLiteral("Sale invoice already exists."),
        RefusalCause::shopHolds);
  engine::validateInventory(snapshot);

  const DateTime saleDay = inventoryDay(snapshot.referenceDate());
  const std::int64_t saleDayNumber = saleDay.dayNumber();
  // Only the batches a sale draws from are copied, when they change.
  PersistentList<MedicineBatch> batches = snapshot.batches();

  // Positions of each item's batches, found in one pass over the batches.
  QList<QList<qsizetype>> batchesOfItem(command.items.size());
  // Only batches of medicines in the command are noted. Positions are stored, not pointers, so
  // they stay usable when a batch in the list is changed later.
  for (qsizetype i = 0; i < batches.size(); ++i) {
    const MedicineBatch& batch = batches.at(i);
    if (!batch.medicineId) continue;
    const auto item = itemByMedicine.constFind(*batch.medicineId);
    if (item != itemByMedicine.cend()) batchesOfItem[*item] << i;
  }

  QList<SaleLine> lines;
  QList<StockMovement> movements;
  for (qsizetype k = 0; k < command.items.size(); ++k) {
    const SaleItem& item = command.items.at(k);
    const Medicine& medicine = knownMedicine(snapshot, item.medicineId);
    struct Candidate {
      std::int64_t expiryDay;
      qsizetype position;
    };
    QList<Candidate> eligible;
    for (const qsizetype position : batchesOfItem.at(k)) {
      const MedicineBatch& batch = batches.at(position);
      if (batch.isAvailableAt(saleDay) && batch.manufacturedAt.dayNumber() <= saleDayNumber) {
        eligible << Candidate{batch.expiresAt.dayNumber(), position};
      }
    }
    // Earliest expiry first, so the stock that expires soonest is sold first. The id breaks ties,
    // which makes the choice independent of the batches' order in the list.
    std::sort(eligible.begin(), eligible.end(), [&](const Candidate& a, const Candidate& b) {
      if (a.expiryDay != b.expiryDay) return a.expiryDay < b.expiryDay;
      return batches.at(a.position).id < batches.at(b.position).id;
    });

    // An item of 10 against batches of 6 and 9 takes 6 from the first and 4 from the second,
    // leaving 0 and 5, and makes two lines at the same unit price.
    std::int64_t remainder = item.quantity;
    for (const Candidate& candidate : eligible) {
      if (remainder == 0) break;
      MedicineBatch& batch = batches[candidate.position];
      const std::int64_t take = std::min(remainder, batch.quantity);
      SaleLine line;
      // Numbers run through the whole sale: if the first item made two lines, the second item
      // starts at line-3.
      line.id = saleId + QStringLiteral("/line-") + QString::number(lines.size() + 1);
      line.invoiceId = saleId;
      line.reference = invoice;
      line.date = saleDay;
      line.medicineId = item.medicineId;
      line.batchId = batch.id;
      line.quantity = take;
      line.unitPriceMinor = item.unitPriceMinor;
      line.discountMinor = 0;
      line.status = ConfirmationStatus::confirmed;
      if (command.invoiceDetails) line.particulars = medicine.name + u'\n' + batch.batchNumber;
      // Made before the line is moved into the list, since a moved-from line can no longer be
      // relied on for its values.
      movements << engine::movement(line, MovementKind::sale);
      lines << std::move(line);
      batch.quantity -= take;
      remainder -= take;
    }
    // The draws so far touched only the local copy of the batches, so refusing here leaves no
    // partial sale.
    if (remainder > 0) {
      throw BusinessValidationException(
          kItems, QStringLiteral("Insufficient sellable stock for ") + medicine.name + u'.', RefusalCause::shortStock);
    }
  }

  // Each line takes its proportional share of what is left, so the last line
  // absorbs the rounding and the shares add up to the discount exactly.
  Int128 remainingGross = grossMinor;
  // Gross and discount shrink together, and the discount left never exceeds the gross left, so no
  // line's share exceeds its amount. Three lines of 100 with a discount of 100 take 100*100/300 =
  // 33, then 67*100/200 = 33, then 34*100/100 = 34.
  Int128 remainingDiscount = command.discountMinor;
  for (SaleLine& line : lines) {
    const Int128 amount = Int128(line.quantity) * line.unitPriceMinor;
    // With no gross left the remaining lines are priced at zero and the discount is used up, so
    // the share is 0 and a division by zero is avoided.
    const Int128 share = remainingGross == 0 ? 0 : remainingDiscount * amount / remainingGross;
    line.discountMinor = static_cast<std::int64_t>(share);
    remainingGross -= amount;
    remainingDiscount -= share;
  }

  engine::NewIds(lines, movements).checkAbsentFrom(snapshot);
  PersistentList<SaleLine> saleLines = appended(snapshot.saleLines(), lines);
  PersistentList<StockMovement> stockMovements = appended(snapshot.stockMovements(), movements);

  Sale sale;
  sale.id = saleId;
  sale.invoice = invoice;
  sale.customer = customer;
  sale.date = saleDay;
  sale.totalMinor = netMinor;
  sale.paidMinor = command.paidMinor;
  sale.discountMinor = command.discountMinor;
  sale.discountBasisPoints = command.discountBasisPoints;
  sale.invoiceDetails = command.invoiceDetails;

  LedgerChanges ledgerChanges;
  StringMap commands = ledger.commands();
  // Kept apart from the sale so that a replay can compare the amount paid at confirmation; it is
  // written even when nothing was paid.
  commands.insert(cashKey, paidText);
  ledgerChanges.commands = std::move(commands);
  if (command.customerId) {
    StringMap saleCustomers = ledger.saleCustomers();
    saleCustomers.insert(saleId, *command.customerId);
    ledgerChanges.saleCustomers = std::move(saleCustomers);
  }

  PersistentList<CashReceipt> receipts = snapshot.receipts();
  if (command.paidMinor > 0) receipts << CashReceipt{saleDay, command.paidMinor, saleId};

  SnapshotChanges changes;
  changes.batches = std::move(batches);
  PersistentList<Sale> sales = snapshot.sales();
  sales.append(std::move(sale));
  changes.sales = std::move(sales);
  changes.ledger = ledger.copyWith(std::move(ledgerChanges));
  changes.saleLines = std::move(saleLines);
  changes.stockMovements = std::move(stockMovements);
  changes.receipts = std::move(receipts);
  return engine::withInventoryChecked(snapshot.copyWith(std::move(changes)));
}

// Runs much the same stages as confirmSale, but looks up an earlier purchase first, because the
// date checks depend on its day. Each item becomes one line and either opens a new batch or adds
// to an existing one.
SnapshotPtr MockBusinessEngine::confirmPurchase(const CreatePurchaseCommand& command) const {
  const DashboardSnapshot& snapshot = *snapshot_;
  const QString purchaseId = engine::commandId(QStringLiteral("purchase"), command.idempotencyKey);
  const auto existingAt = snapshot.index().purchaseIds().first(purchaseId);
  const bool isReplay = existingAt.has_value();
  const Purchase* existing = isReplay ? &snapshot.purchases().at(*existingAt) : nullptr;
  const QString invoice = engine::text(command.invoice, QStringLiteral("invoice"), 100);
  check(!command.items.isEmpty(), kItems, QStringLiteral("Add at least one item."));

  const DateTime purchaseDay = inventoryDay(snapshot.referenceDate());
  // A replay is judged by the day the goods were first received.
  const DateTime receivingDay = isReplay ? inventoryDay(existing->date) : purchaseDay;

  // Holds medicine id and lower-case batch number, so one purchase cannot list the same batch
  // twice under different capitals.
  QSet<std::pair<QString, QString>> itemBatches;
  QStringList batchNumbers;  // normalized, by item
  Int128 sum = 0;
  for (const PurchaseItem& item : command.items) {
    knownMedicine(snapshot, item.medicineId);
    const QString batchNumber = engine::text(item.batchNumber, QStringLiteral("batchNumber"), 100);
    const std::pair<QString, QString> pair{item.medicineId, batchNumber.toLower()};
    check(!itemBatches.contains(pair), kItems, QStringLiteral("Duplicate batch."));
    itemBatches.insert(pair);
    // Filled once per item in order, so the later loop can read the number at the item's own
    // position.
    batchNumbers << batchNumber;
    check(item.quantity >= 1 && item.quantity <= kMaxQuantity, kQuantity, kQuantityMessage);
    check(item.unitPriceMinor >= 0 && item.unitPriceMinor <= kMaxUnitPriceMinor, kUnitPriceMinor, kPriceMessage);
    if (item.originalPrice) {
      std::int64_t nprMinor = 0;
      try {
        nprMinor = item.originalPrice->inCurrency(MedicineCurrency::npr);
      } catch (const FormatError&) {
        throw BusinessValidationException(QStringLiteral("rate"), QStringLiteral("Invalid purchase price conversion."));
      }
      check(nprMinor == item.unitPriceMinor, QStringLiteral("rate"),
            QStringLiteral("Inconsistent normalized NPR purchase rate."));
    }
    if (item.supplierId) {
      const bool known = std::any_of(snapshot.suppliers().cbegin(), snapshot.suppliers().cend(),
                                     [&](const DemoSupplier& supplier) { return supplier.id == *item.supplierId; });
      check(known, QStringLiteral("supplierId"), QStringLiteral("Select a known supplier."));
    }
    const DateTime manufactured = inventoryDay(item.manufacturedAt);
    const DateTime expires = inventoryDay(item.expiresAt);
    check(manufactured.year() >= 1900 && manufactured.year() <= 2200 &&
              manufactured.fieldMicros() <= receivingDay.fieldMicros(),
          QStringLiteral("manufacturedAt"), QStringLiteral("Invalid manufacture date."));
    // Expiry on the receiving day still passes. Goods received on day 100 that expire on day 110
    // are judged by day 100 even when the command is repeated on day 120, so the repeat is
    // recognized instead of refused.
    check(expires.year() >= 1900 && expires.year() <= 2200 && expires.fieldMicros() >= manufactured.fieldMicros() &&
              expires.fieldMicros() >= receivingDay.fieldMicros(),
          QStringLiteral("expiresAt"), QStringLiteral("Cannot receive expired or invalid stock."));
    sum += Int128(item.quantity) * item.unitPriceMinor;
  }
  const std::int64_t totalMinor = engine::total(sum);
  check(command.paidMinor >= 0 && command.paidMinor <= totalMinor, QStringLiteral("paidMinor"),
        QStringLiteral("Purchase payment must be between zero and the purchase total."));
  // One payment record with one party is written for the purchase, so its lines have to agree on
  // the supplier; lines that all lack one also agree.
  if (command.paidMinor != 0) {
    const auto& first = command.items.first().supplierId;
    const bool oneSupplier = std::all_of(command.items.cbegin(), command.items.cend(),
                                         [&](const PurchaseItem& item) { return item.supplierId == first; });
    check(oneSupplier, QStringLiteral("supplierId"),
          QStringLiteral("For immediate payment, use the same supplier on all lines or leave all "
                         "lines without a supplier."));
  }

  const BusinessLedger& ledger = snapshot.ledger();
  const QString cashKey = QStringLiteral("purchase-cash:") + purchaseId;
  const QString paidText = QString::number(command.paidMinor);
  // An absent cash entry counts as a payment of 0. The day is not compared, so a repeat on a later
  // day is still the same purchase.
  if (isReplay) {
    const bool same = existing->invoice == invoice && existing->totalMinor == totalMinor &&
                      ledger.commands().valueOr(cashKey, QStringLiteral("0")) == paidText &&
                      samePurchaseLines(snapshot, purchaseId, command.items);
    check(same, kIdempotencyKeyField, QStringLiteral("Key already used for another purchase."));
    return snapshot_;
  }

  const bool invoiceTaken = snapshot.index().purchaseInvoiceKeys().contains(engine::key(invoice));
  check(!invoiceTaken, QStringLiteral("invoice"), QStringLiteral("Purchase invoice already exists."),
        RefusalCause::shopHolds);
  engine::validateInventory(snapshot);

  PersistentList<MedicineBatch> batches = snapshot.batches();
  // The snapshot's index knows the existing batches by id and the batch-number
  // keys of every medicine; the batches this purchase adds are kept aside.
  const SnapshotIndex::Ids& existingBatchIds = snapshot.index().batchIds();
  const SnapshotIndex::BatchNumberKeys& existingNumberKeys = snapshot.index().batchNumberKeys();
  QHash<QString, qsizetype> addedBatchById;
  QSet<std::pair<QString, QString>> addedNumberKeys;
  // Existing batches keep their positions because new ones are appended behind them, so the
  // index's positions are valid for the local list too.
  const auto batchAt = [&](const QString& id) -> std::optional<qsizetype> {
    if (const auto position = existingBatchIds.first(id)) return position;
    const auto added = addedBatchById.constFind(id);
    return added == addedBatchById.cend() ? std::nullopt : std::optional<qsizetype>(*added);
  };

  QList<PurchaseLine> lines;
  QList<StockMovement> movements;
  for (qsizetype k = 0; k < command.items.size(); ++k) {
    const PurchaseItem& item = command.items.at(k);
    const QString position = QString::number(k + 1);
    QString batchId;
    if (!item.batchId) {
      const Medicine& medicine = knownMedicine(snapshot, item.medicineId);
      const std::pair<QString, QString> numberKey{item.medicineId, batchNumbers.at(k).toLower()};
      // Looks in both sets, because a number may be taken in the shop or by an earlier item of
      // this purchase.
      check(!existingNumberKeys.contains(numberKey) && !addedNumberKeys.contains(numberKey),
            QStringLiteral("batchNumber"), engine::purchaseBatchTakenMessage(), RefusalCause::shopHolds);
      batchId = purchaseId + QStringLiteral("/batch-") + position;
      check(!batchAt(batchId), QStringLiteral("batchId"), QStringLiteral("Batch ID collision."));
      MedicineBatch batch = engine::newBatch(medicine, {.id = batchId,
                                                        .supplierId = item.supplierId,
                                                        .purchaseRateMinor = item.unitPriceMinor,
                                                        .purchasePrice = item.originalPrice,
                                                        .batchNumber = batchNumbers.at(k),
                                                        .manufacturedAt = item.manufacturedAt,
                                                        .expiresAt = item.expiresAt,
                                                        .quantity = item.quantity});
      addedNumberKeys.insert(numberKey);
      // Must run before the append: the size now is the position the new batch is about to take.
      addedBatchById.insert(batchId, batches.size());
      batches << std::move(batch);
    } else {
      const auto found = batchAt(*item.batchId);
      const QString differs = QStringLiteral("Existing batch metadata, supplier and cost must match.");
      check(found.has_value(), QStringLiteral("batchId"), differs, RefusalCause::unknownRecord);
      // Another device may have registered the batch first, as it differs.
      check(matchesBatch(batches.at(*found), item), QStringLiteral("batchId"), differs, RefusalCause::shopHolds);
      MedicineBatch& batch = batches[*found];
      // The limit applies to the batch's stock after receiving, not just to the item: with a limit
      // of 1000000, a batch of 999990 takes 10 more but not 11.
      check(batch.quantity + item.quantity <= kMaxQuantity, kQuantity,
            QStringLiteral("Batch quantity exceeds the stock limit."), RefusalCause::shortStock);
      batch.quantity += item.quantity;
      batchId = batch.id;
    }

    PurchaseLine line;
    line.id = purchaseId + QStringLiteral("/line-") + position;
    line.invoiceId = purchaseId;
    line.reference = invoice;
    line.date = purchaseDay;
    line.medicineId = item.medicineId;
    line.batchId = batchId;
    line.quantity = item.quantity;
    line.unitPriceMinor = item.unitPriceMinor;
    line.discountMinor = 0;
    line.status = ConfirmationStatus::confirmed;
    line.originalPrice = item.originalPrice;
    movements << engine::movement(line, MovementKind::purchase);
    lines << std::move(line);
  }

  engine::NewIds(lines, movements).checkAbsentFrom(snapshot);
  PersistentList<PurchaseLine> purchaseLines = appended(snapshot.purchaseLines(), lines);
  PersistentList<StockMovement> stockMovements = appended(snapshot.stockMovements(), movements);

  LedgerChanges ledgerChanges;
  StringMap commands = ledger.commands();
  commands.insert(cashKey, paidText);
  ledgerChanges.commands = std::move(commands);
  // An unpaid purchase writes no payment, though its cash entry of 0 is kept for replays.
  if (command.paidMinor > 0) {
    LedgerPayment payment;
    payment.id = cashKey;
    payment.invoiceId = purchaseId;
    // The first item speaks for all, as a payment was allowed only with one supplier throughout;
    // it may be absent.
    payment.partyId = command.items.first().supplierId;
    payment.amountMinor = command.paidMinor;
    payment.date = purchaseDay;
    payment.kind = PartyKind::supplier;
    ledgerChanges.payments = appended(ledger.payments(), {payment});
  }

  SnapshotChanges changes;
  changes.batches = std::move(batches);
  PersistentList<Purchase> purchases = snapshot.purchases();
  purchases.append(Purchase{purchaseDay, totalMinor, purchaseId, invoice});
  changes.purchases = std::move(purchases);
  changes.ledger = ledger.copyWith(std::move(ledgerChanges));
  changes.purchaseLines = std::move(purchaseLines);
  changes.stockMovements = std::move(stockMovements);
  return engine::withInventoryChecked(snapshot.copyWith(std::move(changes)));
}

// Changes the physical stock of one batch and records why. Nothing goes into the ledger's command
// map: the movement carries the id made from the key and holds all that a repeat is compared with.
SnapshotPtr MockBusinessEngine::adjustStock(const AdjustStockCommand& command) const {
  const DashboardSnapshot& snapshot = *snapshot_;
  const QString adjustmentId = engine::commandId(QStringLiteral("adjustment"), command.idempotencyKey);
  const QString reason = engine::text(command.reason, QStringLiteral("reason"), 500);
  check(command.demoApproved, QStringLiteral("approval"), QStringLiteral("Explicit demo approval is required."));
  const std::int64_t change = command.quantityChange;
  // Positive adds stock and negative removes it; zero is refused because it would record a
  // movement that moves nothing.
  check(change != 0 && change >= -kMaxQuantity && change <= kMaxQuantity, kQuantity,
        QStringLiteral("Enter a nonzero whole adjustment within the quantity limit."));
  const PersistentList<MedicineBatch>& existingBatches = snapshot.batches();
  const auto position = snapshot.index().batchIds().first(command.batchId);
  check(position.has_value(), QStringLiteral("batchId"), QStringLiteral("Unknown batch."), RefusalCause::unknownRecord);
  const MedicineBatch* found = &existingBatches.at(*position);

  const PersistentList<StockMovement>& existingMovements = snapshot.stockMovements();
  // Compared before the stock check, because a removal of all 5 units could not be applied a
  // second time but must still be recognized.
  if (const auto earlierAt = snapshot.index().movementIds().first(adjustmentId)) {
    const StockMovement* earlier = &existingMovements.at(*earlierAt);
    const bool same = earlier->batchId == command.batchId && earlier->reference == reason &&
                      earlier->quantity == change && earlier->kind == MovementKind::adjustment &&
                      earlier->status == ConfirmationStatus::confirmed;
    check(same, kIdempotencyKeyField, QStringLiteral("Key already used for a different adjustment."));
    return snapshot_;
  }

  engine::validateInventory(snapshot);
  // With 5 on hand, a change of -5 gives an accepted 0, while -6 gives -1 and is refused.
  const std::int64_t quantity = found->quantity + change;
  check(quantity >= 0 && quantity <= kMaxQuantity, kQuantity,
        QStringLiteral("Adjustment would create invalid physical stock."), RefusalCause::shortStock);

  PersistentList<MedicineBatch> batches = existingBatches;
  MedicineBatch& batch = batches[*position];
  batch.quantity = quantity;

  StockMovement movement;
  movement.id = adjustmentId;
  movement.date = inventoryDay(snapshot.referenceDate());
  movement.reference = reason;
  // A batch without a medicine can be adjusted; its movement then carries an empty medicine id.
  movement.medicineId = batch.medicineId.value_or(QString());
  movement.batchId = batch.id;
  movement.kind = MovementKind::adjustment;
  movement.quantity = change;
  // An adjustment belongs to no sale or purchase line and has no price, hence the empty line id
  // and the zero.
  movement.lineId = std::nullopt;
  movement.unitPriceMinor = 0;
  movement.status = ConfirmationStatus::confirmed;
  SnapshotChanges changes;
  changes.batches = std::move(batches);
  // The movement goes in with the changed quantity, so that batch and history still agree when the
  // result is checked.
  changes.stockMovements = appended(existingMovements, {movement});
  return engine::withInventoryChecked(snapshot.copyWith(std::move(changes)));
}

}  // namespace carvelo
