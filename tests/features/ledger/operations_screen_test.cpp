/*
 * Builds the ledger screen over scripted sessions and works it through its widgets. A test
 * prepares the repository, creates the screen, waits for the dashboard data and then for the
 * widgets to settle, since an earlier check could miss what the load brings. Actions go through
 * buttons, drop-downs and key presses, and results are read from labels, dialogs and the calls the
 * session received. The cases cover the four modes, a failed load, hosted transactions, reminder
 * statuses, clearing a draft and the expense list.
 */
#include "features/ledger/operations_screen.h"

#include "core/support/validation_exceptions.h"
#include "features/access/fake_workspace_access_session.h"
#include "features/business/scripted_trade_session.h"
#include "features/ledger/expenses_view.h"
#include "features/ledger/operations_controller.h"
#include "features/ledger/payments_view.h"
#include "features/ledger/reminder_list.h"
#include "features/ledger/reminders_view.h"
#include "features/ledger/scripted_ledger_session.h"
#include "features/shared/business_workspace.h"
#include "features/shared/hosted_confirmations_panel.h"
#include "ui/design_system/application_page.h"
#include "ui/design_system/application_page_header.h"
#include "ui/design_system/paged_table.h"
#include "ui/design_system/vel_date_field.h"
#include "ui/design_system/vel_table.h"
#include "ui/shell/shell_test_support.h"

#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "features/ledger/operations_test_support.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace operations_screen_test {

// Searches the whole tree under parent by object name and gives null when nothing matches, so a
// result used without a check relies on that widget being there.
template <typename T>
T* child(const QWidget& parent, const QString& name) {
  return parent.findChild<T*>(name);
}

// The demo shop with sixty sales from a year and more ago: sixty due reminders.
SnapshotPtr manyReminders() {
  const SnapshotPtr base = builtInDemoSnapshot();
  PersistentList<Sale> sales = base->sales();
  for (int i = 0; i < 60; ++i) {
    // Each copy gets an id and an invoice of its own, so the sixty sales stay separate; fields not
    // set here come from the first demo sale.
    Sale sale = base->sales().at(0);
    sale.id = QStringLiteral("old-%1").arg(i);
    sale.invoice = QStringLiteral("INV-OLD-%1").arg(i);
    sale.date = DateTime::wallClock(2025, 9, 1);
    sales.append(sale);
  }
  return base->copyWith(SnapshotChanges{.sales = sales});
}

// Members are built in the order they are declared: the scope needs the repository, and the screen
// needs the scope. The screen pointer does not own its widget; surroundings holds it once it is
// shown.
struct ScreenFixture {
  ScreenFixture(LedgerWorkspace mode, bool mobile = false, SnapshotPtr shop = builtInDemoSnapshot())
      : repository(std::make_shared<testing::ScriptedLedgerSession>(shop)),
        scope(testing::makeScope(repository, ApplicationMode::demo, mobile)),
        surroundings(mobile),
        screen(new OperationsScreen(*scope, mode)) {
    surroundings.show(screen, 1280, 900);
    testing::dashboardSettled(*scope);
    testing::shellSettle();
  }

  std::shared_ptr<testing::ScriptedLedgerSession> repository;
  std::unique_ptr<AppScope> scope;
  // Holds the screen, and goes before the scope the screen reads.
  testing::Surroundings surroundings;
  OperationsScreen* screen;
};

// Two layouts times four modes give eight screens. Page id and title must match the controller's,
// and a clear button exists just for the modes that hold a draft, returns and expenses.
TEST(OperationsScreen, EachModeBuildsOnDesktopAndPhone) {
  const struct {
    LedgerWorkspace mode;
    QString view;
  } cases[] = {
      {LedgerWorkspace::returns, QStringLiteral("returns-mode")},
      {LedgerWorkspace::expenses, QStringLiteral("expenses-mode")},
      {LedgerWorkspace::reminders, QStringLiteral("reminders-mode")},
      {LedgerWorkspace::payments, QStringLiteral("payments-mode")},
  };
  for (const bool mobile : {false, true}) {
    for (const auto& row : cases) {
      ScreenFixture f(row.mode, mobile);
      SCOPED_TRACE(row.view.toStdString());
      EXPECT_EQ(f.screen->modeView()->objectName(), row.view);
      EXPECT_FALSE(f.screen->modeView()->isHidden());
      EXPECT_EQ(f.screen->workspace()->page()->pageId(), f.screen->controller().pageId());
      EXPECT_EQ(f.screen->workspace()->header()->title(), f.screen->controller().title());
      EXPECT_EQ(f.screen->clearButton() != nullptr, f.screen->controller().holdsDraft());
    }
  }
}

