/*
 * Drives a CustomerAccessScreen with key presses, clicks and resizes, and checks what it shows and
 * what it asks of a fake session. A test that needs a particular access state sets it on the fake
 * before calling shown(), so the screen finds it when built; later changes go through
 * session.set(), and the screen is expected to follow at once. Requests pass through the screen's
 * controller to the fake, which notes them as strings in `calls`. Tests wait for
 * controller().busy() to fall before reading the outcome, as a request may end after the click or
 * key press returns.
 */
#include "features/access/customer_access_screen.h"

#include "features/access/customer_access_controller.h"
#include "features/access/fake_workspace_access_session.h"
#include "support/wait_until.h"
#include "ui/design_system/design_test_support.h"
#include "ui/design_system/field_message.h"
#include "ui/design_system/keyboard_test_support.h"

#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

namespace carvelo {
namespace customer_access_screen_test {

using testing::settle;
using testing::waitUntil;

// GoogleTest builds a new fixture for every test, so no calls or state carry over. The screen is a
// local of the test body and is destroyed before this fixture, so it doesn't outlive the session
// it was given.
struct CustomerAccessScreenTest : ::testing::Test {
  // Widgets can't be built without a QApplication, so it has to exist before a test calls shown().
  void SetUp() override { testing::ensureApplication(); }

  // The screen shown at `width`, with the keyboard focus.
  std::unique_ptr<CustomerAccessScreen> shown(int width = 1024) {
    auto screen = std::make_unique<CustomerAccessScreen>(session, QStringLiteral("https://access.example/request"));
    screen->resize(width, 720);
    screen->show();
    screen->activateWindow();
    // A widget gets the keyboard focus once its window is active, so the hasFocus() checks depend
    // on this wait. EXPECT is used because the fatal ASSERT macros don't compile in a function
    // that returns a value.
    EXPECT_TRUE(QTest::qWaitForWindowActive(screen.get()));
    settle();
    return screen;
  }

  // Reads the labels laid inside a button, not its own text(): a chooser button shows its title
  // and its role line as child QLabels.
  static QStringList lineTexts(const QPushButton* button) {
    QStringList texts;
    for (const QLabel* line : button->findChildren<QLabel*>()) texts << line->text();
    return texts;
  }

