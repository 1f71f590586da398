/*
 * Runs the real party screen inside a shown window and checks its widgets, which are found by
 * object name. Text is typed and buttons are clicked as a user would, while the route is either
 * passed to the screen directly or read back from the router after a click. After typing or a
 * route change the tests let the shell settle before they look at the widgets.
 */
#include "features/ledger/party_screen.h"

#include "app/party_paths.h"
#include "core/queries/ledger_view.h"
#include "features/ledger/party_screen_controller.h"
#include "features/shared/business_workspace.h"
#include "ui/design_system/application_page.h"
#include "ui/design_system/application_page_header.h"
#include "ui/design_system/paged_table.h"
#include "ui/design_system/vel_table.h"
#include "ui/shell/shell_test_support.h"

#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include "features/ledger/operations_test_support.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace party_screen_test {

// Searches all descendants and returns null when no widget has both this name and type T. Many
// callers use the result directly, so renaming an object in the screen makes them crash rather
// than fail an expectation.
template <typename T>
T* child(const QWidget& parent, const QString& name) {
  return parent.findChild<T*>(name);
}

// The screen takes the party from the `partyId` query parameter; a RouteMatch without it leads
// back to the list.
RouteMatch withParty(const QString& id) {
  RouteMatch match;
  match.queryParameters = {{QStringLiteral("partyId"), id}};
  return match;
}

// Members are built in declaration order, so the scope exists before the screen that uses it, and
// `surroundings` is destroyed before the scope. The constructor returns only once the dashboard
// has loaded and the shell has settled, so tests can read widgets at once.
struct ScreenFixture {
  explicit ScreenFixture(PartyKind kind, std::optional<QString> partyId = std::nullopt)
      : scope(testing::makeScope(std::make_shared<testing::FixedRepository>())),
        screen(new PartyScreen(*scope, kind, std::move(partyId))) {
    surroundings.show(screen, 1280, 900);
    testing::dashboardSettled(*scope);
    testing::shellSettle();
  }

  std::unique_ptr<AppScope> scope;
  testing::Surroundings surroundings;
  PartyScreen* screen;
};

TEST(PartyScreen, TheListSearchesAndOpensAnAccountInPlace) {
  ScreenFixture f(PartyKind::customer);
  EXPECT_EQ(f.screen->workspace()->header()->title(), QStringLiteral("Customers"));
  EXPECT_EQ(child<QPushButton>(*f.screen, QStringLiteral("party-register"))->text(),
            QStringLiteral("Register Customer"));
  EXPECT_EQ(child<QLabel>(*f.screen, QStringLiteral("party-records"))->text(),
            QStringLiteral("8 records \u00b7 Page 1 / 1"));

  QTest::keyClicks(child<QLineEdit>(*f.screen, QStringLiteral("party-search")), QStringLiteral("zzz"));
  testing::shellSettle();
  // isHidden() concerns the widget's own state, whereas isVisible() would also depend on every
  // ancestor being visible.
  EXPECT_FALSE(child<QLabel>(*f.screen, QStringLiteral("party-no-matches"))->isHidden());
  EXPECT_EQ(child<QLabel>(*f.screen, QStringLiteral("party-records"))->text(),
            QStringLiteral("0 records \u00b7 Page 0 / 0"));
  EXPECT_FALSE(child<QPushButton>(*f.screen, QStringLiteral("party-next"))->isEnabled());

  // The list is still filtered by "zzz" here and shows nobody, so opening the account must not
  // depend on the party being among the listed rows.
  const QString pema = legacyCustomerId(QStringLiteral("Pema Tulvar"));
  f.screen->updateRoute(withParty(pema));
  testing::shellSettle();
  EXPECT_EQ(f.screen->workspace()->header()->title(), QStringLiteral("Customer Details"));
  EXPECT_EQ(f.screen->workspace()->page()->pageId(), QStringLiteral("customer-") + pema);
  EXPECT_FALSE(child<QWidget>(*f.screen, QStringLiteral("party-account"))->isHidden());
  EXPECT_TRUE(child<QWidget>(*f.screen, QStringLiteral("party-list"))->isHidden());
  EXPECT_EQ(child<QLabel>(*f.screen, QStringLiteral("party-name"))->text(), QStringLiteral("Pema Tulvar"));
  EXPECT_EQ(child<QLabel>(*f.screen, QStringLiteral("party-phone"))->text(), QStringLiteral("Phone: Not recorded"));
  EXPECT_EQ(child<QLabel>(*f.screen, QStringLiteral("party-balance"))->text(),
            QStringLiteral("Receivable: NPR 650.00"));
  EXPECT_TRUE(child<QPushButton>(*f.screen, QStringLiteral("party-record-payment"))->isEnabled());

  // Going back must bring the list with its search text unchanged, because the account opened
  // within the same screen.
  f.screen->updateRoute(RouteMatch{});
  testing::shellSettle();
  EXPECT_FALSE(child<QWidget>(*f.screen, QStringLiteral("party-list"))->isHidden());
  EXPECT_EQ(child<QLineEdit>(*f.screen, QStringLiteral("party-search"))->text(), QStringLiteral("zzz"));
}

// A search changes which party a row's actions act on, not the actions.
TEST(PartyScreen, ASearchHandsTheRowsActionsToThePartiesItShows) {
  ScreenFixture f(PartyKind::customer);
  auto* list = child<QWidget>(*f.screen, QStringLiteral("party-list"))->findChild<PagedTable*>();
  ASSERT_NE(list, nullptr);
  ASSERT_GT(list->table()->rowCount(), 1);
  // QPointer turns null if the widget is deleted. Comparing it later therefore proves that the row
  // kept its widget; a raw pointer could match a new widget created at the same address.
  const QPointer<QWidget> actions = list->table()->cellWidget(0, 3);
  ASSERT_FALSE(actions.isNull());

  QTest::keyClicks(child<QLineEdit>(*f.screen, QStringLiteral("party-search")), QStringLiteral("Pema"));
  testing::shellSettle();
  ASSERT_EQ(list->table()->rowCount(), 1);
  EXPECT_EQ(list->table()->cellWidget(0, 3), actions);
  // The kept button must now act on Pema Tulvar, the one row left, and no longer on whoever filled
  // row 0 before the search.
  actions->findChild<QPushButton*>(QStringLiteral("party-details"))->click();
  EXPECT_EQ(f.scope->routerProvider().location(),
            partyAccountPath(PartyKind::customer, legacyCustomerId(QStringLiteral("Pema Tulvar"))));
}

// customer-1 is no supplier's id, so the screen offers a single button, and clicking it must lead
// to the plain supplier path without a party id.
TEST(PartyScreen, AnUnknownPartyOffersTheWayBackToTheList) {
  ScreenFixture f(PartyKind::supplier, QStringLiteral("customer-1"));
  auto* back = child<QPushButton>(*f.screen, QStringLiteral("party-return-to-list"));
  ASSERT_NE(back, nullptr);
  EXPECT_FALSE(back->isHidden());
  EXPECT_EQ(back->text(), QStringLiteral("Record not found \u2014 Return to list"));
  back->click();
  EXPECT_EQ(f.scope->routerProvider().location(), QStringLiteral("/suppliers"));
}

}  // namespace party_screen_test
}  // namespace carvelo