TEST(OperationsScreen, AFailedLoadOffersTheRetryAlone) {
  auto repository = std::make_shared<testing::FixedRepository>();
  repository->failing = true;
  auto scope = testing::makeScope(repository);
  OperationsScreen screen(*scope, LedgerWorkspace::payments);
  testing::dashboardSettled(*scope);
  testing::shellSettle();
  auto* retry = child<QPushButton>(screen, QStringLiteral("business-retry"));
  ASSERT_NE(retry, nullptr);
  EXPECT_EQ(retry->text(), QStringLiteral("Data unavailable \u2014 Retry"));
  // This screen is never shown, so isVisible() would be false for the card in either state;
  // isHidden() tells whether the card itself is put away.
  EXPECT_FALSE(screen.workspace()->failureCard()->isHidden());
  // The repository works again before the click, so the retry finds data and the failure card
  // goes.
  repository->failing = false;
  retry->click();
  testing::dashboardSettled(*scope);
  testing::shellSettle();
  EXPECT_TRUE(screen.workspace()->failureCard()->isHidden());
}

TEST(OperationsScreen, PaymentsListTheSavedHostedTransactionsOnlyInAHostedWorkspace) {
  auto hosted = std::make_shared<testing::HostedTradeSession>();
  hosted->entries = {{QStringLiteral("d1"), std::nullopt, ConfirmationState::draft, QStringLiteral("Sale X")}};
  auto scope = testing::makeScope(hosted);
  testing::Surroundings surroundings;
  auto* screen = new OperationsScreen(*scope, LedgerWorkspace::payments);
  surroundings.show(screen, 1280, 900);
  testing::dashboardSettled(*scope);
  // The panel may come later than the dashboard, so the test waits for it by name.
  testing::waitUntil([&] { return screen->findChild<QWidget*>(QStringLiteral("hosted-confirmations")) != nullptr; });
  EXPECT_NE(qobject_cast<PaymentsView*>(screen->modeView())->confirmations(), nullptr);
  EXPECT_GE(hosted->reads, 1);

  // The same mode over the plain scripted session is the counterpart: its view has no
  // confirmations panel.
  ScreenFixture plain(LedgerWorkspace::payments);
  EXPECT_EQ(qobject_cast<PaymentsView*>(plain.screen->modeView())->confirmations(), nullptr);
}

// The scope is put together by hand to pass in the signed-in session or leave it out. Without it
// the saved entries are still read but the check button is missing; with it one click makes
// exactly one syncNow() call.
TEST(OperationsScreen, PaymentsCheckTheSavedTransactionsThroughTheSignedInSessionOnly) {
  for (const bool signedIn : {true, false}) {
    auto hosted = std::make_shared<testing::HostedTradeSession>();
    hosted->entries = {{QStringLiteral("p1"), std::nullopt, ConfirmationState::pending, QStringLiteral("Payment")}};
    testing::ensureShellApplication();
    auto session = std::make_shared<testing::FakeWorkspaceAccessSession>();
    AppScope scope(
        AppScopeOverrides{.repository = hosted, .authenticatedWorkspaceSession = signedIn ? session : nullptr});
    // Declared after the scope, so it is destroyed first and takes the screen along while the
    // scope still exists.
    testing::Surroundings surroundings;
    auto* screen = new OperationsScreen(scope, LedgerWorkspace::payments);
    surroundings.show(screen, 1280, 900);
    testing::dashboardSettled(scope);
    HostedConfirmationsPanel* panel = qobject_cast<PaymentsView*>(screen->modeView())->confirmations();
    ASSERT_NE(panel, nullptr);
    // The entries must have arrived before the button is looked for, otherwise a missing button
    // could just mean an unfinished load.
    testing::waitUntil([&] { return panel->controller().entries().has_value(); });
    EXPECT_EQ(panel->checkButton() != nullptr, signedIn);
    if (!signedIn) continue;
    panel->setExpanded(true);
    EXPECT_TRUE(panel->checkButton()->isEnabled());
    panel->checkButton()->click();
    testing::waitUntil([&] { return !panel->controller().isRunning(); });
    EXPECT_EQ(session->calls, QStringList{QStringLiteral("syncNow()")});
  }
}