  testing::FakeWorkspaceAccessSession session;
};

TEST_F(CustomerAccessScreenTest, TwoPanesFrom800Wide) {
  // 799 is the last one-pane width and 800 the first with two, so the two sizes pin the limit
  // exactly.
  auto screen = shown(799);
  EXPECT_FALSE(screen->isTwoPane());
  EXPECT_FALSE(screen->brandPanel()->isVisible());
  EXPECT_TRUE(screen->brandRow()->isVisible());

  screen->resize(800, 720);
  settle();
  EXPECT_TRUE(screen->isTwoPane());
  EXPECT_TRUE(screen->brandPanel()->isVisible());
  EXPECT_FALSE(screen->brandRow()->isVisible());
  // Integer division makes 800 / 3 into 266, and the tolerance of 1 accepts 265 to 267, whichever
  // way the layout rounds.
  EXPECT_NEAR(screen->brandPanel()->width(), 800 / 3, 1);
  EXPECT_TRUE(screen->field(AccessField::email)->hasFocus());

  // The card stays at most 440 wide, centred in the form's two thirds.
  screen->resize(1500, 720);
  // A resize can leave posted layout requests behind, so geometry is read after settle().
  settle();
  // Two thirds of 1500 are about 1000, so a card that filled its area would be far over the limit;
  // at 440 it leaves about 280 on each side.
  EXPECT_EQ(screen->card()->width(), CustomerAccessScreen::kCardMaximumWidth);
  const QRect area = screen->scrollArea()->geometry();
  // The card's own rect() starts at 0, 0, so its centre is mapped to the screen's coordinates
  // first. The tolerance of 2 absorbs rounding in the margins and in QRect::center().
  const QPoint centre = screen->card()->mapTo(screen.get(), screen->card()->rect().center());
  EXPECT_NEAR(centre.x(), area.center().x(), 2);
}

TEST_F(CustomerAccessScreenTest, TheSignInFormAndItsKeys) {
  auto screen = shown();
  EXPECT_EQ(screen->titleLabel()->text(), "Sign in");
  QLineEdit* email = screen->field(AccessField::email);
  QLineEdit* password = screen->field(AccessField::password);
  EXPECT_EQ(password->echoMode(), QLineEdit::Password);
  QToolButton* visibility = screen->passwordVisibilityButton();
  EXPECT_EQ(visibility->toolTip(), "Show password");
  // geometry() is relative to the button's parent, so it can be compared with the field's rect()
  // as long as the button is a child of the field.
  EXPECT_TRUE(password->rect().contains(visibility->geometry())) << "inside the field";
  visibility->click();
  EXPECT_EQ(password->echoMode(), QLineEdit::Normal);
  // The tooltip names what the next click does, so it changes together with the echo mode.
  EXPECT_EQ(visibility->toolTip(), "Hide password");
  EXPECT_TRUE(screen->rememberBox()->isChecked());
  EXPECT_FALSE(screen->connectAndSyncBox()->isVisible()) << "hosted production only";
  EXPECT_FALSE(screen->signOutButton()->isVisible());
  EXPECT_FALSE(screen->retryButton()->isVisible());

  // Enter in the e-mail field moves on; in the password field it submits.
  email->setFocus();
  QTest::keyClicks(email, "ann@shop.np");
  QTest::keyClick(email, Qt::Key_Return);
  EXPECT_TRUE(password->hasFocus());
  EXPECT_TRUE(session.calls.isEmpty());
  QTest::keyClicks(password, "secret");
  QTest::keyClick(password, Qt::Key_Return);
  // Checked before the wait: the field is emptied during the key press itself, while the call
  // below still carries `secret`, so the text must be taken before the field is cleared.
  EXPECT_EQ(password->text(), QString()) << "emptied as the request starts";
  waitUntil([&] { return !screen->controller().busy(); });
  // `remember` reflects the ticked box checked above. The e-mail stays in its field, and the reset
  // request further down uses it without retyping.
  EXPECT_EQ(session.calls, QStringList{"connectCustomer(ann@shop.np, secret, remember)"});
  EXPECT_EQ(email->text(), "ann@shop.np");

  // In reset mode Enter in the e-mail field submits.
  screen->resetToggleButton()->click();
  EXPECT_EQ(screen->titleLabel()->text(), "Reset your password");
  EXPECT_FALSE(password->isVisible());
  EXPECT_EQ(screen->primaryButton()->text(), "Send reset link");
  email->setFocus();
  QTest::keyClick(email, Qt::Key_Return);
  waitUntil([&] { return !screen->controller().busy(); });
  // The sign-in call is still the first entry, so the newest one is compared.
  EXPECT_EQ(session.calls.last(), "sendPasswordReset(ann@shop.np)");
  EXPECT_TRUE(screen->messageLabel()->isVisible());
  EXPECT_EQ(screen->messageLabel()->text(), access_messages::kResetSent);
}

TEST_F(CustomerAccessScreenTest, FieldMessagesStandUnderTheirFields) {
  auto screen = shown();
  // One click reports both empty fields together, and the failed check stops the submit before it
  // reaches the session.
  screen->primaryButton()->click();
  EXPECT_EQ(screen->fieldMessage(AccessField::email)->text(), "Enter your email address.");
  EXPECT_EQ(screen->fieldMessage(AccessField::password)->text(), "Enter your password.");
  EXPECT_TRUE(screen->fieldMessage(AccessField::email)->isVisible());
  EXPECT_TRUE(session.calls.isEmpty());
}

TEST_F(CustomerAccessScreenTest, EveryControlIsDisabledWhileBusy) {
  session.accessValue = CustomerAccess::deploymentPending;
  session.hostedProduction = true;
  session.pendingApprovals = {"Ledger parity approval", "Correction policy approval"};
  auto screen = shown();
  EXPECT_TRUE(screen->deploymentChecks()->isVisible());
  QStringList lines;
  // The object name limits the search to the check lines, so other labels in the same area don't
  // enter the list.
  for (const QLabel* line : screen->deploymentChecks()->findChildren<QLabel*>("access-pending-check")) {
    lines << line->text();
  }
  EXPECT_EQ(lines, session.pendingApprovals);
  EXPECT_TRUE(screen->consentBox()->isEnabled());
  EXPECT_FALSE(screen->consentBox()->isChecked());
  EXPECT_EQ(screen->retryButton()->text(), "Try again");
  EXPECT_FALSE(screen->progressBar()->isVisible());

  // A held call is recorded at once but stays open until release(), which keeps the controller
  // busy while the controls are inspected.
  session.holdCalls = true;
  screen->consentBox()->click();
  EXPECT_EQ(session.calls, QStringList{"setConsent(true)"});
  EXPECT_TRUE(screen->progressBar()->isVisible());
  // The list type is spelled out because a braced list of different widget pointer types can't be
  // deduced.
  for (QWidget* control :
       std::initializer_list<QWidget*>{screen->consentBox(), screen->retryButton(), screen->signOutButton()}) {
    EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
  }
  // click() does nothing on a disabled button, so the count stays at 1 and no second request
  // overlaps the first.
  screen->retryButton()->click();
  EXPECT_EQ(session.calls.size(), 1);
  // The consent value is in place before the release, so a screen that refreshes from the session
  // as the call ends finds it ticked.
  session.consent = true;
  session.release();
  waitUntil([&] { return !screen->controller().busy(); });
  EXPECT_TRUE(screen->consentBox()->isChecked());
  EXPECT_TRUE(screen->retryButton()->isEnabled());

  // While an access flow runs the box waits too.
  session.flowRunning = true;
  // The access state is the same as before; setting it again makes the screen take up the new
  // flowRunning value. The controller is idle here, so busy() alone doesn't decide whether the box
  // is enabled.
  session.set(CustomerAccess::deploymentPending);
  EXPECT_FALSE(screen->consentBox()->isEnabled());
}

TEST_F(CustomerAccessScreenTest, TheChooserListsTheBusinessesInOrder) {
  session.accessValue = CustomerAccess::chooseBusiness;
  // The order b, a, c is neither ascending nor descending, so buttons sorted by id would fail
  // below. The three names are padded, blank and absent.
  session.businessList = {
      {"shop-b", "manager", "active", QString("  Bagmati Pharmacy ")},
      {"shop-a", "inventoryOperator", "pendingApproval", QString("   ")},
      {"shop-c", "auditor", "active", std::nullopt},
  };
  auto screen = shown();
  EXPECT_EQ(screen->titleLabel()->text(), "Choose your business");
  EXPECT_FALSE(screen->retryButton()->isVisible());
  EXPECT_TRUE(screen->signOutButton()->isVisible());
  const QList<QPushButton*> buttons = screen->chooser()->findChildren<QPushButton*>();
  QStringList names;
  for (const QPushButton* button : buttons) names << button->objectName();
  EXPECT_EQ(names, (QStringList{"business-shop-b", "business-shop-a", "business-shop-c"}));
  EXPECT_EQ(lineTexts(screen->businessButton("shop-b")), (QStringList{"Bagmati Pharmacy", "Manager \u00b7 Active"}));
  // A name of spaces counts as no name, so the id takes its place, as it does for the absent name
  // of shop-c.
  EXPECT_EQ(lineTexts(screen->businessButton("shop-a")),
            (QStringList{"shop-a", "Inventory \u00b7 Waiting for CARVELO approval"}));
  EXPECT_EQ(lineTexts(screen->businessButton("shop-c")), (QStringList{"shop-c", "Member \u00b7 Active"}));
  // QPushButton works out its size hint from its own text and icon, not from a layout placed on
  // it, so without extra care the two lines could be cut off.
  for (QPushButton* button : buttons) EXPECT_GE(button->height(), button->layout()->minimumSize().height());

  // A business still waiting for approval can be chosen too; its id goes to the session like any
  // other.
  QTest::mouseClick(screen->businessButton("shop-a"), Qt::LeftButton);
  waitUntil([&] { return !screen->controller().busy(); });
  EXPECT_EQ(session.calls, QStringList{"selectBusiness(shop-a)"});
}

TEST_F(CustomerAccessScreenTest, ItsSignOutAsksAboutWorkStillWaiting) {
  session.accessValue = CustomerAccess::unavailable;
  session.waiting = 4;
  auto screen = shown();
  QTest::mouseClick(screen->signOutButton(), Qt::LeftButton);
  // The click and settle() must return with the question still open; a dialog that blocked in
  // exec() would stall the test here.
  settle();
  auto* question = screen->findChild<QDialog*>("sign-out-question");
  ASSERT_NE(question, nullptr);
  QStringList texts;
  for (const QLabel* label : question->findChildren<QLabel*>()) texts << label->text();
  EXPECT_TRUE(
      texts.contains("4 changes made on this device have not reached the shop service yet. They stay on this "
                     "device and are sent when you sign in here again."));
  question->findChild<QPushButton*>("sign-out-question-confirm")->click();
  waitUntil([&] { return !screen->controller().busy(); });
  // The order counts: the waiting work gets its chance to be sent before the sign-out.
  EXPECT_EQ(session.calls, (QStringList{"sendWaitingOperations()", "signOut()"}));
}

TEST_F(CustomerAccessScreenTest, ProfileModeShowsOnlyItsFormAndSignOut) {
  session.accessValue = CustomerAccess::denied;
  // Profile mode needs both flags, and together they win over the denied access, which would
  // otherwise give a state view.
  session.ready = session.needsProfile = true;
  auto screen = shown();
  EXPECT_EQ(screen->titleLabel()->text(), "Set up your business");
  EXPECT_TRUE(screen->field(AccessField::businessName)->isVisible());
  EXPECT_TRUE(screen->field(AccessField::address)->isVisible());
  EXPECT_FALSE(screen->field(AccessField::email)->isVisible());
  EXPECT_FALSE(screen->retryButton()->isVisible());
  EXPECT_TRUE(screen->signOutButton()->isVisible());
  EXPECT_EQ(screen->primaryButton()->text(), "Open Dashboard");
  EXPECT_EQ(screen->field(AccessField::businessName)->maxLength(), 200);
  EXPECT_EQ(screen->field(AccessField::address)->maxLength(), 1000);

  QLineEdit* name = screen->field(AccessField::businessName);
  name->setFocus();
  QTest::keyClicks(name, "Ann Pharmacy");
  QTest::keyClick(name, Qt::Key_Return);
  EXPECT_TRUE(screen->field(AccessField::address)->hasFocus());
  // The address is the last field of this form, so Enter submits. It may stay empty: the call then
  // carries an empty second value.
  QTest::keyClick(screen->field(AccessField::address), Qt::Key_Return);
  waitUntil([&] { return !screen->controller().busy(); });
  EXPECT_EQ(session.calls, QStringList{"completeOnboarding(Ann Pharmacy, )"});
}

// A state view offers the session's latest diagnostic lines, closed until
// asked for; the sign-in form does not.
TEST_F(CustomerAccessScreenTest, AStateViewOffersTheDetailsForSupport) {
  session.accessValue = CustomerAccess::internetUnavailable;
  session.details = {QStringLiteral("2026-12-17T02:00:00Z customer access: network (untrusted)")};
  auto screen = shown();
  EXPECT_EQ(screen->titleLabel()->text(), "Internet connection needed");
  ASSERT_TRUE(screen->supportToggleButton()->isVisible());
  EXPECT_EQ(screen->supportToggleButton()->text(), "Show details for support");
  EXPECT_FALSE(screen->supportDetailsLabel()->isVisible());

  QTest::mouseClick(screen->supportToggleButton(), Qt::LeftButton);
  settle();
  EXPECT_TRUE(screen->supportDetailsLabel()->isVisible());
  EXPECT_EQ(screen->supportDetailsLabel()->text(), session.details.first());
  EXPECT_EQ(screen->supportToggleButton()->text(), "Hide details for support");

  // The details are still open at this point, so the form has to hide the label as well as its
  // toggle.
  session.set(CustomerAccess::login);
  EXPECT_FALSE(screen->supportToggleButton()->isVisible());
  EXPECT_FALSE(screen->supportDetailsLabel()->isVisible());
}

// The operator approves a device by its id, which the waiting device shows
// so that it can be found among the shop's devices; no other view shows it.
TEST_F(CustomerAccessScreenTest, TheDeviceApprovalViewNamesTheDevice) {
  session.accessValue = CustomerAccess::waitingForApproval;
  session.deviceIdValue = QStringLiteral("1f0e2d3c-4b5a-4968-8776-a5b4c3d2e1f0");
  auto screen = shown();
  EXPECT_EQ(screen->titleLabel()->text(), "Device approval required");
  ASSERT_TRUE(screen->deviceIdLabel()->isVisible());
  EXPECT_EQ(screen->deviceIdLabel()->text(), "This device: 1f0e2d3c-4b5a-4968-8776-a5b4c3d2e1f0");
  EXPECT_TRUE(screen->deviceIdLabel()->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));

