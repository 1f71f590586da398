/*
 * Drives a PurchaseController without its screen, from typed entry through the cart to a confirmed
 * purchase, and checks what it shows and what it sends. The fixture answers the discard question,
 * the line editor and the supplier form, and hands over the snapshot. A scripted session records
 * the commands it gets and fails when told to, so the tests can follow a draft through each kind
 * of refusal. The draft guard, the reserved numbers and the inventory revision live in the scope,
 * where they outlast a single controller.
 */
#include "features/business/purchase_controller.h"

#include "core/records/server_confirmation_exception.h"
#include "core/support/validation_exceptions.h"
#include "features/business/purchase_test_support.h"
#include "features/shared/trade_failure.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

namespace carvelo {
namespace purchase_controller_test {

using testing::waitUntil;

const QString kRejectedText =
    QStringLiteral("Rejected by the server. Review the saved transaction before trying again.");

// Each test starts with its own scope, a loaded dashboard and an open controller. The callbacks
// capture the fixture and not the values, so a test can change `discard` or `editAnswer` at any
// point before the question is asked.
class PurchaseControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureWidgetApplication();
    repository = std::make_shared<testing::ScriptedTradeSession>(world);
    scope = std::make_unique<AppScope>(AppScopeOverrides{.repository = repository});
    // Loaded once, so a later reload shows as another load.
    waitUntil([&] { return scope->dashboardProvider().value().hasData(); });
    controller = open();
  }

  // Gives a new controller its callbacks and the world snapshot. When the result is assigned to
  // `controller`, the old one is destroyed only after the new one is complete, so for a moment
  // both exist.
  std::unique_ptr<PurchaseController> open() {
    auto purchase = std::make_unique<PurchaseController>(*scope);
    purchase->setConfirmDiscard([this] {
      ++questions;
      return readyFuture(discard);
    });
    // The request is recorded even if the edit comes to nothing. While `editAnswer` is empty the
    // answer counts as a cancelled edit and the line stays as it is.
    purchase->setEditLine([this](const CartLineRequest& line) {
      edits.append(line);
      return readyFuture(editAnswer);
    });
    // Returns a supplier that the world snapshot does not list, as happens when a registration is
    // newer than the loaded data.
    purchase->setRegisterSupplier([](const SnapshotPtr&) {
      return readyFuture(std::optional<Party>(Party{
          .id = QStringLiteral("supplier-9"), .name = QStringLiteral("Terai Traders"), .kind = PartyKind::supplier}));
    });
    purchase->showSnapshot(world);
    return purchase;
  }

  // A new batch of `medicine` that passes every entry check.
  void enterNewBatch(const QString& medicine, const QString& number, const QString& rate = QStringLiteral("10.00")) {
    // Supplier and currency stay as they were. The rate text is therefore read in whatever
    // currency the controller holds at that moment.
    controller->chooseMedicine(medicine);
    controller->setBatchNumber(number);
    controller->setManufacturedText(QStringLiteral("2026-01-01"));
    controller->setExpiryText(QStringLiteral("2028-06-30"));
    controller->setQuantityText(QStringLiteral("5"));
    controller->setRateText(rate);
  }

  // Two lines worth 50.00 and 100.00.
  void fillCart() {
    enterNewBatch(QStringLiteral("m1"), QStringLiteral("PCM-NEW"));
    controller->addLine();
    enterNewBatch(QStringLiteral("m2"), QStringLiteral("AMX-NEW"), QStringLiteral("20"));
    controller->addLine();
    // A failed ASSERT leaves only this helper, not the test that called it. Later failures in the
    // same test may then just follow from a short cart.
    ASSERT_EQ(controller->cart().size(), 2);
  }

  // The answer arrives through the event loop, as a dialog's would.
  void clearDraft() {
    controller->clear();
    testing::settleEvents();
  }

  void confirmAndWait() {
    // A refusal made at once, such as a bad payment, leaves isSaving() false and the wait ends
    // immediately. Callers have to look at the error or at the recorded commands to know what
    // happened.
    controller->confirm();
    waitUntil([&] { return !controller->isSaving(); });
  }

  const SnapshotPtr world = testing::purchaseWorld();
  // Members are destroyed in reverse order, so at the end of a test the controller goes before the
  // scope it was built on, and the scope before the fixture's hold on the repository.
  std::shared_ptr<testing::ScriptedTradeSession> repository;
  std::unique_ptr<AppScope> scope;
  std::unique_ptr<PurchaseController> controller;
  int questions = 0;
  bool discard = false;
  QList<CartLineRequest> edits;
  std::optional<CartAmounts> editAnswer;
};