// Sixty reminders need three pages and the first one holds 25 rows, so 25 drop-downs exist rather
// than 60. Marking one as Contacted takes it off the list, which leaves 59.
TEST(OperationsScreen, StatusDropDownsStandOnlyInTheShownPageAndSendAtOnce) {
  ScreenFixture f(LedgerWorkspace::reminders, false, manyReminders());
  auto& view = *qobject_cast<RemindersView*>(f.screen->modeView());
  EXPECT_EQ(view.list().count(), 60);
  QList<QComboBox*> choices = f.screen->findChildren<QComboBox*>(QStringLiteral("reminder-status"));
  EXPECT_EQ(choices.size(), 25);
  choices.first()->setCurrentIndex(1);
  // Qt emits activated for a choice made by the user, not for setCurrentIndex, so the test sends
  // the signal itself.
  emit choices.first()->activated(1);
  EXPECT_TRUE(f.screen->controller().busy());
  // The drop-downs are looked up again, so the check covers those on the page during the save,
  // whichever widgets they are.
  for (QComboBox* choice : f.screen->findChildren<QComboBox*>(QStringLiteral("reminder-status"))) {
    EXPECT_FALSE(choice->isEnabled()) << "no second status while saving";
  }
  testing::waitUntil([&] { return !f.screen->controller().busy(); });
  testing::dashboardSettled(*f.scope);
  testing::shellSettle();
  ASSERT_EQ(f.repository->commands.size(), 1);
  EXPECT_EQ(std::get<SetReminderStatus>(f.repository->commands.first()).status, QStringLiteral("Contacted"));
  EXPECT_EQ(view.list().count(), 59);
  EXPECT_EQ(child<QLabel>(*f.screen, QStringLiteral("operations-message"))->text(), kSavedText);

  auto* search = child<QLineEdit>(*f.screen, QStringLiteral("reminders-search"));
  QTest::keyClicks(search, QStringLiteral("nothing like it"));
  testing::shellSettle();
  // A search without a match swaps the table for the empty notice.
  EXPECT_FALSE(child<QLabel>(*f.screen, QStringLiteral("reminders-empty"))->isHidden());
  EXPECT_TRUE(view.table()->isHidden());
}

// The session refuses the status picked at index 2. The reason appears both on the message line
// and in the snack bar, and the drop-down returns to Pending because nothing was saved.
TEST(OperationsScreen, ARefusedReminderStatusSaysWhyOverTheWindowAndSnapsBack) {
  ScreenFixture f(LedgerWorkspace::reminders, false, manyReminders());
  const QString refusal = QStringLiteral("Unknown reminder or status.");
  f.repository->failures.append(
      std::make_exception_ptr(BusinessValidationException(QStringLiteral("ledger"), refusal)));
  QComboBox* choice = f.screen->findChildren<QComboBox*>(QStringLiteral("reminder-status")).first();
  choice->setCurrentIndex(2);
  emit choice->activated(2);
  testing::waitUntil([&] { return !f.screen->controller().busy(); });
  testing::shellSettle();

  EXPECT_EQ(child<QLabel>(*f.screen, QStringLiteral("operations-message"))->text(), refusal);
  const SnackBar* bar = testing::snackBarInView(f.screen);
  ASSERT_NE(bar, nullptr) << "the message line under the page of reminders is out of view";
  EXPECT_EQ(bar->text(), refusal);
  // Looked up afresh, since the rows may have been rebuilt after the refusal and the old pointer
  // would then dangle.
  choice = f.screen->findChildren<QComboBox*>(QStringLiteral("reminder-status")).first();
  EXPECT_EQ(choice->currentText(), QStringLiteral("Pending"));
}

TEST(OperationsScreen, ClearDraftAsksOverTypedTextInItsOwnDialog) {
  ScreenFixture f(LedgerWorkspace::returns);
  auto* quantity = child<QLineEdit>(*f.screen, QStringLiteral("return-quantity"));
  QTest::keyClicks(quantity, QStringLiteral("3"));
  EXPECT_EQ(f.screen->controller().amountText(), QStringLiteral("3"));
  f.screen->clearButton()->click();
  testing::shellSettle();
  // The search starts at the window, which finds the dialog even if it is not a child of the
  // screen itself.
  auto* question = f.screen->window()->findChild<QDialog*>(QStringLiteral("confirm-question"));
  ASSERT_NE(question, nullptr);
  child<QPushButton>(*question, QStringLiteral("confirm-question-keep"))->click();
  testing::shellSettle();
  EXPECT_EQ(quantity->text(), QStringLiteral("3"));
  f.screen->clearButton()->click();
  testing::shellSettle();
  // The second click asks a question of its own, so the earlier pointer is not used again.
  question = f.screen->window()->findChild<QDialog*>(QStringLiteral("confirm-question"));
  ASSERT_NE(question, nullptr);
  child<QPushButton>(*question, QStringLiteral("confirm-question-confirm"))->click();
  testing::shellSettle();
  EXPECT_EQ(quantity->text(), QString());
}

TEST(OperationsScreen, TheExpenseFormStartsOnTheBusinessDayWithAReverseButtonPerStandingExpense) {
  ScreenFixture f(LedgerWorkspace::expenses);
  auto& view = *qobject_cast<ExpensesView*>(f.screen->modeView());
  ASSERT_NE(view.dateField(), nullptr);
  EXPECT_EQ(view.dateField()->text(), QStringLiteral("2026-11-10"));
  int reverse = 0;
  for (const QPushButton* button : f.screen->findChildren<QPushButton*>()) {
    // The bool adds 0 or 1: a button counts when it has the reversal text and is visible. The
    // expected 5 are the demo expenses that still stand.
    reverse += button->text() == QStringLiteral("Reverse with reason") && button->isVisible();
  }
  EXPECT_EQ(reverse, 5);
}

}  // namespace operations_screen_test
}  // namespace carvelo
