/*
 * Tests the panel that lists writes awaiting the server's answer, along with the sentences
 * explaining each state. A scripted repository supplies the entries, counts reads and records the
 * submits, redrafts and discards that reach it; the panel reads from it and its controller runs
 * the actions. Work completes through the event loop, so tests take a baseline, act, wait for a
 * condition and then compare. An AppScope carries the results on, through its inventory revision
 * and dashboard provider, to whatever else shows the same data.
 */
#include "features/shared/hosted_confirmations_panel.h"

#include "app/app_scope.h"
#include "core/records/server_confirmation_exception.h"
#include "features/access/fake_workspace_access_session.h"
#include "features/business/scripted_trade_session.h"
#include "features/shared/hosted_confirmations_model.h"
#include "ui/design_system/paged_table.h"

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>

#include <gtest/gtest.h>

namespace carvelo {
namespace hosted_confirmations_panel_test {

using testing::waitUntil;

// Builds an entry without an operation type or party kind, which is enough where no role refusal
// has to be worded. Titles are decoded as UTF-8 because several contain a middle dot.
HostedConfirmation entry(const char* id, ConfirmationState state, const char* title,
                         std::optional<QString> reason = std::nullopt) {
  return {QString::fromLatin1(id), std::move(reason), state, QString::fromUtf8(title)};
}

TEST(ConfirmationExplanation, NamesTheCauseOfARejection) {
  const QString tail = QStringLiteral(". Nothing was recorded: no stock, cash, balance or invoice changed.");
  struct Case {
    std::optional<QString> reason;
    QString cause;
  };
  // Two codes, versionMismatch and staleVersion, share one cause. Without a code the general cause
  // is given, and a code with no text of its own, such as quotaExceeded, is added to it in
  // brackets so that it can still be reported.
  const Case cases[] = {
      {QStringLiteral("insufficientStock"),
       QStringLiteral("not enough stock when the server received it (it may have been sold on another device)")},
      {QStringLiteral("versionMismatch"), QStringLiteral("the record changed on another device first")},
      {QStringLiteral("staleVersion"), QStringLiteral("the record changed on another device first")},
      {QStringLiteral("batchNotFound"), QStringLiteral("the batch no longer exists")},
      {QStringLiteral("invalidOccurredAt"),
       QStringLiteral("the time it was made could not be read (check this computer's date and time)")},
      {QStringLiteral("invalidBusinessDate"), QStringLiteral("its business date is not a real day")},
      {QStringLiteral("invalidRecordField"), QStringLiteral("one of its values is outside what a record may hold")},
      {std::nullopt, QStringLiteral("the server could not apply it")},
      {QStringLiteral("quotaExceeded"), QStringLiteral("the server could not apply it (quotaExceeded)")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(confirmationExplanation(ConfirmationState::rejected, c.reason),
              QStringLiteral("Rejected: ") + c.cause + tail);
  }
  // A refusal for the member's role says what the role may not do, never the code.
  const struct {
    QString type;
    std::optional<PartyKind> party;
    QString cause;
  } refusals[] = {
      {QStringLiteral("party.save"), PartyKind::supplier,
       QStringLiteral("your role in this shop may not save suppliers")},
      {QStringLiteral("payment.record"), PartyKind::supplier,
       QStringLiteral("your role in this shop may not record supplier payments")},
      {QStringLiteral("purchase.confirm"), std::nullopt,
       QStringLiteral("your role in this shop may not record purchases")},
      {QString(), std::nullopt, QStringLiteral("your role in this shop may not make this change")},
  };
  for (const auto& r : refusals) {
    // The whole entry is passed here, since the form taking just a state and a reason has no
    // operation or party to build the sentence from.
    const HostedConfirmation refused{QStringLiteral("op"),
                                     QStringLiteral("permissionDenied"),
                                     ConfirmationState::rejected,
                                     QStringLiteral("Customer or supplier"),
                                     r.type,
                                     r.party};
    EXPECT_EQ(confirmationExplanation(refused), QStringLiteral("Rejected: ") + r.cause + tail);
  }
  // The tail about nothing being recorded is missing on purpose: while the server has not
  // answered, the figures are not final either way.
  EXPECT_EQ(confirmationExplanation(ConfirmationState::pending, std::nullopt),
            QStringLiteral("Waiting for the server. Stock, cash and the invoice are not final yet."));
}

// The scope and the panel work on the same repository object, so a test can change its entries or
// failures at any point and see the effect at the next read. Panels are locals of the tests and
// are destroyed before the scope they refer to.
class HostedConfirmationsPanelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Qt needs an application object before the first widget is created.
    testing::ensureWidgetApplication();
    repository = std::make_shared<testing::HostedTradeSession>();
    scope = std::make_unique<AppScope>(AppScopeOverrides{.repository = repository});
  }