TEST_F(PurchaseControllerTest, OpensOnAnEmptyDraftWithAReservedReference) {
  EXPECT_EQ(controller->title(), QStringLiteral("New Purchase"));
  // Reference and key carry the same number. An empty snapshot would start at 1, so 6 reflects the
  // purchases already in the world.
  EXPECT_EQ(controller->draftIds()->reference, QStringLiteral("PUR-000006"));
  EXPECT_EQ(controller->draftIds()->key, QStringLiteral("frontend-purchase-6"));
  EXPECT_EQ(controller->referenceText(), QStringLiteral("Invoice: PUR-000006"));
  EXPECT_EQ(controller->postingDateText(), QStringLiteral("Posting date: 2026-11-10"));
  EXPECT_EQ(controller->receiptLinesText(), QStringLiteral("Receipt lines: 0"));
  EXPECT_EQ(controller->totalText(), QStringLiteral("Total: NPR 0.00"));
  EXPECT_EQ(controller->outstandingText(), QStringLiteral("Supplier outstanding: NPR 0.00"));
  EXPECT_EQ(controller->rate().label(), QStringLiteral("Rate (NPR)"));
  // Just the exchange rate, as there is no amount to convert yet. Once a rate is typed, the
  // converted amount follows it on the same line.
  EXPECT_EQ(controller->rate().conversionLine(), QStringLiteral("INR 1 = NPR 1.60"));
  EXPECT_EQ(controller->confirmLabel(), QStringLiteral("Confirm Purchase"));
  EXPECT_FALSE(controller->canConfirm()) << "an empty cart";
  // Ids have been reserved by now, but a reservation alone is not work that could be lost.
  EXPECT_FALSE(controller->hasDraft());
  EXPECT_FALSE(scope->medicineDraftGuardProvider().hasChanges());
}

TEST_F(PurchaseControllerTest, EveryEntryCountsAsUnsavedWork) {
  // What counts is that a field was changed, not that its text is valid. Even a payment of 0
  // counts, although it is the same amount as the 0.00 the field starts with.
  const std::function<void(PurchaseController&)> edits[] = {
      [](PurchaseController& c) { c.chooseSupplier(QStringLiteral("supplier-1")); },
      [](PurchaseController& c) { c.chooseMedicine(QStringLiteral("m1")); },
      [](PurchaseController& c) { c.setBatchNumber(QStringLiteral(" ")); },
      [](PurchaseController& c) { c.setManufacturedText(QStringLiteral("2")); },
      [](PurchaseController& c) { c.setExpiryText(QStringLiteral("2")); },
      [](PurchaseController& c) { c.setQuantityText(QString()); },
      [](PurchaseController& c) { c.setRateText(QStringLiteral("1")); },
      [](PurchaseController& c) { c.setPaidText(QStringLiteral("0")); },
  };
  for (const auto& edit : edits) {
    // Without a new controller, the first edit would leave a draft behind and the later cases
    // would pass whatever they did.
    controller = open();
    edit(*controller);
    EXPECT_TRUE(controller->hasDraft());
    EXPECT_TRUE(scope->medicineDraftGuardProvider().hasChanges());
  }
}

TEST_F(PurchaseControllerTest, AddLineRefusesIncompleteEntry) {
  // One field off a valid entry per case.
  struct Entry {
    const char* name;
    std::optional<QString> medicine = QStringLiteral("m1");
    QString number = QStringLiteral("PCM-NEW");
    QString manufactured = QStringLiteral("2026-01-01");
    QString expires = QStringLiteral("2028-06-30");
    QString quantity = QStringLiteral("5");
    QString rate = QStringLiteral("10.00");
    MedicineCurrency currency = MedicineCurrency::npr;
  };
  // 30 February has the right shape but is no day of the calendar. INR 700000.00 is below the
  // limit as a number, yet at 1.60 it makes NPR 1120000.00, above 1000000.00, so the limit has to
  // be applied after the conversion.
  const Entry cases[] = {
      {.name = "no medicine", .medicine = std::nullopt},
      {.name = "blank batch number", .number = QStringLiteral("   ")},
      {.name = "30 February", .manufactured = QStringLiteral("2026-02-30")},
      {.name = "slashes", .expires = QStringLiteral("2028/06/30")},
      {.name = "short year", .expires = QStringLiteral("28-06-30")},
      {.name = "zero quantity", .quantity = QStringLiteral("0")},
      {.name = "decimal quantity", .quantity = QStringLiteral("1.5")},
      {.name = "no rate", .rate = QString()},
      {.name = "three decimals", .rate = QStringLiteral("12.345")},
      {.name = "INR above the NPR limit", .rate = QStringLiteral("700000.00"), .currency = MedicineCurrency::inr},
  };
  for (const Entry& entry : cases) {
    SCOPED_TRACE(entry.name);
    controller = open();
    controller->chooseMedicine(entry.medicine);
    controller->setBatchNumber(entry.number);
    controller->setManufacturedText(entry.manufactured);
    controller->setExpiryText(entry.expires);
    controller->setQuantityText(entry.quantity);
    // The currency goes before the text because switching converts a rate that is already there.
    // In the other order, 700000.00 would turn into INR 437500.00, which is within the limit, and
    // the last case would test nothing.
    controller->setRateCurrency(entry.currency);
    controller->setRateText(entry.rate);
    controller->addLine();
    EXPECT_EQ(controller->error(), kPurchaseLineError);
    EXPECT_TRUE(controller->cart().isEmpty());
  }
  // The same entry at the NPR limit itself is accepted.
  controller = open();
  enterNewBatch(QStringLiteral("m1"), QStringLiteral("PCM-NEW"), QStringLiteral("1000000.00"));
  controller->addLine();
  EXPECT_TRUE(controller->error().isEmpty());
  EXPECT_EQ(controller->cart().size(), 1);
}

