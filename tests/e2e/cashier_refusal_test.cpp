// A cashier's desktop records an operating expense, which is not among a cashier's actions, once while the
// service answers and once while it is away: the expense screen says in the user's words what the role may not
// do, never an exception's name or a refusal code.

#include "e2e/two_device_shop.h"
#include "features/ledger/expense_form.h"
#include "features/ledger/operations_controller.h"

#include <gtest/gtest.h>

#include <memory>

namespace carvelo::testing {
namespace cashier_refusal_test {

using namespace two_device_shop;

const QString kRoleSentence =
    QStringLiteral("Not saved. Your role in this shop may not record expenses. Ask the shop's owner if you need to.");

// The expense screen of the cashier's main app.
struct ExpenseScreen {
  ExpenseScreen(ServiceBackedDevice& device, const std::string& shop, const Member& who) {
    scope = mainAppScopeOf(device, shop, who);
    screen = std::make_unique<OperationsController>(*scope, LedgerWorkspace::expenses);
    screen->setConfirm([](const QString&, const QString&, bool) { return readyFuture(true); });
    form = std::make_unique<ExpenseForm>(*screen);
    waitUntil([&] { return scope->dashboardProvider().value().hasData(); }, 60000);
    screen->showSnapshot(*scope->dashboardProvider().value().value);
  }

  // "Record expense" of 5.00 for the rent, confirmed; the screen's text once it ended.
  QString record() {
    screen->setMessage(QString());
    screen->setAmountText(QStringLiteral("5.00"));
    screen->setReasonText(QStringLiteral("December rent"));
    form->record();
    waitUntil([&] { return !screen->busy() && !screen->message().isEmpty(); }, 60000);
    return screen->message();
  }

  std::unique_ptr<AppScope> scope;
  std::unique_ptr<OperationsController> screen;
  std::unique_ptr<ExpenseForm> form;
};

TEST_F(TwoDeviceShopTest, ACashiersExpenseIsRefusedInTheRolesWordsOnlineAndOffline) {
  const Member owner = member("owner");
  const Member cashier = member("cashier");
  ServiceBackedDevice& a = device(QStringLiteral("owner"));
  ASSERT_NO_FATAL_FAILURE(join(a, QStringLiteral("owner"), owner));
  ServiceBackedDevice& b = device(QStringLiteral("cashier"));
  ASSERT_NO_FATAL_FAILURE(join(b, QStringLiteral("cashier"), cashier));
  ASSERT_TRUE(b.session().acceptsWrites());

  ExpenseScreen expenses(b, shop_, cashier);
  const auto expectRoleSentence = [&](const char* when) {
    SCOPED_TRACE(when);
    const QString shown = expenses.record();
    EXPECT_EQ(shown, kRoleSentence);
    for (const char* code : {"OfflineGrantException", "actionDenied", "Exception", "expense.record"}) {
      EXPECT_FALSE(shown.contains(QLatin1String(code))) << shown.toStdString();
    }
    EXPECT_EQ(expenses.screen->amountText(), QStringLiteral("5.00")) << "what was typed stays";
  };

  expectRoleSentence("online");
  ASSERT_FALSE(b.session().offline());

  service_->stop();
  b.finish(b.session().refreshCustomerAccess());
  ASSERT_TRUE(b.session().workspaceReady()) << b.traces.join(u'\n').toStdString();
  ASSERT_TRUE(b.session().offline());
  expectRoleSentence("offline");

  // Nothing was recorded or journalled.
  EXPECT_TRUE(snapshotOf(b.replicaPath())->expenses().isEmpty());
  EXPECT_EQ(replicaRows(b.replicaPath(), "SELECT count(*) FROM local_operation WHERE type='expense.record'"),
            QStringList{"0"});
}

}  // namespace cashier_refusal_test
}  // namespace carvelo::testing
