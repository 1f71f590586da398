/*
 * Drives the list and account views of a party screen through its controller, without any widgets.
 * A fixture loads a snapshot into a scope, hands it to the controller and records which parties
 * the controller asks to edit or to take a payment from. The tests then search, turn pages, switch
 * between list and account by party id, and read back the texts, rows and paths. Page counts and
 * match counts depend on the 26 generated customers plus those of the demo shop.
 */
#include "features/ledger/party_screen_controller.h"

#include "core/queries/ledger_view.h"
#include "features/ledger/scripted_ledger_session.h"
#include "ui/design_system/paged_rows_model.h"

#include "features/ledger/operations_test_support.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace party_screen_controller_test {

using testing::waitUntil;

// The demo shop plus `count` registered customers "Zed 01", "Zed 02", ...
// with phones "98000001", ... and an address in Pokhara.
SnapshotPtr withCustomers(int count) {
  // Numbers are padded to two digits, so the seventh customer is "Zed 07" with phone "98000007".
  // The padding matters to the searches: "zed 2" finds 20 to 26, seven customers, but not "Zed
  // 02". The default of 26 customers is one more than a page holds.
  const SnapshotPtr base = builtInDemoSnapshot();
  PersistentList<Party> parties;
  for (int i = 1; i <= count; ++i) {
    const QString n = QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0'));
    parties.append(Party{QStringLiteral("zed-") + n, QStringLiteral("Zed ") + n, QStringLiteral("980000") + n,
                         QStringLiteral("Lakeside, Pokhara"), PartyKind::customer});
  }
  return base->copyWith(SnapshotChanges{.ledger = base->ledger().copyWith(LedgerChanges{.parties = parties})});
}

// Holds a controller over a loaded scope and keeps what its two callbacks were given. The
// callbacks are set before the first snapshot is shown, and they capture `this`, so the fixture
// must stay where it was built. `screen` is declared after `scope` and is therefore destroyed
// first, while the scope it refers to still exists.
struct PartyFixture {
  explicit PartyFixture(PartyKind kind = PartyKind::customer, std::optional<QString> partyId = std::nullopt,
                        SnapshotPtr shop = withCustomers(26))
      : start(shop) {
    testing::ensureWidgetApplication();
    scope = std::make_unique<AppScope>(AppScopeOverrides{.repository = testing::sessionOver(shop)});
    waitUntil([&] { return scope->dashboardProvider().value().hasData(); });
    screen = std::make_unique<PartyScreenController>(*scope, kind, std::move(partyId));
    // An edit without a party stands for registering a new one, so the empty optional is recorded
    // too.
    screen->setEditParty([this](const SnapshotPtr& over, const std::optional<Party>& party) {
      edits.append(party);
      editedOver = over;
    });
    screen->setRecordPayment([this](const SnapshotPtr&, const Party& party) { paid.append(party); });
    screen->showSnapshot(start);
  }

  // Covers only the page now shown, since listRows() holds just that page's rows.
  QStringList names() const {
    QStringList shown;
    for (int row = 0; row < screen->listRows()->rowCount(); ++row) shown.append(screen->listRow(row).party.name);
    return shown;
  }

  SnapshotPtr start;
  std::unique_ptr<AppScope> scope;
  std::unique_ptr<PartyScreenController> screen;
  QList<std::optional<Party>> edits;
  SnapshotPtr editedOver;
  QList<Party> paid;
};

// With 26 matches the first page takes 25 rows and the second the remaining one.
TEST(PartyScreenController, TheListPagesItsMatchesByTwentyFive) {
  PartyFixture f;
  EXPECT_EQ(f.screen->title(), QStringLiteral("Customers"));
  EXPECT_EQ(f.screen->pageId(), QStringLiteral("customer-list"));
  f.screen->setSearch(QStringLiteral("zed"));
  EXPECT_EQ(f.screen->recordsText(), QStringLiteral("26 records \u00b7 Page 1 / 2"));
  EXPECT_EQ(f.screen->listRows()->rowCount(), 25);
  EXPECT_FALSE(f.screen->canGoBack());
  EXPECT_TRUE(f.screen->canGoOn());
  EXPECT_EQ(f.screen->listRows()->index(0, 1).data().toString(), QStringLiteral("98000001"));

  f.screen->nextPage();
  EXPECT_EQ(f.screen->recordsText(), QStringLiteral("26 records \u00b7 Page 2 / 2"));
  EXPECT_EQ(f.names(), QStringList{QStringLiteral("Zed 26")});
  EXPECT_FALSE(f.screen->canGoOn());
  EXPECT_TRUE(f.screen->canGoBack());

  // This search is made from page 2, so it also shows that the page is reset and not merely kept
  // in range.
  f.screen->setSearch(QStringLiteral("zed 2"));
  EXPECT_EQ(f.screen->recordsText(), QStringLiteral("7 records \u00b7 Page 1 / 1")) << "a new search starts at page 1";
  f.screen->setSearch(QStringLiteral("zed 26"));
  EXPECT_EQ(f.screen->recordsText(), QStringLiteral("1 record \u00b7 Page 1 / 1"));

  // Without matches both numbers are 0, not "Page 1 / 0", and neither direction is open.
  f.screen->setSearch(QStringLiteral("nobody"));
  EXPECT_EQ(f.screen->matchCount(), 0);
  EXPECT_EQ(f.screen->recordsText(), QStringLiteral("0 records \u00b7 Page 0 / 0"));
  EXPECT_FALSE(f.screen->canGoBack());
  EXPECT_FALSE(f.screen->canGoOn());
}

