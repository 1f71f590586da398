/*
 * Checks medicine and batch forms against a snapshot and builds the next snapshot that registers a
 * medicine, edits one or adds a batch to one. The validators gather refusals in one FieldRefusals
 * without throwing; throwIfAny then raises them together, before an id is chosen or a record is
 * built. After that, copies of the snapshot's lists are changed and joined with copyWith, so the
 * snapshot passed in stays as it was. checkSessionStock runs last, on the finished result, because
 * its limits concern the stock as a whole.
 */
#include "core/engine/medicine_commands.h"

#include "core/engine/engine_rules.h"
#include "core/engine/shop_held_refusals.h"

#include "core/records/calendar.h"
#include "core/support/errors.h"
#include "core/support/medicine_text.h"
#include "core/support/validation_exceptions.h"
#include "core/support/wide_int.h"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace carvelo {

using engine::findMedicine;

namespace {

// Limits for one entered value, in minor units and in whole units. kMaxUnits also caps the whole
// session's stock, whose message writes the number out.
constexpr std::int64_t kMaxMinor = 100000000;
constexpr std::int64_t kMaxUnits = 1000000;
constexpr Int128 kMaxStockValue = 9000000000000000LL;

const QString kInvalidConversion = QStringLiteral("Invalid medicine price conversion.");
const QString kUnknownSupplier = QStringLiteral("Select a known supplier.");
const QString kMedicineNotFound = QStringLiteral("Medicine not found.");

// The medicine a command names, or null with the refusal noted in `errors`.
const Medicine* namedMedicine(const DashboardSnapshot& snapshot, const QString& id, FieldRefusals& errors) {
  const Medicine* medicine = findMedicine(snapshot, id);
  if (!medicine) errors.add(QStringLiteral("medicineId"), kMedicineNotFound);
  return medicine;
}

QString rangeMessage(std::int64_t maximum) {
  return QStringLiteral("Enter an integer from 0 through %1.").arg(maximum);
}

// An absent value passes, since the caller decides whether it is required; a plain integer
// converts to a present one. Both ends are allowed: with a maximum of 1000000, 0 and 1000000 pass
// while -1 and 1000001 are refused.
void checkRange(const std::optional<std::int64_t>& value, std::int64_t maximum, const QString& key,
                FieldRefusals& errors) {
  if (value && (*value < 0 || *value > maximum)) errors.add(key, rangeMessage(maximum));
}

// A price as entered must convert to exactly the stored NPR amount. Only the
// conversion's own refusals count as a mismatch; anything else propagates.
bool priceMatches(const std::optional<MedicinePrice>& entered, const std::optional<std::int64_t>& storedMinor) {
  if (!entered) return true;
  std::int64_t converted = 0;
  try {
    converted = entered->inCurrency(MedicineCurrency::npr);
  } catch (const FormatError&) {
    return false;
  }
  // An entered price without a stored amount is a mismatch too: a converted 500 matches a stored
  // 500, but neither 499 nor no amount.
  return storedMinor && *storedMinor == converted;
}

bool knownSupplier(const DashboardSnapshot& snapshot, const std::optional<QString>& supplierId) {
  if (!supplierId) return true;
  for (const auto& supplier : snapshot.suppliers()) {
    if (supplier.id == *supplierId) return true;
  }
  return false;
}

bool yearInRange(int year) { return year >= 1900 && year <= 2200; }

// Counts up until an id is free, so gaps are filled: with medicine-1 and medicine-3 in use the
// result is medicine-2. The id is picked, not reserved, so a second call on the same snapshot
// gives the same one.
QString nextId(const SnapshotIndex::Ids& used, const QString& prefix) {
  for (qsizetype n = 1;; ++n) {
    const QString candidate = prefix + QString::number(n);
    if (!used.contains(candidate)) return candidate;
  }
}

// Fills a fresh record from the draft alone, so an edit replaces the earlier values instead of
// merging with them. Expects a draft that validateMedicineDraft has accepted.
Medicine buildMedicine(const QString& id, const MedicineDraft& draft) {
  Medicine medicine;
  medicine.id = id;
  medicine.name = normalizeMedicineText(draft.name);
  medicine.generic = normalizeMedicineText(draft.generic);
  medicine.manufacturer = normalizeMedicineText(draft.manufacturer);
  medicine.category = normalizeMedicineText(draft.category);
  medicine.currentSellingPriceMinor = draft.currentSellingPriceMinor;
  medicine.sellingPrice = draft.sellingPrice;
  medicine.mrpMinor = draft.mrpMinor;
  medicine.mrpPrice = draft.mrpPrice;
  medicine.lowStockThreshold = draft.lowStockThreshold;
  medicine.supplierId = draft.supplierId;
  medicine.notes = draft.notes.trimmed();
  return medicine;
}

MedicineBatch buildBatch(const QString& id, const Medicine& medicine, const BatchDraft& draft) {
  return engine::newBatch(medicine, {.id = id,
                                     .supplierId = draft.supplierId,
                                     .purchaseRateMinor = draft.purchaseRateMinor,
                                     .purchasePrice = draft.purchasePrice,
                                     .batchNumber = normalizeMedicineText(draft.batchNumber),
                                     .manufacturedAt = draft.manufacturedAt,
                                     .expiresAt = draft.expiresAt,
                                     .quantity = draft.initialQuantity});
}

// A new batch's whole stock enters as opening stock, so the batch
// reconciles with its history from the start.
OpeningBalance openingBalanceFor(const DashboardSnapshot& snapshot, const MedicineBatch& batch,
                                 const BatchDraft& draft) {
  OpeningBalance balance;
  balance.date = inventoryDay(snapshot.referenceDate());
  balance.batchId = batch.id;
  balance.quantity = draft.initialQuantity;
  balance.purchaseRateMinor = draft.purchaseRateMinor;
  balance.reference = QStringLiteral("Opening balance ") + batch.id;
  return balance;
}

// Call it once the validators have run: the code after it dereferences pointers and optionals that
// hold a value only when no refusal was noted.
void throwIfAny(const FieldRefusals& errors) {
  if (!errors.isEmpty()) throw MedicineValidationException(errors.errors(), errors.cause());
}

SnapshotPtr appendBatch(const DashboardSnapshot& snapshot, PersistentList<Medicine> medicines, const Medicine& medicine,
                        const BatchDraft& draft) {
  const MedicineBatch batch = buildBatch(nextBatchId(snapshot), medicine, draft);
  PersistentList<MedicineBatch> batches = snapshot.batches();
  batches.append(batch);
  PersistentList<OpeningBalance> balances = snapshot.openingBalances();
  balances.append(openingBalanceFor(snapshot, batch, draft));
  // Batch and opening balance go into one copyWith, so no snapshot exists in which the batch has
  // stock without history.
  SnapshotChanges changes;
  changes.batches = std::move(batches);
  changes.medicines = std::move(medicines);
  changes.openingBalances = std::move(balances);
  return snapshot.copyWith(std::move(changes));
}

// Adds a product to a running total; an overflow of the wide type can only
// come from values far beyond every limit, so it saturates past the limit.
void addProduct(Int128& total, bool& overflowed, std::int64_t quantity, std::int64_t price) {
  // After an overflow the total keeps its last value and means nothing, so the caller has to test
  // the flag along with the limit.
  if (overflowed) return;
  const auto product = checkedMul(quantity, price);
  const auto sum = product ? checkedAdd(total, *product) : std::nullopt;
  if (!sum) {
    overflowed = true;
    return;
  }
  total = *sum;
}

}  // namespace

