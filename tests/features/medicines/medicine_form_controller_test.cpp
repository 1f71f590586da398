/*
 * Follows the medicine form controller from an opened draft to a saved, refused or abandoned one.
 * The fixture puts a scripted repository under the scope; it records the operations it receives
 * and throws the failures a test has queued. A test fills the fields, saves, waits until saving
 * ends, and then looks at the recorded commands, the placed errors and the draft left behind. The
 * answer to the question about discarding input is scripted too, and counted, so the tests can
 * tell when it was asked.
 */
#include "features/medicines/medicine_form_controller.h"

#include "core/records/server_confirmation_exception.h"
#include "core/support/errors.h"
#include "core/support/validation_exceptions.h"
#include "features/medicines/medicine_test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace carvelo {
namespace medicine_form_controller_test {

using namespace medicine_field;
using testing::waitUntil;

class MedicineFormControllerTest : public ::testing::Test {
 protected:
  // The medicine has an MRP of 16000 without a price as entered, so the form has to fall back on
  // the NPR amount. Its selling price was entered as 100 INR, which is the same 16000 in NPR. The
  // slash in the id shows up as %2F when a location is built from it.
  void SetUp() override {
    testing::ShopBuilder builder;
    builder.medicine(QStringLiteral("m/1"), QStringLiteral("Cetamol"));
    builder.last().mrpMinor = 16000;
    builder.last().mrpPrice.reset();
    builder.last().sellingPrice = MedicinePrice{10000, MedicineCurrency::inr, 1};
    builder.last().currentSellingPriceMinor = 16000;
    builder.last().supplierId = QStringLiteral("supplier-1");
    builder.batch(QStringLiteral("b1"), QStringLiteral("m/1"), 10, DateTime::utc(2027, 12, 31));
    shop = builder.build();
    repository = std::make_shared<testing::ScriptedMedicineSession>(shop);
    scope = testing::scopeWith(repository);
    // Stands in for the dialog. It reads the discard flag at the time of the question, so a test
    // may change the answer between two calls.
    scope->medicineDraftGuardProvider().setConfirmation([this](QObject*) {
      ++questions;
      return readyFuture(discard);
    });
  }

  // Without a medicine the form registers a new one; with one it edits it, or adds a batch to it
  // when the flag is set. Ids from the save callback are collected across forms, as the list is
  // not emptied here.
  void open(std::optional<Medicine> medicine = std::nullopt, bool addBatch = false) {
    form = std::make_unique<MedicineFormController>(*scope, shop, std::move(medicine), addBatch);
    form->setOnSaved([this](const QString& id) { saved.append(id); });
  }

  const Medicine& cetamol() const { return shop->medicines().at(0); }

  // Fills what a registration needs and leaves the optional fields and suppliers alone. The
  // parameter hides the field key called name, hence the qualified one inside.
  void fillRegistration(const QString& name = QStringLiteral("Amoxicillin 250")) {
    form->setText(medicine_field::name, name);
    form->setText(mrp, QStringLiteral("30"));
    form->setText(sellingRate, QStringLiteral("25.50"));
    form->setText(batchNumber, QStringLiteral("AMX-01"));
    form->setText(manufacturedAt, QStringLiteral("2026-01-15"));
    form->setText(expiresAt, QStringLiteral("2028-01-31"));
    form->setText(initialQuantity, QStringLiteral("40"));
    form->setText(purchaseRate, QStringLiteral("12"));
  }

  // Also works for a save that is refused, since it waits for saving to end and not for success. A
  // test has to check the outcome itself.
  void saveAndWait() {
    form->save();
    waitUntil([&] { return !form->isSaving(); });
    testing::settle();
  }