TEST_F(PurchaseControllerTest, ABatchNumberIsOncePerMedicineIgnoringCase) {
  enterNewBatch(QStringLiteral("m1"), QStringLiteral(" pcm-new "));
  controller->addLine();
  ASSERT_EQ(controller->cart().size(), 1);
  EXPECT_EQ(controller->cart().at(0).batchNumber, QStringLiteral("pcm-new")) << "trimmed";
  EXPECT_EQ(controller->batchNumber(), QStringLiteral(" pcm-new ")) << "the entry keeps its values";

  // Since the entry kept its values, all other fields are still valid. The number is the one thing
  // left to refuse, and it clashes only after trimming and with case ignored.
  controller->setBatchNumber(QStringLiteral("PCM-NEW"));
  controller->addLine();
  EXPECT_EQ(controller->error(), kPurchaseBatchInCartError);
  EXPECT_EQ(controller->cart().size(), 1);

  // The same number under another medicine is a different batch, so the check has to compare both
  // together.
  enterNewBatch(QStringLiteral("m2"), QStringLiteral("PCM-NEW"));
  controller->addLine();
  EXPECT_TRUE(controller->error().isEmpty()) << "adding clears the last message";
  EXPECT_EQ(controller->cart().size(), 2);
}

TEST_F(PurchaseControllerTest, AnInrRateIsStoredInNprAndKeptAsEntered) {
  // The rate is left blank so that the switch to INR has nothing to convert. The text typed after
  // the switch is then the price as entered.
  enterNewBatch(QStringLiteral("m1"), QStringLiteral("PCM-INR"), QString());
  controller->setRateCurrency(MedicineCurrency::inr);
  controller->setRateText(QStringLiteral("100.00"));
  EXPECT_EQ(controller->rate().label(), QStringLiteral("Rate (INR)"));
  EXPECT_EQ(controller->rate().conversionLine(), QStringLiteral("INR 1 = NPR 1.60  |  NPR 160.00"));
  controller->chooseSupplier(QStringLiteral("supplier-2"));
  controller->addLine();
  ASSERT_EQ(controller->cart().size(), 1);
  const PurchaseItem& line = controller->cart().at(0);
  // INR 100.00 is 10000 minor units, and 10000 at 1.60 gives 16000. The cart is priced and
  // totalled in NPR, so five units come to NPR 800.00 below.
  EXPECT_EQ(line.unitPriceMinor, 16000);
  // The price as typed travels with the line, together with the version of the exchange rate that
  // was used, so the NPR amount can be traced back to it.
  EXPECT_EQ(line.originalPrice,
            (MedicinePrice{.originalMinor = 10000, .currency = MedicineCurrency::inr, .rateVersion = 1}));
  // A typed day becomes midnight UTC, whatever the time zone of the machine.
  EXPECT_EQ(line.manufacturedAt, DateTime::utc(2026, 1, 1));
  EXPECT_EQ(line.expiresAt, DateTime::utc(2028, 6, 30));
  // No batch id marks a batch that the purchase is to create. A line for an existing batch carries
  // its id instead.
  EXPECT_EQ(line.batchId, std::nullopt);
  EXPECT_EQ(controller->cartRows().at(0), (PurchaseCartRow{.item = QStringLiteral("Paracetamol 500 mg / PCM-INR"),
                                                           .supplier = QStringLiteral("Everest Medical Supply"),
                                                           .quantity = QStringLiteral("5"),
                                                           .rate = QStringLiteral("NPR 160.00"),
                                                           .amount = QStringLiteral("NPR 800.00"),
                                                           .batchNumber = QStringLiteral("PCM-INR")}));
  EXPECT_EQ(controller->totalText(), QStringLiteral("Total: NPR 800.00"));
}

TEST_F(PurchaseControllerTest, SwitchingCurrencyBackAndForthNeverDrifts) {
  controller->setRateText(QStringLiteral("100"));
  EXPECT_EQ(controller->rate().conversionLine(), QStringLiteral("INR 1 = NPR 1.60  |  INR 62.50"));
  // 100 divided by 1.60 is exactly 62.50, so nothing is rounded in these rounds. They show that
  // repeating the switch is stable; the case with rounding comes after them.
  for (int round = 0; round < 3; ++round) {
    controller->reverseConversion();
    EXPECT_EQ(controller->rate().currency(), MedicineCurrency::inr);
    EXPECT_EQ(controller->rate().text(), QStringLiteral("62.50"));
    controller->setRateCurrency(MedicineCurrency::npr);
    EXPECT_EQ(controller->rate().text(), QStringLiteral("100.00"));
  }
  // The blank rate also drops the price kept from the rounds above, so the next conversion starts
  // from what is typed now.
  enterNewBatch(QStringLiteral("m1"), QStringLiteral("PCM-NEW"), QString());
  controller->setRateCurrency(MedicineCurrency::inr);
  // INR 1.01 is NPR 1.616, shown as 1.62. The rounded 162 becomes the unit price, while the
  // original price has to stay at 101 in INR.
  controller->setRateText(QStringLiteral("1.01"));
  controller->setRateCurrency(MedicineCurrency::npr);
  EXPECT_EQ(controller->rate().text(), QStringLiteral("1.62"));
  controller->addLine();
  EXPECT_EQ(controller->cart().at(0).originalPrice,
            (MedicinePrice{.originalMinor = 101, .currency = MedicineCurrency::inr, .rateVersion = 1}))
      << "the price first typed, not the rounded one shown";
  EXPECT_EQ(controller->cart().at(0).unitPriceMinor, 162);

  controller->setRateText(QStringLiteral("abc"));
  controller->reverseConversion();
  EXPECT_EQ(controller->rate().currency(), MedicineCurrency::inr);
  EXPECT_EQ(controller->rate().text(), QStringLiteral("abc")) << "only the currency changes";
}

