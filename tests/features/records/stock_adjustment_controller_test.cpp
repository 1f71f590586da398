/*
 * Drives the stock adjustment form without widgets, from typed text through preview and review to
 * the command that reaches the repository. The fixture builds a scope and a form over a scripted
 * session, answers the review question from a flag and keeps each review text. Tests fill the
 * draft, save, wait for the form to come to rest, and then compare the form's state with the
 * recorded commands. Much of the detail concerns failed saves: whether the command, its key and
 * the locks on the fields and on leaving survive.
 */
#include "features/records/stock_adjustment_controller.h"

#include "app/app_scope.h"
#include "core/records/server_confirmation_exception.h"
#include "core/support/validation_exceptions.h"
#include "features/records/records_test_support.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace carvelo {
namespace stock_adjustment_controller_test {

using testing::waitUntil;

class StockAdjustmentControllerTest : public ::testing::Test {
 protected:
  void SetUp() override { open(std::make_shared<testing::ScriptedAdjustSession>(testing::recordsSnapshot(2))); }

  // Can be called again inside a test to start over with another repository or a preselected
  // batch. The recorded reviews and the confirm flag carry over from before.
  void open(std::shared_ptr<DemoRepository> repository, std::optional<QString> batchId = std::nullopt) {
    testing::ensureWidgetApplication();
    // The form was built on the old scope, so it has to go before that scope is replaced.
    form.reset();
    scope = std::make_unique<AppScope>(AppScopeOverrides{.repository = std::move(repository)});
    form = std::make_unique<StockAdjustmentController>(*scope, std::move(batchId));
    // The flag is read when the question is asked, so a test can set it at any time before saving.
    form->setConfirmReview([this](const QString& text) {
      reviews.append(text);
      return readyFuture(confirm);
    });
    // The dashboard loads asynchronously, and the next line dereferences its value, so the data
    // must have arrived first.
    waitUntil([&] { return scope->dashboardProvider().value().hasData(); });
    form->showSnapshot(*scope->dashboardProvider().value().value);
  }

  // Works just for a scope opened over a scripted session; for another repository the cast gives
  // null and must not be dereferenced. Fetch it again after open(), which replaces the repository.
  testing::ScriptedAdjustSession& session() {
    return *std::dynamic_pointer_cast<testing::ScriptedAdjustSession>(scope->demoRepositoryProvider());
  }

  void fill(const QString& batch, const QString& quantity, const QString& reason = QStringLiteral("Recount")) {
    form->chooseBatch(batch);
    form->setQuantityText(quantity);
    form->setReasonText(reason);
    form->setApproved(true);
  }

  // Saving passes through a review and then the sending, so both have to be over. A draft refused
  // at once satisfies the wait immediately.
  void saveAndWait() {
    form->save();
    waitUntil([&] { return !form->reviewing() && !form->saving(); });
  }

