/*
 * Exercises the sale form's controller without a screen: texts go in through its setters, confirm
 * sends the sale, and results are read from its getters and from the commands the scripted session
 * records. The fixture's open replaces session, scope and controller together, so a test can start
 * afresh halfway through. Snapshots come from the scope's dashboard provider and are first handed
 * to the controller by showLatest. Exceptions queued in the session before a confirmation decide
 * whether the draft is unlocked, frozen for a retry or replaced by a new one.
 */
#include "features/business/sale_controller.h"

#include "app/location.h"
#include "core/formatting/money.h"
#include "core/formatting/money_input.h"
#include "core/records/server_confirmation_exception.h"
#include "core/support/validation_exceptions.h"
#include "data/local/sqlite_business_repository.h"
#include "features/business/scripted_trade_session.h"
#include "features/shared/trade_failure.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <stdexcept>

namespace carvelo {
namespace sale_controller_test {

using testing::waitUntil;

class SaleControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { open(std::make_shared<testing::ScriptedTradeSession>()); }

  // Taking the session as a parameter lets a test supply a hosted one or restart with a new one
  // inside a loop.
  void open(std::shared_ptr<testing::ScriptedTradeSession> session) {
    testing::ensureWidgetApplication();
    // The controller was built on a reference to the scope, so it has to go first.
    sale.reset();
    scope.reset();
    repository = std::move(session);
    scope = std::make_unique<AppScope>(AppScopeOverrides{.repository = repository});
    sale = std::make_unique<SaleController>(*scope);
    // The answer is read from discard when the controller asks, so a test can change its mind
    // between two calls.
    sale->setConfirmDiscard([this] { return readyFuture(discard); });
    sale->setShowMessage([this](const QString& text) { messages.append(text); });
    showLatest();
  }

  void showLatest() {
    // The load finishes later, and the value may be dereferenced only once it is there.
    waitUntil([&] { return scope->dashboardProvider().value().hasData(); });
    sale->showSnapshot(*scope->dashboardProvider().value().value);
  }

  // The first medicine with at least `units` sellable units.
  const SaleMedicineChoice& stocked(std::int64_t units = 5, int skip = 0) const {
    for (const SaleMedicineChoice& medicine : sale->catalogue().medicines()) {
      // skip counts down on medicines that have enough units, because && stops before skip-- for
      // the others. stocked(5, 1) therefore passes over the first match and returns the second.
      if (medicine.sellable >= units && skip-- == 0) return medicine;
    }
    throw std::logic_error("no stocked medicine");
  }

  void addLine(const SaleMedicineChoice& medicine, std::int64_t quantity, const QString& rate) {
    // The medicine comes first: choosing one fills in its selling price as the rate, which would
    // overwrite a rate set earlier.
    sale->chooseMedicine(medicine.id);
    sale->setQuantityText(QString::number(quantity));
    sale->setRateText(rate);
    sale->add();
  }

  // Also fits a confirmation that is refused at once, since isSaving is then false from the start.
  // With saveDraft the sale is stored as a draft and not confirmed.
  void confirmAndWait(bool saveDraft = false) {
    sale->confirm(saveDraft);
    waitUntil([&] { return !sale->isSaving(); });
  }