TEST_F(PurchaseControllerTest, AnExistingBatchFillsAndLocksItsFields) {
  // Another supplier is chosen first, so that the batch replacing it with its own supplier can be
  // seen.
  controller->chooseSupplier(QStringLiteral("supplier-3"));
  controller->chooseMedicine(QStringLiteral("m1"));
  QStringList numbers;
  for (const MedicineBatch& batch : controller->batchChoices()) numbers << batch.batchNumber;
  EXPECT_EQ(numbers, (QStringList{QStringLiteral("PCM-01"), QStringLiteral("PCM-02")}));

  controller->chooseBatch(QStringLiteral("b1"));
  EXPECT_EQ(controller->supplierId(), QStringLiteral("supplier-1"));
  EXPECT_EQ(controller->batchNumber(), QStringLiteral("PCM-01"));
  EXPECT_EQ(controller->manufacturedText(), recordDate(world->batches().at(0).manufacturedAt));
  EXPECT_EQ(controller->expiryText(), QStringLiteral("2028-01-31"));
  EXPECT_EQ(controller->rate().text(), QStringLiteral("42.00"));
  // Only the fields that belong to the batch are locked. The entry as a whole stays open, because
  // the quantity received still has to be typed.
  EXPECT_FALSE(controller->newBatchEnabled());
  EXPECT_TRUE(controller->entryEnabled());

  // The controller itself has to ignore these calls and not rely on disabled fields. The line will
  // point to b1, so details that differ from that batch would contradict it.
  controller->setBatchNumber(QStringLiteral("OTHER"));
  controller->setRateText(QStringLiteral("1"));
  controller->setRateCurrency(MedicineCurrency::inr);
  controller->chooseSupplier(std::nullopt);
  EXPECT_EQ(controller->batchNumber(), QStringLiteral("PCM-01"));
  EXPECT_EQ(controller->rate().text(), QStringLiteral("42.00"));
  EXPECT_EQ(controller->rate().currency(), MedicineCurrency::npr);
  EXPECT_EQ(controller->supplierId(), QStringLiteral("supplier-1"));

  controller->setQuantityText(QStringLiteral("10"));
  controller->addLine();
  ASSERT_EQ(controller->cart().size(), 1);
  EXPECT_EQ(controller->cart().at(0).batchId, QStringLiteral("b1"));
  EXPECT_EQ(controller->cart().at(0).unitPriceMinor, 4200);

  controller->editLine(0);
  ASSERT_EQ(edits.size(), 1);
  // The rate comes from the existing batch, so the line editor may change the quantity but not the
  // price.
  EXPECT_FALSE(edits.at(0).rateEditable);
  EXPECT_EQ(edits.at(0).title, QStringLiteral("Paracetamol 500 mg · PCM-01"));
  EXPECT_EQ(edits.at(0).detail, kPurchaseLineDetail);

  // Going back to a new batch clears the copied details. Left in place, they would read as a new
  // batch under the number of an existing one.
  controller->chooseBatch(std::nullopt);
  EXPECT_TRUE(controller->newBatchEnabled());
  EXPECT_TRUE(controller->batchNumber().isEmpty());
  EXPECT_TRUE(controller->manufacturedText().isEmpty());
  EXPECT_TRUE(controller->rate().text().isEmpty());
}

TEST_F(PurchaseControllerTest, AnExistingBatchWithoutAUsableCostCannotBeAdded) {
  // An existing batch brings its own cost and locks the rate, so a rate that comes up blank cannot
  // be filled in by hand.
  for (const QString& batch : {QStringLiteral("b-norate"), QStringLiteral("b-future")}) {
    SCOPED_TRACE(batch.toStdString());
    controller->chooseMedicine(QStringLiteral("m3"));
    controller->chooseBatch(batch);
    ASSERT_EQ(controller->batchId(), batch);
    // A price under an unknown exchange-rate version reads as no rate.
    EXPECT_TRUE(controller->rate().text().isEmpty());
    EXPECT_EQ(controller->rate().keptPrice(), std::nullopt);
    EXPECT_EQ(controller->rate().conversionLine(), kExchangeRateText);
    controller->addLine();
    EXPECT_EQ(controller->error(), kPurchaseLineError);
    EXPECT_TRUE(controller->cart().isEmpty());
  }
}

