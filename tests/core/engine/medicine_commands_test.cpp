/*
 * Checks the commands that register a medicine, add a batch and edit a medicine, along with the
 * draft validators, the identifier generators and the stock check they rely on. Tests start from a
 * small reconciled snapshot and from valid drafts, change one thing, and compare either the
 * resulting snapshot or the ordered list of field errors. Drafts are validated field by field with
 * the failures collected, and a result that passes can still be refused by the stock check over
 * the whole session. Field keys, messages and their order are compared exactly.
 */
#include "core/engine/medicine_commands.h"

#include "core/support/validation_exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace carvelo {
namespace medicine_commands_test {

using Errors = std::vector<std::pair<std::string, std::string>>;

// Copies the map in its iteration order into a vector, whose comparison depends on order. A test
// therefore fails when the right messages come in the wrong sequence.
Errors toErrors(const StringMap& map) {
  Errors errors;
  for (const auto& [key, message] : map) errors.emplace_back(key.toStdString(), message.toStdString());
  return errors;
}

// The refusal's map in order, or empty when the call succeeded.
Errors refusal(const std::function<void()>& call) {
  // Only a medicine refusal is turned into data. Any other exception passes through and fails the
  // test instead of looking like success.
  try {
    call();
  } catch (const MedicineValidationException& refused) {
    return toErrors(refused.errors());
  }
  return {};
}

// The time of 9:30 is deliberate input for the day rules: a batch made at 23:59 on this day must
// still pass, and an opening balance must carry the day without the time.
const DateTime kReference = DateTime::wallClock(2026, 11, 10, 9, 30);

Medicine paracetamol() {
  Medicine medicine;
  medicine.id = QStringLiteral("medicine-1");
  medicine.name = QStringLiteral("Paracetamol 500");
  medicine.currentSellingPriceMinor = 200;
  medicine.mrpMinor = 250;
  medicine.lowStockThreshold = 5;
  return medicine;
}

// The medicine name is fixed whatever medicineId says, so a test that gives the batch to another
// medicine should not read meaning into it.
MedicineBatch batchOf(const QString& id, const QString& medicineId, const QString& number, std::int64_t quantity) {
  MedicineBatch batch;
  batch.id = id;
  batch.medicineId = medicineId;
  batch.medicineName = QStringLiteral("Paracetamol 500");
  batch.batchNumber = number;
  batch.manufacturedAt = DateTime::utc(2026, 1, 1);
  batch.expiresAt = DateTime::utc(2027, 12, 31);
  batch.quantity = quantity;
  batch.purchaseRateMinor = 100;
  batch.lowStockThreshold = 5;
  return batch;
}

// Pass the same quantity as the batch has, or the stock check reports that the batch does not
// reconcile.
OpeningBalance openingOf(const QString& batchId, std::int64_t quantity) {
  return OpeningBalance{DateTime::utc(2026, 1, 1), batchId, quantity, 100, QStringLiteral("Opening")};
}

// The batch of 10 and the opening balance of 10 agree, so the stock check passes until a test
// changes one of them. Supplier s1 is the only known one, and "PCM 01" is the number that
// duplicate tests collide with.
SnapshotData baseData() {
  SnapshotData data;
  data.referenceDate = kReference;
  data.medicines = {paracetamol()};
  data.batches = {batchOf(QStringLiteral("batch-1"), QStringLiteral("medicine-1"), QStringLiteral("PCM 01"), 10)};
  data.openingBalances = {openingOf(QStringLiteral("batch-1"), 10)};
  data.suppliers = {DemoSupplier{QStringLiteral("s1"), QStringLiteral("Himal Pharma")}};
  return data;
}

SnapshotPtr baseSnapshot() { return DashboardSnapshot::create(baseData()); }

// Passes validation against the base snapshot as it stands: the name is new there and the optional
// fields are left unset. Cases change one part so that the expected errors come from that change.
MedicineDraft validMedicine() {
  MedicineDraft draft;
  draft.name = QStringLiteral("Amoxicillin 250");
  draft.mrpMinor = 500;
  draft.currentSellingPriceMinor = 450;
  draft.lowStockThreshold = 3;
  return draft;
}

// The manufacture date lies before the reference day and the expiry two years later, which leaves
// room to move either one across its limit.
BatchDraft validBatch() {
  BatchDraft draft;
  draft.batchNumber = QStringLiteral("AMX-7");
  draft.manufacturedAt = DateTime::utc(2026, 2, 1);
  draft.expiresAt = DateTime::utc(2028, 2, 1);
  draft.initialQuantity = 20;
  draft.purchaseRateMinor = 300;
  return draft;
}

// Rate version 1 is the one the conversion accepts in these tests; a price with version 2 is
// refused below.
MedicinePrice inr(std::int64_t minor, std::int64_t rateVersion = 1) {
  return MedicinePrice{minor, MedicineCurrency::inr, rateVersion};
}

const std::string kConversion = "Invalid medicine price conversion.";

TEST(MedicineCommandsTest, RegisterStoresNormalizedMedicineBatchAndOpeningBalance) {
  const SnapshotPtr before = baseSnapshot();
  RegisterMedicineCommand command{validMedicine(), validBatch()};
  command.medicine.name = QStringLiteral("  Amoxicillin   250 \t");
  command.medicine.generic = QStringLiteral(" amoxi  cillin ");
  command.medicine.notes = QStringLiteral("  after food  ");
  command.medicine.supplierId = QStringLiteral("s1");
  command.batch.batchNumber = QStringLiteral(" AMX   7 ");
  command.batch.manufacturedAt = DateTime::wallClock(2026, 2, 1, 23, 59);
  // The rupee price and the stored rate must agree: 100 in INR at 1.6 is 160, the rate set on the
  // next line. Both are kept on the batch.
  command.batch.purchasePrice = inr(100);
  command.batch.purchaseRateMinor = 160;

  // The command returns a new snapshot; the checks at the end confirm that the old one still has a
  // single medicine.
  const SnapshotPtr after = registerMedicine(*before, command);

  ASSERT_EQ(after->medicines().size(), 2);
  const Medicine& medicine = after->medicines().last();
  EXPECT_EQ(medicine.id, QStringLiteral("medicine-2"));
  // Runs of blanks and tabs inside the name shrink to one blank and the outer ones go. The generic
  // name and the batch number are treated the same way.
  EXPECT_EQ(medicine.name, QStringLiteral("Amoxicillin 250"));
  EXPECT_EQ(medicine.generic, QStringLiteral("amoxi cillin"));
  EXPECT_EQ(medicine.notes, QStringLiteral("after food"));
  EXPECT_EQ(medicine.mrpMinor, 500);
  EXPECT_EQ(medicine.supplierId, QStringLiteral("s1"));

  ASSERT_EQ(after->batches().size(), 2);
  const MedicineBatch& batch = after->batches().last();
  EXPECT_EQ(batch.id, QStringLiteral("batch-2"));
  EXPECT_EQ(batch.medicineId, QStringLiteral("medicine-2"));
  // The batch carries its own copy of the medicine's name and low-stock threshold, here the
  // normalized name and 3 from the medicine draft.
  EXPECT_EQ(batch.medicineName, QStringLiteral("Amoxicillin 250"));
  EXPECT_EQ(batch.batchNumber, QStringLiteral("AMX 7"));
  // The time of 23:59 is dropped and the day is stored as a UTC date.
  EXPECT_EQ(batch.manufacturedAt, DateTime::utc(2026, 2, 1));
  EXPECT_EQ(batch.expiresAt, DateTime::utc(2028, 2, 1));
  EXPECT_EQ(batch.quantity, 20);
  EXPECT_EQ(batch.lowStockThreshold, 3);
  EXPECT_EQ(batch.purchaseRateMinor, 160);
  EXPECT_EQ(batch.purchasePrice, inr(100));

  ASSERT_EQ(after->openingBalances().size(), 2);
  const OpeningBalance& opening = after->openingBalances().last();
  // The opening balance is dated on the reference day, not on the manufacture day, and without the
  // 9:30. Its quantity and rate repeat the batch's, so the new stock reconciles at once.
  EXPECT_EQ(opening.date, DateTime::utc(2026, 11, 10));
  EXPECT_EQ(opening.batchId, QStringLiteral("batch-2"));
  EXPECT_EQ(opening.quantity, 20);
  EXPECT_EQ(opening.purchaseRateMinor, 160);
  EXPECT_EQ(opening.reference, QStringLiteral("Opening balance batch-2"));

  EXPECT_EQ(before->medicines().size(), 1);
  // The snapshot itself keeps the full reference time; only dates derived from it are cut to the
  // day.
  EXPECT_EQ(after->referenceDate(), kReference);
}

TEST(MedicineCommandsTest, RegisterRefusesTheSameNameInAnotherCase) {
  RegisterMedicineCommand command{validMedicine(), validBatch()};
  // Normalizing gives "PARACETAMOL 500", which equals the stored name when case is ignored.
  // Without both steps the same medicine could be registered twice.
  command.medicine.name = QStringLiteral(" PARACETAMOL   500");
  EXPECT_EQ(refusal([&] { registerMedicine(*baseSnapshot(), command); }),
            (Errors{{"medicine.name", "Medicine already exists. Use Add Batch for this medicine."}}));
}

TEST(MedicineCommandsTest, MedicineDraftChecks) {
  const std::string range8 = "Enter an integer from 0 through 100000000.";
  struct Case {
    const char* name;
    std::function<void(MedicineDraft&)> change;
    Errors expected;
  };
  // Each row changes a valid draft and lists the complete expected errors, so an extra message
  // fails as well as a missing one. Notes are measured as typed: 2000 blanks pass and 2001 fail,
  // although trimming would leave nothing of either.
  const std::vector<Case> cases = {
      {"valid", [](MedicineDraft&) {}, {}},
      {"blank name",
       [](MedicineDraft& d) { d.name = QStringLiteral("   "); },
       {{"medicine.name", "Enter between 1 and 200 characters."}}},
      {"name of 200", [](MedicineDraft& d) { d.name = QString(200, QLatin1Char('a')); }, {}},
      {"name of 201",
       [](MedicineDraft& d) { d.name = QString(201, QLatin1Char('a')); },
       {{"medicine.name", "Enter between 1 and 200 characters."}}},
      {"long category",
       [](MedicineDraft& d) { d.category = QString(201, QLatin1Char('c')); },
       {{"medicine.category", "Enter at most 200 characters."}}},
      {"notes of 2000 blanks", [](MedicineDraft& d) { d.notes = QString(2000, QLatin1Char(' ')); }, {}},
      {"notes of 2001",
       [](MedicineDraft& d) { d.notes = QString(2001, QLatin1Char(' ')); },
       {{"medicine.notes", "Notes must not exceed 2000 characters."}}},
      {"no MRP", [](MedicineDraft& d) { d.mrpMinor.reset(); }, {{"medicine.mrpMinor", "Enter the MRP."}}},
      {"MRP in INR converts",
       [](MedicineDraft& d) {
         // At 1.6 the price 3 becomes 4.8, which rounds to 5, so an amount of 5 agrees.
         d.mrpPrice = inr(3);
         d.mrpMinor = 5;
       },
       {}},
      {"MRP in INR off by one",
       [](MedicineDraft& d) {
         // Cutting 4.8 down to 4 would be the wrong rounding, and the validator must notice a
         // difference of one minor unit.
         d.mrpPrice = inr(3);
         d.mrpMinor = 4;
       },
       {{"medicine.mrpMinor", kConversion}}},
      {"MRP price without amount replaces the missing-MRP message",
       [](MedicineDraft& d) {
         // With a price but no amount there is nothing to agree with, and the field reports the
         // failed conversion only, not a second message about the missing MRP.
         d.mrpPrice = inr(3);
         d.mrpMinor.reset();
       },
       {{"medicine.mrpMinor", kConversion}}},
      {"selling price of unknown rate",
       [](MedicineDraft& d) {
         // The amount matches the draft's 450 and the currency needs no conversion, so the rate
         // version 2 is the only thing wrong.
         d.sellingPrice = MedicinePrice{450, MedicineCurrency::npr, 2};
       },
       {{"medicine.currentSellingPriceMinor", kConversion}}},
      {"selling price out of range",
       [](MedicineDraft& d) { d.sellingPrice = inr(100000001); },
       {{"medicine.currentSellingPriceMinor", kConversion}}},
      {"MRP above range", [](MedicineDraft& d) { d.mrpMinor = 100000001; }, {{"medicine.mrpMinor", range8}}},
      {"negative selling price",
       [](MedicineDraft& d) { d.currentSellingPriceMinor = -1; },
       {{"medicine.currentSellingPriceMinor", range8}}},
      {"threshold above range",
       [](MedicineDraft& d) { d.lowStockThreshold = 1000001; },
       {{"medicine.lowStockThreshold", "Enter an integer from 0 through 1000000."}}},
      {"known supplier", [](MedicineDraft& d) { d.supplierId = QStringLiteral("s1"); }, {}},
      {"unknown supplier",
       [](MedicineDraft& d) { d.supplierId = QStringLiteral("s9"); },
       {{"medicine.supplierId", "Select a known supplier."}}},
      {"every failure at once, in check order",
       [](MedicineDraft& d) {
         // The fields are spoiled in a different order from the expected list, which shows that
         // the errors follow the order of the checks. Fields left valid, such as the selling
         // price, add nothing.
         d.supplierId = QStringLiteral("s9");
         d.notes = QString(2001, QLatin1Char('n'));
         d.generic = QString(201, QLatin1Char('g'));
         d.name.clear();
         d.mrpMinor = -5;
       },
       {{"medicine.name", "Enter between 1 and 200 characters."},
        {"medicine.generic", "Enter at most 200 characters."},
        {"medicine.notes", "Notes must not exceed 2000 characters."},
        {"medicine.mrpMinor", range8},
        {"medicine.supplierId", "Select a known supplier."}}},
  };
  // One snapshot serves the whole table, while the draft and the error collector are made anew for
  // each row so that no failure carries over.
  const SnapshotPtr snapshot = baseSnapshot();
  for (const Case& c : cases) {
    MedicineDraft draft = validMedicine();
    c.change(draft);
    FieldRefusals errors;
    validateMedicineDraft(*snapshot, draft, errors);
    EXPECT_EQ(toErrors(errors.errors()), c.expected) << c.name;
  }
}

TEST(MedicineCommandsTest, BatchDraftChecks) {
  struct Case {
    const char* name;
    std::function<void(BatchDraft&)> change;
    Errors expected;
  };
  const std::string manufacture = "Manufacture date must be from 1900 through the reference day.";
  const std::string expiry = "Expiry must be from 1900 through 2200 and on or after manufacture.";
  // The quantity may be 0, which allows a batch without stock. A blank number and one of 101
  // characters share a message. A number is normalized before it is compared, so "  pcm    01 "
  // becomes "pcm 01" and collides with "PCM 01" on the same medicine.
  const std::vector<Case> cases = {
      {"valid", [](BatchDraft&) {}, {}},
      {"no units", [](BatchDraft& d) { d.initialQuantity = 0; }, {}},
      {"too many units",
       [](BatchDraft& d) { d.initialQuantity = 1000001; },
       {{"batch.initialQuantity", "Enter an integer from 0 through 1000000."}}},
      {"blank number",
       [](BatchDraft& d) { d.batchNumber = QStringLiteral(" \t "); },
       {{"batch.batchNumber", "Enter between 1 and 100 characters."}}},
      {"number of 101",
       [](BatchDraft& d) { d.batchNumber = QString(101, QLatin1Char('b')); },
       {{"batch.batchNumber", "Enter between 1 and 100 characters."}}},
      {"number repeats in another case and spacing",
       [](BatchDraft& d) { d.batchNumber = QStringLiteral("  pcm    01 "); },
       {{"batch.batchNumber", "Batch number already exists for this medicine."}}},
      {"expires on the manufacture day",
       [](BatchDraft& d) {
         // Made at 18:00 and expiring at 00:00 on the same date: a comparison of full times would
         // put expiry before manufacture, so only the days may be compared.
         d.manufacturedAt = DateTime::wallClock(2026, 3, 3, 18);
         d.expiresAt = DateTime::utc(2026, 3, 3);
       },
       {}},
      {"expires the day before manufacture",
       [](BatchDraft& d) { d.expiresAt = DateTime::utc(2026, 1, 31); },
       {{"batch.expiresAt", expiry}}},
      {"made late on the reference day",
       [](BatchDraft& d) { d.manufacturedAt = DateTime::wallClock(2026, 11, 10, 23, 59); },
       {}},
      {"made after the reference day",
       [](BatchDraft& d) { d.manufacturedAt = DateTime::utc(2026, 11, 11); },
       {{"batch.manufacturedAt", manufacture}}},
      {"made in 1899",
       [](BatchDraft& d) { d.manufacturedAt = DateTime::utc(1899, 12, 31); },
       {{"batch.manufacturedAt", manufacture}}},
      {"expires in 2201",
       [](BatchDraft& d) { d.expiresAt = DateTime::utc(2201, 1, 1); },
       {{"batch.expiresAt", expiry}}},
      {"INR price converts half up",
       [](BatchDraft& d) {
         // The price 100 at 1.6 gives exactly 160.
         d.purchasePrice = inr(100);
         d.purchaseRateMinor = 160;
       },
       {}},
      {"INR price that does not convert",
       [](BatchDraft& d) {
         // One minor unit more than the converted 160 is already a mismatch.
         d.purchasePrice = inr(100);
         d.purchaseRateMinor = 161;
       },
       {{"batch.purchaseRateMinor", kConversion}}},
      {"INR price without a rate",
       [](BatchDraft& d) {
         // Here the message about the missing value wins, unlike the MRP, where a price without an
         // amount reports the conversion.
         d.purchasePrice = inr(100);
         d.purchaseRateMinor.reset();
       },
       {{"batch.purchaseRateMinor", "Enter the purchase rate."}}},
      {"rate above range",
       [](BatchDraft& d) { d.purchaseRateMinor = 100000001; },
       {{"batch.purchaseRateMinor", "Enter an integer from 0 through 100000000."}}},
      {"unknown supplier",
       [](BatchDraft& d) { d.supplierId = QStringLiteral("x"); },
       {{"batch.supplierId", "Select a known supplier."}}},
  };
  const SnapshotPtr snapshot = baseSnapshot();
  for (const Case& c : cases) {
    BatchDraft draft = validBatch();
    c.change(draft);
    FieldRefusals errors;
    // The medicine identifier selects whose batch numbers count as taken. With medicine-1 the
    // existing "PCM 01" is in scope, which the duplicate row needs.
    validateBatchDraft(*snapshot, draft, QStringLiteral("medicine-1"), errors);
    EXPECT_EQ(toErrors(errors.errors()), c.expected) << c.name;
  }
}

TEST(MedicineCommandsTest, RegisterCollectsMedicineThenBatchFailures) {
  RegisterMedicineCommand command{validMedicine(), validBatch()};
  // One failure is put in each half of the command. Validation must go on to the batch after the
  // medicine has failed, so that the user gets both messages at once.
  command.medicine.mrpMinor.reset();
  command.batch.purchaseRateMinor.reset();
  // A new medicine has no batches, so an existing number never repeats.
  command.batch.batchNumber = QStringLiteral("PCM 01");
  EXPECT_EQ(refusal([&] { registerMedicine(*baseSnapshot(), command); }),
            (Errors{{"medicine.mrpMinor", "Enter the MRP."}, {"batch.purchaseRateMinor", "Enter the purchase rate."}}));
}

TEST(MedicineCommandsTest, AddBatchAppendsToTheMedicineWithItsOpeningBalance) {
  // The draft holds neither a name nor a threshold for the batch, so both must come from the
  // medicine: "Paracetamol 500" and 5.
  const SnapshotPtr after = addBatch(*baseSnapshot(), AddBatchCommand{QStringLiteral("medicine-1"), validBatch()});
  ASSERT_EQ(after->batches().size(), 2);
  const MedicineBatch& batch = after->batches().last();
  EXPECT_EQ(batch.id, QStringLiteral("batch-2"));
  EXPECT_EQ(batch.medicineId, QStringLiteral("medicine-1"));
  EXPECT_EQ(batch.medicineName, QStringLiteral("Paracetamol 500"));
  EXPECT_EQ(batch.lowStockThreshold, 5);
  EXPECT_EQ(after->openingBalances().last().reference, QStringLiteral("Opening balance batch-2"));
  // Adding a batch leaves the medicine list as it was; a fresh base snapshot serves for
  // comparison.
  EXPECT_EQ(after->medicines(), baseSnapshot()->medicines());
}

TEST(MedicineCommandsTest, AddBatchAcceptsANumberUsedByAnotherMedicine) {
  SnapshotData data = baseData();
  Medicine other = paracetamol();
  other.id = QStringLiteral("medicine-2");
  other.name = QStringLiteral("Cetirizine");
  data.medicines.append(other);
  BatchDraft draft = validBatch();
  // Apart from case this is the number of batch-1, but that batch belongs to medicine-1. Numbers
  // have to be unique within one medicine only, and the number is stored in the case it was typed.
  draft.batchNumber = QStringLiteral("pcm 01");
  const SnapshotPtr after =
      addBatch(*DashboardSnapshot::create(data), AddBatchCommand{QStringLiteral("medicine-2"), draft});
  EXPECT_EQ(after->batches().last().batchNumber, QStringLiteral("pcm 01"));
}

TEST(MedicineCommandsTest, AddBatchToAnUnknownMedicineReportsEveryField) {
  BatchDraft draft = validBatch();
  // The quantity is spoiled too, to show that an unknown medicine does not stop the batch checks.
  // Its error comes first, under "medicineId" without a prefix.
  draft.initialQuantity = -1;
  EXPECT_EQ(refusal([&] {
              addBatch(*baseSnapshot(), AddBatchCommand{QStringLiteral("medicine-9"), draft});
            }),
            (Errors{{"medicineId", "Medicine not found."},
                    {"batch.initialQuantity", "Enter an integer from 0 through 1000000."}}));
}

TEST(MedicineCommandsTest, EditReplacesTheMedicineInPlaceAndUpdatesItsBatches) {
  SnapshotData data = baseData();
  Medicine other = paracetamol();
  other.id = QStringLiteral("medicine-2");
  other.name = QStringLiteral("Cetirizine");
  data.medicines.append(other);
  // This batch of the other medicine stands between two batches of medicine-1, so an edit that
  // updated by position or touched every batch would be caught.
  data.batches.append(batchOf(QStringLiteral("batch-2"), QStringLiteral("medicine-2"), QStringLiteral("C1"), 4));
  // A batch with quantity 0 needs no opening balance to reconcile, which is why only batch-2 gets
  // one below.
  data.batches.append(batchOf(QStringLiteral("batch-3"), QStringLiteral("medicine-1"), QStringLiteral("PCM 02"), 0));
  data.openingBalances.append(openingOf(QStringLiteral("batch-2"), 4));
  Medicine withNotes = data.medicines[0];
  // The draft has no notes, so these must be gone after the edit: the draft replaces the editable
  // fields as a whole and does not merge with old values.
  withNotes.notes = QStringLiteral("old notes");
  data.medicines[0] = withNotes;
  const SnapshotPtr before = DashboardSnapshot::create(data);

  MedicineDraft draft = validMedicine();
  draft.name = QStringLiteral(" paracetamol  500 ");  // its own name, in another case
  draft.mrpMinor.reset();                             // editing does not require the MRP
  draft.lowStockThreshold = 12;
  const SnapshotPtr after = editMedicine(*before, EditMedicineCommand{QStringLiteral("medicine-1"), draft});

  ASSERT_EQ(after->medicines().size(), 2);
  // The medicine keeps its place in the list and its identifier; only its contents change.
  const Medicine& edited = after->medicines().first();
  EXPECT_EQ(edited.id, QStringLiteral("medicine-1"));
  EXPECT_EQ(edited.name, QStringLiteral("paracetamol 500"));
  EXPECT_EQ(edited.mrpMinor, std::nullopt);
  EXPECT_EQ(edited.notes, QString());
  EXPECT_EQ(edited.currentSellingPriceMinor, 450);
  EXPECT_EQ(after->medicines()[1], other);

  const auto& batches = after->batches();
  ASSERT_EQ(batches.size(), 3);
  // Positions 0 and 2 are the batches of medicine-1. Their copies of the name and threshold must
  // follow the edit, while their stock must not move.
  for (int i : {0, 2}) {
    EXPECT_EQ(batches[i].medicineName, QStringLiteral("paracetamol 500"));
    EXPECT_EQ(batches[i].lowStockThreshold, 12);
    EXPECT_EQ(batches[i].quantity, before->batches()[i].quantity);
  }
  EXPECT_EQ(batches[1], before->batches()[1]);
}

TEST(MedicineCommandsTest, EditRefusals) {
  SnapshotData data = baseData();
  Medicine other = paracetamol();
  other.id = QStringLiteral("medicine-2");
  other.name = QStringLiteral("Cetirizine");
  data.medicines.append(other);
  const SnapshotPtr snapshot = DashboardSnapshot::create(data);

  MedicineDraft draft = validMedicine();
  // The name belongs to medicine-2, so only an edit of medicine-2 itself could keep it. The
  // comparison ignores case here too.
  draft.name = QStringLiteral("CETIRIZINE");
  EXPECT_EQ(refusal([&] {
              editMedicine(*snapshot, EditMedicineCommand{QStringLiteral("medicine-1"), draft});
            }),
            (Errors{{"medicine.name", "Medicine already exists. Use Add Batch for this medicine."}}));

  // An unknown identifier and an empty name are reported together, with the identifier first, as
  // when adding a batch.
  draft.name.clear();
  EXPECT_EQ(refusal([&] {
              editMedicine(*snapshot, EditMedicineCommand{QStringLiteral("nope"), draft});
            }),
            (Errors{{"medicineId", "Medicine not found."}, {"medicine.name", "Enter between 1 and 200 characters."}}));
}

TEST(MedicineCommandsTest, GeneratedIdsFillTheFirstGap) {
  SnapshotData data = baseData();
  Medicine third = paracetamol();
  // With medicine-1 and medicine-3 present, number 2 is the first free one. Counting the list or
  // adding one to the highest number would give 3, which is taken, or 4.
  third.id = QStringLiteral("medicine-3");
  third.name = QStringLiteral("Third");
  data.medicines.append(third);
  data.batches.append(batchOf(QStringLiteral("batch-3"), QStringLiteral("medicine-3"), QStringLiteral("T"), 0));
  const SnapshotPtr snapshot = DashboardSnapshot::create(data);
  EXPECT_EQ(nextMedicineId(*snapshot), QStringLiteral("medicine-2"));
  EXPECT_EQ(nextBatchId(*snapshot), QStringLiteral("batch-2"));

  const SnapshotPtr after = registerMedicine(*snapshot, RegisterMedicineCommand{validMedicine(), validBatch()});
  EXPECT_EQ(after->medicines().last().id, QStringLiteral("medicine-2"));
  EXPECT_EQ(after->batches().last().id, QStringLiteral("batch-2"));
  // Once medicine-2 is in use, 1 to 3 are all taken and the next number is 4. The new records were
  // appended, so list order need not follow the numbers.
  EXPECT_EQ(nextMedicineId(*after), QStringLiteral("medicine-4"));
}

TEST(MedicineCommandsTest, StockSanityCheck) {
  const std::string units = "Session physical stock must not exceed 1000000 units.";
  const std::string valuation = "Session stock valuation must not exceed 9000000000000000 minor units.";
  StockMovement sold;
  sold.id = QStringLiteral("m1");
  sold.batchId = QStringLiteral("batch-1");
  // No status is set, so this movement has the default one, which the check counts as confirmed.
  // Selling is a negative quantity: 10 - 3 = 7.
  sold.quantity = -3;
  struct Case {
    const char* name;
    std::function<void(SnapshotData&)> change;
    Errors expected;
  };
  // The price rows work on the single batch of 10 units: a price of 900000000000000 gives exactly
  // the valuation limit and passes, and one minor unit more gives 9000000000000010 and fails. The
  // cost row does the same through the batch's own purchase rate while the opening balance keeps
  // 100.
  const std::vector<Case> cases = {
      {"reconciled", [](SnapshotData&) {}, {}},
      {"confirmed movement counts",
       [&](SnapshotData& d) {
         d.stockMovements = {sold};
         d.batches[0].quantity = 7;
       },
       {}},
      {"pending movement is ignored",
       [&](SnapshotData& d) {
         // The batch stays at 10 although a movement of -3 is recorded, because stock history
         // takes in movements once they are confirmed.
         StockMovement pending = sold;
         pending.status = ConfirmationStatus::pending;
         d.stockMovements = {pending};
       },
       {}},
      {"quantity off its history",
       [](SnapshotData& d) { d.batches[0].quantity = 11; },
       {{"inventory", "Batch batch-1 does not reconcile with its stock history."}}},
      {"exactly the unit limit",
       [](SnapshotData& d) {
         // Batch and opening balance are raised together; changing one alone would fail the
         // reconciliation before the limit could be tested.
         d.batches[0].quantity = 1000000;
         d.openingBalances[0].quantity = 1000000;
       },
       {}},
      {"above the unit limit",
       [](SnapshotData& d) {
         // The existing 10 units and the new 999991 make 1000001, one above the limit, although
         // neither batch exceeds it alone. The limit applies to the sum over the session.
         d.batches.append(batchOf(QStringLiteral("b2"), QStringLiteral("medicine-1"), QStringLiteral("X"), 999991));
         d.openingBalances.append(openingOf(QStringLiteral("b2"), 999991));
       },
       {{"inventory", units}}},
      {"retail value above the limit",
       [](SnapshotData& d) { d.medicines[0].currentSellingPriceMinor = 900000000000001; },
       {{"inventory", valuation}}},
      {"retail value at the limit",
       [](SnapshotData& d) { d.medicines[0].currentSellingPriceMinor = 900000000000000; },
       {}},
      {"batch of an unknown medicine is valued at 0",
       [](SnapshotData& d) {
         // The price is above the limit on purpose: once the batch points to a medicine that does
         // not exist, that price must no longer count.
         d.medicines[0].currentSellingPriceMinor = 900000000000001;
         d.batches[0].medicineId = QStringLiteral("gone");
       },
       {}},
      {"cost value above the limit",
       [](SnapshotData& d) { d.batches[0].purchaseRateMinor = 900000000000001; },
       {{"inventory", valuation}}},
  };
  for (const Case& c : cases) {
    // The snapshot is created even from data that does not reconcile; it is checkSessionStock that
    // refuses it.
    SnapshotData data = baseData();
    c.change(data);
    const SnapshotPtr snapshot = DashboardSnapshot::create(data);
    EXPECT_EQ(refusal([&] { checkSessionStock(*snapshot); }), c.expected) << c.name;
  }
}

TEST(MedicineCommandsTest, CommandsRefuseAResultThatFailsTheStockCheck) {
  RegisterMedicineCommand command{validMedicine(), validBatch()};
  // The quantity passes the draft check, whose maximum is 1000000. With the 10 units already in
  // stock the total is 1000001, so only the check on the finished result can refuse it.
  command.batch.initialQuantity = 999991;
  EXPECT_EQ(refusal([&] { registerMedicine(*baseSnapshot(), command); }),
            (Errors{{"inventory", "Session physical stock must not exceed 1000000 units."}}));

  SnapshotData broken = baseData();
  // The fault lies in the old batch, 9 units against an opening balance of 10, and the new batch
  // is valid. The command is still refused, because the check covers the whole resulting snapshot
  // and not just the records added.
  broken.batches[0].quantity = 9;
  EXPECT_EQ(refusal([&] {
              addBatch(*DashboardSnapshot::create(broken), AddBatchCommand{QStringLiteral("medicine-1"), validBatch()});
            }),
            (Errors{{"inventory", "Batch batch-1 does not reconcile with its stock history."}}));
}

}  // namespace medicine_commands_test
}  // namespace carvelo
