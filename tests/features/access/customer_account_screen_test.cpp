/*
 * Exercises the account page as a user would, by clicking its real buttons and reading the texts
 * on show. The first test holds the session's sign-out open to look at the page before and after a
 * failure and during the retry. The second leaves one change waiting, so that each click opens a
 * dialog, and answers it both ways on the same page. Events have to be settled after showing or
 * clicking, before layout and dialogs can be relied on.
 */
#include "features/access/customer_account_screen.h"

#include "core/support/errors.h"
#include "fake_workspace_access_session.h"
#include "support/wait_until.h"
#include "ui/app/widget_test_support.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QStringList>

#include <algorithm>
#include <memory>

namespace carvelo {
namespace customer_account_screen_test {

// The visible texts of the page, top to bottom.
QStringList shownTexts(const QWidget& root) {
  QList<QWidget*> shown;
  for (QWidget* widget : root.findChildren<QWidget*>()) {
    const bool text = qobject_cast<QLabel*>(widget) || qobject_cast<QPushButton*>(widget);
    // A widget counts as visible only once its parents are shown too, so the page must be shown
    // before this is called. The filter also keeps out labels that exist but are hidden, such as
    // the failure text.
    if (text && widget->isVisible()) shown.append(widget);
  }
  // Heights are mapped to the root because a widget's own position is relative to its parent.
  // Texts at the same height have no fixed order, as std::sort is not stable.
  std::sort(shown.begin(), shown.end(),
            [&root](QWidget* a, QWidget* b) { return a->mapTo(&root, QPoint()).y() < b->mapTo(&root, QPoint()).y(); });
  QStringList texts;
  for (QWidget* widget : shown) {
    if (auto* label = qobject_cast<QLabel*>(widget)) texts.append(label->text());
    if (auto* button = qobject_cast<QPushButton*>(widget)) texts.append(button->text());
  }
  return texts;
}

TEST(CustomerAccountScreenTest, ShowsItsTextsInOrderAndTheFailureOfASignOut) {
  testing::ensureWidgetApplication();
  auto session = std::make_shared<testing::FakeWorkspaceAccessSession>();
  session->holdCalls = true;
  CustomerAccountScreen screen(session);
  screen.resize(800, 600);
  screen.show();
  // Lets the layout place the widgets; the order of the texts is taken from their positions.
  testing::settleEvents();
  const QStringList start{QStringLiteral("Account"),
                          QStringLiteral("Your business records stay on this device when you sign out."),
                          QStringLiteral("Sign out")};
  EXPECT_EQ(shownTexts(screen), start);

  screen.signOutButton()->click();
  EXPECT_FALSE(screen.signOutButton()->isEnabled());
  session->release(std::make_exception_ptr(StateError(QStringLiteral("The secure store is unavailable."))));
  testing::waitUntil([&] { return screen.signOutButton()->isEnabled(); });
  testing::settleEvents();
  // The failure appears between the note and the button, so the button's text moves from third to
  // fourth place.
  EXPECT_EQ(
      shownTexts(screen),
      (QStringList{start[0], start[1], QStringLiteral("Sign-out couldn\u2019t finish. Please try again."), start[2]}));

  screen.signOutButton()->click();
  // Checked before the release: the old failure must go when the retry starts, not when it is
  // answered.
  EXPECT_FALSE(screen.failureLabel()->isVisible());
  EXPECT_FALSE(screen.signOutButton()->isEnabled());
  session->release();
  testing::waitUntil([&] { return screen.signOutButton()->isEnabled(); });
  EXPECT_FALSE(screen.failureLabel()->isVisible());
}

TEST(CustomerAccountScreenTest, WorkStillWaitingIsNamedInAQuestionBeforeTheSignOut) {
  testing::ensureWidgetApplication();
  auto session = std::make_shared<testing::FakeWorkspaceAccessSession>();
  session->waiting = 1;
  CustomerAccountScreen screen(session);
  screen.resize(800, 600);
  screen.show();
  // Staying comes first because it must leave the page as it was: the second round can ask again
  // only if the first neither signed out nor left the button disabled.
  for (const char* answer : {"keep", "confirm"}) {
    SCOPED_TRACE(answer);
    screen.signOutButton()->click();
    testing::settleEvents();
    auto* question = screen.findChild<QDialog*>(QStringLiteral("sign-out-question"));
    // An assertion that ends the test, since the pointer is used right below.
    ASSERT_NE(question, nullptr);
    EXPECT_TRUE(question->isModal());
    QStringList texts;
    for (const QLabel* label : question->findChildren<QLabel*>()) texts.append(label->text());
    EXPECT_EQ(texts, (QStringList{QStringLiteral("Changes not sent yet"),
                                  QStringLiteral("1 change made on this device has not reached the shop service yet. "
                                                 "It stays on this device and is sent when you sign in here again.")}));
    auto* keep = question->findChild<QPushButton*>(QStringLiteral("sign-out-question-keep"));
    auto* confirm = question->findChild<QPushButton*>(QStringLiteral("sign-out-question-confirm"));
    ASSERT_TRUE(keep && confirm);
    EXPECT_EQ(keep->text(), QStringLiteral("Stay signed in"));
    EXPECT_EQ(confirm->text(), QStringLiteral("Sign out anyway"));
    // The page's own button stays disabled while the question is open, so no second dialog can be
    // started.
    EXPECT_FALSE(screen.signOutButton()->isEnabled());
    (QLatin1String(answer) == QLatin1String("keep") ? keep : confirm)->click();
    testing::waitUntil([&] { return screen.signOutButton()->isEnabled(); });
    testing::settleEvents();
    // The dialog must be gone from the widget tree, not merely hidden; the next round looks it up
    // by the same name and could otherwise find the old one.
    EXPECT_EQ(screen.findChild<QDialog*>(QStringLiteral("sign-out-question")), nullptr);
  }
  // The round that stays adds only the sending; the round that confirms adds the sending and the
  // sign-out.
  EXPECT_EQ(session->calls, (QStringList{QStringLiteral("sendWaitingOperations()"),
                                         QStringLiteral("sendWaitingOperations()"), QStringLiteral("signOut()")}));
  EXPECT_FALSE(screen.failureLabel()->isVisible());
}

}  // namespace customer_account_screen_test
}  // namespace carvelo