TEST_F(PurchaseControllerTest, EditingALineKeepsThePriceAsEnteredUnlessTheRateChanges) {
  enterNewBatch(QStringLiteral("m1"), QStringLiteral("PCM-INR"), QString());
  controller->setRateCurrency(MedicineCurrency::inr);
  controller->setRateText(QStringLiteral("100"));
  controller->addLine();
  const MedicinePrice inr{.originalMinor = 10000, .currency = MedicineCurrency::inr, .rateVersion = 1};

  // No answer is set yet, so this edit is cancelled and serves only to inspect the request. It
  // offers the NPR amount, 16000, although the price was typed in INR.
  controller->editLine(0);
  ASSERT_EQ(edits.size(), 1);
  EXPECT_TRUE(edits.at(0).rateEditable);
  EXPECT_EQ(edits.at(0).quantity, 5);
  EXPECT_EQ(edits.at(0).unitPriceMinor, 16000);
  // The answer repeats the offered 16000, so only the quantity changes and the price as entered in
  // INR survives.
  editAnswer = CartAmounts{.quantity = 8, .unitPriceMinor = 16000};
  controller->editLine(0);
  waitUntil([&] { return controller->cart().at(0).quantity == 8; });
  EXPECT_EQ(controller->cart().at(0).originalPrice, inr);

  // 15000 is no longer what INR 100 converts to. Keeping the INR price would leave two prices that
  // disagree, so the edited amount becomes the original price, in NPR.
  editAnswer = CartAmounts{.quantity = 8, .unitPriceMinor = 15000};
  controller->editLine(0);
  waitUntil([&] { return controller->cart().at(0).unitPriceMinor == 15000; });
  EXPECT_EQ(controller->cart().at(0).originalPrice,
            (MedicinePrice{.originalMinor = 15000, .currency = MedicineCurrency::npr, .rateVersion = 1}));

  controller->removeLine(0);
  EXPECT_TRUE(controller->cart().isEmpty());
}

TEST_F(PurchaseControllerTest, SupplierPaymentMustLieBetweenZeroAndTotal) {
  fillCart();
  EXPECT_EQ(controller->totalMinor(), 15000);

  // An emptied payment is not read as zero. Without an amount there is nothing to subtract from
  // the total, so the text asks for a check in place of a figure.
  controller->setPaidText(QString());
  EXPECT_EQ(controller->outstandingText(), QStringLiteral("Supplier outstanding: Check payment amount"));
  controller->confirm();
  EXPECT_EQ(controller->error(), kPurchasePaymentError);

  // 15001 minor units against a total of 15000. The outstanding amount is shown as negative and
  // not cut off at zero, and confirm() refuses it.
  controller->setPaidText(QStringLiteral("150.01"));
  EXPECT_EQ(controller->outstandingText(), QStringLiteral("Supplier outstanding: -NPR 0.01"));
  controller->confirm();
  EXPECT_EQ(controller->error(), kPurchasePaymentError);
  EXPECT_FALSE(controller->isSaving());
  EXPECT_TRUE(repository->purchases.isEmpty()) << "nothing is sent";

  // The upper bound is inclusive: paying the full 150.00 leaves nothing outstanding and goes
  // through.
  controller->setPaidText(QStringLiteral("150.00"));
  EXPECT_EQ(controller->outstandingText(), QStringLiteral("Supplier outstanding: NPR 0.00"));
  confirmAndWait();
  ASSERT_EQ(repository->purchases.size(), 1);
  EXPECT_EQ(repository->purchases.at(0).paidMinor, 15000);
  EXPECT_TRUE(controller->error().isEmpty());
}

TEST_F(PurchaseControllerTest, ASuccessShowsTheSummaryOverAResetDraft) {
  fillCart();
  controller->setPaidText(QStringLiteral("50"));
  controller->setStep(1);
  // Read before confirming, so that the check below can show a rise of exactly one.
  const std::int64_t revision = scope->inventoryRevisionProvider().value();
  confirmAndWait();

  ASSERT_EQ(repository->purchases.size(), 1);
  const CreatePurchaseCommand& sent = repository->purchases.at(0);
  // The command carries the ids reserved when the draft was opened, not new ones taken at the
  // moment of sending.
  EXPECT_EQ(sent.idempotencyKey, QStringLiteral("frontend-purchase-6"));
  EXPECT_EQ(sent.invoice, QStringLiteral("PUR-000006"));
  EXPECT_EQ(sent.items.size(), 2);
  EXPECT_EQ(controller->title(), QStringLiteral("Purchase confirmed"));
  // The cart is worth 150.00 and 50.00 is paid, which leaves 100.00. The figures are those of the
  // purchase sent, as the draft itself is already empty.
  EXPECT_EQ(controller->summary(),
            QStringLiteral("PUR-000006 confirmed • 2 receipt lines • NPR 150.00\n"
                           "Inventory and supplier payable updated atomically. Cash paid NPR 50.00; outstanding "
                           "NPR 100.00."));
  EXPECT_EQ(controller->confirmedPurchaseLocation(), QStringLiteral("/reports?view=purchases&reference=PUR-000006"));
  EXPECT_EQ(scope->inventoryRevisionProvider().value(), revision + 1) << "the shared refresh step ran";
  EXPECT_TRUE(controller->cart().isEmpty());
  EXPECT_EQ(controller->step(), 0);
  EXPECT_EQ(controller->draftIds(), std::nullopt) << "no new draft behind the summary";
  EXPECT_FALSE(controller->hasDraft());

  // Ids for the next draft are reserved here, when the summary is left. The book has already given
  // out 6, so 7 follows.
  controller->newPurchase();
  EXPECT_EQ(controller->title(), QStringLiteral("New Purchase"));
  EXPECT_TRUE(controller->confirmedReference().isEmpty());
  EXPECT_EQ(controller->draftIds()->reference, QStringLiteral("PUR-000007"));
}