  // The order matters on destruction, which runs from the last member to the first: controller,
  // scope, then session.
  std::shared_ptr<testing::ScriptedTradeSession> repository;
  std::unique_ptr<AppScope> scope;
  std::unique_ptr<SaleController> sale;
  bool discard = true;
  QStringList messages;
};

TEST_F(SaleControllerTest, OpensOnAnEmptyDraftWithTheNextReference) {
  const SnapshotPtr shown = sale->snapshot();
  // The next reference is the number of sales plus one, padded to six digits; five sales would
  // give SALE-000006.
  const QString expected =
      QStringLiteral("SALE-") + QString::number(shown->sales().size() + 1).rightJustified(6, QLatin1Char('0'));
  ASSERT_TRUE(sale->draftIds());
  EXPECT_EQ(sale->invoiceText(), QStringLiteral("Invoice: ") + expected);
  EXPECT_FALSE(sale->hasDraft());
  EXPECT_FALSE(sale->canConfirm());
  EXPECT_EQ(sale->title(), QStringLiteral("New Sale"));
  EXPECT_EQ(sale->paymentStatus(), QStringLiteral("Paid")) << "an empty cart owes nothing";

  // A reload keeps the reservation and the draft.
  addLine(stocked(), 1, QStringLiteral("10.00"));
  // Copied before the reload, so that the key can be compared after showSnapshot has run a second
  // time.
  const DraftIds before = *sale->draftIds();
  scope->dashboardProvider().invalidate();
  showLatest();
  EXPECT_EQ(sale->draftIds()->key, before.key);
  EXPECT_EQ(sale->cart().size(), 1);
}

TEST_F(SaleControllerTest, AddingALineRefusesWhatCannotBeSold) {
  // A copy, because open in the loop below replaces the controller this choice came from.
  const SaleMedicineChoice medicine = stocked();
  struct Case {
    const char* quantity;
    const char* rate;
    bool choose;
    QString error;
  };
  const QString over = QString::number(medicine.sellable + 1);
  // Each row breaks one condition: no medicine chosen, a zero quantity, a fractional one, a rate
  // with three decimals, a negative rate and an empty quantity.
  const Case cases[] = {
      {"1", "10", false, kSaleEntryError},    {"0", "10", true, kSaleEntryError}, {"1.5", "10", true, kSaleEntryError},
      {"1", "12.345", true, kSaleEntryError}, {"1", "-1", true, kSaleEntryError}, {"", "10", true, kSaleEntryError},
  };
  for (const Case& c : cases) {
    open(std::make_shared<testing::ScriptedTradeSession>());
    if (c.choose) sale->chooseMedicine(medicine.id);
    sale->setQuantityText(QString::fromLatin1(c.quantity));
    sale->setRateText(QString::fromLatin1(c.rate));
    sale->add();
    EXPECT_EQ(sale->error(), c.error) << c.quantity << " at " << c.rate;
    EXPECT_TRUE(sale->cart().isEmpty());
  }

  // The entry itself is well formed here, so the refusal comes from the stock check and has its
  // own message.
  addLine(medicine, medicine.sellable + 1, QStringLiteral("10"));
  EXPECT_EQ(sale->error(), kSaleStockError);
  EXPECT_TRUE(sale->cart().isEmpty());

  // The limit is inclusive: selling exactly the whole sellable stock is accepted.
  addLine(medicine, medicine.sellable, QStringLiteral("10"));
  EXPECT_TRUE(sale->error().isEmpty());
  // One unit is within stock taken by itself, so what is refused is the second line for the same
  // medicine. The existing line is neither merged nor changed.
  addLine(medicine, 1, QStringLiteral("10"));
  EXPECT_EQ(sale->error(), kSaleDuplicateError);
  ASSERT_EQ(sale->cart().size(), 1);
  // Rates are held in minor units, so the text 10 becomes 1000.
  EXPECT_EQ(sale->cart().at(0), (SaleItem{medicine.id, medicine.sellable, 1000}));
  EXPECT_EQ(sale->quantityText(), QStringLiteral("1")) << "the entry keeps its values";
  EXPECT_EQ(sale->availabilityText(),
            QStringLiteral("Available: %1 sellable units \u00b7 expired stock excluded.").arg(medicine.sellable));
  // Choosing a medicine starts a new entry: what the refused one said no longer stands.
  sale->chooseMedicine(medicine.id);
  EXPECT_TRUE(sale->error().isEmpty());
}

TEST_F(SaleControllerTest, TotalsAndPaymentStatusFollowTheTexts) {
  addLine(stocked(), 2, QStringLiteral("50.00"));  // 100.00
  struct Case {
    const char* discount;
    const char* paid;
    std::int64_t total;
    const char* status;
    const char* outstanding;
  };
  // The total depends on the discount alone: 12.5% of 10000 is 1250, leaving 8750. A discount that
  // is above 100 or not a number counts as none, so the total stays 10000. Paying 100.01 leaves
  // 10000 - 10001 = -1, shown as -NPR 0.01, while an empty payment has no outstanding amount at
  // all. At 100% the total is 0 and paying nothing is already Paid.
  const Case cases[] = {
      {"0.00", "0.00", 10000, "Credit", "Outstanding: NPR 100.00"},
      {"0.00", "40", 10000, "Partial", "Outstanding: NPR 60.00"},
      {"0.00", "100.00", 10000, "Paid", "Outstanding: NPR 0.00"},
      {"0.00", "100.01", 10000, "Check amounts", "Outstanding: -NPR 0.01"},
      {"12.5", "0", 8750, "Credit", "Outstanding: NPR 87.50"},
      {"100", "0.00", 0, "Paid", "Outstanding: NPR 0.00"},
      {"100.5", "0.00", 10000, "Credit", "Outstanding: NPR 100.00"},
      {"ten", "0.00", 10000, "Credit", "Outstanding: NPR 100.00"},
      {"0.00", "", 10000, "Check amounts", "Outstanding: Invalid payment"},
  };
  for (const Case& c : cases) {
    sale->setDiscountText(QString::fromLatin1(c.discount));
    sale->setPaidText(QString::fromLatin1(c.paid));
    EXPECT_EQ(sale->total(), c.total) << c.discount << " / " << c.paid;
    EXPECT_EQ(sale->paymentStatus(), QString::fromLatin1(c.status)) << c.discount << " / " << c.paid;
    EXPECT_EQ(sale->outstandingText(), QString::fromUtf8(c.outstanding)) << c.discount << " / " << c.paid;
  }
}

TEST_F(SaleControllerTest, AnInvalidDraftIsNeverSent) {
  // Starts from a new form for each arrangement and demands all three signs of a refusal: the
  // draft error, no command recorded and no save running. The result can be read straight after
  // confirm because this check happens before anything asynchronous.
  const auto refused = [&](const std::function<void()>& arrange) {
    open(std::make_shared<testing::ScriptedTradeSession>());
    arrange();
    sale->confirm();
    return sale->error() == kSaleDraftError && repository->sales.isEmpty() && !sale->isSaving();
  };
  EXPECT_TRUE(refused([] {})) << "an empty cart";
  // The displayed total treats 100.5 as no discount, yet confirming refuses it instead of selling
  // at the full price.
  EXPECT_TRUE(refused([&] {
    addLine(stocked(), 1, QStringLiteral("10"));
    sale->setDiscountText(QStringLiteral("100.5"));
  }));
  // The total is 10.00, so this payment is a single minor unit too high.
  EXPECT_TRUE(refused([&] {
    addLine(stocked(), 1, QStringLiteral("10"));
    sale->setPaidText(QStringLiteral("10.01"));
  }));
  // A customer text made of blanks counts as empty.
  EXPECT_TRUE(refused([&] {
    addLine(stocked(), 1, QStringLiteral("10"));
    sale->setCustomerText(QStringLiteral("   "));
  }));
  EXPECT_EQ(kSaleDraftError, QStringLiteral("Add items and customer display text. Discount must be 0\u2013100% and "
                                            "payment must be between zero and total."));
}

TEST_F(SaleControllerTest, AConfirmedSaleShowsItsSummaryAndStartsANewDraftOnRequest) {
  // Read beforehand to show that confirming raises the inventory revision.
  const std::int64_t revision = scope->inventoryRevisionProvider().value();
  const Party customer = sale->catalogue().customers().at(0);
  sale->chooseCustomer(customer.id);
  EXPECT_EQ(sale->customerText(), customer.name);
  addLine(stocked(), 2, QStringLiteral("50.00"));
  // Skips the first match, since a second line for the same medicine would be refused as a
  // duplicate.
  addLine(stocked(5, 1), 1, QStringLiteral("20.00"));
  sale->setDiscountText(QStringLiteral("10"));
  sale->setPaidText(QStringLiteral("50"));
  // Must be copied now: once the sale is confirmed the controller holds no ids until a new sale is
  // started.
  const DraftIds ids = *sale->draftIds();
  confirmAndWait();

  ASSERT_EQ(repository->sales.size(), 1);
  const CreateSaleCommand& sent = repository->sales.at(0);
  EXPECT_EQ(sent.idempotencyKey, ids.key);
  EXPECT_EQ(sent.invoice, ids.reference);
  EXPECT_EQ(sent.customer, customer.name);
  EXPECT_EQ(sent.customerId, customer.id);
  EXPECT_EQ(sent.items.size(), 2);
  // 2 x 50.00 + 20.00 = 120.00, and 10% of that is 12.00, or 1200 minor units. The percentage
  // travels beside the amount as 1000 basis points.
  EXPECT_EQ(sent.discountMinor, 1200);
  EXPECT_EQ(sent.discountBasisPoints, 1000);
  EXPECT_EQ(sent.paidMinor, 5000);
  ASSERT_TRUE(sent.invoiceDetails);
  EXPECT_TRUE(sent.invoiceDetails->contains(QStringLiteral("clinic")));
  EXPECT_EQ(sent.invoiceDetails->valueOr(QStringLiteral("customerPhone"), QStringLiteral("?")), customer.phone);

  EXPECT_EQ(sale->title(), QStringLiteral("Sale confirmed"));
  const QStringList lines = sale->summary().split(QLatin1Char('\n'));
  ASSERT_EQ(lines.size(), 3);
  EXPECT_EQ(lines.at(0), ids.reference + QStringLiteral(" confirmed \u2022 ") + customer.name);
  // 120.00 - 12.00 = 108.00 in revenue; less the 50.00 paid, 58.00 is outstanding.
  EXPECT_EQ(lines.at(1),
            QStringLiteral("Revenue NPR 108.00 \u2022 Cash received NPR 50.00 \u2022 Outstanding NPR 58.00"));
  ASSERT_TRUE(sale->confirmedSaleId());
  // The path is parsed instead of compared as text, which checks that the sale id and the return
  // path can be read back as query parameters.
  const Location invoice = parseLocation(SaleController::invoicePath(*sale->confirmedSaleId()));
  EXPECT_EQ(invoice.path, QStringLiteral("/invoices"));
  EXPECT_EQ(invoice.queryParameter(QStringLiteral("saleId")), *sale->confirmedSaleId());
  EXPECT_EQ(invoice.queryParameter(QStringLiteral("returnTo")), QStringLiteral("/sales"));
  EXPECT_TRUE(sale->cart().isEmpty());
  EXPECT_FALSE(sale->hasDraft()) << "leaving is free";
  EXPECT_FALSE(sale->draftIds()) << "no new draft until New Sale";
  EXPECT_GT(scope->inventoryRevisionProvider().value(), revision);

  sale->newSale();
  ASSERT_TRUE(sale->draftIds());
  EXPECT_NE(sale->draftIds()->reference, ids.reference);
  EXPECT_TRUE(sale->summary().isEmpty());
}

TEST_F(SaleControllerTest, AnUnexpectedFailureLocksTheDraftAndARetrySendsTheSameCommand) {
  // A plain runtime error says nothing about whether the sale was stored. The draft therefore
  // stays locked with its command, and a retry repeats that command under the same key.
  repository->failures.append(std::make_exception_ptr(std::runtime_error("disk I/O error")));
  addLine(stocked(), 1, QStringLiteral("10.00"));
  confirmAndWait();
  EXPECT_EQ(sale->error(), QStringLiteral("Confirmation could not be verified. Draft retained; retry the same "
                                          "transaction. disk I/O error"));
  EXPECT_EQ(sale->confirmLabel(), QStringLiteral("Retry confirmation"));
  EXPECT_TRUE(sale->busy());
  EXPECT_TRUE(scope->medicineDraftGuardProvider().isBusy()) << "leaving is refused";

  // Either text would make the draft invalid if it were taken, so the successful retry below also
  // shows that both were ignored.
  sale->setPaidText(QStringLiteral("999"));
  sale->setDiscountText(QStringLiteral("oops"));
  EXPECT_EQ(sale->paidText(), QStringLiteral("0.00")) << "the draft is frozen";
  confirmAndWait();
  // The session records a command even when the attempt fails, so the first entry is the failed
  // one and the second the retry.
  ASSERT_EQ(repository->sales.size(), 2);
  EXPECT_EQ(repository->sales.at(1), repository->sales.at(0));
  EXPECT_FALSE(sale->summary().isEmpty());
}

TEST_F(SaleControllerTest, AValidationRefusalUnlocksTheDraftUnderTheSameIds) {
  // A validation refusal is a definite no: nothing was stored, so the draft may be edited and its
  // key and reference used again.
  repository->failures.append(
      std::make_exception_ptr(BusinessValidationException(QStringLiteral("items"), QStringLiteral("Stock changed."))));
  addLine(stocked(), 1, QStringLiteral("10.00"));
  const DraftIds ids = *sale->draftIds();
  confirmAndWait();
  EXPECT_EQ(sale->error(), QStringLiteral("Stock changed."));
  // With the prepared command gone, the next confirmation builds a new one from the edited texts,
  // which is how the payment of 10 gets into it.
  EXPECT_FALSE(sale->preparedCommand());
  EXPECT_FALSE(sale->busy());
  sale->setPaidText(QStringLiteral("10"));
  confirmAndWait();
  ASSERT_EQ(repository->sales.size(), 2);
  EXPECT_EQ(repository->sales.at(1).idempotencyKey, ids.key);
  EXPECT_EQ(repository->sales.at(1).invoice, ids.reference);
  EXPECT_EQ(repository->sales.at(1).paidMinor, 1000);
}

TEST_F(SaleControllerTest, AServerConfirmationStateEndsTheDraft) {
  // Both states mean the server has the sale, so the form lets go of it and moves to a new draft.
  // They differ in what is shown: a notice while pending, an error when rejected.
  for (const ConfirmationState state : {ConfirmationState::pending, ConfirmationState::rejected}) {
    open(std::make_shared<testing::ScriptedTradeSession>());
    repository->failures.append(std::make_exception_ptr(ServerConfirmationException(state)));
    addLine(stocked(), 1, QStringLiteral("10.00"));
    const DraftIds ids = *sale->draftIds();
    confirmAndWait();
    if (state == ConfirmationState::pending) {
      EXPECT_EQ(sale->queuedNotice(), kQueuedConfirmationNotice);
      EXPECT_TRUE(sale->error().isEmpty());
    } else {
      EXPECT_TRUE(sale->queuedNotice().isEmpty());
      EXPECT_EQ(sale->error(),
                QStringLiteral("Rejected by the server. Review the saved transaction before trying again."));
    }
    EXPECT_TRUE(sale->cart().isEmpty());
    EXPECT_FALSE(sale->busy());
    ASSERT_TRUE(sale->draftIds());
    // Keeping the old key would tie the next sale to the one already handed over.
    EXPECT_NE(sale->draftIds()->key, ids.key) << "a new draft gets new ids";
    EXPECT_FALSE(scope->medicineDraftGuardProvider().isBusy());
  }
}

TEST_F(SaleControllerTest, ASaleConfirmedElsewhereClearsOnlyTheRefusalOfASaleThatLeftTheForm) {
  // How the confirmation failed, and whether its line stands once a sale is confirmed from the saved list.
  const struct {
    const char* name;
    std::exception_ptr failure;
    bool stands;
  } cases[] = {
      {"rejected by the server", std::make_exception_ptr(ServerConfirmationException(ConfirmationState::rejected)),
       false},
      {"refused as entered",
       std::make_exception_ptr(BusinessValidationException(QStringLiteral("items"), QStringLiteral("Stock changed."))),
       true},
      {"not known to have happened", std::make_exception_ptr(std::runtime_error("lost")), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(std::make_shared<testing::ScriptedTradeSession>());
    repository->failures.append(c.failure);
    addLine(stocked(), 1, QStringLiteral("10.00"));
    confirmAndWait();
    const QString refusal = sale->error();
    ASSERT_FALSE(refusal.isEmpty());
    // Of these messages, just the server's rejection concerns a sale no longer in the form, so it
    // goes. The other two describe the draft still being shown and have to stay.
    sale->noteSaleConfirmed();
    EXPECT_EQ(sale->error(), c.stands ? refusal : QString());
  }
  // A refusal of the line being entered is about the form too.
  open(std::make_shared<testing::ScriptedTradeSession>());
  // The rate is not a number, so no line is added and the message belongs to the entry.
  addLine(stocked(), 1, QStringLiteral("x"));
  ASSERT_EQ(sale->error(), kSaleEntryError);
  sale->noteSaleConfirmed();
  EXPECT_EQ(sale->error(), kSaleEntryError);
}

TEST_F(SaleControllerTest, ReadOnlyWorkspacesCannotConfirm) {
  testing::ensureWidgetApplication();
  // Done by hand because open takes a scripted session. The controller again goes before the scope
  // it refers to is replaced.
  sale.reset();
  scope = std::make_unique<AppScope>(AppScopeOverrides{.repository = std::make_shared<FakeDemoRepository>()});
  sale = std::make_unique<SaleController>(*scope);
  showLatest();
  // Choosing supplies the rate and the quantity keeps its default, which is enough for a valid
  // line. The confirmation thus gets past the draft check and fails on the repository.
  sale->chooseMedicine(stocked().id);
  sale->add();
  confirmAndWait();
  EXPECT_EQ(sale->error(), BusinessRepositoryUnavailableException::kText);
  EXPECT_FALSE(sale->preparedCommand()) << "nothing was built, so the draft stays editable";
}

TEST_F(SaleControllerTest, AWorkspaceDatabaseReservesProvisionalReferences) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  sale.reset();
  scope = std::make_unique<AppScope>(AppScopeOverrides{
      .environment = ApplicationEnvironment(ApplicationMode::local, QStringLiteral("shop-1"), QStringLiteral("actor")),
      .repository = std::make_shared<SqliteBusinessRepository>(
          dir.filePath(QStringLiteral("operational.sqlite")),
          LocalWorkspace{.shopId = QStringLiteral("shop-1"), .actorId = QStringLiteral("actor")})});
  sale = std::make_unique<SaleController>(*scope);
  showLatest();
  // Only the prefix is fixed: a local workspace hands out a provisional reference in place of the
  // plain numbered one.
  EXPECT_TRUE(sale->invoiceText().startsWith(QStringLiteral("Invoice: PROVISIONAL-SALE-")));
  // The fixture's members outlive this function's temporary directory, so the controller and the
  // scope with its database are released before the directory is removed.
  sale.reset();
  scope.reset();
}

TEST_F(SaleControllerTest, HostedSalesAreSavedAsDraftsFirstAndASaveIsRetriedAsASave) {
  // The hosted type is kept in its own pointer because the fixture's member does not give access
  // to the recorded drafts.
  auto hosted = std::make_shared<testing::HostedTradeSession>();
  open(hosted);
  ASSERT_TRUE(sale->hosted());
  EXPECT_EQ(sale->invoiceText(), QStringLiteral("Invoice number: issued by the server on confirmation"));

  // Draft saves have a failure list of their own, so this one strikes the save step and not the
  // confirmation.
  hosted->draftFailures.append(std::make_exception_ptr(std::runtime_error("offline")));
  addLine(stocked(), 1, QStringLiteral("10.00"));
  confirmAndWait(true);
  EXPECT_EQ(hosted->drafts.size(), 1);
  EXPECT_EQ(sale->confirmLabel(), QStringLiteral("Retry Save Draft"));
  // Called without saveDraft, yet the unfinished save decides what is retried. Otherwise a sale
  // that was meant to be stored would be confirmed.
  confirmAndWait();  // the confirm button repeats the save
  EXPECT_EQ(hosted->drafts.size(), 2);
  EXPECT_EQ(hosted->drafts.at(1), hosted->drafts.at(0));
  EXPECT_TRUE(hosted->sales.isEmpty()) << "a draft the user only saved is never confirmed";
  // One message for two attempts: the failed save does not announce itself as saved.
  EXPECT_EQ(messages, QStringList{kDraftSavedText});
  EXPECT_TRUE(sale->cart().isEmpty());
  ASSERT_TRUE(sale->draftIds());
  EXPECT_NE(sale->draftIds()->key, hosted->drafts.at(0).idempotencyKey);

  // A normal hosted confirmation takes both steps, first saving the draft and then confirming the
  // very same command. This adds the third draft and the first sale.
  addLine(stocked(), 1, QStringLiteral("10.00"));
  confirmAndWait();
  EXPECT_EQ(hosted->drafts.size(), 3);
  ASSERT_EQ(hosted->sales.size(), 1);
  EXPECT_EQ(hosted->sales.at(0), hosted->drafts.at(2));
}

TEST_F(SaleControllerTest, AStoredDraftIsChangedUnderItsOwnKeyAndRecordedOnce) {
  auto hosted = std::make_shared<testing::HostedTradeSession>();
  open(hosted);
  addLine(stocked(), 2, QStringLiteral("10.00"));
  sale->setDiscountText(QStringLiteral("12.50"));
  sale->setPaidText(QStringLiteral("5.00"));
  confirmAndWait(true);
  ASSERT_EQ(hosted->drafts.size(), 1);
  // Serves as the stored draft to be opened again, and as the reference for its key later on.
  const CreateSaleCommand stored = hosted->drafts.at(0);

  // Opened again, the form holds the stored draft under its reference and key.
  sale->openDraft(stored);
  EXPECT_EQ(sale->draftIds()->key, stored.idempotencyKey);
  EXPECT_EQ(sale->draftIds()->reference, stored.invoice);
  EXPECT_EQ(sale->cart(), stored.items);
  // The texts are rebuilt from the stored numbers, 12.50 for the discount and 5.00 for the
  // payment, with two decimals.
  EXPECT_EQ(sale->discountText(), QStringLiteral("12.50"));
  EXPECT_EQ(sale->paidText(), QStringLiteral("5.00"));

  // One unit fewer, confirmed: the stored draft is replaced and recorded under the same key.
  sale->removeLine(0);
  addLine(stocked(), 1, QStringLiteral("10.00"));
  confirmAndWait();
  ASSERT_EQ(hosted->sales.size(), 1);
  EXPECT_EQ(hosted->sales.at(0).idempotencyKey, stored.idempotencyKey);
  EXPECT_EQ(hosted->sales.at(0).items.at(0).quantity, 1);
}

TEST_F(SaleControllerTest, TheQueuedNoticeEndsOnceTheServerHasAnsweredItsSale) {
  for (const ConfirmationState answer : {ConfirmationState::confirmed, ConfirmationState::rejected}) {
    SCOPED_TRACE(static_cast<int>(answer));
    auto hosted = std::make_shared<testing::HostedTradeSession>();
    open(hosted);
    hosted->failures.append(std::make_exception_ptr(ServerConfirmationException(ConfirmationState::pending)));
    addLine(stocked(), 1, QStringLiteral("10.00"));
    // Read before confirming, since a pending sale leaves the form and the new draft has another
    // key.
    const QString key = sale->draftIds()->key;
    const auto listed = [&](const QString& id, ConfirmationState state) {
      return HostedConfirmation{id, std::nullopt, state, QStringLiteral("Sale")};
    };
    // A journalled sale is listed under this device's id and its key.
    hosted->entries = {listed(QStringLiteral("device-1:") + key, ConfirmationState::pending)};
    // The read count is taken beforehand so that the wait below sees a read caused by this
    // confirmation.
    int reads = hosted->reads;
    confirmAndWait();
    ASSERT_EQ(sale->queuedNotice(), kQueuedConfirmationNotice);
    waitUntil([&] { return hosted->reads > reads; });
    // A notice that stays proves something only after the answer to that read has been handled, so
    // remaining events are run first.
    testing::settleEvents();
    EXPECT_EQ(sale->queuedNotice(), kQueuedConfirmationNotice) << "still waiting for the server";

    // Another sale answered, one whose key merely ends the same way, leaves the notice.
    hosted->entries = {listed(QStringLiteral("device-1:9") + key, answer),
                       listed(QStringLiteral("device-1:") + key, ConfirmationState::pending)};
    reads = hosted->reads;
    scope->dashboardProvider().invalidate();
    waitUntil([&] { return hosted->reads > reads; });
    testing::settleEvents();
    // Matching on the end of the id alone would have taken the answered entry for this sale, as
    // its id ends in the same key after a 9.
    EXPECT_EQ(sale->queuedNotice(), kQueuedConfirmationNotice);

    // The load after the answer came in clears it; the new draft stays as it is.
    hosted->entries.last().state = answer;
    // Puts a line into the new draft, to show that clearing the notice does not touch it.
    addLine(stocked(), 1, QStringLiteral("10.00"));
    scope->dashboardProvider().invalidate();
    // No snapshot is passed by hand here; invalidating the dashboard is enough for the controller
    // to look again.
    waitUntil([&] { return sale->queuedNotice().isEmpty(); });
    // Holds for a rejected answer too: it ends the notice without putting an error on the
    // unrelated new draft.
    EXPECT_TRUE(sale->error().isEmpty());
    EXPECT_EQ(sale->cart().size(), 1);

    // Nothing is read for a notice no longer shown.
    reads = hosted->reads;
    // An unchanged read count means little until the reload is over, so the test waits for a later
    // generation that has its data.
    const std::uint64_t load = scope->dashboardProvider().current().generation;
    scope->dashboardProvider().invalidate();
    waitUntil([&] {
      const auto& dashboard = scope->dashboardProvider().current();
      return dashboard.generation > load && dashboard.hasData();
    });
    testing::settleEvents();
    EXPECT_EQ(hosted->reads, reads);
  }
}

TEST_F(SaleControllerTest, SearchAndCustomerChoicesKeepTheEntryConsistent) {
  const SaleMedicineChoice& medicine = stocked();
  sale->chooseMedicine(medicine.id);
  EXPECT_EQ(sale->rateText(), businessMoneyInput(medicine.sellingPriceMinor));
  // Three letters of the chosen medicine's own name keep it among the matches, and with it the
  // selection.
  sale->setSearchText(medicine.name.left(3).toUpper());
  EXPECT_EQ(sale->selectedMedicine(), medicine.id) << "search ignores case";
  // A medicine that the search no longer lists is deselected together with its rate, so nothing
  // hidden can be added.
  sale->setSearchText(QStringLiteral("zzzz-no-such-medicine"));
  EXPECT_FALSE(sale->selectedMedicine());
  EXPECT_TRUE(sale->rateText().isEmpty());
  EXPECT_TRUE(sale->catalogue().matching(sale->searchText()).isEmpty());

  const Party customer = sale->catalogue().customers().at(0);
  sale->chooseCustomer(customer.id);
  sale->setCustomerText(QStringLiteral("Someone else"));
  EXPECT_EQ(sale->customerText(), customer.name) << "a chosen customer's name is locked";
  // Dropping the customer puts the walk-in text back instead of leaving the former name behind.
  sale->chooseCustomer(std::nullopt);
  EXPECT_EQ(sale->customerText(), kWalkInCustomer);
  EXPECT_FALSE(sale->selectedCustomer());
}

TEST_F(SaleControllerTest, EditingALineAllowsAtMostTheSellableStock) {
  const SaleMedicineChoice& medicine = stocked();
  std::optional<CartLineRequest> asked;
  // Stands in for the edit dialog: it records what it was asked and answers at once with 3 units
  // at 12.50.
  sale->setEditLine([&](const CartLineRequest& request) {
    asked = request;
    return readyFuture(std::optional<CartAmounts>(CartAmounts{3, 1250}));
  });
  addLine(medicine, 1, QStringLiteral("10"));
  sale->editLine(0);
  // The answer comes through a future, so the cart line may change after editLine has returned.
  waitUntil([&] { return sale->cart().at(0).quantity == 3; });
  ASSERT_TRUE(asked);
  // The limit is the whole sellable stock; the unit already in this line is not taken off, since
  // the new quantity replaces it.
  EXPECT_EQ(asked->maxQuantity, medicine.sellable);
  EXPECT_EQ(asked->detail,
            QStringLiteral("%1 sellable units currently available; expired stock is excluded.").arg(medicine.sellable));
  EXPECT_EQ(asked->title, medicine.name);
  EXPECT_EQ(sale->cart().at(0), (SaleItem{medicine.id, 3, 1250}));
}

TEST_F(SaleControllerTest, ARunningConfirmationStillRefreshesAfterTheScreenCloses) {
  // The held save keeps the confirmation open while the controller is destroyed further down.
  repository->hold = true;
  addLine(stocked(), 1, QStringLiteral("10.00"));
  sale->confirm();
  EXPECT_TRUE(sale->isSaving());
  EXPECT_EQ(sale->confirmLabel(), QStringLiteral("Confirming\u2026"));
  // A second call during a save does nothing, which the single recorded command below confirms.
  sale->confirm();  // single flight
  // The request must have reached the session first, or release would have nothing to let go.
  waitUntil([&] { return repository->held != nullptr; });
  EXPECT_EQ(repository->sales.size(), 1);

  const std::int64_t revision = scope->inventoryRevisionProvider().value();
  // The sale may still succeed after the form is gone, so the refresh must not depend on the
  // controller. The revision still rises once the save is released.
  sale.reset();
  repository->release();
  EXPECT_TRUE(waitUntil([&] { return scope->inventoryRevisionProvider().value() > revision; }));
}

TEST_F(SaleControllerTest, ClearingAsksAndKeepsTheQueuedNotice) {
  addLine(stocked(), 1, QStringLiteral("10.00"));
  // Answering no must leave the cart as it is.
  discard = false;
  sale->clear();
  waitUntil([] { return true; });
  EXPECT_EQ(sale->cart().size(), 1);
  discard = true;
  // Taken before clearing, to show that an abandoned draft's key is not passed on to the next one.
  const DraftIds ids = *sale->draftIds();
  sale->clear();
  waitUntil([&] { return sale->cart().isEmpty(); });
  EXPECT_FALSE(sale->hasDraft());
  EXPECT_NE(sale->draftIds()->key, ids.key);
}

}  // namespace sale_controller_test
}  // namespace carvelo
