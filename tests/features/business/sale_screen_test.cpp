/*
 * Drives the sale screen as a user would, with clicks and key presses, and then checks what its
 * widgets and its controller report. ScreenFixture puts a scripted trade session behind an
 * application scope and builds the screen on that scope, so a test steers outcomes by filling the
 * session's list of failures or its saved entries. Confirming a sale does not finish within the
 * click, so the tests wait until the controller stops saving and let the shell settle before they
 * read anything. Tests about focus need an active window and skip themselves where the platform
 * gives none.
 */
#include "features/business/sale_screen.h"

#include "core/records/server_confirmation_exception.h"
#include "features/access/fake_workspace_access_session.h"
#include "features/business/sale_controller.h"
#include "features/business/scripted_trade_session.h"
#include "features/business/trade_page_parts.h"
#include "features/shared/hosted_confirmations_panel.h"
#include "ui/design_system/keyboard_test_support.h"
#include "ui/design_system/tab_order.h"
#include "ui/shell/shell_test_support.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace carvelo {
namespace sale_screen_test {

// Looks through all descendants, not just direct children, and returns null when no object has
// both this name and type T. Tests rely on the null to show that a control does not exist.
template <typename T>
T* child(const QWidget& parent, const char* name) {
  return parent.findChild<T*>(QString::fromLatin1(name));
}

struct ScreenFixture {
  // The session is moved into the repository member first, and the scope and screen are then built
  // from the members rather than from the emptied parameter.
  explicit ScreenFixture(bool mobile = false, std::shared_ptr<testing::ScriptedTradeSession> session =
                                                  std::make_shared<testing::ScriptedTradeSession>())
      : repository(std::move(session)),
        scope(testing::makeScope(repository, ApplicationMode::demo, mobile)),
        screen(*scope) {
    screen.resize(1280, 900);
    screen.show();
    testing::dashboardSettled(*scope);
    testing::shellSettle();
  }

  // Chooses the first medicine with stock and adds one unit.
  void addFirstStocked() {
    // Stops at the first row with something sellable and leaves it selected for the Add click. If
    // no row has stock, the last one stays chosen and Add is clicked all the same, so callers
    // check the cart or the buttons afterwards.
    auto* medicine = child<QComboBox>(screen, "sale-medicine");
    for (int row = 0; row < medicine->count(); ++row) {
      medicine->setCurrentIndex(row);
      // Qt sends activated when the user picks an entry, not when code calls setCurrentIndex, so
      // the signal is raised by hand to stand for the pick.
      emit medicine->activated(row);
      if (screen.controller().catalogue().sellable(screen.controller().selectedMedicine().value_or(QString())) > 0)
        break;
    }
    child<QPushButton>(screen, "sale-add")->click();
  }

  // Adds one unit of each of the first `count` medicines with stock.
  void addStocked(int count) {
    // Counts down once for each unit added: with stocks of 0, 5 and 3 and a count of 2, the first
    // row is skipped and the next two are added. Running out of stocked rows ends the loop early
    // and silently, so tests that need an exact number assert the cart size.
    auto* medicine = child<QComboBox>(screen, "sale-medicine");
    for (int row = 0; row < medicine->count() && count > 0; ++row) {
      medicine->setCurrentIndex(row);
      emit medicine->activated(row);
      if (screen.controller().catalogue().sellable(screen.controller().selectedMedicine().value_or(QString())) <= 0) {
        continue;
      }
      child<QPushButton>(screen, "sale-add")->click();
      --count;
    }
    testing::shellSettle();
  }

  // The name of each control Tab stops at, in order: its object name, else
  // its accessible name.
  QStringList tabNames() const {
    QStringList names;
    for (QWidget* stop : tabStops(&screen)) {
      // Hidden and disabled controls are left out because Tab passes over them.
      if (stop->isVisible() && stop->isEnabled()) {
        names.append(stop->objectName().isEmpty() ? stop->accessibleName() : stop->objectName());
      }
    }
    return names;
  }