// The service issues no number for a purchase: one made under a provisional
// reference is named by what the user knows, its suppliers.
TEST_F(PurchaseControllerTest, AProvisionalPurchaseIsNamedByItsSuppliers) {
  const PurchaseCatalogue catalogue(*world);
  ASSERT_GE(catalogue.suppliers().size(), 2);
  const CatalogueChoice first = catalogue.suppliers().at(0);
  const CatalogueChoice second = catalogue.suppliers().at(1);
  const auto line = [](std::optional<QString> supplierId) {
    return PurchaseItem{.medicineId = QStringLiteral("m1"), .supplierId = std::move(supplierId), .quantity = 1};
  };
  const QString provisional = QStringLiteral("PROVISIONAL-PUR-8c5d2f9e-2b7a-4c1e-9d3f-1a2b3c4d5e6f");
  const struct {
    const char* what;
    QString invoice;
    QList<PurchaseItem> items;
    QString name;
  } cases[] = {
      {"a reference of its own", QStringLiteral("PUR-000006"), {line(first.id)}, QStringLiteral("PUR-000006")},
      {"one supplier", provisional, {line(first.id), line(first.id)}, QStringLiteral("Purchase from ") + first.label},
      {"two suppliers",
       provisional,
       {line(second.id), line(std::nullopt), line(first.id)},
       QStringLiteral("Purchase from ") + second.label + QStringLiteral(" and ") + first.label},
      {"no supplier", provisional, {line(std::nullopt)}, QStringLiteral("Purchase with no supplier")},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(purchaseName(CreatePurchaseCommand{.invoice = c.invoice, .items = c.items}, &catalogue), c.name)
        << c.what;
  }
}

TEST_F(PurchaseControllerTest, AnUnexpectedFailureLocksTheDraftForARetryWithTheSameCommand) {
  fillCart();
  // A queued failure is used up by one attempt, so the second confirmation below goes through.
  repository->failures.append(std::make_exception_ptr(std::runtime_error("disk unplugged")));
  confirmAndWait();
  EXPECT_TRUE(controller->error().startsWith(
      QStringLiteral("Confirmation could not be verified. Draft retained; retry the same transaction. ")));
  // This failure does not tell whether the purchase was recorded. The draft has to stay as it was
  // sent, so that a retry repeats the same purchase under the same key and cannot become a second
  // one.
  EXPECT_TRUE(controller->isBusy());
  EXPECT_EQ(controller->confirmLabel(), QStringLiteral("Retry confirmation"));
  EXPECT_TRUE(scope->medicineDraftGuardProvider().isBusy()) << "leaving is refused";

  // None of these calls may take effect while the draft is locked. The two lines and the untouched
  // payment of 0.00 show that they were ignored.
  controller->setPaidText(QStringLiteral("999999"));
  controller->removeLine(0);
  controller->chooseMedicine(QStringLiteral("m4"));
  controller->addLine();
  EXPECT_EQ(controller->cart().size(), 2);
  EXPECT_EQ(controller->paidText(), QStringLiteral("0.00"));

  confirmAndWait();
  ASSERT_EQ(repository->purchases.size(), 2);
  // The whole commands are compared, not just their keys: a known key with other contents would no
  // longer be a retry.
  EXPECT_EQ(repository->purchases.at(1), repository->purchases.at(0));
  EXPECT_TRUE(controller->showsConfirmation());
  EXPECT_FALSE(scope->medicineDraftGuardProvider().isBusy());
}

TEST_F(PurchaseControllerTest, AValidationRefusalUnlocksTheDraftUnderTheSameIds) {
  fillCart();
  const DraftIds ids = *controller->draftIds();
  // A validation refusal counts as a definite no. Nothing was recorded, so the draft may be
  // corrected and its ids have not been used up.
  repository->failures.append(std::make_exception_ptr(BusinessValidationException(
      QStringLiteral("expiresAt"), QStringLiteral("Cannot receive expired or invalid stock."))));
  confirmAndWait();
  EXPECT_EQ(controller->error(), QStringLiteral("Cannot receive expired or invalid stock."));
  EXPECT_FALSE(controller->isBusy());
  // The prepared command has to go. Otherwise the next confirm() would resend the two original
  // lines and ignore the correction.
  EXPECT_EQ(controller->preparedCommand(), std::nullopt);
  EXPECT_EQ(controller->draftIds()->key, ids.key);

  controller->removeLine(1);
  confirmAndWait();
  ASSERT_EQ(repository->purchases.size(), 2);
  EXPECT_EQ(repository->purchases.at(1).idempotencyKey, ids.key);
  EXPECT_EQ(repository->purchases.at(1).invoice, ids.reference);
  EXPECT_EQ(repository->purchases.at(1).items.size(), 1) << "a new command from the corrected draft";
}

