// Two tills sell a medicine with a small batch that expires first and a large one that expires later, each from
// what it last pulled: the service draws every sale first-expiry-first-out from the batches as they stand when the
// sale arrives, so a sale the device would have drawn from the small batch is taken from the large one once the
// small one ran out on the other till, and both desktops show the lines the service drew. A customer payment made
// from a stale view settles what the customer owes when it arrives, and is refused once the customer no longer owes
// that much.

#include "core/queries/ledger_view.h"
#include "e2e/two_device_shop.h"

#include <QUuid>

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace carvelo::testing {
namespace batch_end_sales_test {

using namespace two_device_shop;

// The batch that expires first and the one that expires later (registered with the medicine).
const QString kEarly = QStringLiteral("A-1");
const QString kLate = QStringLiteral("P-1");
constexpr std::int64_t kEarlyUnits = 5;
constexpr std::int64_t kLateUnits = 100;

const QString kChangedElsewhere = QStringLiteral(
    "Rejected by the server: the record changed on another device first. Review the saved transaction before trying "
    "again.");

using Units = std::map<QString, std::int64_t>;

QString batchNumberOf(const SnapshotPtr& shop, const QString& batchId) {
  for (const MedicineBatch& batch : shop->batches()) {
    if (batch.id == batchId) return batch.batchNumber;
  }
  return QStringLiteral("unknown ") + batchId;
}

// What each batch holds, by batch number.
Units stockOf(const SnapshotPtr& shop) {
  Units units;
  for (const MedicineBatch& batch : shop->batches()) units[batch.batchNumber] += batch.quantity;
  return units;
}

// What the sale with the reference drew from each batch, as its lines say.
Units drawnBy(const SnapshotPtr& shop, const QString& invoice) {
  const std::optional<Sale> sale = saleWithReference(shop, invoice);
  if (!sale) return {{QStringLiteral("no sale ") + invoice, 0}};
  Units units;
  for (const SaleLine& line : shop->saleLines()) {
    if (line.invoiceId == sale->id) units[batchNumberOf(shop, line.batchId)] += line.quantity;
  }
  return units;
}

// `quantity` units of the medicine, made from what the device last pulled; paid in full unless on credit.
CreateSaleCommand saleOfUnits(ServiceBackedDevice& app, const QString& key, std::int64_t quantity,
                              const std::optional<Party>& onCredit = std::nullopt) {
  CreateSaleCommand sale = saleOf(snapshotOf(app.replicaPath()), key);
  sale.items.first().quantity = quantity;
  sale.paidMinor = onCredit ? 0 : 400 * quantity;
  if (onCredit) {
    sale.customer = onCredit->name;
    sale.customerId = onCredit->id;
  }
  return sale;
}

std::optional<Party> customerNamed(const SnapshotPtr& shop, const QString& name) {
  for (const Party& party : shop->ledger().parties()) {
    if (party.kind == PartyKind::customer && party.name == name) return party;
  }
  return std::nullopt;
}

class BatchEndSalesTest : public TwoDeviceShopTest {
 protected:
  // The owner's and the cashier's desktops, both holding the two batches of Paracetamol.
  void openShop() {
    ASSERT_NO_FATAL_FAILURE(joinOwnerAndCashier(a_, b_));
    const SnapshotPtr registered = registerParacetamol(repository(*a_));
    AddBatchCommand early{.medicineId = registered->medicines().first().id,
                          .batch = BatchDraft{.batchNumber = kEarly,
                                              .manufacturedAt = DateTime::utc(2026, 1, 1),
                                              .expiresAt = DateTime::utc(2027, 6, 1),
                                              .initialQuantity = kEarlyUnits,
                                              .purchaseRateMinor = 200}};
    awaitOnEventLoop(repository(*a_).runMedicineOperation({early, QStringLiteral("stock-early")}));
    sync(*b_);
    ASSERT_EQ(stockOf(snapshotOf(b_->replicaPath())), (Units{{kEarly, kEarlyUnits}, {kLate, kLateUnits}}));
  }

  // Both desktops, synced, hold `stock`, settled and in agreement with the service, which journalled no conflict
  // but the ones named.
  void expectBothHold(const Units& stock, const std::string& conflicts = {}) {
    sync(*a_);
    sync(*b_);
    EXPECT_EQ(stockOf(snapshotOf(a_->replicaPath())), stock);
    EXPECT_EQ(stockOf(snapshotOf(b_->replicaPath())), stock);
    expectTillsAgree(*a_, *b_);
    const pg::Result refused = connection().exec(
        "SELECT coalesce(string_agg(conflict_code, ' '), '') FROM journal WHERE shop_id = $1 AND status = 'conflict'",
        {shop_});
    EXPECT_EQ(refused.text(0, 0), conflicts);
  }

  ServiceBackedDevice* a_ = nullptr;
  ServiceBackedDevice* b_ = nullptr;
};

TEST_F(BatchEndSalesTest, TillsSellingInTurnAcrossTheEarlyBatchsEndGetTheLinesTheServiceDrew) {
  ASSERT_NO_FATAL_FAILURE(openShop());
  // Each sale is made from what its desktop held before the other's last sale. The third is made by a desktop that
  // still sees 3 units in the early batch, of which 1 is left; the fourth by one that sees 1 left, of which none is.
  struct Turn {
    std::int64_t quantity;
    Units drawn;
  };
  const std::vector<Turn> turns = {
      {2, {{kEarly, 2}}}, {2, {{kEarly, 2}}}, {2, {{kEarly, 1}, {kLate, 1}}},
      {2, {{kLate, 2}}},  {1, {{kLate, 1}}},  {1, {{kLate, 1}}},
  };
  std::int64_t sold = 0;
  for (std::size_t i = 0; i < turns.size(); ++i) {
    ServiceBackedDevice& till = i % 2 == 0 ? *a_ : *b_;
    const CreateSaleCommand sale = saleOfUnits(till, QStringLiteral("turn-%1").arg(i + 1), turns[i].quantity);
    const SnapshotPtr after = awaitOnEventLoop(repository(till).confirmSale(sale));
    const std::optional<Sale> confirmed = saleWithReference(after, sale.invoice);
    ASSERT_TRUE(confirmed && confirmed->invoiceNumber) << sale.invoice.toStdString();
    EXPECT_EQ(drawnBy(after, sale.invoice), turns[i].drawn) << sale.invoice.toStdString();
    sold += turns[i].quantity;
  }
  expectBothHold({{kEarly, 0}, {kLate, kLateUnits - (sold - kEarlyUnits)}});
  for (ServiceBackedDevice* till : {a_, b_}) {
    const SnapshotPtr shop = snapshotOf(till->replicaPath());
    for (std::size_t i = 0; i < turns.size(); ++i) {
      EXPECT_EQ(drawnBy(shop, QStringLiteral("INV-turn-%1").arg(i + 1)), turns[i].drawn) << i + 1;
    }
  }
}

TEST_F(BatchEndSalesTest, SalesMadeOnBothTillsDuringAnOutageAreDrawnAcrossTheEarlyBatchsEnd) {
  ASSERT_NO_FATAL_FAILURE(openShop());
  service_->stop();
  for (ServiceBackedDevice* till : {a_, b_}) {
    till->finish(till->session().refreshCustomerAccess());
    ASSERT_TRUE(till->session().offline());
  }
  // Each till sees the early batch's 5 units and sells 6.
  QStringList invoices;
  for (int i = 0; i < 4; ++i) {
    ServiceBackedDevice& till = i % 2 == 0 ? *a_ : *b_;
    const CreateSaleCommand sale = saleOfUnits(till, QStringLiteral("outage-%1").arg(i), 3);
    EXPECT_EQ(unconfirmed(repository(till).confirmSale(sale)), ConfirmationState::pending);
    invoices.append(sale.invoice);
  }

  ASSERT_NO_FATAL_FAILURE(service_->start());
  for (ServiceBackedDevice* till : {a_, b_}) {
    till->finish(till->session().refreshCustomerAccess());
    ASSERT_FALSE(till->session().offline()) << till->traces.join(u'\n').toStdString();
  }
  expectBothHold({{kEarly, 0}, {kLate, kLateUnits - (4 * 3 - kEarlyUnits)}});
  // Whatever order the sales arrived in, one of them took the early batch's last units and the rest of its own
  // from the late one.
  for (ServiceBackedDevice* till : {a_, b_}) {
    const SnapshotPtr shop = snapshotOf(till->replicaPath());
    Units drawn;
    int straddling = 0;
    for (const QString& invoice : invoices) {
      ASSERT_TRUE(saleWithReference(shop, invoice) && saleWithReference(shop, invoice)->invoiceNumber)
          << invoice.toStdString();
      const Units lines = drawnBy(shop, invoice);
      std::int64_t units = 0;
      for (const auto& [batch, quantity] : lines) {
        drawn[batch] += quantity;
        units += quantity;
      }
      EXPECT_EQ(units, 3) << invoice.toStdString();
      if (lines.size() == 2) ++straddling;
    }
    EXPECT_EQ(drawn, (Units{{kEarly, kEarlyUnits}, {kLate, 4 * 3 - kEarlyUnits}}));
    EXPECT_EQ(straddling, 1);
  }
}

TEST_F(BatchEndSalesTest, APaymentFromAStaleViewSettlesWhatIsOwedWhenItArrivesAndNoMore) {
  ASSERT_NO_FATAL_FAILURE(openShop());
  const Party drafted{.id = QStringLiteral("customer-") + QUuid::createUuid().toString(QUuid::WithoutBraces),
                      .name = QStringLiteral("Asha Rimal"),
                      .kind = PartyKind::customer};
  // She is known under the id the service confirmed her with.
  const std::optional<Party> confirmed = customerNamed(
      awaitOnEventLoop(repository(*a_).executeLedger(SaveParty{QStringLiteral("save-asha"), drafted})), drafted.name);
  ASSERT_TRUE(confirmed);
  const Party asha = *confirmed;
  // Two sales on credit of 8.00 each.
  for (const char* key : {"credit-1", "credit-2"}) {
    awaitOnEventLoop(repository(*a_).confirmSale(saleOfUnits(*a_, QString::fromLatin1(key), 2, asha)));
  }
  const auto payment = [&](const char* key, std::int64_t amount) {
    return LedgerCommand(RecordPayment{QString::fromLatin1(key), asha.id, std::nullopt, PartyKind::customer, amount});
  };
  // What her sales still owe on both desktops, in the order a payment settles them: oldest first, and the same
  // day's by id.
  const auto expectOwedOnBoth = [&](std::vector<std::int64_t> owed) {
    for (ServiceBackedDevice* till : {a_, b_}) {
      const SnapshotPtr shop = snapshotOf(till->replicaPath());
      const LedgerView view(shop);
      std::map<std::pair<std::int64_t, QString>, std::int64_t> inOrder;
      for (const Sale& sale : shop->sales()) inOrder[{sale.date.fieldMicros(), sale.id}] = view.saleBalance(sale);
      std::vector<std::int64_t> shown;
      for (const auto& [when, balance] : inOrder) shown.push_back(balance);
      EXPECT_EQ(shown, owed);
    }
  };
  sync(*b_);
  expectOwedOnBoth({800, 800});

  // The owner's 2.00 leaves 6.00 on the first sale. The cashier's 8.00, which its desktop would put on the first
  // sale alone, settles those 6.00 and 2.00 of the second: a settlement beyond the one its desktop listed.
  awaitOnEventLoop(repository(*a_).executeLedger(payment("pay-owner-1", 200)));
  awaitOnEventLoop(repository(*b_).executeLedger(payment("pay-cashier-1", 800)));
  sync(*a_);
  sync(*b_);
  expectOwedOnBoth({0, 600});
  // The owner's settlement and the cashier's two.
  EXPECT_EQ(snapshotOf(b_->replicaPath())->ledger().payments().size(), 3);

  // The owner's 5.00 leaves 1.00: the cashier's 6.00, made from the 6.00 its desktop still sees, is refused.
  awaitOnEventLoop(repository(*a_).executeLedger(payment("pay-owner-2", 500)));
  EXPECT_EQ(refusedWith(repository(*b_).executeLedger(payment("pay-cashier-2", 600))), kChangedElsewhere);
  expectBothHold({{kEarly, kEarlyUnits - 4}, {kLate, kLateUnits}}, "versionMismatch");
  expectOwedOnBoth({0, 100});
}

}  // namespace batch_end_sales_test
}  // namespace carvelo::testing