  SnapshotPtr shop;
  std::shared_ptr<testing::ScriptedMedicineSession> repository;
  std::unique_ptr<AppScope> scope;
  std::unique_ptr<MedicineFormController> form;
  QStringList saved;
  bool discard = true;
  int questions = 0;
};

// The low stock threshold starts at 0 instead of empty, and this default must not make the draft
// dirty, or leaving an untouched form would raise a question.
TEST_F(MedicineFormControllerTest, RegisterOpensOnAnEmptyCleanDraft) {
  open();
  EXPECT_EQ(form->mode(), MedicineFormMode::registering);
  EXPECT_EQ(form->title(), QStringLiteral("Register medicine"));
  EXPECT_EQ(form->referenceDayText(), QStringLiteral("Reference day: 2026-11-10"));
  for (const QString& key : medicineTextKeys()) {
    EXPECT_EQ(form->text(key), key == lowStockThreshold ? QStringLiteral("0") : QString()) << key.toStdString();
  }
  for (const QString& key : medicineMoneyKeys()) EXPECT_EQ(form->currency(key), MedicineCurrency::npr);
  EXPECT_FALSE(form->medicineSupplier());
  EXPECT_FALSE(form->batchSupplier());
  EXPECT_FALSE(form->detailsExpanded());
  EXPECT_FALSE(form->isDirty());
  EXPECT_EQ(form->saveLabel(), QStringLiteral("Save medicine"));
  EXPECT_EQ(form->clearLabel(), QStringLiteral("Clear"));
  EXPECT_EQ(form->label(mrp), QStringLiteral("MRP *"));
}

// The second save falls while the first is still under way and must be dropped, otherwise the
// medicine would be sent twice. Success clears the form and its prepared operation, so the next
// registration cannot reuse the old one.
TEST_F(MedicineFormControllerTest, ARegistrationSavesOnceAndLeavesAnEmptyDraft) {
  open();
  fillRegistration(QStringLiteral("  Amoxicillin   250 "));
  form->selectSupplier(supplier, QStringLiteral("supplier-2"));
  EXPECT_EQ(form->batchSupplier(), QStringLiteral("supplier-2")) << "the batch follows while registering";
  EXPECT_TRUE(form->isDirty());
  EXPECT_TRUE(scope->medicineDraftGuardProvider().hasChanges());

  form->save();
  form->save();  // a double click sends one command
  EXPECT_TRUE(form->isSaving());
  EXPECT_EQ(form->saveLabel(), QStringLiteral("Saving\u2026"));
  EXPECT_TRUE(scope->medicineDraftGuardProvider().isBusy());
  waitUntil([&] { return !form->isSaving(); });
  ASSERT_EQ(repository->operations.size(), 1);
  const auto& command = std::get<RegisterMedicineCommand>(repository->operations.at(0).command);
  EXPECT_EQ(command.medicine.sellingPrice, (MedicinePrice{2550, MedicineCurrency::npr, 1}));
  EXPECT_EQ(command.batch.supplierId, QStringLiteral("supplier-2"));

  const SnapshotPtr after = testing::currentSnapshot(*scope);
  ASSERT_EQ(saved.size(), 1);
  // The new id is not known beforehand, so the medicine is found by its name. That name is the
  // trimmed and collapsed form of what was typed.
  const auto registered = std::find_if(after->medicines().begin(), after->medicines().end(),
                                       [](const Medicine& m) { return m.name == QStringLiteral("Amoxicillin 250"); });
  ASSERT_NE(registered, after->medicines().end());
  EXPECT_EQ(saved.at(0), registered->id);
  EXPECT_EQ(form->text(medicine_field::name), QString());
  EXPECT_EQ(form->text(lowStockThreshold), QStringLiteral("0"));
  EXPECT_FALSE(form->isDirty());
  EXPECT_FALSE(form->preparedOperation()) << "the next draft gets a new operation";
}

// After a successful edit the form refills from the stored medicine, not from its own texts: "
// Cetamol   Forte " comes back as "Cetamol Forte". Those values become the new starting point, so
// the draft is no longer dirty.
TEST_F(MedicineFormControllerTest, AnEditRefillsWithTheStoredValues) {
  open(cetamol());
  EXPECT_EQ(form->title(), QStringLiteral("Edit medicine"));
  EXPECT_EQ(form->label(mrp), QStringLiteral("MRP (NPR, optional)"));
  EXPECT_EQ(form->clearLabel(), QStringLiteral("Reset"));
  EXPECT_EQ(form->text(sellingRate), QStringLiteral("100.00")) << "entered in INR, shown in INR";
  EXPECT_EQ(form->currency(sellingRate), MedicineCurrency::inr);
  EXPECT_EQ(form->conversionLine(sellingRate), QStringLiteral("INR 1 = NPR 1.60  |  NPR 160.00"));
  EXPECT_EQ(form->medicineSupplier(), QStringLiteral("supplier-1"));

  form->setText(medicine_field::name, QStringLiteral("  Cetamol   Forte "));
  form->setText(generic, QStringLiteral(" paracetamol "));
  saveAndWait();
  ASSERT_EQ(saved, QStringList{QStringLiteral("m/1")});
  EXPECT_EQ(form->text(medicine_field::name), QStringLiteral("Cetamol Forte")) << "as the repository stored it";
  EXPECT_EQ(form->text(generic), QStringLiteral("paracetamol"));
  EXPECT_FALSE(form->isDirty());
  EXPECT_TRUE(std::holds_alternative<EditMedicineCommand>(repository->operations.at(0).command));
}

// A switch converts from the price as last typed, not from the text that an earlier switch
// produced. Thus 100 INR becomes 160 NPR and then 100 INR again, and returning to the opening text
// and currency also clears the dirty state. Typing sets a new starting price.
TEST_F(MedicineFormControllerTest, ReverseConversionStartsFromThePriceAsEntered) {
  open(cetamol());
  EXPECT_EQ(form->text(mrp), QStringLiteral("160.00"));
  EXPECT_EQ(form->conversionLine(mrp), QStringLiteral("INR 1 = NPR 1.60  |  INR 100.00"));
  form->reverseConversion(mrp);
  EXPECT_EQ(form->text(mrp), QStringLiteral("100.00"));
  EXPECT_EQ(form->currency(mrp), MedicineCurrency::inr);
  EXPECT_TRUE(form->isDirty());
  form->reverseConversion(mrp);
  EXPECT_EQ(form->text(mrp), QStringLiteral("160.00"));
  EXPECT_FALSE(form->isDirty()) << "back where it opened";

  open();
  form->switchCurrency(purchaseRate, MedicineCurrency::inr);
  form->setText(purchaseRate, QStringLiteral("100"));
  form->switchCurrency(purchaseRate, MedicineCurrency::npr);
  EXPECT_EQ(form->text(purchaseRate), QStringLiteral("160.00"));
  form->switchCurrency(purchaseRate, MedicineCurrency::inr);
  EXPECT_EQ(form->text(purchaseRate), QStringLiteral("100.00")) << "no rounding piles up";
  // The field is in INR at this point, so 161 becomes 161 x 1.6 = 257.60 NPR. Typed again in NPR,
  // the same 161 gives 161 / 1.6 = 100.625, rounded up to 100.63.
  form->setText(purchaseRate, QStringLiteral("161"));
  form->reverseConversion(purchaseRate);
  EXPECT_EQ(form->text(purchaseRate), QStringLiteral("257.60"));
  EXPECT_EQ(form->currency(purchaseRate), MedicineCurrency::npr);
  form->setText(purchaseRate, QStringLiteral("161"));
  form->switchCurrency(purchaseRate, MedicineCurrency::inr);
  EXPECT_EQ(form->text(purchaseRate), QStringLiteral("100.63")) << "typing made 161 NPR the price";

  // A third decimal makes the text no valid amount, so there is nothing to convert and the user's
  // input is left as it stands.
  form->setText(mrp, QStringLiteral("12.345"));
  form->switchCurrency(mrp, MedicineCurrency::inr);
  EXPECT_EQ(form->text(mrp), QStringLiteral("12.345")) << "only the currency changes";
  EXPECT_EQ(form->conversionLine(mrp), QStringLiteral("INR 1 = NPR 1.60"));
}

// Choosing the batch supplier leaves the medicine's supplier alone, but the reverse is not true: a
// supplier added for the medicine is also put on the batch, replacing the supplier-1 chosen there
// before.
TEST_F(MedicineFormControllerTest, SuppliersRegisteredInTheFormStayWithIt) {
  open();
  form->setAddSupplier([](const SnapshotPtr&) {
    return readyFuture(std::optional<Party>(Party{QStringLiteral("supplier-9"), QStringLiteral("Nova Traders"),
                                                  QString(), QString(), PartyKind::supplier}));
  });
  form->selectSupplier(batchSupplier, QStringLiteral("supplier-1"));
  EXPECT_FALSE(form->medicineSupplier()) << "the batch supplier alone";
  form->addSupplier(supplier);
  waitUntil([&] { return form->medicineSupplier().has_value(); });
  EXPECT_EQ(form->medicineSupplier(), QStringLiteral("supplier-9"));
  EXPECT_EQ(form->batchSupplier(), QStringLiteral("supplier-9"));
  EXPECT_EQ(form->supplierChoices().last(),
            (SupplierChoice{QStringLiteral("supplier-9"), QStringLiteral("Nova Traders")}));

  // The draft is dirty, so clearing goes through the scripted question, and the test waits for it
  // to end. The choice disappears, but the added supplier stays next to the two from the shop.
  form->clear();
  waitUntil([&] { return !form->isAsking(); });
  EXPECT_EQ(form->supplierChoices().size(), 3) << "kept after Clear";
  EXPECT_FALSE(form->medicineSupplier());

  // Once the snapshot holds it, it takes the snapshot's place and the editor's name.
  SnapshotData data{.referenceDate = shop->referenceDate(), .batches = shop->batches()};
  // The snapshot calls the supplier Nova while the form knows it as Nova Traders. The two are
  // matched by id, so the list has two entries and not three.
  data.suppliers = {DemoSupplier{QStringLiteral("supplier-9"), QStringLiteral("Nova")},
                    DemoSupplier{QStringLiteral("supplier-1"), QStringLiteral("Himal Pharma")}};
  form->showSnapshot(DashboardSnapshot::create(data));
  ASSERT_EQ(form->supplierChoices().size(), 2);
  EXPECT_EQ(form->supplierChoices().first(),
            (SupplierChoice{QStringLiteral("supplier-9"), QStringLiteral("Nova Traders")}));
}

// An error whose key is a field of the form goes to that field. The key inventory has no field, so
// its message goes to the summary, and errorsPlaced names only the field. Touching the field
// removes its own message and leaves the summary.
TEST_F(MedicineFormControllerTest, RepositoryRefusalsLandOnTheirFields) {
  repository->failures.append(std::make_exception_ptr(MedicineValidationException(StringMap{
      {name, QStringLiteral("Medicine already exists. Use Add Batch for this medicine.")},
      {QStringLiteral("inventory"), QStringLiteral("Session physical stock must not exceed 1000000 units.")}})));
  open();
  fillRegistration();
  QStringList placed;
  QObject::connect(form.get(), &MedicineFormController::errorsPlaced, [&](const QString& key) { placed.append(key); });
  saveAndWait();
  EXPECT_EQ(form->errorFor(name), QStringLiteral("Medicine already exists. Use Add Batch for this medicine."));
  EXPECT_EQ(form->summaryLines(), QStringList{QStringLiteral("Session physical stock must not exceed 1000000 units.")});
  EXPECT_EQ(placed, QStringList{name});
  EXPECT_TRUE(saved.isEmpty());
  EXPECT_EQ(form->text(batchNumber), QStringLiteral("AMX-01")) << "the draft stays";

  form->touch(name);
  EXPECT_TRUE(form->errorFor(name).isEmpty()) << "placing the cursor there takes the message away";
  EXPECT_EQ(form->summaryLines().size(), 1);
}

// The notes sit in a section that starts collapsed, where an error would go unseen. With 2001
// characters, one above the limit, the form's own check fails, so the section is opened and the
// repository receives nothing.
TEST_F(MedicineFormControllerTest, AnErrorInTheDetailsOpensTheSection) {
  open();
  fillRegistration();
  form->setText(notes, QString(2001, u'n'));
  int forced = 0;
  QStringList placed;
  QObject::connect(form.get(), &MedicineFormController::detailsExpansionForced, [&] { ++forced; });
  QObject::connect(form.get(), &MedicineFormController::errorsPlaced, [&](const QString& key) { placed.append(key); });
  form->save();
  testing::settle();
  EXPECT_TRUE(repository->operations.isEmpty()) << "nothing is sent";
  EXPECT_TRUE(form->detailsExpanded());
  EXPECT_EQ(forced, 1);
  EXPECT_EQ(placed, QStringList{notes});
}

// The operation key identifies one draft. Saving the unchanged draft again after a failure must
// send the same key, so that the retry is not taken for a second batch. Changing the quantity from
// 5 to 6 makes a different draft with a new key. Two failures are queued, so only the third save
// succeeds and reports the medicine's id.
TEST_F(MedicineFormControllerTest, AFailedSaveKeepsTheDraftAndARetryIsTheSameOperation) {
  repository->failures.append(std::make_exception_ptr(std::runtime_error("disk I/O error")));
  repository->failures.append(std::make_exception_ptr(StateError(QStringLiteral("still offline"))));
  open(cetamol(), true);
  EXPECT_EQ(form->title(), QStringLiteral("Add batch"));
  EXPECT_EQ(form->subtitle(), QStringLiteral("Cetamol \u2022 New opening stock only; existing batches are unchanged."));
  EXPECT_EQ(form->batchSupplier(), QStringLiteral("supplier-1")) << "the medicine's supplier";
  form->setText(batchNumber, QStringLiteral("B-2"));
  form->setText(manufacturedAt, QStringLiteral("2026-02-01"));
  form->setText(expiresAt, QStringLiteral("2027-02-01"));
  form->setText(initialQuantity, QStringLiteral("5"));
  form->setText(purchaseRate, QStringLiteral("10"));
  saveAndWait();
  EXPECT_EQ(form->errors().entries().size(), 1);
  EXPECT_EQ(form->errorFor(QStringLiteral("form")), kMedicineSaveFailedText);
  EXPECT_TRUE(form->canEdit());
  saveAndWait();
  ASSERT_EQ(repository->operations.size(), 2);
  EXPECT_EQ(repository->operations.at(1).key, repository->operations.at(0).key) << "a retry journals nothing new";

  form->setText(initialQuantity, QStringLiteral("6"));
  saveAndWait();
  ASSERT_EQ(repository->operations.size(), 3);
  EXPECT_NE(repository->operations.at(2).key, repository->operations.at(0).key) << "another draft, another operation";
  EXPECT_EQ(saved, QStringList{QStringLiteral("m/1")});
  EXPECT_EQ(std::get<AddBatchCommand>(repository->operations.at(2).command).batch.initialQuantity, 6);
}

// The write has been sent but not confirmed, so the draft stays on view and can no longer be
// changed. It does not count as dirty, and starting a new draft therefore asks no question.
TEST_F(MedicineFormControllerTest, AWriteAwaitingTheServerLocksTheDraft) {
  repository->failures.append(std::make_exception_ptr(ServerConfirmationException(ConfirmationState::pending)));
  open();
  fillRegistration();
  saveAndWait();
  EXPECT_EQ(form->confirmation(), ConfirmationState::pending);
  EXPECT_EQ(form->noticeText(), kMedicinePendingText);
  EXPECT_FALSE(form->canEdit());
  EXPECT_FALSE(form->isDirty()) << "leaving asks nothing";
  EXPECT_EQ(form->clearLabel(), QStringLiteral("Start a new draft"));
  EXPECT_EQ(form->text(name), QStringLiteral("Amoxicillin 250"));
  // Both calls have to be ignored while the draft is locked: the text stays as it was, and no
  // second operation reaches the repository.
  form->setText(name, QStringLiteral("changed"));
  form->save();
  EXPECT_EQ(form->text(name), QStringLiteral("Amoxicillin 250"));
  EXPECT_EQ(repository->operations.size(), 1);

  form->clear();
  waitUntil([&] { return !form->isAsking(); });
  EXPECT_EQ(questions, 0);
  EXPECT_FALSE(form->confirmation());
  EXPECT_TRUE(form->text(name).isEmpty());
}

// A refusal names what the member's role may not do; a new draft forgets it.
TEST_F(MedicineFormControllerTest, ARejectedWriteSaysWhyTheServiceRefusedIt) {
  // The cause carries a code and the refused action, and the notice turns the action
  // medicine.register into words the user can read.
  repository->failures.append(std::make_exception_ptr(ServerConfirmationException(
      ConfirmationState::rejected,
      RejectionCause{QStringLiteral("permissionDenied"), QStringLiteral("medicine.register"), std::nullopt})));
  open();
  fillRegistration();
  saveAndWait();
  EXPECT_EQ(form->confirmation(), ConfirmationState::rejected);
  EXPECT_EQ(form->noticeText(), QStringLiteral("Rejected by the server: your role in this shop may not register "
                                               "medicines. The submission was kept on this device. Review it "
                                               "before starting a corrected draft."));
  form->clear();
  waitUntil([&] { return !form->isAsking(); });
  EXPECT_FALSE(form->confirmation());
  EXPECT_TRUE(form->noticeText().isEmpty());
}

// A clean form is refilled without a question, while a changed one asks first. Answering no keeps
// the typed category. Answering yes on cancel drops the draft, so the form is clean afterwards,
// and leads to the details of the edited medicine.
TEST_F(MedicineFormControllerTest, ClearAndCancelAskOnlyForUnsavedInput) {
  open(cetamol());
  form->clear();
  waitUntil([&] { return !form->isAsking(); });
  EXPECT_EQ(questions, 0) << "a clean form refills at once";

  form->setText(category, QStringLiteral("Analgesic"));
  discard = false;
  form->clear();
  waitUntil([&] { return !form->isAsking(); });
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(form->text(category), QStringLiteral("Analgesic")) << "Keep editing";

  discard = true;
  form->cancel();
  // Cancelling does not navigate at once, because the question is answered first. The router
  // starts on the dashboard, so any other location means that the move has happened.
  waitUntil([&] { return scope->routerProvider().location() != QStringLiteral("/dashboard"); });
  EXPECT_EQ(scope->routerProvider().location(), QStringLiteral("/medicines/m%2F1"));
  EXPECT_FALSE(form->isDirty());
}

}  // namespace medicine_form_controller_test
}  // namespace carvelo
