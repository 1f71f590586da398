/*
 * Tests the two widgets of the consent withdrawal: the dialog that asks, and the card that shows
 * state and progress. The dialog test answers in three ways and reads the result from the future.
 * The card test takes one panel from offline through online to a withdrawal whose last step fails,
 * changing the fake session by hand and emitting its changed signal so that the card refreshes.
 */
#include "features/settings/sync_privacy_panel.h"

#include "features/access/fake_workspace_access_session.h"
#include "support/wait_until.h"
#include "ui/app/widget_test_support.h"
#include "ui/design_system/status_badge.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPromise>
#include <QPushButton>

#include <memory>

namespace carvelo {
namespace sync_privacy_panel_test {

using testing::waitUntil;

// Finds the dialog among the application's top-level widgets, as askWithdrawConsent() returns only
// the future. The QPointer turns null if the dialog is deleted, and is null when none is open.
QPointer<WithdrawConsentDialog> openDialog() {
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (auto* dialog = qobject_cast<WithdrawConsentDialog*>(widget); dialog && dialog->isVisible()) return dialog;
  }
  return nullptr;
}

TEST(WithdrawConsentDialogTest, AnswersYesOnlyForWithdrawConsent) {
  testing::ensureWidgetApplication();
  auto host = std::make_unique<QWidget>();
  host->show();
  enum class Close { cancel, withdraw, dismiss };
  // Each round opens its own dialog. Closing the window must finish the future with false, just as
  // Cancel does; an unfinished future would leave the caller waiting.
  for (const Close close : {Close::cancel, Close::withdraw, Close::dismiss}) {
    QFuture<bool> answer = askWithdrawConsent(host.get());
    // The call above returns without waiting for an answer, and the dialog must already be visible
    // by then.
    QPointer<WithdrawConsentDialog> dialog = openDialog();
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->windowTitle(), "Withdraw synchronization consent?");
    QStringList texts;
    for (const QLabel* label : dialog->findChildren<QLabel*>()) texts.append(label->text());
    EXPECT_TRUE(texts.contains(WithdrawConsentDialog::kStops));
    EXPECT_TRUE(texts.contains(WithdrawConsentDialog::kResume));
    EXPECT_EQ(dialog->withdrawButton()->objectName(), "confirm-withdraw-sync-consent");
    EXPECT_EQ(dialog->withdrawButton()->text(), "Withdraw consent");
    EXPECT_EQ(dialog->cancelButton()->text(), "Cancel");
    if (close == Close::cancel) dialog->cancelButton()->click();
    if (close == Close::withdraw) dialog->withdrawButton()->click();
    if (close == Close::dismiss) dialog->close();
    waitUntil([&] { return answer.isFinished(); });
    EXPECT_EQ(answer.result(), close == Close::withdraw);
    testing::settleEvents();
  }
}

TEST(SyncPrivacyPanelTest, TheCardFollowsTheSessionThroughAWithdrawal) {
  testing::ensureWidgetApplication();
  auto session = std::make_shared<testing::FakeWorkspaceAccessSession>();
  session->consent = true;
  session->consentStore = true;
  session->offlineValue = true;
  session->deviceIdValue = QStringLiteral("device-7");
  session->holdCalls = true;
  // Clears the consent without a signal, so the card hears of it when the test emits changed
  // further down.
  session->onCall = [&](const QString& call) {
    if (call == QStringLiteral("setConsent(false)")) session->consent = false;
  };
  // The question is answered yes in advance, so no dialog opens and the click leads straight on to
  // the session calls.
  SyncPrivacyPanel panel(session, [] {
    QPromise<bool> yes;
    yes.start();
    yes.addResult(true);
    yes.finish();
    return yes.future();
  });
  panel.resize(700, 500);
  // Shown for real, because isVisible() is true only when the widget and its parents are shown.
  panel.show();
  EXPECT_EQ(panel.badge()->text(), "Offline \u00b7 will sync when reconnected");
  EXPECT_EQ(panel.badge()->color(), statusToneColor(StatusTone::warning));
  EXPECT_EQ(panel.shopLabel()->text(), "Shop: \u2014");
  EXPECT_EQ(panel.deviceLabel()->text(), "This device: device-7");
  EXPECT_TRUE(panel.shopLabel()->textInteractionFlags() & Qt::TextSelectableByMouse);
  QPushButton* withdraw = panel.findChild<QPushButton*>(QStringLiteral("withdraw-sync-consent"));
  ASSERT_EQ(withdraw, panel.withdrawButton());
  EXPECT_TRUE(withdraw->isVisible());
  EXPECT_TRUE(withdraw->isEnabled());

  // In the background the button stays but cannot be pressed.
  session->consentSettable = false;
  emit session->changed();
  EXPECT_TRUE(withdraw->isVisible());
  EXPECT_FALSE(withdraw->isEnabled());
  session->consentSettable = true;
  session->offlineValue = false;
  emit session->changed();
  EXPECT_EQ(panel.badge()->text(), "Synchronization on");
  EXPECT_EQ(panel.badge()->color(), statusToneColor(StatusTone::positive));

  withdraw->click();
  // The ready answer is delivered through the event loop, so the panel becomes busy only after
  // some events have run.
  waitUntil([&] { return panel.controller()->busy(); });
  EXPECT_TRUE(panel.spinning());
  emit session->changed();
  EXPECT_EQ(panel.badge()->text(), "Synchronization off");
  // The button goes as soon as the consent is gone, while the withdrawal is still running.
  EXPECT_FALSE(withdraw->isVisible());
  // Ends the held consent write. The connect call follows and is held too, which is the one call
  // waited for next.
  session->release();
  waitUntil([&] { return session->heldCalls() == 1; });
  // Fails the second step. The card shows its own fixed sentence and not the exception's text
  // "offline".
  session->release(std::make_exception_ptr(std::runtime_error("offline")));
  waitUntil([&] { return !panel.controller()->busy(); });
  EXPECT_FALSE(panel.spinning());
  EXPECT_TRUE(panel.failureLabel()->isVisible());
  EXPECT_EQ(panel.failureLabel()->text(), "Could not save the consent change. Try again.");
  // After all these refreshes there must still be one badge, so an update may not leave an old one
  // behind.
  EXPECT_EQ(panel.findChildren<StatusBadge*>().size(), 1);
}

}  // namespace sync_privacy_panel_test
}  // namespace carvelo