// Lengths are measured on the normalized text, which is what buildMedicine stores, so a name that
// normalizes to nothing counts as missing. Nothing returns early; one call can note refusals for
// several fields.
void validateMedicineDraft(const DashboardSnapshot& snapshot, const MedicineDraft& draft, FieldRefusals& errors,
                           const std::optional<QString>& excludedMedicineId, bool requireRegistrationMetadata) {
  const QString name = normalizeMedicineText(draft.name);
  if (name.isEmpty() || name.size() > 200) {
    errors.add(QStringLiteral("medicine.name"), QStringLiteral("Enter between 1 and 200 characters."));
  }
  const std::pair<const char*, const QString*> optionalTexts[] = {
      {"medicine.generic", &draft.generic},
      {"medicine.manufacturer", &draft.manufacturer},
      {"medicine.category", &draft.category},
  };
  for (const auto& [key, text] : optionalTexts) {
    if (normalizeMedicineText(*text).size() > 200) {
      errors.add(QString::fromLatin1(key), QStringLiteral("Enter at most 200 characters."));
    }
  }
  const QList<QString> sameName = snapshot.index().medicineNames().value(name.toLower());
  // Several medicines may share a name in the index, so an edit is refused when one of the ids is
  // not its own; keeping its own name is allowed.
  const bool taken = std::any_of(sameName.cbegin(), sameName.cend(),
                                 [&](const QString& id) { return !excludedMedicineId || id != *excludedMedicineId; });
  if (taken) {
    errors.add(QStringLiteral("medicine.name"), engine::medicineNameTakenMessage(), RefusalCause::shopHolds);
  }
  if (draft.notes.size() > 2000) {
    errors.add(QStringLiteral("medicine.notes"), QStringLiteral("Notes must not exceed 2000 characters."));
  }
  const QString mrpKey = QStringLiteral("medicine.mrpMinor");
  const QString sellingKey = QStringLiteral("medicine.currentSellingPriceMinor");
  // An edit may leave the MRP out. An entered mrpPrice is then still refused below, as it has no
  // stored amount to match.
  if (requireRegistrationMetadata && !draft.mrpMinor) {
    errors.add(mrpKey, QStringLiteral("Enter the MRP."));
  }
  if (!priceMatches(draft.mrpPrice, draft.mrpMinor)) errors.add(mrpKey, kInvalidConversion);
  if (!priceMatches(draft.sellingPrice, draft.currentSellingPriceMinor)) {
    errors.add(sellingKey, kInvalidConversion);
  }
  checkRange(draft.mrpMinor, kMaxMinor, mrpKey, errors);
  checkRange(draft.currentSellingPriceMinor, kMaxMinor, sellingKey, errors);
  checkRange(draft.lowStockThreshold, kMaxUnits, QStringLiteral("medicine.lowStockThreshold"), errors);
  if (!knownSupplier(snapshot, draft.supplierId)) {
    errors.add(QStringLiteral("medicine.supplierId"), kUnknownSupplier);
  }
}

