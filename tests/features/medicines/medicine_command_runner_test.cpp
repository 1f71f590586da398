/*
 * Checks the runner that sends medicine edits to the repository one at a time and tells the rest
 * of the app about a success. The repository double can fail an edit, hold it open or pass it to
 * the real session, which lets the tests look at the runner before, during and after a write. They
 * follow three things: the future handed back, the runner's state, and the inventory revision that
 * goes up after a successful edit. The last test uses a scope whose repository cannot take edits
 * at all.
 */
#include "app/medicine_command_runner.h"

#include "core/async/futures.h"
#include "core/support/errors.h"
#include "core/support/validation_exceptions.h"
#include "features/medicines/medicine_test_support.h"

#include <gtest/gtest.h>

#include <QPromise>

namespace carvelo {
namespace medicine_command_runner_test {

using testing::waitUntil;

// Holds or fails the edits the runner sends.
class HeldEdits : public BusinessSessionRepository {
 public:
  explicit HeldEdits(SnapshotPtr start)
      : BusinessSessionRepository(std::make_shared<testing::FixedSeed>(std::move(start))) {}

  // The call is counted before anything else, so failed and held edits count too. A set failure
  // wins over hold, and with neither the edit really runs.
  QFuture<SnapshotPtr> editMedicine(const EditMedicineCommand& command) override {
    ++edits;
    if (failure) return failedFuture<SnapshotPtr>(failure);
    if (hold) {
      // The test owns the outcome through this promise: the future stays unfinished until the test
      // adds a result and finishes it. A second held edit would replace the promise of the first.
      held = std::make_shared<QPromise<SnapshotPtr>>();
      held->start();
      return held->future();
    }
    return BusinessSessionRepository::editMedicine(command);
  }

  int edits = 0;
  // Null means that edits do not fail.
  std::exception_ptr failure;
  bool hold = false;
  std::shared_ptr<QPromise<SnapshotPtr>> held;
};

// Gives nullopt on success, the message of a CarveloError, or "other" for any other exception.
// Reading the result blocks until the future finishes and rethrows its exception, so call this on
// a finished future.
std::optional<QString> failureText(const QFuture<SnapshotPtr>& done) {
  try {
    done.result();
  } catch (const CarveloError& error) {
    return error.message();
  } catch (...) {
    return QStringLiteral("other");
  }
  return std::nullopt;
}

class MedicineCommandRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::ensureWidgetApplication();
    shop = testing::ShopBuilder()
               .medicine(QStringLiteral("m1"), QStringLiteral("Cetamol"))
               .batch(QStringLiteral("b1"), QStringLiteral("m1"), 10, DateTime::utc(2027, 12, 31))
               .build();
    repository = std::make_shared<HeldEdits>(shop);
    scope = std::make_unique<AppScope>(AppScopeOverrides{.repository = repository});
    // The first load of the dashboard must be over before a test counts restarts or reads the
    // revision, or that load could be mistaken for the effect of an edit.
    waitUntil([&] { return scope->dashboardProvider().value().hasData(); });
  }

  // The draft carries price and threshold as well as the name, since an edit sends the whole draft
  // and not just the changed field.
  EditMedicineCommand rename(const QString& name) const {
    MedicineDraft draft;
    draft.name = name;
    draft.currentSellingPriceMinor = 2000;
    draft.lowStockThreshold = 5;
    return EditMedicineCommand{QStringLiteral("m1"), draft};
  }

  SnapshotPtr shop;
  std::shared_ptr<HeldEdits> repository;
  std::unique_ptr<AppScope> scope;
};