  for (const CustomerAccess other :
       {CustomerAccess::deploymentPending, CustomerAccess::denied, CustomerAccess::login}) {
    // The device id is still set in these states, so it is the access state that hides the label.
    session.set(other);
    EXPECT_FALSE(screen->deviceIdLabel()->isVisible()) << customerAccessText(other).toStdString();
  }
  // Before the session knows it, there is nothing to show.
  session.deviceIdValue.reset();
  session.set(CustomerAccess::waitingForApproval);
  EXPECT_FALSE(screen->deviceIdLabel()->isVisible());
}

TEST_F(CustomerAccessScreenTest, CheckingShowsOnlyTheHeadingAndProgress) {
  session.accessValue = CustomerAccess::checking;
  auto screen = shown();
  EXPECT_EQ(screen->titleLabel()->text(), "Opening CARVELO");
  EXPECT_TRUE(screen->progressBar()->isVisible());
  EXPECT_EQ(screen->progressBar()->accessibleName(), "Please wait");
  for (QWidget* hidden : std::initializer_list<QWidget*>{screen->field(AccessField::email), screen->primaryButton(),
                                                         screen->retryButton(), screen->signOutButton(),
                                                         screen->chooser(), screen->deploymentChecks()}) {
    EXPECT_FALSE(hidden->isVisible()) << hidden->objectName().toStdString();
  }
  // The typed e-mail survives the state changes.
  session.set(CustomerAccess::login);
  QTest::keyClicks(screen->field(AccessField::email), "ann@shop.np");
  session.set(CustomerAccess::checking);
  // The form is hidden while checking and returns for the expired sign-in, so the text has to last
  // through both changes. The new title shows that the state did move on.
  session.set(CustomerAccess::signInExpired);
  EXPECT_EQ(screen->field(AccessField::email)->text(), "ann@shop.np");
  EXPECT_EQ(screen->titleLabel()->text(), "Sign in again");
}

TEST_F(CustomerAccessScreenTest, TabStopsOnlyOnWhatTheUserSees) {
  struct Row {
    CustomerAccess access;
    int width;
    QStringList stops;
  };
  session.businessList = {{"shop-b", "owner", "active", std::nullopt}, {"shop-a", "viewer", "active", std::nullopt}};
  session.pendingApprovals = {"Ledger parity approval"};
  // The login row is repeated at 480, below the two-pane limit, so the narrow layout must offer
  // the same stops in the same order.
  const Row rows[] = {
      {CustomerAccess::login,
       1024,
       {"access-email", "access-password", "access-password-visibility", "access-remember", "access-primary",
        "access-reset-toggle"}},
      {CustomerAccess::login,
       480,
       {"access-email", "access-password", "access-password-visibility", "access-remember", "access-primary",
        "access-reset-toggle"}},
      {CustomerAccess::chooseBusiness, 1024, {"business-shop-b", "business-shop-a", "access-sign-out"}},
      {CustomerAccess::deploymentPending, 1024, {"access-consent", "access-retry", "access-sign-out"}},
  };
  for (const Row& row : rows) {
    session.accessValue = row.access;
    // Each row builds its own screen after accessValue is set, so no focus or typed text carries
    // over from the row before.
    auto screen = shown(row.width);
    // In the chooser and setup views this field is hidden and can't take the focus, so the walk
    // may begin elsewhere.
    screen->field(AccessField::email)->setFocus();
    QStringList stops;
    for (QWidget* stop : testing::tabWalk(screen.get(), 50, [&](QWidget* stop) {
           EXPECT_TRUE(testing::seenByTheUser(stop)) << testing::widgetPath(stop).toStdString();
         })) {
      stops << stop->objectName();
    }
    // The walk starts wherever the focus was; compare it as a cycle.
    const qsizetype first = stops.indexOf(row.stops.first());
    // indexOf() gives -1 when the expected first stop was not reached; the test ends here because
    // the rotation below needs a real index.
    ASSERT_GE(first, 0) << stops.join(", ").toStdString();
    // Rotates the walk to begin at the expected first stop. A login walk that starts at
    // access-password has access-email at index 5: mid(5) is that one entry and mid(0, 5) the five
    // before it, which together give the expected order.
    EXPECT_EQ(stops.mid(first) + stops.mid(0, first), row.stops) << stops.join(", ").toStdString();
  }
}

}  // namespace customer_access_screen_test
}  // namespace carvelo
