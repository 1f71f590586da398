// A cashier's desktop registers a customer from the sale screen, sells to that customer on credit and records the
// customer's payment, each confirmed by the service and seen on the owner's desktop; a supplier, which a cashier
// may not save, is refused in words that say so, and nothing of it is journalled.

#include "e2e/two_device_shop.h"
#include "features/business/sale_controller.h"
#include "features/ledger/payment_controller.h"
#include "features/shared/hosted_confirmations_controller.h"
#include "features/shared/party_editor_controller.h"

#include <QPromise>

#include <gtest/gtest.h>

#include <memory>

namespace carvelo::testing {
namespace cashier_customer_test {

using namespace two_device_shop;

// The party the scope's latest snapshot holds under the name, if any.
std::optional<Party> partyNamed(const SnapshotPtr& snapshot, const QString& name) {
  for (const Party& party : snapshot->ledger().parties()) {
    if (party.name == name) return party;
  }
  return std::nullopt;
}

TEST_F(TwoDeviceShopTest, ACashierRegistersACustomerFromTheSaleAndRecordsTheirPaymentOnline) {
  const Member owner = member("owner");
  const Member cashier = member("cashier");
  ServiceBackedDevice& a = device(QStringLiteral("owner"));
  ASSERT_NO_FATAL_FAILURE(join(a, QStringLiteral("owner"), owner));
  ServiceBackedDevice& b = device(QStringLiteral("cashier"));
  ASSERT_NO_FATAL_FAILURE(join(b, QStringLiteral("cashier"), cashier));
  ASSERT_TRUE(b.session().acceptsWrites());
  ASSERT_EQ(registerParacetamol(repository(a))->medicines().size(), 1);
  sync(b);

  std::unique_ptr<AppScope> scope = mainAppScopeOf(b, shop_, cashier);
  const auto latest = [&] {
    waitUntil([&] { return scope->dashboardProvider().value().hasData(); }, 60000);
    return *scope->dashboardProvider().value().value;
  };
  ASSERT_EQ(latest()->medicines().size(), 1);

  // "Register customer without leaving sale": the editor over the sale, as the sale screen opens it.
  SaleController sale(*scope);
  sale.showSnapshot(latest());
  std::unique_ptr<PartyEditorController> editor;
  sale.setRegisterCustomer([&](const SnapshotPtr& snapshot) {
    editor = std::make_unique<PartyEditorController>(*scope, PartyKind::customer, snapshot, std::nullopt);
    auto registered = std::make_shared<QPromise<std::optional<Party>>>();
    registered->start();
    QObject::connect(editor.get(), &PartyEditorController::finished, editor.get(), [registered, flow = editor.get()] {
      registered->addResult(flow->result());
      registered->finish();
    });
    editor->setName(QStringLiteral("Asha Rai"));
    editor->setPhone(QStringLiteral("9800000001"));
    editor->save();
    return registered->future();
  });
  sale.registerCustomer();
  waitUntil([&] { return editor && (editor->isClosed() || !editor->error().isEmpty()); }, 60000);
  ASSERT_TRUE(editor->isClosed()) << editor->error().toStdString();
  waitUntil([&] { return sale.selectedCustomer().has_value(); }, 60000);
  EXPECT_EQ(sale.customerText(), QStringLiteral("Asha Rai"));
  const std::optional<Party> customer = partyNamed(snapshotOf(b.replicaPath()), QStringLiteral("Asha Rai"));
  ASSERT_TRUE(customer) << "the confirmed customer is in the cashier's replica";
  EXPECT_EQ(customer->kind, PartyKind::customer);
  EXPECT_EQ(sale.selectedCustomer(), customer->id) << "the sale goes on with the customer the service confirmed";

  // The sale on credit, then the customer's payment of part of it.
  sale.showSnapshot(latest());
  sale.chooseMedicine(latest()->medicines().first().id);
  sale.setQuantityText(QStringLiteral("1"));
  sale.setRateText(QStringLiteral("4.00"));
  sale.add();
  sale.setPaidText(QStringLiteral("0"));
  sale.confirm();
  waitUntil([&] { return !sale.isSaving(); }, 60000);
  ASSERT_TRUE(sale.confirmedSaleId()) << sale.error().toStdString();

  waitUntil([&] { return !latest()->sales().isEmpty(); }, 60000);
  PaymentController payment(*scope, latest(), *customer);
  EXPECT_EQ(payment.balance(), 400);
  payment.setAmount(QStringLiteral("1.50"));
  payment.save();
  waitUntil([&] { return payment.isClosed() || !payment.isSaving(); }, 60000);
  ASSERT_TRUE(payment.isClosed()) << payment.error().toStdString() << payment.amountError().toStdString();
  EXPECT_TRUE(payment.recordedText());
  expectSettled(b, "cashier");
  for (const HostedConfirmation& kept : awaitOnEventLoop(repository(b).hostedConfirmations())) {
    EXPECT_EQ(kept.state, ConfirmationState::confirmed)
        << kept.title.toStdString() << " " << confirmationExplanation(kept).toStdString();
  }

  // The owner's desktop holds the customer and the payment as the cashier's does.
  sync(a);
  const SnapshotPtr owners = snapshotOf(a.replicaPath());
  const std::optional<Party> seen = partyNamed(owners, QStringLiteral("Asha Rai"));
  ASSERT_TRUE(seen);
  EXPECT_EQ(*seen, *customer);
  ASSERT_EQ(owners->ledger().payments().size(), 1);
  const LedgerPayment& paid = owners->ledger().payments().first();
  EXPECT_EQ(paid.partyId, customer->id);
  EXPECT_EQ(paid.kind, PartyKind::customer);
  EXPECT_EQ(paid.amountMinor, 150);
  expectAgreement({{QStringLiteral("A"), a.replicaPath()}, {QStringLiteral("B"), b.replicaPath()}});

  // A supplier is the owner's to save: the editor says so and stays open, and nothing reaches the journal.
  PartyEditorController supplier(*scope, PartyKind::supplier, latest(), std::nullopt);
  supplier.setName(QStringLiteral("Himal Traders"));
  supplier.save();
  waitUntil([&] { return !supplier.isSaving(); }, 60000);
  EXPECT_EQ(supplier.error(),
            QStringLiteral("Your role in this shop may not save suppliers. Ask the shop's owner if you need to."));
  EXPECT_FALSE(supplier.isClosed());
  EXPECT_EQ(replicaRows(b.replicaPath(), "SELECT count(*) FROM local_operation WHERE type='party.save'"),
            QStringList{"1"});
  EXPECT_FALSE(partyNamed(snapshotOf(b.replicaPath()), QStringLiteral("Himal Traders")));
  EXPECT_EQ(connection()
                .exec("SELECT count(*) FROM ledger_record WHERE shop_id = $1 AND collection = 'parties'", {shop_})
                .integer(0, 0),
            1);
}

}  // namespace cashier_customer_test
}  // namespace carvelo::testing
