/*
 * Runs the session repository against an in-memory store and checks which snapshot it answers
 * with, what it saves and what it refuses. Cases start from a seed holding one medicine with 10
 * units, send commands, then compare stock, save counts and snapshot pointers. The first load or
 * command reads the store and saves the seed if no document is there; a new command that succeeds
 * saves once more. Refused, failed and replayed commands must leave the cached snapshot as it was.
 */
#include "data/business_session_repository.h"

#include "core/async/futures.h"
#include "core/support/errors.h"
#include "core/support/validation_exceptions.h"
#include "data/snapshot_seed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace carvelo {
namespace business_session_repository_test {

// A demo document held in memory; it counts its reads and writes and can be
// told to fail either.
class MemoryStore : public DemoStore {
 public:
  // A null result means that no document exists yet. The read is counted before it can fail, so
  // failed reads count too.
  SnapshotPtr load() override {
    ++loads;
    if (failLoad) throw StateError(QStringLiteral("Unreadable document."));
    return document;
  }
  // The failure is thrown before the document is replaced, so a failed save leaves the previous
  // one in place. Each successful save stores a new copy, which lets a test compare pointers to
  // see whether a save took place.
  void save(const DashboardSnapshot& snapshot) override {
    ++saves;
    if (failSave) throw StateError(QStringLiteral("Disk full."));
    document = std::make_shared<const DashboardSnapshot>(snapshot);
  }

