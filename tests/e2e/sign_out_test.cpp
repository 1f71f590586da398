// The owner records an expense on the cashier's desktop and signs out at
// once, against carvelo-syncd running in a process of its own: the expense
// reaches the service before the sign-out; with the service stopped the
// account page asks first, and the expense stays on the desktop until the
// owner signs in there again.

#include "core/async/futures.h"
#include "e2e/two_device_shop.h"
#include "features/access/customer_access_controller.h"
#include "features/access/customer_account_controller.h"
#include "support/wait_until.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace carvelo::testing {
namespace sign_out_test {

using namespace two_device_shop;

const QString kOneChangeWaits = QStringLiteral(
    "1 change made on this device has not reached the shop service yet. It stays on this device and is sent when you "
    "sign in here again.");

class SignOutTest : public TwoDeviceShopTest {
 protected:
  // "Sign out" on the account page, to its end; each question it asked is
  // noted and answered with `signOutAnyway`.
  static QStringList signOutOnAccountPage(ServiceBackedDevice& app, bool signOutAnyway) {
    // The page does not own the session.
    const std::shared_ptr<WorkspaceAccessSession> session(std::shared_ptr<void>(), &app.session());
    CustomerAccountController account(session);
    QStringList asked;
    account.setAskToSignOut([&](const QString& question) {
      asked.append(question);
      return readyFuture(signOutAnyway);
    });
    account.signOut();
    EXPECT_TRUE(waitUntil([&] { return !account.busy(); }, 120000));
    EXPECT_FALSE(account.signOutFailed());
    return asked;
  }

  std::int64_t expensesAtTheService() {
    return connection()
        .exec("SELECT count(*) FROM ledger_record WHERE shop_id = $1 AND collection = 'expenses'", {shop_})
        .integer(0, 0);
  }

  static QStringList waitingIn(const QString& replica) {
    return replicaRows(replica, "SELECT count(*) FROM outbox WHERE state IN ('blocked', 'pending')");
  }
};

TEST_F(SignOutTest, AnExpenseRecordedRightBeforeASignOutReachesTheServiceFirst) {
  const Member owner = member("owner");
  ServiceBackedDevice& pc = device(QStringLiteral("cashier-pc"));
  ASSERT_NO_FATAL_FAILURE(join(pc, QStringLiteral("cashier-pc"), owner));
  const QString deviceId = pc.replicaDeviceId();
  const QString replica = pc.replicaPath();
  awaitOnEventLoop(repository(pc).executeLedger(rent(QStringLiteral("rent-before-sign-out"))));
  ASSERT_EQ(unsettled(repository(pc)), 1);

  EXPECT_EQ(signOutOnAccountPage(pc, false), QStringList());
  EXPECT_EQ(pc.session().access(), CustomerAccess::login);
  EXPECT_EQ(expensesAtTheService(), 1);
  // Everything the desktop journalled is in the service's journal.
  QStringList wired = replicaRows(replica, "SELECT wire_id FROM wire_outbox");
  wired.sort();
  EXPECT_EQ(journalOf(deviceId), wired);
  EXPECT_EQ(waitingIn(replica), QStringList{"0"});
}

TEST_F(SignOutTest, WithTheServiceStoppedTheSignOutAsksAndTheExpenseGoesAtTheNextSignIn) {
  const Member owner = member("owner");
  std::unique_ptr<ServiceBackedDevice> pc = startApp(QStringLiteral("cashier-pc"));
  ASSERT_NO_FATAL_FAILURE(join(*pc, QStringLiteral("cashier-pc"), owner));
  const QString replica = pc->replicaPath();
  service_->stop();
  awaitOnEventLoop(repository(*pc).executeLedger(rent(QStringLiteral("rent-in-outage"))));

  EXPECT_EQ(signOutOnAccountPage(*pc, true), QStringList{kOneChangeWaits});
  EXPECT_EQ(pc->session().access(), CustomerAccess::login);
  EXPECT_EQ(waitingIn(replica), QStringList{"1"});
  pc.reset();

  // Later, with the service back, the app started again.
  ASSERT_NO_FATAL_FAILURE(service_->start());
  EXPECT_EQ(expensesAtTheService(), 0);
  pc = startApp(QStringLiteral("cashier-pc"));
  CustomerAccessController screen(pc->session());
  signInOnScreen(screen, owner.email, kPassword, true);
  ASSERT_TRUE(pc->session().workspaceReady()) << pc->traces.join(u'\n').toStdString();
  EXPECT_EQ(pc->replicaPath(), replica);
  expectSettled(*pc, "cashier-pc");
  EXPECT_EQ(expensesAtTheService(), 1);
}

}  // namespace sign_out_test
}  // namespace carvelo::testing