  // Declaration order matters: the scope is built from the repository and the screen from the
  // scope, and destruction runs in reverse, so the screen goes before the scope it refers to.
  std::shared_ptr<testing::ScriptedTradeSession> repository;
  std::unique_ptr<AppScope> scope;
  SaleScreen screen;
};

TEST(SaleScreen, TheWidgetsFollowTheDraft) {
  ScreenFixture f;
  auto* confirm = child<QPushButton>(f.screen, "sale-confirm");
  EXPECT_FALSE(confirm->isEnabled()) << "an empty cart";
  EXPECT_EQ(confirm->text(), QStringLiteral("Confirm sale"));

  auto* search = child<QLineEdit>(f.screen, "sale-search");
  auto* medicine = child<QComboBox>(f.screen, "sale-medicine");
  // The full count is taken before any search, to prove later that clearing the search brings back
  // the whole list.
  const int all = medicine->count();
  QTest::keyClicks(search, QStringLiteral("zzzz"));
  EXPECT_EQ(medicine->count(), 0) << "the choice lists what the search finds";
  // Cleared by keys rather than by setText, since QLineEdit emits textEdited for user edits and
  // not for text set from code.
  search->selectAll();
  QTest::keyClick(search, Qt::Key_Backspace);
  EXPECT_EQ(medicine->count(), all);

  f.addFirstStocked();
  ASSERT_EQ(f.screen.controller().cart().size(), 1);
  EXPECT_TRUE(confirm->isEnabled());
  // Read before any discount is typed. The later check that it was not zero shows that the zero
  // total comes from the discount and not from an unpriced line.
  const QString total = child<QLabel>(f.screen, "live-total")->text();
  QTest::keyClicks(child<QLineEdit>(f.screen, "sale-discount"), QStringLiteral("50"));
  // The keys are added to the text already in the field: 0.00 followed by 50 reads 0.0050. The
  // next entry selects everything first, so that 100 replaces the text instead of extending it.
  EXPECT_EQ(f.screen.controller().discountText(), QStringLiteral("0.0050"));
  auto* discount = child<QLineEdit>(f.screen, "sale-discount");
  discount->selectAll();
  QTest::keyClicks(discount, QStringLiteral("100"));
  EXPECT_EQ(child<QLabel>(f.screen, "live-total")->text(), QStringLiteral("Total: NPR 0.00"));
  EXPECT_NE(total, QStringLiteral("Total: NPR 0.00"));
  EXPECT_EQ(child<QLabel>(f.screen, "sale-status")->text(), QStringLiteral("Payment status: Paid"));

  // One failure is queued, so the first confirmation fails and the retry below goes through.
  f.repository->failures.append(std::make_exception_ptr(std::runtime_error("lost")));
  confirm->click();
  testing::waitUntil([&] { return !f.screen.controller().isSaving(); });
  testing::shellSettle();
  EXPECT_EQ(confirm->text(), QStringLiteral("Retry confirmation"));
  EXPECT_FALSE(child<QPushButton>(f.screen, "sale-add")->isEnabled()) << "the draft is locked";
  EXPECT_FALSE(child<QLabel>(f.screen, "workflow-error")->isHidden());

  confirm->click();
  testing::waitUntil([&] { return !f.screen.controller().isSaving(); });
  testing::shellSettle();
  EXPECT_FALSE(child<QLabel>(f.screen, "confirmation-summary")->isHidden());
  EXPECT_TRUE(child<QPushButton>(f.screen, "sale-open-invoice")->isEnabled());
}

TEST(SaleScreen, TheKeyboardFocusFollowsTheSaleIntoTheConfirmedViewAndBackToTheFirstField) {
  // A hosted workspace lists its saved drafts above nothing the focus should land on.
  for (const bool hosted : {false, true}) {
    SCOPED_TRACE(hosted ? "hosted" : "plain");
    // Created in both rounds but passed to the fixture in the hosted one alone. The entry is set
    // before the screen is built, so the first load already has a draft to list.
    auto session = std::make_shared<testing::HostedTradeSession>();
    session->entries = {{QStringLiteral("d1"), std::nullopt, ConfirmationState::draft, QStringLiteral("Sale X")}};
    ScreenFixture f(false, hosted ? session : std::make_shared<testing::ScriptedTradeSession>());
    f.screen.activateWindow();
    // Without an active window QApplication::focusWidget() is null, and the checks below would
    // fail for a reason unrelated to the screen. The skip leaves the whole test, not just this
    // round.
    if (!QTest::qWaitForWindowActive(&f.screen)) GTEST_SKIP() << "this platform gives no focus offscreen";
    if (hosted) {
      testing::waitUntil([&] { return f.screen.findChild<QWidget*>(QStringLiteral("hosted-confirmations")); });
    }
    f.addFirstStocked();
    testing::shellSettle();
    auto* confirm = child<QPushButton>(f.screen, "sale-confirm");
    // A click made from code does not move the focus, so it is placed on the button first, as it
    // would be for someone using the keyboard.
    confirm->setFocus(Qt::TabFocusReason);
    confirm->click();
    testing::waitUntil([&] { return !f.screen.controller().isSaving(); });
    testing::shellSettle();
    EXPECT_EQ(QApplication::focusWidget(), child<QPushButton>(f.screen, "sale-open-invoice"))
        << testing::widgetPath(QApplication::focusWidget()).toStdString();

    auto* again = child<QPushButton>(f.screen, "sale-new");
    again->setFocus(Qt::TabFocusReason);
    again->click();
    testing::shellSettle();
    EXPECT_EQ(QApplication::focusWidget(), child<QComboBox>(f.screen, "sale-customer"))
        << "the first field of the new draft, not " << testing::widgetPath(QApplication::focusWidget()).toStdString();
  }
}

TEST(SaleScreen, TabWalksTheCartAsItStands) {
  ScreenFixture f;
  f.addStocked(2);
  const QList<SaleItem>& cart = f.screen.controller().cart();
  ASSERT_EQ(cart.size(), 2);
  // Each cart line adds its Edit and Remove stops between Add and the discount, in cart order.
  // These buttons are matched by accessible name, which is what tabNames gives for a control
  // without an object name.
  const QStringList expected{QStringLiteral("sale-customer"),
                             QStringLiteral("sale-search"),
                             QStringLiteral("sale-medicine"),
                             QStringLiteral("sale-quantity"),
                             QStringLiteral("sale-rate"),
                             QStringLiteral("sale-add"),
                             QStringLiteral("Edit ") + cart[0].medicineId,
                             QStringLiteral("Remove ") + cart[0].medicineId,
                             QStringLiteral("Edit ") + cart[1].medicineId,
                             QStringLiteral("Remove ") + cart[1].medicineId,
                             QStringLiteral("sale-discount"),
                             QStringLiteral("sale-paid"),
                             QStringLiteral("sale-confirm"),
                             QStringLiteral("sale-clear")};
  // Stops that are not in the expected list are dropped, so an extra control elsewhere does not
  // break the test. A missing, repeated or misplaced stop still does.
  QStringList walked;
  for (const QString& name : f.tabNames()) {
    if (expected.contains(name)) walked.append(name);
  }
  EXPECT_EQ(walked, expected);
}

TEST(SaleScreen, RemovingALineByTheKeyboardKeepsTheFocusInTheCart) {
  // Lines in the cart, the line whose Remove is pressed, where the focus goes.
  const struct {
    int lines;
    int removed;
    // The focus moves to the line that takes the removed one's place, to the line before when the
    // last was removed, and to the search field when the cart is empty.
    const char* focus;
  } cases[] = {{2, 0, "Remove second"}, {2, 1, "Remove first"}, {1, 0, "sale-search"}};
  for (const auto& c : cases) {
    ScreenFixture f;
    f.screen.activateWindow();
    if (!QTest::qWaitForWindowActive(&f.screen)) GTEST_SKIP() << "this platform gives no focus offscreen";
    f.addStocked(c.lines);
    const QList<SaleItem> cart = f.screen.controller().cart();
    ASSERT_EQ(cart.size(), c.lines);
    // The words first and second stand for the medicine ids, known only once the cart is filled:
    // "Remove second" becomes "Remove " plus the id of cart[1]. With a single line there is no
    // cart[1] to read, hence the size check.
    QString expected = QString::fromLatin1(c.focus);
    expected.replace(QStringLiteral("first"), cart[0].medicineId);
    if (c.lines > 1) expected.replace(QStringLiteral("second"), cart[1].medicineId);
    QPushButton* remove = nullptr;
    for (auto* button : f.screen.findChild<QWidget*>(QStringLiteral("sale-cart"))->findChildren<QPushButton*>()) {
      if (button->accessibleName() == QStringLiteral("Remove ") + cart[c.removed].medicineId) remove = button;
    }
    ASSERT_NE(remove, nullptr);
    remove->setFocus(Qt::TabFocusReason);
    // Space presses the focused button, so the control holding the focus is the one whose line
    // goes away.
    QTest::keyClick(remove, Qt::Key_Space);
    testing::shellSettle();
    ASSERT_EQ(f.screen.controller().cart().size(), c.lines - 1);
    QWidget* focused = QApplication::focusWidget();
    ASSERT_NE(focused, nullptr);
    EXPECT_EQ(focused->objectName().isEmpty() ? focused->accessibleName() : focused->objectName(), expected);
    EXPECT_TRUE(focused->isVisible());
  }
}

TEST(SaleScreen, AHostedWorkspaceSavesDraftsAndListsWhatWaits) {
  auto hosted = std::make_shared<testing::HostedTradeSession>();
  hosted->entries = {{QStringLiteral("d1"), std::nullopt, ConfirmationState::draft, QStringLiteral("Sale X")}};
  ScreenFixture f(false, hosted);
  testing::waitUntil([&] { return f.screen.findChild<QWidget*>(QStringLiteral("hosted-confirmations")) != nullptr; });
  EXPECT_NE(f.screen.findChild<QWidget*>(QStringLiteral("hosted-confirmations")), nullptr);
  EXPECT_EQ(child<QLabel>(f.screen, "sale-invoice")->text(),
            QStringLiteral("Invoice number: issued by the server on confirmation"));
  auto* save = child<QPushButton>(f.screen, "sale-save-draft");
  ASSERT_NE(save, nullptr);
  EXPECT_FALSE(save->isEnabled());
  f.addFirstStocked();
  EXPECT_TRUE(save->isEnabled());

  // A plain session has neither.
  ScreenFixture plain;
  EXPECT_EQ(child<QPushButton>(plain.screen, "sale-save-draft"), nullptr);
  EXPECT_EQ(plain.screen.findChild<QWidget*>(QStringLiteral("hosted-confirmations")), nullptr);
}

TEST(SaleScreen, TheSavedTransactionsAreCheckedThroughTheSignedInSessionOnly) {
  for (const bool signedIn : {true, false}) {
    auto hosted = std::make_shared<testing::HostedTradeSession>();
    hosted->entries = {{QStringLiteral("d1"), std::nullopt, ConfirmationState::draft, QStringLiteral("Sale X")}};
    // This test builds its own scope because ScreenFixture has no parameter for an access session.
    // Qt needs an application object before any widget is created.
    testing::ensureShellApplication();
    auto session = std::make_shared<testing::FakeWorkspaceAccessSession>();
    session->offlineValue = true;
    AppScope scope(
        AppScopeOverrides{.repository = hosted, .authenticatedWorkspaceSession = signedIn ? session : nullptr});
    SaleScreen screen(scope);
    screen.resize(1280, 900);
    screen.show();
    testing::dashboardSettled(scope);
    auto* panel = screen.findChild<HostedConfirmationsPanel*>();
    ASSERT_NE(panel, nullptr);
    // The entries stay empty as an optional until the list has loaded, which is different from a
    // loaded list with nothing in it.
    testing::waitUntil([&] { return panel->controller().entries().has_value(); });
    EXPECT_EQ(panel->checkButton() != nullptr, signedIn);
    if (!signedIn) continue;
    panel->setExpanded(true);
    EXPECT_FALSE(panel->checkButton()->isEnabled()) << "offline";
    // On the sale screen a draft is also opened in the form: "Submit", "Edit" and "Discard".
    ASSERT_EQ(panel->actionButtons().size(), 3);
    // Being offline blocks the check against the server but leaves the actions on the saved draft
    // usable.
    for (QPushButton* action : panel->actionButtons()) EXPECT_TRUE(action->isEnabled());
    session->offlineValue = false;
    // Setting the fake's field announces nothing by itself. The signal is what makes the panel
    // look at the connection again.
    emit session->changed();
    EXPECT_TRUE(panel->checkButton()->isEnabled());
  }
}

// The page that scrolls `part`.
const QScrollArea* pageOf(const QWidget* part) {
  // The walk starts at the parent, so a part that is itself a scroll area is not its own page. The
  // nearest enclosing one wins, and null means there is none.
  for (const QWidget* up = part->parentWidget(); up; up = up->parentWidget()) {
    if (const auto* page = qobject_cast<const QScrollArea*>(up)) return page;
  }
  return nullptr;
}

TEST(SaleScreen, TheFieldsKeepTheirPlaceAsLinesAndSavedDraftsComeAndGo) {
  auto hosted = std::make_shared<testing::HostedTradeSession>();
  ScreenFixture f(false, hosted);
  f.screen.resize(1440, 900);
  testing::shellSettle();
  auto* panel = f.screen.findChild<HostedConfirmationsPanel*>();
  ASSERT_NE(panel, nullptr);
  // Waits for the empty list to arrive, so that the hidden panel below means nothing is saved
  // rather than nothing is loaded yet.
  testing::waitUntil([&] { return panel->controller().entries().has_value(); });
  testing::shellSettle();
  ASSERT_FALSE(panel->isVisible()) << "nothing saved yet";
  const char* const fields[] = {"sale-customer", "sale-customer-text", "sale-search",
                                "sale-medicine", "sale-quantity",      "sale-rate",
                                "sale-add",      "sale-discount",      "sale-paid"};
  // Positions are taken relative to the window, so a shift in any layout in between shows up. A
  // field that cannot be found counts as (-1, -1), which makes one that vanishes read as moved.
  const auto places = [&] {
    QList<QPoint> at;
    for (const char* name : fields) {
      QWidget* field = child<QWidget>(f.screen, name);
      at.append(field ? field->mapTo(f.screen.window(), QPoint(0, 0)) : QPoint(-1, -1));
    }
    return at;
  };
  auto* medicine = child<QComboBox>(f.screen, "sale-medicine");
  auto* quantity = child<QLineEdit>(f.screen, "sale-quantity");
  // What comes, how it is brought and what then shows.
  const struct {
    const char* what;
    std::function<void()> bring;
    const char* shown;
  } steps[] = {
      {"the availability of a chosen medicine",
       [&] {
         medicine->setCurrentIndex(0);
         emit medicine->activated(0);
       },
       "sale-availability"},
      {"a line refused as entered",
       [&] {
         quantity->selectAll();
         QTest::keyClicks(quantity, QStringLiteral("x"));
         child<QPushButton>(f.screen, "sale-add")->click();
       },
       "workflow-error"},
      {"the saved drafts, opened",
       [&] {
         hosted->entries = {
             {QStringLiteral("d1"), std::nullopt, ConfirmationState::draft, QStringLiteral("Sale X")},
             {QStringLiteral("d2"), std::nullopt, ConfirmationState::rejected, QStringLiteral("Sale Y")}};
         // The session's entries were changed behind the panel's back, so it has to be told to
         // load them again.
         panel->reload();
         testing::waitUntil([&] { return panel->isVisible(); });
         panel->setExpanded(true);
       },
       "hosted-confirmations-list"},
      {"a confirmation kept on this device",
       [&] {
         quantity->selectAll();
         QTest::keyClicks(quantity, QStringLiteral("1"));
         f.addFirstStocked();
         testing::shellSettle();
         hosted->failures.append(std::make_exception_ptr(ServerConfirmationException(ConfirmationState::pending)));
         child<QPushButton>(f.screen, "sale-confirm")->click();
         testing::waitUntil([&] { return !f.screen.controller().isSaving(); });
       },
       "workflow-queued"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    // Measured anew for each step, so a shift is reported against the step that caused it.
    const QList<QPoint> before = places();
    step.bring();
    testing::shellSettle();
    auto* shown = f.screen.findChild<QWidget*>(QString::fromLatin1(step.shown));
    ASSERT_NE(shown, nullptr);
    EXPECT_TRUE(shown->isVisible());
    const QList<QPoint> after = places();
    for (int i = 0; i < before.size(); ++i) {
      EXPECT_EQ(after.at(i), before.at(i)) << fields[i] << " moved";
    }
    // And in view, beside the buttons the hand just left.
    const QWidget* viewport = pageOf(shown)->viewport();
    const QRect place(shown->mapTo(viewport, QPoint(0, 0)), shown->size());
    // Applies to the refusal and the queued notice. Each must lie wholly inside the viewport with
    // its top level with the Confirm button, while the other parts may reach beyond the visible
    // area.
    if (QString::fromLatin1(step.shown).startsWith(QStringLiteral("workflow-"))) {
      EXPECT_TRUE(viewport->rect().contains(place))
          << place.y() << ".." << place.bottom() << " of " << viewport->height();
      EXPECT_EQ(place.top(), child<QWidget>(f.screen, "sale-confirm")->mapTo(viewport, QPoint(0, 0)).y());
    }
  }
}

TEST(SaleScreen, TheRefusalOfARejectedSaleClearsOnceTheNextSaleIsConfirmed) {
  auto hosted = std::make_shared<testing::HostedTradeSession>();
  ScreenFixture f(false, hosted);
  auto* panel = f.screen.findChild<HostedConfirmationsPanel*>();
  ASSERT_NE(panel, nullptr);
  // The scripted answer is a rejection by the server, unlike the plain runtime error elsewhere
  // that leads to a retry.
  hosted->failures.append(std::make_exception_ptr(ServerConfirmationException(ConfirmationState::rejected)));
  f.addFirstStocked();
  child<QPushButton>(f.screen, "sale-confirm")->click();
  testing::waitUntil([&] { return !f.screen.controller().isSaving(); });
  testing::shellSettle();
  auto* refusal = child<QLabel>(f.screen, "workflow-error");
  EXPECT_TRUE(refusal->isVisible());
  EXPECT_EQ(refusal->text(),
            QStringLiteral("Rejected by the server. Review the saved transaction before trying again."));

  // Redone as a draft of its own and submitted from the list.
  hosted->entries = {{QStringLiteral("d1"), std::nullopt, ConfirmationState::draft, QStringLiteral("Sale X")}};
  panel->reload();
  testing::waitUntil([&] { return panel->isVisible(); });
  panel->setExpanded(true);
  testing::shellSettle();
  // The button's object name ends in the entry's id, so d1 here must match the entry set above.
  auto* submit = f.screen.findChild<QPushButton*>(QStringLiteral("submit-d1"));
  ASSERT_NE(submit, nullptr);
  submit->click();
  testing::waitUntil([&] { return !panel->controller().isRunning(); });
  testing::shellSettle();
  EXPECT_EQ(hosted->submitted, QStringList{QStringLiteral("d1")});
  // The same label is checked again: a confirmation made through the panel must also clear a
  // message left by the form.
  EXPECT_FALSE(refusal->isVisible()) << refusal->text().toStdString();
}

TEST(SaleScreen, ThePhoneLayoutGoesStepByStep) {
  ScreenFixture f(true);
  auto* chips = f.screen.findChild<StepChips*>();
  ASSERT_NE(chips, nullptr);
  auto* review = child<QPushButton>(f.screen, "sale-review");
  EXPECT_FALSE(review->isEnabled());
  // Chips and steps count from 0, so chip 1 is the review step. It stays closed while the cart is
  // empty.
  EXPECT_FALSE(chips->chip(1)->isEnabled());
  EXPECT_TRUE(child<QPushButton>(f.screen, "sale-confirm")->isHidden());

  f.addFirstStocked();
  EXPECT_TRUE(chips->chip(1)->isEnabled());
  review->click();
  EXPECT_EQ(f.screen.controller().mobileStep(), 1);
  EXPECT_FALSE(child<QPushButton>(f.screen, "sale-confirm")->isHidden());
  EXPECT_TRUE(review->isHidden());
  // Checked with isVisible because that is also false when a parent is hidden, whereas isHidden
  // tells only whether the widget itself was hidden.
  EXPECT_FALSE(child<QLineEdit>(f.screen, "sale-search")->isVisible()) << "the items card waits on step 1";
  chips->chip(0)->click();
  EXPECT_EQ(f.screen.controller().mobileStep(), 0);
}

}  // namespace sale_screen_test
}  // namespace carvelo