TEST_F(MedicineCommandRunnerTest, ASuccessRefreshesOnceAndHandsBackTheRepositorysSnapshot) {
  MedicineCommands& runner = scope->medicineCommands();
  EXPECT_EQ(&runner, &scope->medicineCommands()) << "one runner per scope";
  int dashboardRuns = 0;
  // Connected after the first load, so the count covers what the edit sets off.
  QObject::connect(&scope->dashboardProvider(), &StateSource::restarted, [&] { ++dashboardRuns; });
  const std::int64_t revision = scope->inventoryRevisionProvider().value();

  QFuture<SnapshotPtr> done = runner.edit(rename(QStringLiteral("Cetamol Forte")));
  // The runner is busy as soon as edit returns, before the event loop runs; this is what lets it
  // refuse a second call.
  EXPECT_TRUE(runner.busy());
  EXPECT_EQ(runner.state(), MedicineCommands::State::loading);
  waitUntil([&] { return done.isFinished(); });
  ASSERT_FALSE(failureText(done));
  EXPECT_EQ(done.result()->medicines().at(0).name, QStringLiteral("Cetamol Forte"));
  EXPECT_EQ(scope->inventoryRevisionProvider().value(), revision + 1);
  EXPECT_EQ(runner.state(), MedicineCommands::State::done);
  EXPECT_FALSE(runner.busy());
  // Gives a surplus refresh the chance to arrive before the count is checked.
  testing::settle();
  EXPECT_EQ(dashboardRuns, 1);
}

TEST_F(MedicineCommandRunnerTest, ASecondCallWhileOneRunsIsRefusedNotQueued) {
  // Keeps the first edit open, so the second is certain to meet a busy runner.
  repository->hold = true;
  MedicineCommands& runner = scope->medicineCommands();
  QFuture<SnapshotPtr> first = runner.edit(rename(QStringLiteral("A")));
  QFuture<SnapshotPtr> second = runner.edit(rename(QStringLiteral("B")));
  // The refusal is ready at once, without the event loop and without waiting for the first edit.
  ASSERT_TRUE(second.isFinished());
  EXPECT_EQ(failureText(second), kMedicineBusyText);
  // The refused edit never reached the repository.
  EXPECT_EQ(repository->edits, 1);

  waitUntil([&] { return repository->held != nullptr; });
  // The result has to be added before the promise is finished, or the waiting future would end
  // without one.
  repository->held->addResult(shop);
  repository->held->finish();
  waitUntil([&] { return first.isFinished(); });
  EXPECT_EQ(first.result(), shop);
  EXPECT_EQ(runner.state(), MedicineCommands::State::done);
}

TEST_F(MedicineCommandRunnerTest, ARefusalIsPassedOnAsRaisedAndRefreshesNothing) {
  repository->failure =
      std::make_exception_ptr(MedicineValidationException(QStringLiteral("medicine.name"), QStringLiteral("Taken.")));
  MedicineCommands& runner = scope->medicineCommands();
  const std::int64_t revision = scope->inventoryRevisionProvider().value();
  QFuture<SnapshotPtr> done = runner.edit(rename(QStringLiteral("A")));
  waitUntil([&] { return done.isFinished(); });
  try {
    // Rethrows the stored exception. Catching it by its own type shows that the runner did not
    // wrap it, so callers can still read the errors by field.
    done.result();
    FAIL() << "the refusal must arrive";
  } catch (const MedicineValidationException& refused) {
    EXPECT_EQ(refused.errors().valueOr(QStringLiteral("medicine.name")), QStringLiteral("Taken."));
  }
  EXPECT_EQ(runner.state(), MedicineCommands::State::failed);
  // Nothing was written, so the revision stays and no screen reloads.
  EXPECT_EQ(scope->inventoryRevisionProvider().value(), revision);

  repository->failure = nullptr;
  QFuture<SnapshotPtr> next = runner.edit(rename(QStringLiteral("B")));
  // A failed state does not block the runner; it refuses calls just while one is running.
  EXPECT_EQ(runner.state(), MedicineCommands::State::loading) << "the next call is admitted";
  waitUntil([&] { return next.isFinished(); });
  EXPECT_FALSE(failureText(next));
}

TEST_F(MedicineCommandRunnerTest, AReadOnlyHandleTakesNoMedicineCommand) {
  auto readOnly = std::make_unique<AppScope>(AppScopeOverrides{.repository = std::make_shared<FakeDemoRepository>()});
  MedicineCommands& runner = readOnly->medicineCommands();
  QFuture<SnapshotPtr> done = runner.edit(rename(QStringLiteral("A")));
  // Read without waiting, because the refusal must already be in the future when edit returns.
  EXPECT_EQ(failureText(done), kReadOnlyRepositoryText);
  // The state does not become failed, because the command is turned away before a write starts.
  EXPECT_EQ(runner.state(), MedicineCommands::State::done);
  EXPECT_FALSE(runner.busy());
}

}  // namespace medicine_command_runner_test
}  // namespace carvelo