TEST_F(PurchaseControllerTest, APendingConfirmationKeepsTheDraftLockedForTheSameCommand) {
  fillCart();
  const DraftIds ids = *controller->draftIds();
  // Pending is treated as saved but not yet settled. It shows a notice and not an error, and the
  // draft stays locked as after an unexpected failure, yet the user may leave without being asked.
  repository->failures.append(std::make_exception_ptr(ServerConfirmationException(ConfirmationState::pending)));
  confirmAndWait();
  EXPECT_EQ(controller->queuedNotice(), kQueuedConfirmationNotice);
  EXPECT_TRUE(controller->error().isEmpty());
  EXPECT_EQ(controller->cart().size(), 2);
  EXPECT_TRUE(controller->isBusy());
  ASSERT_TRUE(controller->preparedCommand());
  EXPECT_EQ(controller->confirmLabel(), QStringLiteral("Retry confirmation"));
  EXPECT_TRUE(controller->canClear());
  EXPECT_EQ(controller->draftIds()->key, ids.key);
  EXPECT_FALSE(scope->medicineDraftGuardProvider().isBusy()) << "navigation is never locked by it";
  EXPECT_FALSE(scope->medicineDraftGuardProvider().hasChanges()) << "it is kept on this device: leaving asks nothing";

  controller->setPaidText(QStringLiteral("10"));
  controller->removeLine(0);
  EXPECT_EQ(controller->paidText(), QStringLiteral("0.00"));
  EXPECT_EQ(controller->cart().size(), 2);

  // The count is taken before the events run, so that a reload already under way would still show
  // up as a difference.
  const int loads = repository->loads;
  testing::settleEvents();
  EXPECT_EQ(repository->loads, loads) << "the dashboard is not reloaded";

  confirmAndWait();
  ASSERT_EQ(repository->purchases.size(), 2);
  EXPECT_EQ(repository->purchases.at(1), repository->purchases.at(0));
  EXPECT_EQ(repository->purchases.at(1).idempotencyKey, ids.key);
  EXPECT_TRUE(controller->showsConfirmation());
  EXPECT_TRUE(controller->queuedNotice().isEmpty());
}

TEST_F(PurchaseControllerTest, APendingDraftCanBeDiscardedAndTheNoticeStays) {
  fillCart();
  const DraftIds ids = *controller->draftIds();
  repository->failures.append(std::make_exception_ptr(ServerConfirmationException(ConfirmationState::pending)));
  confirmAndWait();
  discard = true;
  clearDraft();
  // Leaving the screen asks nothing, but discarding the pending draft does.
  EXPECT_EQ(questions, 1);
  EXPECT_TRUE(controller->cart().isEmpty());
  EXPECT_EQ(controller->preparedCommand(), std::nullopt);
  EXPECT_FALSE(controller->isBusy());
  EXPECT_FALSE(controller->hasDraft());
  // The notice is about the transaction saved on the device, which discarding the draft does not
  // undo.
  EXPECT_EQ(controller->queuedNotice(), kQueuedConfirmationNotice);
  ASSERT_TRUE(controller->draftIds());
  // The queued transaction still holds the old key. A new purchase under that key could be
  // mistaken for it.
  EXPECT_NE(controller->draftIds()->key, ids.key);

  fillCart();
  confirmAndWait();
  EXPECT_TRUE(controller->queuedNotice().isEmpty()) << "it goes with the next attempt";
}

TEST_F(PurchaseControllerTest, ARejectedConfirmationKeepsTheCartUnderNewIds) {
  fillCart();
  const DraftIds ids = *controller->draftIds();
  // Read before the attempt, because a rejection, unlike a pending answer, has to cause a reload
  // of the dashboard.
  const int loads = repository->loads;
  repository->failures.append(std::make_exception_ptr(ServerConfirmationException(ConfirmationState::rejected)));
  confirmAndWait();
  EXPECT_EQ(controller->error(), kRejectedText);
  EXPECT_EQ(controller->cart().size(), 2);
  EXPECT_FALSE(controller->isBusy());
  EXPECT_EQ(controller->preparedCommand(), std::nullopt);
  EXPECT_FALSE(scope->medicineDraftGuardProvider().isBusy());
  EXPECT_TRUE(scope->medicineDraftGuardProvider().hasChanges()) << "the cart still asks before it goes";
  EXPECT_TRUE(waitUntil([&] { return repository->loads > loads; }));

  confirmAndWait();
  ASSERT_EQ(repository->purchases.size(), 2);
  // A rejected transaction has used up its key and reference. The lines go out again unchanged,
  // but as a new transaction with ids of its own.
  EXPECT_NE(repository->purchases.at(1).idempotencyKey, ids.key);
  EXPECT_NE(repository->purchases.at(1).invoice, ids.reference);
  EXPECT_EQ(repository->purchases.at(1).items, repository->purchases.at(0).items);
}

TEST_F(PurchaseControllerTest, AReadOnlyWorkspaceRefusesBeforeAnyCommandExists) {
  scope = std::make_unique<AppScope>(AppScopeOverrides{.repository = std::make_shared<FakeDemoRepository>()});
  controller = open();
  fillCart();
  confirmAndWait();
  EXPECT_EQ(controller->error(), BusinessRepositoryUnavailableException::kText);
  // With no prepared command there is nothing to retry, so the draft stays open and is not locked
  // as after an unexpected failure.
  EXPECT_EQ(controller->preparedCommand(), std::nullopt);
  EXPECT_FALSE(controller->isBusy());
}

TEST_F(PurchaseControllerTest, WhileSavingEverythingWaits) {
  fillCart();
  // The session withholds its answer until release(), which keeps the controller in the saving
  // state for as long as the test needs.
  repository->hold = true;
  controller->confirm();
  EXPECT_TRUE(controller->isSaving());
  EXPECT_EQ(controller->confirmLabel(), QStringLiteral("Confirming…"));
  EXPECT_FALSE(controller->canConfirm());
  EXPECT_FALSE(controller->canClear());
  EXPECT_TRUE(scope->medicineDraftGuardProvider().isBusy());
  // A second confirmation and a clear are both ignored while the first is on its way: one command
  // is recorded and no question is asked.
  controller->confirm();
  clearDraft();
  EXPECT_EQ(repository->purchases.size(), 1);
  EXPECT_EQ(questions, 0);

  repository->release();
  waitUntil([&] { return !controller->isSaving(); });
  EXPECT_TRUE(controller->showsConfirmation());
  EXPECT_FALSE(scope->medicineDraftGuardProvider().isBusy());
}