// The medicine id serves only the search for a repeated batch number; whether that medicine exists
// is for the caller to check.
void validateBatchDraft(const DashboardSnapshot& snapshot, const BatchDraft& draft,
                        const std::optional<QString>& medicineId, FieldRefusals& errors) {
  const QString numberKey = QStringLiteral("batch.batchNumber");
  const QString number = normalizeMedicineText(draft.batchNumber);
  if (number.isEmpty() || number.size() > 100) {
    errors.add(numberKey, QStringLiteral("Enter between 1 and 100 characters."));
  } else if (medicineId) {
    // The key joins the medicine id and the lower-case number, so "B12" and "b12" clash within one
    // medicine but not across two.
    if (snapshot.index().batchNumberKeys().contains({*medicineId, number.toLower()})) {
      errors.add(numberKey, engine::batchNumberTakenMessage(), RefusalCause::shopHolds);
    }
  }

  const DateTime manufactureDay = inventoryDay(draft.manufacturedAt);
  const DateTime expiryDay = inventoryDay(draft.expiresAt);
  const DateTime referenceDay = inventoryDay(snapshot.referenceDate());
  if (!yearInRange(manufactureDay.year()) || manufactureDay.fieldMicros() > referenceDay.fieldMicros()) {
    errors.add(QStringLiteral("batch.manufacturedAt"),
               QStringLiteral("Manufacture date must be from 1900 through the reference day."));
  }
  // Expiry is measured against manufacture, not the reference day, so a batch that has already
  // expired can be entered here. confirmPurchase is stricter about the goods it receives.
  if (!yearInRange(expiryDay.year()) || expiryDay.fieldMicros() < manufactureDay.fieldMicros()) {
    errors.add(QStringLiteral("batch.expiresAt"),
               QStringLiteral("Expiry must be from 1900 through 2200 and on or after manufacture."));
  }

  checkRange(draft.initialQuantity, kMaxUnits, QStringLiteral("batch.initialQuantity"), errors);

  const QString rateKey = QStringLiteral("batch.purchaseRateMinor");
  if (!priceMatches(draft.purchasePrice, draft.purchaseRateMinor)) {
    errors.add(rateKey, kInvalidConversion);
  }
  if (!draft.purchaseRateMinor) errors.add(rateKey, QStringLiteral("Enter the purchase rate."));
  checkRange(draft.purchaseRateMinor, kMaxMinor, rateKey, errors);

  if (!knownSupplier(snapshot, draft.supplierId)) {
    errors.add(QStringLiteral("batch.supplierId"), kUnknownSupplier);
  }
}