  // Returns once the first read has ended, with entries or with a failure, so that callers do not
  // check a panel that is still loading. Entries must be set in the repository before this call.
  // Messages from the controller are collected in the fixture.
  std::unique_ptr<HostedConfirmationsPanel> open(std::optional<ConfirmationSync> sync = std::nullopt) {
    auto panel = std::make_unique<HostedConfirmationsPanel>(*scope, *repository, std::move(sync));
    panel->controller().setShowMessage([this](const QString& text) { messages.append(text); });
    waitUntil([&] { return panel->controller().entries() || panel->controller().readFailed(); });
    return panel;
  }

  std::shared_ptr<testing::HostedTradeSession> repository;
  std::unique_ptr<AppScope> scope;
  QStringList messages;
};

TEST_F(HostedConfirmationsPanelTest, CountsWhatWaitsAndTakesNoSpaceWhenEmpty) {
  auto empty = open();
  EXPECT_TRUE(empty->isHidden());

  struct Case {
    QList<HostedConfirmation> entries;
    QString subtitle;
    bool expanded;
  };
  // The subtitle puts waiting entries before drafts and leaves out counts of zero. A confirmed
  // entry adds nothing to it: alone it gives an empty subtitle, though the panel still shows. Of
  // these rows, the one with a rejection is the one that opens expanded.
  const Case cases[] = {
      {{entry("d1", ConfirmationState::draft, "Sale SALE-1 · Asha"), entry("p1", ConfirmationState::pending, "Sale A"),
        entry("p2", ConfirmationState::pending, "Purchase B")},
       QStringLiteral("2 waiting for the server \u00b7 1 draft"),
       false},
      {{entry("d1", ConfirmationState::draft, "Sale 1"), entry("d2", ConfirmationState::draft, "Sale 2"),
        entry("d3", ConfirmationState::draft, "Sale 3")},
       QStringLiteral("3 drafts"),
       false},
      {{entry("c1", ConfirmationState::confirmed, "Sale 1")}, QString(), false},
      {{entry("r1", ConfirmationState::rejected, "Purchase PUR-1"),
        entry("c1", ConfirmationState::confirmed, "Sale 1")},
       QStringLiteral("1 rejected"),
       true},
  };
  for (const Case& c : cases) {
    repository->entries = c.entries;
    auto panel = open();
    EXPECT_FALSE(panel->isHidden());
    EXPECT_EQ(panel->controller().subtitle(), c.subtitle);
    EXPECT_EQ(panel->isExpanded(), c.expanded) << c.subtitle.toStdString();
  }
}

TEST_F(HostedConfirmationsPanelTest, ActionsRunOneAtATimeAndRefresh) {
  repository->entries = {entry("r1", ConfirmationState::rejected, "Sale SALE-1 · Asha", QStringLiteral("staleVersion")),
                         entry("r2", ConfirmationState::rejected, "Purchase PUR-9")};
  auto panel = open();
  ASSERT_TRUE(panel->isExpanded());
  EXPECT_NE(panel->findChild<QPushButton*>(QStringLiteral("redraft-r1")), nullptr);
  EXPECT_EQ(panel->findChild<QPushButton*>(QStringLiteral("redraft-r2")), nullptr) << "purchases are not redrafted";
  EXPECT_EQ(panel->findChild<QPushButton*>(QStringLiteral("hosted-confirmations-check")), nullptr)
      << "no signed-in session";

  // Both counters are noted before the action, because the checks below ask for a rise and not for
  // fixed values.
  const std::int64_t revision = scope->inventoryRevisionProvider().value();
  const int reads = repository->reads;
  panel->controller().redraft(QStringLiteral("r1"));
  EXPECT_TRUE(panel->controller().isRunning());
  // The redraft has not finished at this point, as no events have run since it began. The submit
  // is dropped and not queued, so the submitted list is still empty after the redraft ends.
  panel->controller().submit(QStringLiteral("d9"));  // refused while running
  waitUntil([&] { return !panel->controller().isRunning(); });
  EXPECT_EQ(repository->redrafted, QStringList{QStringLiteral("r1")});
  EXPECT_TRUE(repository->submitted.isEmpty());
  EXPECT_EQ(messages, QStringList{HostedConfirmationsController::kRedraftedText});
  EXPECT_GT(scope->inventoryRevisionProvider().value(), revision);
  // The new read of the list may come after the action itself has ended, so it is waited for
  // separately.
  waitUntil([&] { return repository->reads > reads; });

  // The repository now answers an action with a pending confirmation, which is reported in the
  // same words the sale and payment dialogs use.
  repository->actionFailure = std::make_exception_ptr(ServerConfirmationException(ConfirmationState::pending));
  panel->controller().submit(QStringLiteral("d1"));
  waitUntil([&] { return !panel->controller().isRunning(); });
  EXPECT_EQ(messages.last(), QStringLiteral("Pending Confirmation. The transaction is saved on this device."));
}

TEST_F(HostedConfirmationsPanelTest, ADraftIsSubmittedEditedOrDiscarded) {
  CreateSaleCommand stored;
  // The key is the same "d1" as the entry's id, which ties the row in the list to the stored
  // command that the edit step expects back.
  stored.idempotencyKey = QStringLiteral("d1");
  stored.invoice = QStringLiteral("PROVISIONAL-SALE-d1");
  repository->drafts = {stored};
  repository->entries = {entry("d1", ConfirmationState::draft, "Sale PROVISIONAL-SALE-d1 · Asha")};
  auto panel = open();
  // Drafts alone leave the panel collapsed, so it is opened before its row controls are looked
  // for.
  panel->setExpanded(true);
  // Editing needs a form to open the draft in.
  EXPECT_NE(panel->findChild<QPushButton*>(QStringLiteral("submit-d1")), nullptr);
  EXPECT_NE(panel->findChild<QPushButton*>(QStringLiteral("discard-d1")), nullptr);
  EXPECT_EQ(panel->findChild<QPushButton*>(QStringLiteral("edit-d1")), nullptr);

  std::optional<CreateSaleCommand> opened;
  panel->controller().setEditDraft([&](const CreateSaleCommand& draft) { opened = draft; });
  // The edit handler arrives after the first read, when the rows already exist without an edit
  // button; reading again gives the row one.
  panel->controller().reload();
  waitUntil([&] { return panel->findChild<QPushButton*>(QStringLiteral("edit-d1")) != nullptr; });
  panel->findChild<QPushButton*>(QStringLiteral("edit-d1"))->click();
  waitUntil([&] { return opened.has_value(); });
  // The whole command has to come back unchanged, not just its key, or the form would open with
  // parts of the draft missing.
  EXPECT_EQ(*opened, stored);

  // "Discard" asks first; keeping the draft throws nothing away.
  const auto question = [&] { return panel->findChild<QDialog*>(QStringLiteral("discard-question")); };
  panel->findChild<QPushButton*>(QStringLiteral("discard-d1"))->click();
  ASSERT_NE(question(), nullptr);
  EXPECT_EQ(question()->windowTitle(), QStringLiteral("Discard draft?"));
  QStringList asked;
  for (const QLabel* label : question()->findChildren<QLabel*>()) asked.append(label->text());
  EXPECT_TRUE(asked.contains(HostedConfirmationsController::kDiscardText));
  QPushButton* keep = question()->findChild<QPushButton*>(QStringLiteral("discard-question-keep"));
  ASSERT_NE(keep, nullptr);
  EXPECT_EQ(keep->text(), QStringLiteral("Keep draft"));
  keep->click();
  waitUntil([&] { return !panel->controller().isAsking(); });
  // Runs the events still queued, so that a discard started by mistake would show in the checks
  // that follow.
  testing::settle();
  EXPECT_TRUE(repository->discarded.isEmpty());
  EXPECT_FALSE(panel->controller().isRunning());
  EXPECT_TRUE(messages.isEmpty());

  panel->findChild<QPushButton*>(QStringLiteral("discard-d1"))->click();
  // Asking for a visible dialog keeps the first question, which may still be a child of the panel
  // after closing, from being taken for the second.
  waitUntil([&] { return question() != nullptr && question()->isVisible(); });
  QPushButton* discard = question()->findChild<QPushButton*>(QStringLiteral("discard-question-confirm"));
  EXPECT_EQ(discard->text(), QStringLiteral("Discard draft"));
  discard->click();
  // Two stages have to end: the question, and then the discard that its answer allows.
  waitUntil([&] { return !panel->controller().isAsking() && !panel->controller().isRunning(); });
  EXPECT_EQ(repository->discarded, QStringList{QStringLiteral("d1")});
  EXPECT_EQ(messages, QStringList{HostedConfirmationsController::kDiscardedText});

  // A draft gone meanwhile is said so, and the list is read again.
  const int reads = repository->reads;
  // The stored draft goes but its row is still listed, so the edit finds nothing to open. One more
  // message joins the one about the discard, making two.
  repository->drafts.clear();
  panel->controller().edit(QStringLiteral("d1"));
  waitUntil([&] { return repository->reads > reads; });
  EXPECT_EQ(messages.size(), 2);
}

TEST_F(HostedConfirmationsPanelTest, ASubmitRefreshesTheSnapshotAfterThePanelHasClosed) {
  repository->entries = {entry("d1", ConfirmationState::draft, "Sale 1")};
  // The first dashboard load has to be over before the generation is noted; otherwise that load
  // could be mistaken for the refresh caused by the submit.
  waitUntil([&] { return scope->dashboardProvider().value().hasData(); });
  auto panel = open();
  const std::int64_t revision = scope->inventoryRevisionProvider().value();
  const std::uint64_t generation = scope->dashboardProvider().current().generation;
  panel->controller().submit(QStringLiteral("d1"));
  // The panel goes while the submit is still under way. Its completion must therefore rely on the
  // scope and repository, which outlive the panel, or the dashboard would keep showing the state
  // before the submit.
  panel.reset();

  waitUntil([&] { return scope->inventoryRevisionProvider().value() > revision; });
  EXPECT_EQ(repository->submitted, QStringList{QStringLiteral("d1")});
  waitUntil([&] {
    const auto& dashboard = scope->dashboardProvider().current();
    // A higher generation alone may mean a reload that is still running, so data is required as
    // well.
    return dashboard.generation > generation && dashboard.hasData();
  });
  // The cause shows that the reload came from an invalidation and not from some other load.
  EXPECT_EQ(scope->dashboardProvider().current().cause, LoadCause::invalidated);
}

TEST_F(HostedConfirmationsPanelTest, CheckingNeedsAnOnlineSession) {
  repository->entries = {entry("d1", ConfirmationState::draft, "Sale 1")};
  bool offline = true;
  int runs = 0;
  // The pair holds a question, whether the session is offline, and the check to run. The first
  // captures the flag by reference and is asked again at each canCheck(), so changing the flag is
  // enough here.
  auto panel = open(ConfirmationSync{[&] { return offline; },
                                     [&] {
                                       ++runs;
                                       return QtFuture::makeReadyFuture();
                                     }});
  EXPECT_FALSE(panel->controller().canCheck());
  offline = false;
  EXPECT_TRUE(panel->controller().canCheck());
  panel->controller().checkNow();
  waitUntil([&] { return !panel->controller().isRunning(); });
  EXPECT_EQ(runs, 1);

  // Makes the next read throw, so the reload ends in the failed state and its label has to appear.
  repository->listFailure = std::make_exception_ptr(std::runtime_error("locked"));
  panel->reload();
  waitUntil([&] { return panel->controller().readFailed(); });
  EXPECT_NE(panel->findChild<QLabel*>(QStringLiteral("hosted-confirmations-failed")), nullptr);
}

TEST_F(HostedConfirmationsPanelTest, TheScopesSessionRunsTheCheckAndBeingOfflineDisablesOnlyTheCheck) {
  repository->entries = {entry("d1", ConfirmationState::draft, "Sale SALE-1 · Asha"),
                         entry("p1", ConfirmationState::pending, "Sale SALE-2 · Ram")};
  auto session = std::make_shared<testing::FakeWorkspaceAccessSession>();
  // Replaces the fixture's scope with one that also has a signed-in session. This is done before a
  // panel exists, since a panel keeps using the scope it was built on.
  scope =
      std::make_unique<AppScope>(AppScopeOverrides{.repository = repository, .authenticatedWorkspaceSession = session});
  // ofScope takes the repository and the session from the scope and hands over a plain pointer
  // that the caller owns, hence the unique_ptr.
  std::unique_ptr<HostedConfirmationsPanel> panel(HostedConfirmationsPanel::ofScope(*scope));
  ASSERT_TRUE(panel);
  waitUntil([&] { return panel->controller().entries().has_value(); });
  panel->setExpanded(true);
  QPushButton* check = panel->checkButton();
  ASSERT_NE(check, nullptr);
  ASSERT_EQ(panel->actionButtons().size(), 2);  // the draft's "Submit" and "Discard"
  QPushButton* submit = panel->actionButtons().first();
  EXPECT_EQ(submit->text(), QStringLiteral("Submit"));
  EXPECT_TRUE(check->isEnabled());

  session->offlineValue = true;
  // The flag is set first and the signal sent after it, because the button is brought up to date
  // from the session's value when the signal arrives.
  emit session->changed();
  EXPECT_FALSE(check->isEnabled());
  EXPECT_TRUE(submit->isEnabled());
  // Calls the controller directly, past the disabled button, so the refusal has to come from the
  // controller as well.
  panel->controller().checkNow();
  EXPECT_TRUE(session->calls.isEmpty()) << "no check runs offline";
  session->offlineValue = false;
  emit session->changed();
  EXPECT_TRUE(check->isEnabled());

  // The sync brings the server's answer: the pending sale is confirmed.
  session->onCall = [&](const QString&) { repository->entries[1].state = ConfirmationState::confirmed; };
  const int reads = repository->reads;
  check->click();
  // While the check runs, the row actions are disabled along with it, in keeping with one action
  // at a time.
  EXPECT_FALSE(check->isEnabled());
  EXPECT_FALSE(submit->isEnabled());
  waitUntil([&] { return !panel->controller().isRunning() && repository->reads > reads; });
  // The pending sale is now confirmed and drops out of the count, which leaves the draft.
  waitUntil([&] { return panel->controller().subtitle() == QStringLiteral("1 draft"); });
  EXPECT_EQ(session->calls, QStringList{QStringLiteral("syncNow()")});
  // The row stays in the list after its confirmation, with the title on the first line and the
  // explanation of its new state on the second.
  EXPECT_EQ(panel->controller().model().index(1, HostedConfirmationsModel::transaction).data().toString(),
            QStringLiteral("Sale SALE-2 · Ram\nConfirmed by the server."));
  EXPECT_TRUE(check->isEnabled());
  // The row buttons are fetched again because the new read may have rebuilt them, so the earlier
  // submit pointer is not used past this point.
  ASSERT_EQ(panel->actionButtons().size(), 2);
  EXPECT_TRUE(panel->actionButtons().first()->isEnabled());
}

TEST_F(HostedConfirmationsPanelTest, OutsideASignedInSessionThereIsNoCheckAndOutsideHostingNoPanel) {
  repository->entries = {entry("d1", ConfirmationState::draft, "Sale 1")};
  std::unique_ptr<HostedConfirmationsPanel> panel(HostedConfirmationsPanel::ofScope(*scope));
  ASSERT_TRUE(panel);
  waitUntil([&] { return panel->controller().entries().has_value(); });
  panel->setExpanded(true);
  EXPECT_EQ(panel->checkButton(), nullptr);
  EXPECT_EQ(panel->findChild<QPushButton*>(QStringLiteral("hosted-confirmations-check")), nullptr);
  EXPECT_EQ(panel->actionButtons().size(), 2);

  // This repository is not a hosted one, so there are no confirmations to list and ofScope returns
  // null.
  AppScope plain(AppScopeOverrides{.repository = std::make_shared<testing::ScriptedTradeSession>()});
  EXPECT_EQ(HostedConfirmationsPanel::ofScope(plain), nullptr);
}

TEST_F(HostedConfirmationsPanelTest, ALongJournalIsReadOncePerDashboardLoadAndShownAPageAtATime) {
  QList<HostedConfirmation> journal;
  for (int i = 0; i < 1000; ++i) {
    // Indexes 0, 10, 20 and so on up to 990 are drafts, 100 of the 1000 entries, which is the
    // number the subtitle gives.
    const bool draft = i % 10 == 0;
    journal.append({QStringLiteral("op-%1").arg(i), std::nullopt,
                    draft ? ConfirmationState::draft : ConfirmationState::confirmed,
                    QStringLiteral("Sale INV-%1").arg(i)});
  }
  repository->entries = journal;
  // Waits for the first dashboard load before opening the panel; a load completing afterwards
  // would cause a second read and spoil the count of 1.
  waitUntil([&] { return scope->dashboardProvider().value().hasData(); });
  auto panel = open();
  EXPECT_EQ(repository->reads, 1);
  panel->setExpanded(true);
  EXPECT_EQ(panel->controller().model().rowCount(), 1000);
  EXPECT_EQ(panel->table()->window().count, PageWindow::kPageSize);
  // Controls only for the drafts of the shown page, "Submit" and "Discard" each.
  EXPECT_EQ(panel->actionButtons().size(), 6);
  EXPECT_EQ(panel->findChildren<QPushButton*>(QRegularExpression(QStringLiteral("^submit-"))).size(), 3);
  EXPECT_EQ(panel->controller().subtitle(), QStringLiteral("100 drafts"));

  // Each completed dashboard load reads once, whatever it brought; a load
  // merely started reads nothing.
  scope->dashboardProvider().invalidate();
  // No events have run since the invalidation, so the new load cannot have completed and the count
  // has not moved.
  EXPECT_EQ(repository->reads, 1);
  waitUntil([&] { return scope->dashboardProvider().value().hasData(); });
  waitUntil([&] { return repository->reads == 2; });
  // The expense is dated with the loaded snapshot's own reference date, so the test does not
  // depend on today's date.
  const DateTime businessDay = (*scope->dashboardProvider().current().value)->referenceDate();
  const QFuture<SnapshotPtr> written = repository->executeLedger(LedgerCommand(RecordOperatingExpense{
      QStringLiteral("expense-1"), QStringLiteral("Rent"), QStringLiteral("December"), 500, businessDay}));
  waitUntil([&] { return written.isFinished(); });
  scope->invalidateInventoryAndDashboard();
  waitUntil([&] { return scope->dashboardProvider().value().hasData(); });
  waitUntil([&] { return repository->reads == 3; });
  // Lets the remaining events run, so that a surplus fourth read would be counted before the last
  // check.
  testing::settle();
  EXPECT_EQ(repository->reads, 3);
}

}  // namespace hosted_confirmations_panel_test
}  // namespace carvelo
