// Two tills of one shop sell the same medicine without waiting for each other's sales: the service decides each
// sale on the shop's stock as it stands when the sale arrives, so every sale the stock covers is confirmed, in
// turn and through an outage, and only a sale beyond what is left is refused, as short of stock. A customer
// saved on both desktops from one version is still a conflict: the second save would undo the first.

#include "e2e/two_device_shop.h"

#include <QUuid>

#include <optional>

#include <gtest/gtest.h>

namespace carvelo::testing {
namespace side_by_side_sales_test {

using namespace two_device_shop;

// The stock of the shop's first medicine on the device.
std::int64_t stockOn(ServiceBackedDevice& app) {
  std::int64_t units = 0;
  for (const MedicineBatch& batch : snapshotOf(app.replicaPath())->batches()) units += batch.quantity;
  return units;
}

// `quantity` units of the medicine the device holds, paid in full, made from what the device last pulled.
CreateSaleCommand saleOfUnits(ServiceBackedDevice& app, const QString& key, std::int64_t quantity) {
  CreateSaleCommand sale = saleOf(snapshotOf(app.replicaPath()), key);
  sale.items.first().quantity = quantity;
  sale.paidMinor = 400 * quantity;
  return sale;
}

class SideBySideSalesTest : public TwoDeviceShopTest {
 protected:
  // The owner's and the cashier's desktops, both holding the owner's 100 units of Paracetamol.
  void openShop() {
    ASSERT_NO_FATAL_FAILURE(joinOwnerAndCashier(a_, b_));
    registerParacetamol(repository(*a_));
    sync(*b_);
    ASSERT_EQ(stockOn(*b_), 100);
  }

  void expectBothHold(std::int64_t units) {
    sync(*a_);
    sync(*b_);
    EXPECT_EQ(stockOn(*a_), units);
    EXPECT_EQ(stockOn(*b_), units);
    expectTillsAgree(*a_, *b_);
  }

  ServiceBackedDevice* a_ = nullptr;
  ServiceBackedDevice* b_ = nullptr;
};

TEST_F(SideBySideSalesTest, TillsThatSellInTurnWithoutSyncingAreAllConfirmed) {
  ASSERT_NO_FATAL_FAILURE(openShop());
  // Each sale is made from what its desktop held before the other's last sale: the batch's version it
  // expects is stale every time.
  std::int64_t sold = 0;
  for (int i = 0; i < 6; ++i) {
    ServiceBackedDevice& till = i % 2 == 0 ? *a_ : *b_;
    const QString key = QStringLiteral("turn-%1").arg(i + 1);
    const CreateSaleCommand sale = saleOfUnits(till, key, i + 2);
    const std::optional<Sale> confirmed =
        saleWithReference(awaitOnEventLoop(repository(till).confirmSale(sale)), sale.invoice);
    ASSERT_TRUE(confirmed && confirmed->invoiceNumber) << key.toStdString();
    sold += i + 2;
  }
  expectBothHold(100 - sold);

  // A sale beyond what is left, made from a desktop that still sees more, is refused for want of stock.
  awaitOnEventLoop(repository(*a_).confirmSale(saleOfUnits(*a_, QStringLiteral("most"), 100 - sold - 5)));
  EXPECT_EQ(stockOn(*a_), 5);
  EXPECT_EQ(stockOn(*b_), 100 - sold);
  EXPECT_EQ(refusedWith(repository(*b_).confirmSale(saleOfUnits(*b_, QStringLiteral("too-many"), 6))),
            QStringLiteral("Rejected by the server: not enough stock when the server received it (it may have been "
                           "sold on another device). Review the saved transaction before trying again."));
  expectBothHold(5);
}

TEST_F(SideBySideSalesTest, SalesMadeOnBothTillsDuringAnOutageAreConfirmedWhenTheServiceReturns) {
  ASSERT_NO_FATAL_FAILURE(openShop());
  service_->stop();
  for (ServiceBackedDevice* till : {a_, b_}) {
    till->finish(till->session().refreshCustomerAccess());
    ASSERT_TRUE(till->session().offline());
  }
  for (int i = 0; i < 4; ++i) {
    ServiceBackedDevice& till = i % 2 == 0 ? *a_ : *b_;
    EXPECT_EQ(unconfirmed(repository(till).confirmSale(saleOfUnits(till, QStringLiteral("outage-%1").arg(i), 3))),
              ConfirmationState::pending);
  }

  ASSERT_NO_FATAL_FAILURE(service_->start());
  for (ServiceBackedDevice* till : {a_, b_}) {
    till->finish(till->session().refreshCustomerAccess());
    ASSERT_FALSE(till->session().offline()) << till->traces.join(u'\n').toStdString();
  }
  expectBothHold(100 - 4 * 3);
  const pg::Result refused = connection().exec(
      "SELECT coalesce(string_agg(conflict_code, ' '), '') FROM journal WHERE shop_id = $1 AND status = 'conflict'",
      {shop_});
  EXPECT_EQ(refused.text(0, 0), "");
}

// The customer named `name` as the device holds it.
std::optional<Party> customerOn(ServiceBackedDevice& app, const QString& name) {
  const SnapshotPtr shop = snapshotOf(app.replicaPath());
  for (const Party& party : shop->ledger().parties()) {
    if (party.name == name) return party;
  }
  return std::nullopt;
}

TEST_F(SideBySideSalesTest, ACustomerSavedOnBothTillsFromOneVersionIsAConflictTheSecondTime) {
  ASSERT_NO_FATAL_FAILURE(openShop());
  const QString name = QStringLiteral("Asha Rimal");
  awaitOnEventLoop(repository(*a_).executeLedger(
      SaveParty{QUuid::createUuid().toString(),
                Party{.id = QStringLiteral("customer-") + QUuid::createUuid().toString(QUuid::WithoutBraces),
                      .name = name,
                      .kind = PartyKind::customer}}));
  sync(*b_);
  const std::optional<Party> asha = customerOn(*b_, name);
  ASSERT_TRUE(asha);

  // Both edit her from the version both hold; the owner's edit reaches the service first.
  Party byOwner = *customerOn(*a_, name);
  byOwner.phone = QStringLiteral("9800000001");
  awaitOnEventLoop(repository(*a_).executeLedger(SaveParty{QUuid::createUuid().toString(), byOwner}));
  Party byCashier = *asha;
  byCashier.phone = QStringLiteral("9800000002");
  EXPECT_EQ(refusedWith(repository(*b_).executeLedger(SaveParty{QUuid::createUuid().toString(), byCashier})),
            QStringLiteral("Rejected by the server: the record changed on another device first. Review the saved "
                           "transaction before trying again."));
  sync(*a_);
  sync(*b_);
  for (ServiceBackedDevice* till : {a_, b_}) EXPECT_EQ(customerOn(*till, name)->phone, byOwner.phone);
}

}  // namespace side_by_side_sales_test
}  // namespace carvelo::testing
