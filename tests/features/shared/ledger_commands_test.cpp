/*
 * Exercises the runner that takes ledger commands from the screens to the repository, together
 * with the operation keys and failure sentences that go with it. A submit returns a future and
 * marks the runner as saving until that future settles, which leaves it done or failed. Success
 * also raises the scope's inventory revision by one, while a refusal leaves the revision alone.
 * One scope hands out one runner, so the busy state is shared by whoever submits through it.
 */
#include "app/ledger_commands.h"

#include "core/records/server_confirmation_exception.h"
#include "core/support/errors.h"
#include "core/support/validation_exceptions.h"
#include "features/ledger/ledger_test_support.h"
#include "features/shared/failure_sentences.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

namespace carvelo {
namespace ledger_commands_test {

using testing::demoSession;
using testing::settled;

// A one-setting command whose clinic text decides the outcome: "Clinic" is saved, while a text of
// blanks is refused by validation.
SavePreferences preferences(const QString& key, const QString& clinic) {
  return SavePreferences{key, StringMap{{QStringLiteral("clinic"), clinic}}};
}

class LedgerCommandsTest : public ::testing::Test {
 protected:
  // Runs before each test body, so the application exists before a scope is built or a future is
  // waited on.
  void SetUp() override { testing::ensureWidgetApplication(); }
};

TEST_F(LedgerCommandsTest, FreshKeysAreRandomAndCutToWhatTheLedgerTakes) {
  // Matches a version 4 UUID: the third group has to begin with 4. The \z ties it to the very end
  // of the key, so a key whose tail was cut off does not match.
  const QRegularExpression uuid(QStringLiteral("-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[0-9a-f]{4}-[0-9a-f]{12}\\z"));
  const QString key = freshOperationKey(QStringLiteral("return"));
  EXPECT_TRUE(key.startsWith(QStringLiteral("return-")) && uuid.match(key).hasMatch()) << key.toStdString();
  EXPECT_NE(freshOperationKey(QStringLiteral("return")), key);

  // A party named at length must still be editable.
  const QString prefix = QStringLiteral("save-legacy-customer:") + QString(400, QLatin1Char('A'));
  // The prefix alone is 421 characters, and the dash and UUID add 37. The shortening has to come
  // out of the prefix: the first 100 characters survive and the UUID stays whole, because cutting
  // the tail would make two keys for the same long name equal.
  const QString cut = freshOperationKey(prefix);
  EXPECT_EQ(cut.size(), kMaxOperationKeyLength);
  EXPECT_TRUE(cut.startsWith(prefix.left(100)) && uuid.match(cut).hasMatch()) << cut.toStdString();
}

TEST_F(LedgerCommandsTest, LedgerErrorTextsByFailure) {
  // Opens the sentence for failures that are neither a validation refusal nor a server
  // confirmation state; those two kinds have wording of their own.
  const QString notSaved = QStringLiteral("Not saved. Your data is unchanged; check storage and retry. ");
  // Exception pointers let one table hold unrelated exception types. Two validation messages are
  // joined by a space, draft and pending share one sentence, and a StateError brings its "Bad
  // state: " prefix along where a plain runtime_error adds only its text.
  const struct {
    std::exception_ptr error;
    QString text;
  } cases[] = {
      {std::make_exception_ptr(BusinessValidationException(StringMap{
           {QStringLiteral("a"), QStringLiteral("First.")}, {QStringLiteral("b"), QStringLiteral("Second.")}})),
       QStringLiteral("First. Second.")},
      {std::make_exception_ptr(ServerConfirmationException(ConfirmationState::rejected)),
       QStringLiteral("Rejected by the server. Review the saved transaction before trying again.")},
      {std::make_exception_ptr(ServerConfirmationException(ConfirmationState::pending)),
       QStringLiteral("Pending Confirmation. The transaction is saved on this device.")},
      {std::make_exception_ptr(ServerConfirmationException(ConfirmationState::draft)),
       QStringLiteral("Pending Confirmation. The transaction is saved on this device.")},
      {std::make_exception_ptr(StateError(kLedgerBusyText)),
       notSaved + QStringLiteral("Bad state: ") + kLedgerBusyText},
      {std::make_exception_ptr(std::runtime_error("disk full")), notSaved + QStringLiteral("disk full")},
  };
  for (const auto& row : cases) EXPECT_EQ(ledgerError(row.error), row.text);
}

TEST_F(LedgerCommandsTest, SuccessRefreshesAndCompletesWithTheRepositorySnapshot) {
  auto repository = demoSession();
  AppScope scope(AppScopeOverrides{.repository = repository});
  LedgerCommands& runner = scope.ledgerCommands();
  // Asking twice must give the same object; with two runners, each would know only its own saving
  // and the busy check could be passed by.
  EXPECT_EQ(&runner, &scope.ledgerCommands());
  const std::int64_t revision = scope.inventoryRevisionProvider().value();

  // The busy checks come before the future is settled, which shows that submit marks the runner as
  // saving before it returns.
  QFuture<SnapshotPtr> saving = runner.submit(preferences(QStringLiteral("preferences-1"), QStringLiteral("Clinic")));
  EXPECT_TRUE(runner.busy());
  EXPECT_EQ(runner.state(), LedgerCommands::State::saving);
  const SnapshotPtr saved = settled(saving).result();
  EXPECT_EQ(saved->ledger().settings().valueOr(QStringLiteral("clinic")), QStringLiteral("Clinic"));
  EXPECT_FALSE(runner.busy());
  EXPECT_EQ(runner.state(), LedgerCommands::State::done);
  // Compared with the value read before the submit: one saved command raises the revision by
  // exactly one.
  EXPECT_EQ(scope.inventoryRevisionProvider().value(), revision + 1);
}

TEST_F(LedgerCommandsTest, SecondSubmitWhileSavingIsRefusedAndFirstCompletes) {
  AppScope scope(AppScopeOverrides{.repository = demoSession()});
  LedgerCommands& runner = scope.ledgerCommands();
  QFuture<SnapshotPtr> first = runner.submit(preferences(QStringLiteral("preferences-1"), QStringLiteral("A")));
  QFuture<SnapshotPtr> second = runner.submit(preferences(QStringLiteral("preferences-2"), QStringLiteral("B")));
  // The refusal is already in the future when submit returns. The second command is not queued
  // behind the first, and a caller has to submit it again.
  ASSERT_TRUE(second.isFinished());
  try {
    second.waitForFinished();
    FAIL() << "the second submit was accepted";
  } catch (const StateError& e) {
    EXPECT_EQ(e.message(), kLedgerBusyText);
  }
  // Refusing the second command must not clear the state that belongs to the first, which is still
  // saving and then completes normally.
  EXPECT_TRUE(runner.busy());
  EXPECT_NO_THROW(settled(first).result());
  EXPECT_FALSE(runner.busy());
}

TEST_F(LedgerCommandsTest, RepositoryOtherThanSessionOrDatabaseIsReadOnly) {
  auto repository = std::make_shared<testing::RecordingLedgerRepository>();
  AppScope scope(AppScopeOverrides{.repository = repository});
  LedgerCommands& runner = scope.ledgerCommands();
  QFuture<SnapshotPtr> refused = runner.submit(preferences(QStringLiteral("preferences-1"), QStringLiteral("A")));
  // Kept as an exception pointer because ledgerError takes one, whatever the type thrown.
  std::exception_ptr failure;
  try {
    refused.waitForFinished();
  } catch (...) {
    failure = std::current_exception();
  }
  EXPECT_EQ(ledgerError(failure),
            QStringLiteral("Not saved. Your data is unchanged; check storage and retry. Bad state: ") +
                kReadOnlyRepositoryText);
  // Zero calls show that the refusal comes before the repository is reached. The runner also stays
  // idle here, unlike a validation refusal, which leaves it failed.
  EXPECT_EQ(repository->ledgerCalls, 0);
  EXPECT_EQ(runner.state(), LedgerCommands::State::idle);
  EXPECT_FALSE(runner.busy());
}

TEST_F(LedgerCommandsTest, RefusalPassesThroughWithoutRefresh) {
  AppScope scope(AppScopeOverrides{.repository = demoSession()});
  LedgerCommands& runner = scope.ledgerCommands();
  const std::int64_t revision = scope.inventoryRevisionProvider().value();
  // Three blanks count as no clinic name, so the command is refused although the text is not
  // empty.
  QFuture<SnapshotPtr> refused =
      settled(runner.submit(preferences(QStringLiteral("preferences-1"), QStringLiteral("   "))));
  EXPECT_THROW(refused.waitForFinished(), BusinessValidationException);
  EXPECT_EQ(runner.state(), LedgerCommands::State::failed);
  EXPECT_FALSE(runner.busy());
  // The runner keeps the exception after the future has delivered it, and the validation text
  // appears without the "Not saved" opening.
  EXPECT_EQ(ledgerError(runner.failure()), QStringLiteral("Clinic name is required."));
  EXPECT_EQ(scope.inventoryRevisionProvider().value(), revision);
}

TEST_F(LedgerCommandsTest, WorkspaceNames) {
  EXPECT_EQ(toName(LedgerWorkspace::returns), QStringLiteral("returns"));
  EXPECT_EQ(toName(LedgerWorkspace::payments), QStringLiteral("payments"));
}

}  // namespace ledger_commands_test
}  // namespace carvelo