  SnapshotPtr document;
  std::atomic<int> loads{0};
  std::atomic<int> saves{0};
  std::atomic<bool> failLoad{false};
  std::atomic<bool> failSave{false};
};

// Medicine m1 with one batch b1 of 10 units that reconciles with its
// opening balance (or, when broken, holds one unit less).
SnapshotPtr seedSnapshot(bool broken = false) {
  SnapshotData data;
  data.referenceDate = DateTime::utc(2026, 11, 10);
  Medicine medicine;
  medicine.id = QStringLiteral("m1");
  medicine.name = QStringLiteral("Paracetamol");
  medicine.currentSellingPriceMinor = 100;
  data.medicines = {medicine};
  MedicineBatch batch;
  batch.id = QStringLiteral("b1");
  batch.medicineId = QStringLiteral("m1");
  batch.medicineName = medicine.name;
  batch.batchNumber = QStringLiteral("P-1");
  batch.manufacturedAt = DateTime::utc(2026, 1, 1);
  batch.expiresAt = DateTime::utc(2027, 12, 31);
  // With no stock movements in the seed, the quantity must equal the opening balance of 10 below;
  // 9 breaks that.
  batch.quantity = broken ? 9 : 10;
  batch.purchaseRateMinor = 50;
  data.batches = {batch};
  data.openingBalances = {
      OpeningBalance{DateTime::utc(2026, 1, 1), QStringLiteral("b1"), 10, 50, QStringLiteral("Opening")}};
  return DashboardSnapshot::create(data);
}

// The key also names the invoice, so "s1" gives "INV s1", and two sales with different keys differ
// in both. Repeating the same arguments builds an identical command, which is what a replay needs.
CreateSaleCommand sale(const QString& key, std::int64_t quantity) {
  CreateSaleCommand command;
  command.idempotencyKey = key;
  command.invoice = QStringLiteral("INV ") + key;
  command.customer = QStringLiteral("Walk-in");
  command.items = {SaleItem{QStringLiteral("m1"), quantity, 100}};
  return command;
}

// Looks at the first batch alone, which is b1 in the seed and stays first when later batches are
// added. The batch list must not be empty.
std::int64_t stockOf(const SnapshotPtr& snapshot) { return snapshot->batches().first().quantity; }

// Waits for the future and returns the text of the expected refusal. A future that succeeds gives
// an empty string, so the comparison in the test fails; an exception of another type passes
// through to the test.
template <typename Exception>
QString refusalText(QFuture<SnapshotPtr> future) {
  try {
    (void)awaitResult(future);
  } catch (const Exception& refused) {
    return refused.toString();
  }
  return {};
}

// The members are initialised in the order they are declared, so seed and store must stay above
// the repository that is built from them. The store is shared with the repository, which lets a
// test inspect the document or switch on failures between calls.
struct Fixture {
  SnapshotPtr seed = seedSnapshot();
  std::shared_ptr<MemoryStore> store = std::make_shared<MemoryStore>();
  BusinessSessionRepository repository{std::make_shared<SnapshotSeed>(seed), store};
};

TEST(BusinessSessionRepositoryTest, ReadsTheStoreOnceAndSavesTheSeedWhenNoDocumentExists) {
  Fixture f;
  // Snapshot pointers are compared, so both loads must return the seed object itself and not an
  // equal copy.
  EXPECT_EQ(f.repository.loadDashboard().result(), f.seed);
  EXPECT_EQ(f.repository.loadDashboard().result(), f.seed);
  EXPECT_EQ(f.store->loads, 1);
  EXPECT_EQ(f.store->saves, 1);
  ASSERT_NE(f.store->document, nullptr);
  // The store holds its own copy, so here the contents are compared instead of the pointers.
  EXPECT_EQ(f.store->document->batches(), f.seed->batches());
}

TEST(BusinessSessionRepositoryTest, AStoredDocumentWinsOverTheSeed) {
  Fixture f;
  const SnapshotPtr stored = seedSnapshot();
  f.store->document = stored;
  EXPECT_EQ(f.repository.loadDashboard().result(), stored);
  // A document that was found is used as it is; writing it back would count as a save.
  EXPECT_EQ(f.store->saves, 0);
}

TEST(BusinessSessionRepositoryTest, AFailedReadFailsOnlyItsOwnLoad) {
  Fixture f;
  f.store->failLoad = true;
  EXPECT_THROW((void)awaitResult(f.repository.loadDashboard()), StateError);
  f.store->failLoad = false;
  // The failure must not be remembered: the next load reads the store again, finds no document and
  // falls back to the seed.
  EXPECT_EQ(f.repository.loadDashboard().result(), f.seed);
}

TEST(BusinessSessionRepositoryTest, AnUnawaitedSecondSaleSeesTheFirstSalesStock) {
  BusinessSessionRepository repository(std::make_shared<SnapshotSeed>(seedSnapshot()));
  // All three sales are sent before any result is awaited, so each must be judged against the
  // stock its predecessor left. The first takes 6 of 10 and leaves 4, the second asks for 6 and is
  // refused, and the third takes the remaining 4.
  auto first = repository.confirmSale(sale(QStringLiteral("s1"), 6));
  auto second = repository.confirmSale(sale(QStringLiteral("s2"), 6));
  auto third = repository.confirmSale(sale(QStringLiteral("s3"), 4));
  EXPECT_EQ(stockOf(first.result()), 4);
  EXPECT_EQ(refusalText<BusinessValidationException>(second),
            QStringLiteral("BusinessValidationException: {items: Insufficient sellable stock for Paracetamol.}"));
  EXPECT_EQ(stockOf(third.result()), 0);
  EXPECT_EQ(repository.loadDashboard().result(), third.result());
}

TEST(BusinessSessionRepositoryTest, AReplayReturnsTheCachedSnapshotWithoutSaving) {
  Fixture f;
  const SnapshotPtr first = f.repository.confirmSale(sale(QStringLiteral("s1"), 2)).result();
  EXPECT_EQ(f.store->saves, 2);  // the seed, then the sale
  // The same key with the same content is a replay: it returns the very same snapshot object and
  // takes no further stock.
  const SnapshotPtr again = f.repository.confirmSale(sale(QStringLiteral("s1"), 2)).result();
  EXPECT_EQ(again, first);
  EXPECT_EQ(f.store->saves, 2);
}

TEST(BusinessSessionRepositoryTest, ARefusalKeepsTheSnapshotAndTheDocument) {
  Fixture f;
  const SnapshotPtr loaded = f.repository.loadDashboard().result();
  const SnapshotPtr document = f.store->document;
  CreateSaleCommand unknown = sale(QStringLiteral("s1"), 1);
  // The seed knows only m1, so this sale is refused before any stock changes.
  unknown.items.first().medicineId = QStringLiteral("m9");
  EXPECT_EQ(refusalText<BusinessValidationException>(f.repository.confirmSale(unknown)),
            QStringLiteral("BusinessValidationException: {medicineId: Unknown medicine: m9.}"));
  EXPECT_EQ(f.repository.loadDashboard().result(), loaded);
  // An unchanged pointer shows that the document was not even rewritten with equal contents.
  EXPECT_EQ(f.store->document, document);
  EXPECT_EQ(f.store->saves, 1);

  // The refusal must not block later commands: this sale still finds all 10 units and leaves 9,
  // both in the answer and in the store.
  EXPECT_EQ(stockOf(f.repository.confirmSale(sale(QStringLiteral("s2"), 1)).result()), 9);
  EXPECT_EQ(stockOf(f.store->document), 9);
}

TEST(BusinessSessionRepositoryTest, AFailedSaveKeepsTheCachedSnapshot) {
  Fixture f;
  const SnapshotPtr loaded = f.repository.loadDashboard().result();
  // Switched on after the load, so the seed is already saved and it is the sale's own save that
  // fails.
  f.store->failSave = true;
  EXPECT_THROW((void)awaitResult(f.repository.confirmSale(sale(QStringLiteral("s1"), 1))), StateError);
  f.store->failSave = false;
  EXPECT_EQ(f.repository.loadDashboard().result(), loaded);
  // The failed attempt must not have used up its key or its stock. The same command now counts as
  // new and takes one unit from 10.
  EXPECT_EQ(stockOf(f.repository.confirmSale(sale(QStringLiteral("s1"), 1)).result()), 9);
}

TEST(BusinessSessionRepositoryTest, ResetReturnsToTheSeedButNeverOverAnUnreadableDocument) {
  Fixture f;
  (void)f.repository.confirmSale(sale(QStringLiteral("s1"), 3)).result();
  const SnapshotPtr sold = f.store->document;

  // The reset has to read the document first. If that read fails, the reset must fail as well and
  // leave the sold state in the store.
  f.store->failLoad = true;
  EXPECT_THROW((void)awaitResult(f.repository.resetDemoData()), StateError);
  EXPECT_EQ(f.store->document, sold);
  // This load succeeds while reads still fail because it is answered from the cached snapshot,
  // where 3 of 10 units are sold.
  EXPECT_EQ(stockOf(f.repository.loadDashboard().result()), 7);

  f.store->failLoad = false;
  // Once the document is readable, the reset returns the seed object and overwrites the stored
  // sale, so the stock is back at 10.
  EXPECT_EQ(f.repository.resetDemoData().result(), f.seed);
  EXPECT_EQ(stockOf(f.store->document), 10);
  EXPECT_EQ(f.repository.loadDashboard().result(), f.seed);
}

TEST(BusinessSessionRepositoryTest, ResetWithoutAStoreTakesTheSeed) {
  const SnapshotPtr seed = seedSnapshot();
  // Without a store the sale lives in the cached snapshot alone, and the reset must still drop it.
  BusinessSessionRepository repository(std::make_shared<SnapshotSeed>(seed));
  (void)repository.confirmSale(sale(QStringLiteral("s1"), 3)).result();
  EXPECT_EQ(repository.resetDemoData().result(), seed);
}

TEST(BusinessSessionRepositoryTest, EveryCommandReachesItsEngine) {
  AdjustStockCommand adjust{QStringLiteral("a1"), QStringLiteral("b1"), -2, QStringLiteral("Damaged"), true};
  CreatePurchaseCommand purchase;
  purchase.idempotencyKey = QStringLiteral("p1");
  purchase.invoice = QStringLiteral("SUP-1");
  PurchaseItem item;
  item.medicineId = QStringLiteral("m1");
  item.batchNumber = QStringLiteral("P-2");
  item.manufacturedAt = DateTime::utc(2026, 6, 1);
  item.expiresAt = DateTime::utc(2028, 6, 1);
  item.quantity = 5;
  item.unitPriceMinor = 40;
  purchase.items = {item};
  RegisterMedicineCommand registration;
  registration.medicine.name = QStringLiteral("Cetirizine");
  registration.medicine.mrpMinor = 10;
  registration.batch.batchNumber = QStringLiteral("C-1");
  registration.batch.manufacturedAt = DateTime::utc(2026, 1, 1);
  registration.batch.expiresAt = DateTime::utc(2027, 1, 1);
  registration.batch.initialQuantity = 3;
  registration.batch.purchaseRateMinor = 5;
  // Reuses the registration's batch, so C-1 ends up under both the new medicine and m1, and both
  // are accepted.
  AddBatchCommand addBatch{QStringLiteral("m1"), registration.batch};
  // Starts from the registration's fields and then changes the name, so the edit also carries over
  // the price of 10.
  EditMedicineCommand edit{QStringLiteral("m1"), registration.medicine};
  edit.medicine.name = QStringLiteral("Paracetamol 500");

  Fixture f;
  // The commands run in sequence on one repository, so each expected count includes the effects of
  // those before it. The adjustment takes 2 of 10 units and leaves 8.
  EXPECT_EQ(stockOf(f.repository.adjustStock(adjust).result()), 8);
  EXPECT_EQ(f.repository.confirmPurchase(purchase).result()->purchases().size(), 1);
  EXPECT_EQ(f.repository.registerMedicine(registration).result()->medicines().size(), 2);
  // The four batches are b1, the purchased P-2, and C-1 once for each medicine.
  EXPECT_EQ(f.repository.addBatch(addBatch).result()->batches().size(), 4);
  // Batches carry a copy of the medicine's name, so the edit has to rename them too.
  EXPECT_EQ(f.repository.editMedicine(edit).result()->batches().first().medicineName,
            QStringLiteral("Paracetamol 500"));
  const SnapshotPtr last =
      f.repository
          .executeLedger(SavePreferences{QStringLiteral("k1"), {{QStringLiteral("clinic"), QStringLiteral("Care")}}})
          .result();
  EXPECT_EQ(last->ledger().settings().valueOr(QStringLiteral("clinic")), QStringLiteral("Care"));
  // One save for the seed and one for each of the six commands.
  EXPECT_EQ(f.store->saves, 7);
  EXPECT_EQ(stockOf(f.store->document), 8);
}

TEST(BusinessSessionRepositoryTest, AMedicineRefusalSavesNothing) {
  Fixture f;
  (void)f.repository.loadDashboard().result();
  // The empty command breaks several rules at once, and the refusal must list them all instead of
  // stopping at the first.
  EXPECT_EQ(refusalText<MedicineValidationException>(f.repository.addBatch(AddBatchCommand{})),
            QStringLiteral("MedicineValidationException: {medicineId: Medicine not found., "
                           "batch.batchNumber: Enter between 1 and 100 characters., "
                           "batch.purchaseRateMinor: Enter the purchase rate.}"));
  EXPECT_EQ(f.store->saves, 1);
}

TEST(BusinessSessionRepositoryTest, ATextHoldingANulIsRefusedWithItsSentenceAndNothingIsSaved) {
  Fixture f;
  const SnapshotPtr loaded = f.repository.loadDashboard().result();
  // The NUL stands between visible characters, so text cut off at the NUL would look like a valid
  // "Walk".
  const QString pasted = QStringLiteral("Walk") + QChar(u'\0') + QStringLiteral("-in");
  CreateSaleCommand customer = sale(QStringLiteral("s1"), 1);
  customer.customer = pasted;
  EXPECT_EQ(refusalText<BusinessValidationException>(f.repository.confirmSale(customer)),
            QStringLiteral("BusinessValidationException: {customer: The customer's name may not contain a NUL "
                           "character.}"));
  EditMedicineCommand edit{QStringLiteral("m1"), {}};
  edit.medicine.name = pasted;
  EXPECT_EQ(refusalText<MedicineValidationException>(f.repository.editMedicine(edit)),
            QStringLiteral("MedicineValidationException: {medicine.name: The name may not contain a NUL character.}"));
  // The ledger reports the setting under "values", not under the key that was sent.
  EXPECT_EQ(refusalText<BusinessValidationException>(f.repository.executeLedger(
                SavePreferences{QStringLiteral("k1"), {{QStringLiteral("clinic"), pasted}}})),
            QStringLiteral("BusinessValidationException: {values: A setting may not contain a NUL character.}"));
  EXPECT_EQ(f.repository.loadDashboard().result(), loaded);
  EXPECT_EQ(f.store->saves, 1);  // the seed alone
}

TEST(BusinessSessionRepositoryTest, ALedgerReplayIsNotSavedAndItsResultMustReconcile) {
  Fixture f;
  const SavePreferences preferences{QStringLiteral("k1"), {{QStringLiteral("clinic"), QStringLiteral("Care")}}};
  const SnapshotPtr first = f.repository.executeLedger(preferences).result();
  // The same key and values return the first result; the two saves are the seed and the first
  // command.
  EXPECT_EQ(f.repository.executeLedger(preferences).result(), first);
  EXPECT_EQ(f.store->saves, 2);

  // The ledger engine accepts the command; the stock check after it refuses.
  BusinessSessionRepository broken(std::make_shared<SnapshotSeed>(seedSnapshot(true)));
  // The batch holds 9 units against an opening balance of 10, so even a command that touches no
  // stock is refused.
  EXPECT_EQ(refusalText<BusinessValidationException>(broken.executeLedger(preferences)),
            QStringLiteral("BusinessValidationException: {inventory: Stock history does not "
                           "reconcile for b1.}"));
}

}  // namespace business_session_repository_test
}  // namespace carvelo