TEST_F(PurchaseControllerTest, ClosingWhileSavingStillRunsTheRefreshStep) {
  fillCart();
  repository->hold = true;
  controller->confirm();
  // The controller goes while its command is still out. The answer then arrives without it, but
  // the purchase has been made and the rest of the application still has to learn of the new
  // stock.
  controller.reset();
  EXPECT_FALSE(scope->medicineDraftGuardProvider().isBusy()) << "a closed screen is forgotten";
  // Read after the controller is gone and before the answer is released, so the rise can only come
  // from the answer. The last check makes sure that the step ran once and not twice.
  const std::int64_t revision = scope->inventoryRevisionProvider().value();
  repository->release();
  waitUntil([&] { return scope->inventoryRevisionProvider().value() > revision; });
  EXPECT_EQ(scope->inventoryRevisionProvider().value(), revision + 1);
}

TEST_F(PurchaseControllerTest, ClearAsksAndResetsOnlyOnYes) {
  fillCart();
  // The empty batch number makes addLine() fail. That leaves a message on the draft, which a
  // confirmed clear has to remove along with the cart.
  controller->setBatchNumber(QString());
  controller->addLine();
  ASSERT_FALSE(controller->error().isEmpty());
  clearDraft();
  EXPECT_EQ(questions, 1);
  EXPECT_EQ(controller->cart().size(), 2) << "kept";

  discard = true;
  // Copied before the clear, because the discarded draft gives up its ids and a new pair takes
  // their place.
  const DraftIds ids = *controller->draftIds();
  clearDraft();
  EXPECT_TRUE(controller->cart().isEmpty());
  EXPECT_TRUE(controller->error().isEmpty());
  EXPECT_FALSE(controller->hasDraft());
  EXPECT_NE(controller->draftIds()->reference, ids.reference) << "a discarded number is never handed out again";
}

TEST_F(PurchaseControllerTest, ARegisteredSupplierIsChosenBeforeTheSnapshotListsIt) {
  controller->registerSupplier();
  waitUntil([&] { return controller->supplierId().has_value(); });
  EXPECT_EQ(controller->supplierId(), QStringLiteral("supplier-9"));
  // The choice is kept by id even while the list has no entry for it. The id to show stays empty
  // until a snapshot brings the supplier.
  EXPECT_EQ(controller->shownSupplierId(), std::nullopt);

  PersistentList<DemoSupplier> suppliers = world->suppliers();
  suppliers.append(DemoSupplier{QStringLiteral("supplier-9"), QStringLiteral("Terai Traders")});
  controller->showSnapshot(world->copyWith(SnapshotChanges{.suppliers = suppliers}));
  EXPECT_EQ(controller->shownSupplierId(), QStringLiteral("supplier-9"));
}

TEST_F(PurchaseControllerTest, ChoicesAreBuiltOncePerSnapshotAndAReloadKeepsTheDraft) {
  const auto catalogue = controller->catalogue();
  ASSERT_TRUE(catalogue);
  EXPECT_EQ(catalogue->medicines().size(), world->medicines().size());
  EXPECT_EQ(catalogue->suppliers().size(), 3);
  enterNewBatch(QStringLiteral("m7"), QStringLiteral("INS-NEW"));
  controller->setRateText(QStringLiteral("12"));
  controller->setPaidText(QStringLiteral("1"));
  EXPECT_EQ(controller->catalogue(), catalogue) << "not rebuilt while typing";
  // Handing over the same snapshot again, as a repeated update may do, must not rebuild the
  // choices.
  controller->showSnapshot(world);
  EXPECT_EQ(controller->catalogue(), catalogue);

  // A reload without that medicine keeps the draft; the choice shows none.
  PersistentList<Medicine> medicines;
  for (const Medicine& medicine : world->medicines()) {
    if (medicine.id != QStringLiteral("m7")) medicines.append(medicine);
  }
  controller->showSnapshot(world->copyWith(SnapshotChanges{.medicines = medicines}));
  EXPECT_NE(controller->catalogue(), catalogue);
  // The draft still refers to m7, while the id to show is empty because the new choices no longer
  // contain it. The texts already typed are not touched by the reload.
  EXPECT_EQ(controller->medicineId(), QStringLiteral("m7"));
  EXPECT_EQ(controller->shownMedicineId(), std::nullopt);
  EXPECT_EQ(controller->batchNumber(), QStringLiteral("INS-NEW"));
  EXPECT_EQ(controller->rate().text(), QStringLiteral("12"));
  EXPECT_EQ(controller->draftIds()->reference, QStringLiteral("PUR-000006")) << "the draft keeps its ids";
}

TEST_F(PurchaseControllerTest, TheReviewStepNeedsLines) {
  // With an empty cart the call is ignored and reports no error.
  controller->setStep(1);
  EXPECT_EQ(controller->step(), 0);
  EXPECT_FALSE(controller->canReview());
  fillCart();
  controller->setStep(1);
  EXPECT_EQ(controller->step(), 1);
  // Clearing takes away the lines that step 1 depends on, so the controller has to go back to step
  // 0 by itself.
  discard = true;
  clearDraft();
  EXPECT_EQ(controller->step(), 0);
}

}  // namespace purchase_controller_test
}  // namespace carvelo