// The searched text runs across fields: "zed 17 980" matches only because name and phone are
// joined by a blank. Case is ignored, and an empty search matches the 26 generated customers and
// the demo shop's 8.
TEST(PartyScreenController, TheSearchLooksInNamePhoneAndAddress) {
  PartyFixture f;
  const struct {
    QString search;
    int matches;
  } cases[] = {
      {QStringLiteral("LAKESIDE"), 26},  {QStringLiteral("98000017"), 1},
      {QStringLiteral("zed 17 980"), 1},  // the end of a name, a blank, the start of its phone
      {QStringLiteral("kesha"), 1},      {QString(), 26 + 8},
  };
  for (const auto& row : cases) {
    f.screen->setSearch(row.search);
    EXPECT_EQ(f.screen->matchCount(), row.matches) << row.search.toStdString();
  }
}

// Page 2 exists with 26 matches but not with 20, so the controller has to fall back to page 1
// instead of showing an empty page.
TEST(PartyScreenController, ASmallerSnapshotShowsTheLastPageThatRemains) {
  PartyFixture f;
  f.screen->setSearch(QStringLiteral("zed"));
  f.screen->nextPage();
  f.screen->showSnapshot(withCustomers(20));
  EXPECT_EQ(f.screen->recordsText(), QStringLiteral("20 records \u00b7 Page 1 / 1"));
  EXPECT_EQ(f.screen->listRows()->rowCount(), 20);
}

TEST(PartyScreenController, AnAccountAndBackKeepTheListsSearchAndPage) {
  PartyFixture f;
  f.screen->setSearch(QStringLiteral("zed"));
  f.screen->nextPage();
  f.screen->setPartyId(QStringLiteral("zed-03"));
  EXPECT_EQ(f.screen->view(), PartyScreenController::View::account);
  EXPECT_EQ(f.screen->title(), QStringLiteral("Customer Details"));
  EXPECT_EQ(f.screen->pageId(), QStringLiteral("customer-zed-03"));
  ASSERT_NE(f.screen->account(), nullptr);
  EXPECT_EQ(f.screen->account()->party().name, QStringLiteral("Zed 03"));
  // The id is percent-encoded as a query value: the colon becomes %3A and the blank %20.
  EXPECT_EQ(f.screen->accountPath(QStringLiteral("legacy-customer:a b")),
            QStringLiteral("/customers?partyId=legacy-customer%3Aa%20b"));

  // "Zed 03" is registered but has no sale, so the request must end in the controller before it
  // reaches the callback.
  f.screen->recordPayment();
  EXPECT_TRUE(f.paid.isEmpty()) << "nothing is owed";
  f.screen->setPartyId(std::nullopt);
  EXPECT_EQ(f.screen->view(), PartyScreenController::View::list);
  EXPECT_EQ(f.screen->search(), QStringLiteral("zed"));
  EXPECT_EQ(f.screen->recordsText(), QStringLiteral("26 records \u00b7 Page 2 / 2"));
}

// supplier-1 exists in the shop, so only the kind decides: the customer screen reports it as not
// found, and the supplier screen opens its account.
TEST(PartyScreenController, AnIdOfAnotherKindIsNotFound) {
  PartyFixture f(PartyKind::customer, QStringLiteral("supplier-1"));
  EXPECT_EQ(f.screen->view(), PartyScreenController::View::notFound);
  EXPECT_EQ(f.screen->account(), nullptr);
  PartyFixture suppliers(PartyKind::supplier, QStringLiteral("supplier-1"));
  EXPECT_EQ(suppliers.screen->view(), PartyScreenController::View::account);
  EXPECT_EQ(suppliers.screen->listPath(), QStringLiteral("/suppliers"));
  EXPECT_EQ(suppliers.screen->title(), QStringLiteral("Supplier Details"));
}

// Pema Tulvar is used because this customer has an open balance; without one recordPayment() would
// not reach the callback.
TEST(PartyScreenController, RegisterEditAndPaymentOpenOverTheLoadedSnapshot) {
  const QString pema = legacyCustomerId(QStringLiteral("Pema Tulvar"));
  PartyFixture f(PartyKind::customer, pema);
  f.screen->registerParty();
  ASSERT_EQ(f.edits.size(), 1);
  EXPECT_EQ(f.edits.first(), std::nullopt);
  EXPECT_EQ(f.editedOver, f.start);
  f.screen->edit(f.screen->account()->party());
  ASSERT_EQ(f.edits.size(), 2);
  EXPECT_EQ(f.edits.last()->id, pema);
  f.screen->recordPayment();
  ASSERT_EQ(f.paid.size(), 1);
  EXPECT_EQ(f.paid.first().id, pema);

  // The dashboard is read right after being invalidated and is not waited for, so registering has
  // to work from the snapshot already held.
  f.scope->dashboardProvider().invalidate();
  f.scope->dashboardProvider().value();
  f.screen->registerParty();
  EXPECT_EQ(f.edits.size(), 3) << "an asked-for reload keeps the last snapshot";
}

}  // namespace party_screen_controller_test
}  // namespace carvelo