  // Declared before the form so that it is destroyed after it; the form refers to the scope.
  std::unique_ptr<AppScope> scope;
  std::unique_ptr<StockAdjustmentController> form;
  QStringList reviews;
  bool confirm = true;
};

TEST_F(StockAdjustmentControllerTest, PreviewReadsTheSignedWholeNumber) {
  form->chooseBatch(QStringLiteral("b2"));  // 3 physical
  // With 3 in stock, -5 still gives a preview, flagged negative at -2. The largest 64-bit number
  // is accepted and its result, 3 higher, no longer fits in 64 bits, so the sum must not wrap. One
  // more than that number is refused like any text that is not a whole number, and then there is
  // no result.
  const struct {
    QString typed;
    QString adjustment;
    std::optional<QString> result;
    bool negative;
  } cases[] = {
      {"5", "Adjustment: +5", "Result: 8 physical", false},
      {" +5 ", "Adjustment: +5", "Result: 8 physical", false},
      {"-5", "Adjustment: -5", "Result: -2 physical", true},
      {"0", "Adjustment: 0", "Result: 3 physical", false},
      {"2.5", "Adjustment: Enter a whole number", std::nullopt, false},
      {"two", "Adjustment: Enter a whole number", std::nullopt, false},
      {"9223372036854775807", "Adjustment: +9223372036854775807", "Result: 9223372036854775810 physical", false},
      {"9223372036854775808", "Adjustment: Enter a whole number", std::nullopt, false},
  };
  for (const auto& row : cases) {
    form->setQuantityText(row.typed);
    const std::optional<AdjustmentPreview> preview = form->preview();
    ASSERT_TRUE(preview) << row.typed.toStdString();
    EXPECT_EQ(preview->previous, QStringLiteral("Previous: 3 physical"));
    EXPECT_EQ(preview->adjustment, row.adjustment) << row.typed.toStdString();
    EXPECT_EQ(preview->result, row.result) << row.typed.toStdString();
    EXPECT_EQ(preview->negative, row.negative) << row.typed.toStdString();
  }
  form->chooseBatch(QStringLiteral("nowhere"));
  EXPECT_FALSE(form->preview()) << "no preview without a known batch";
}

TEST_F(StockAdjustmentControllerTest, AnIncompleteDraftIsNotSent) {
  form->setQuantityText(QStringLiteral("2"));
  form->setReasonText(QStringLiteral("Recount"));
  form->setApproved(true);
  form->save();
  EXPECT_EQ(form->message(), kAdjustmentIncomplete) << "no batch chosen";
  // Each row spoils one field of an otherwise complete draft: a zero change, a fraction, a reason
  // of spaces alone, a missing approval.
  const struct {
    QString batch, quantity, reason;
    bool approved;
  } cases[] = {
      {"b1", "0", "Recount", true},
      {"b1", "2.5", "Recount", true},
      {"b1", "2", "   ", true},
      {"b1", "2", "Recount", false},
  };
  for (const auto& row : cases) {
    form->chooseBatch(row.batch);
    form->setQuantityText(row.quantity);
    form->setReasonText(row.reason);
    form->setApproved(row.approved);
    form->save();
    EXPECT_EQ(form->message(), kAdjustmentIncomplete) << row.quantity.toStdString();
  }
  // Neither list has an entry, so the completeness check comes before the review as well as before
  // the sending.
  EXPECT_TRUE(reviews.isEmpty());
  EXPECT_TRUE(session().adjustments.isEmpty());
}

TEST_F(StockAdjustmentControllerTest, AReadOnlyHandleCannotAdjust) {
  // The default session is replaced by a repository that cannot take adjustments. The refusal has
  // to come before the user is asked to review anything.
  open(std::make_shared<FakeDemoRepository>());
  fill(QStringLiteral("b1"), QStringLiteral("2"));
  form->save();
  EXPECT_EQ(form->message(), kAdjustmentUnsupported);
  EXPECT_TRUE(reviews.isEmpty());
}

TEST_F(StockAdjustmentControllerTest, ReviewShowsTheCorrectionAndCancelChangesNothing) {
  // One taken from 3 leaves 2. The spaces around the reason are there to show that the review
  // displays it trimmed.
  fill(QStringLiteral("b2"), QStringLiteral("-1"), QStringLiteral("  Broken strip  "));
  confirm = false;
  form->save();
  ASSERT_EQ(reviews.size(), 1);
  EXPECT_EQ(reviews.front(),
            QStringLiteral("Batch: B-b2\nPrevious physical quantity: 3\nAdjustment: -1\nResulting physical quantity: "
                           "2\nReason: Broken strip\n\nThis posts an audited stock correction, not a sale, purchase "
                           "or cash transaction. Demo approval is not production authorization."));
  // Lets queued work run first, so that a command sent late in spite of the cancel would be seen.
  testing::settleEvents();
  EXPECT_TRUE(session().adjustments.isEmpty());
  EXPECT_FALSE(form->busy());
}

TEST_F(StockAdjustmentControllerTest, ASavedCorrectionClearsTheDraftAndDrawsANewKey) {
  // Read before saving, because success replaces it. The command must carry this old key, and the
  // form must then hold a different one, so that the next correction is not taken for a repeat.
  const QString key = form->operationKey();
  EXPECT_TRUE(key.startsWith(QStringLiteral("stock-")));
  fill(QStringLiteral("b1"), QStringLiteral("-3"), QStringLiteral(" Recount "));
  // Taken before the save, so the later comparison shows that one correction raises the revision
  // by exactly one.
  const std::int64_t revision = scope->inventoryRevisionProvider().value();
  saveAndWait();
  ASSERT_EQ(session().adjustments.size(), 1);
  EXPECT_EQ(session().adjustments.front(), (AdjustStockCommand{.idempotencyKey = key,
                                                               .batchId = QStringLiteral("b1"),
                                                               .quantityChange = -3,
                                                               .reason = QStringLiteral("Recount"),
                                                               .demoApproved = true}));
  EXPECT_EQ(form->message(), kAdjustmentSaved);
  EXPECT_TRUE(form->quantityText().isEmpty());
  EXPECT_TRUE(form->reasonText().isEmpty());
  EXPECT_FALSE(form->approved());
  EXPECT_FALSE(form->busy());
  EXPECT_NE(form->operationKey(), key);
  EXPECT_EQ(scope->inventoryRevisionProvider().value(), revision + 1);
  // The save starts a reload, and the stock can be read from the provider once that has finished:
  // 40 less 3 is 37.
  waitUntil([&] { return !scope->dashboardProvider().value().loading; });
  EXPECT_EQ((*scope->dashboardProvider().value().value)->batches().at(0).quantity, 37);
}

TEST_F(StockAdjustmentControllerTest, FailuresAndWhatTheyDoToTheCommand) {
  // A validation error drops the command but keeps the key, since the user has to correct the
  // draft. An unknown error leaves open whether the change was stored, so command and key stay and
  // leaving is blocked. A rejection is final and drops both. A pending confirmation keeps both for
  // the retry but lets the user leave.
  const struct {
    std::exception_ptr failure;
    bool keepsCommand;
    bool keepsKey;
    bool blocksLeaving;
  } cases[] = {
      {std::make_exception_ptr(BusinessValidationException(QStringLiteral("quantity"), QStringLiteral("Too low."))),
       false, true, false},
      {std::make_exception_ptr(std::runtime_error("socket closed")), true, true, true},
      {std::make_exception_ptr(ServerConfirmationException(ConfirmationState::rejected)), false, false, false},
      {std::make_exception_ptr(ServerConfirmationException(ConfirmationState::pending)), true, true, false},
  };
  int index = 0;
  for (const auto& row : cases) {
    SCOPED_TRACE(index++);
    // Each row needs a fresh form, because a command kept by the row before would leave the fields
    // locked against fill().
    open(std::make_shared<testing::ScriptedAdjustSession>(testing::recordsSnapshot(2)));
    session().failures.append(row.failure);
    const QString key = form->operationKey();
    fill(QStringLiteral("b1"), QStringLiteral("2"));
    saveAndWait();
    EXPECT_EQ(form->preparedCommand().has_value(), row.keepsCommand);
    EXPECT_EQ(form->busy(), row.keepsCommand) << "a kept command locks the fields";
    EXPECT_EQ(scope->medicineDraftGuardProvider().isBusy(), row.blocksLeaving);
    EXPECT_EQ(form->operationKey() == key, row.keepsKey);
    EXPECT_EQ(form->quantityText(), QStringLiteral("2")) << "the draft stays in every case";
    EXPECT_TRUE(form->message().startsWith(QStringLiteral("Adjustment was not confirmed: ")));
    EXPECT_TRUE(form->message().endsWith(QStringLiteral(". Draft retained for retry.")));
    EXPECT_EQ(form->saveLabel(),
              row.keepsCommand ? QStringLiteral("Retry adjustment") : QStringLiteral("Review adjustment"));
  }
}

// A pending confirmation counts as a failed save here: no reload follows, the fields stay locked
// and the draft still counts as changed, yet the guard does not report busy.
TEST_F(StockAdjustmentControllerTest, APendingCorrectionWaitsForTheSameRetryWithoutReloading) {
  session().failures.append(std::make_exception_ptr(ServerConfirmationException(ConfirmationState::pending)));
  fill(QStringLiteral("b1"), QStringLiteral("-3"));
  const int loads = session().loads;
  saveAndWait();
  EXPECT_EQ(form->message(), QStringLiteral("Adjustment was not confirmed: Pending Confirmation. The transaction is "
                                            "saved on this device. Draft retained for retry."));
  // A reload would start asynchronously, so events are run before the load count is compared.
  testing::settleEvents();
  EXPECT_EQ(session().loads, loads) << "the dashboard is not reloaded";
  EXPECT_FALSE(scope->medicineDraftGuardProvider().isBusy()) << "leaving stays free";
  EXPECT_TRUE(scope->medicineDraftGuardProvider().hasChanges());

  form->setQuantityText(QStringLiteral("9"));
  EXPECT_EQ(form->quantityText(), QStringLiteral("-3")) << "the fields stay locked";
  // The one queued failure is used up, so this attempt goes through. It repeats the kept command
  // with -3, not the 9 that was typed against the lock.
  saveAndWait();
  ASSERT_EQ(session().adjustments.size(), 2);
  EXPECT_EQ(session().adjustments.at(1), session().adjustments.at(0));
  EXPECT_EQ(form->message(), kAdjustmentSaved);
  EXPECT_FALSE(form->busy());
}

// After an unknown error the retry must equal the first command in every field, key included, so
// that a change that was stored after all can be recognized as the same one.
TEST_F(StockAdjustmentControllerTest, ARetrySendsTheVerySameCommand) {
  session().failures.append(std::make_exception_ptr(std::runtime_error("timed out")));
  fill(QStringLiteral("b1"), QStringLiteral("4"));
  saveAndWait();
  EXPECT_EQ(form->message(), QStringLiteral("Adjustment was not confirmed: timed out. Draft retained for retry."));
  form->setQuantityText(QStringLiteral("9"));
  EXPECT_EQ(form->quantityText(), QStringLiteral("4")) << "the fields are locked while a retry waits";
  saveAndWait();
  ASSERT_EQ(session().adjustments.size(), 2);
  EXPECT_EQ(session().adjustments.at(0), session().adjustments.at(1));
  EXPECT_EQ(form->message(), kAdjustmentSaved);
}

TEST_F(StockAdjustmentControllerTest, TheRepositoryRefusesWhatTheFormLetsThrough) {
  // The batch is not in the snapshot, so the form has no index for it, but it still sends the
  // command and leaves the refusal to the repository.
  open(std::make_shared<testing::ScriptedAdjustSession>(testing::recordsSnapshot(2)), QStringLiteral("nowhere"));
  EXPECT_EQ(form->chosenIndex(), -1);
  fill(QStringLiteral("nowhere"), QStringLiteral("1"));
  saveAndWait();
  EXPECT_TRUE(form->message().contains(QStringLiteral("Unknown batch.")));
  // Filling again works because a validation refusal drops the command and unlocks the fields.
  // Taking 5 from 3 would leave -2, which the repository refuses although the preview shows it.
  fill(QStringLiteral("b2"), QStringLiteral("-5"));
  saveAndWait();
  // The refusal is a sentence of its own: its full stop is not doubled.
  EXPECT_EQ(form->message(), QStringLiteral("Adjustment was not confirmed: Adjustment would create invalid physical "
                                            "stock. Draft retained for retry."));
  EXPECT_FALSE(form->preparedCommand());
  EXPECT_EQ(form->quantityText(), QStringLiteral("-5"));
}

TEST_F(StockAdjustmentControllerTest, TheDraftGuardSeesChangesAndBusyRetries) {
  MedicineDraftGuard& guard = scope->medicineDraftGuardProvider();
  EXPECT_FALSE(guard.hasChanges());
  // A single field is enough to count as a change; the draft need not be complete.
  form->setReasonText(QStringLiteral("Only a reason"));
  EXPECT_TRUE(guard.hasChanges());
  EXPECT_FALSE(guard.isBusy());
  session().failures.append(std::make_exception_ptr(std::runtime_error("timed out")));
  fill(QStringLiteral("b1"), QStringLiteral("1"));
  saveAndWait();
  EXPECT_TRUE(guard.isBusy());
  // Destroying the form with a retry still waiting must clear both guard flags, or the scope would
  // go on blocking for a form that is gone.
  form.reset();
  EXPECT_FALSE(guard.hasChanges());
  EXPECT_FALSE(guard.isBusy());
}

}  // namespace stock_adjustment_controller_test
}  // namespace carvelo