// The loop compares each batch with its history and adds up units and values; the limits are
// tested on the finished sums. Unlike the validators, it throws at the first failure.
void checkSessionStock(const DashboardSnapshot& snapshot, std::int64_t unitsElsewhere) {
  const QString key = QStringLiteral("inventory");

  // The history sums and the first medicine of each id come from the
  // snapshot's index, so the check reads each batch once and no history.
  const SnapshotIndex::StockSums& history = snapshot.index().stock();
  const SnapshotIndex::Ids& medicineIds = snapshot.index().medicineIds();

  // Starting from the units held elsewhere makes the unit limit cover the shop; the two values
  // below cover only this snapshot's batches. With 999990 units elsewhere, 10 here pass and 11 are
  // refused.
  Int128 units = unitsElsewhere;
  Int128 retailValue = 0;
  Int128 costValue = 0;
  bool retailOverflow = false;
  bool costOverflow = false;
  for (const auto& batch : snapshot.batches()) {
    // A batch without history is compared with 0, so it reconciles only when it is empty.
    if (history.value(batch.id, 0) != Int128(batch.quantity)) {
      throw MedicineValidationException(
          key, QStringLiteral("Batch %1 does not reconcile with its stock history.").arg(batch.id));
    }
    units += batch.quantity;
    // The first medicine of an id prices its batches.
    const auto medicineAt = batch.medicineId ? medicineIds.first(*batch.medicineId) : std::nullopt;
    // A batch with no medicine, or one whose medicine is not in the snapshot, has no selling price
    // and adds 0 to the retail value; its units and its cost still count.
    const std::int64_t sellingPrice = medicineAt ? snapshot.medicines().at(*medicineAt).currentSellingPriceMinor : 0;
    addProduct(retailValue, retailOverflow, batch.quantity, sellingPrice);
    addProduct(costValue, costOverflow, batch.quantity, batch.purchaseRateMinor.value_or(0));
  }
  if (units > kMaxUnits) {
    throw MedicineValidationException(key, QStringLiteral("Session physical stock must not exceed 1000000 units."),
                                      RefusalCause::shortStock);
  }
  if (retailOverflow || costOverflow || retailValue > kMaxStockValue || costValue > kMaxStockValue) {
    throw MedicineValidationException(
        key, QStringLiteral("Session stock valuation must not exceed 9000000000000000 minor units."),
        RefusalCause::shortStock);
  }
}

QString nextMedicineId(const DashboardSnapshot& snapshot) {
  return nextId(snapshot.index().medicineIds(), QStringLiteral("medicine-"));
}

QString nextBatchId(const DashboardSnapshot& snapshot) {
  return nextId(snapshot.index().batchIds(), QStringLiteral("batch-"));
}

SnapshotPtr registerMedicine(const DashboardSnapshot& snapshot, const RegisterMedicineCommand& command) {
  FieldRefusals errors;
  validateMedicineDraft(snapshot, command.medicine, errors, std::nullopt, true);
  validateBatchDraft(snapshot, command.batch, std::nullopt, errors);
  throwIfAny(errors);

  const Medicine medicine = buildMedicine(nextMedicineId(snapshot), command.medicine);
  PersistentList<Medicine> medicines = snapshot.medicines();
  medicines.append(medicine);
  SnapshotPtr next = appendBatch(snapshot, std::move(medicines), medicine, command.batch);
  checkSessionStock(*next);
  return next;
}

SnapshotPtr editMedicine(const DashboardSnapshot& snapshot, const EditMedicineCommand& command) {
  FieldRefusals errors;
  namedMedicine(snapshot, command.medicineId, errors);
  validateMedicineDraft(snapshot, command.medicine, errors, command.medicineId, false);
  throwIfAny(errors);

  const Medicine medicine = buildMedicine(command.medicineId, command.medicine);
  PersistentList<Medicine> medicines = snapshot.medicines();
  // The position is dereferenced without a test because throwIfAny has already stopped an unknown
  // id. Replacing in place keeps the medicine's position in the list.
  medicines.replace(*snapshot.index().medicineIds().first(medicine.id), medicine);
  PersistentList<MedicineBatch> batches = snapshot.batches();
  // Batches hold their own copies of the name and the threshold, which would go stale without this
  // pass. Reading with at() and indexing only a match leaves the other batches untouched; the
  // batch's purchase rate and supplier are not changed by an edit.
  for (qsizetype i = 0; i < batches.size(); ++i) {
    if (batches.at(i).medicineId == medicine.id) {
      MedicineBatch& batch = batches[i];
      batch.medicineName = medicine.name;
      batch.lowStockThreshold = medicine.lowStockThreshold;
    }
  }
  SnapshotChanges changes;
  changes.batches = std::move(batches);
  changes.medicines = std::move(medicines);
  SnapshotPtr next = snapshot.copyWith(std::move(changes));
  // An edit moves no units, but a new selling price changes the retail value, so the valuation
  // limit is tested again.
  checkSessionStock(*next);
  return next;
}

SnapshotPtr addBatch(const DashboardSnapshot& snapshot, const AddBatchCommand& command) {
  FieldRefusals errors;
  const Medicine* medicine = namedMedicine(snapshot, command.medicineId, errors);
  validateBatchDraft(snapshot, command.batch, command.medicineId, errors);
  throwIfAny(errors);

  // The pointer cannot be null here, since namedMedicine notes a refusal along with each null and
  // throwIfAny has raised it.
  SnapshotPtr next = appendBatch(snapshot, snapshot.medicines(), *medicine, command.batch);
  checkSessionStock(*next);
  return next;
}

}  // namespace carvelo
