/*
 * Checks how a RecordPayment is spread over open invoices and what it leaves behind in the next
 * snapshot. Each test fills a LedgerWorld, builds a snapshot and either applies the command with
 * run() or reads the outcome from refusalOf(), which gives "accepted" or the refusal message.
 * Customer payments raise the paid amount of sales and add receipts, while supplier payments
 * appear only as ledger payments. The messages also fix the order of the checks, because some
 * commands break more than one rule.
 */
#include <gtest/gtest.h>

#include "core/engine/ledger_engine.h"
#include "core/records/business_ledger.h"
#include "ledger_fixture.h"

using namespace carvelo;
using namespace carvelo::ledger_testing;

namespace ledger_engine_payments_test {

const QString kOverpayment = "Overpayment is not supported. Payment cannot exceed the outstanding balance.";

// Two open sales of 100 each for Asha, listed newest first, plus one of
// another customer; the older sale already has a recorded confirmation cash.
LedgerWorld customerWorld() {
  LedgerWorld world;
  world.sale("s-new", "Asha", 120, 20, on(2026, 11, 5));
  world.sale("s-other", "Bina", 500, 0, on(2026, 10, 1));
  world.sale("s-old", "Asha", 150, 50, on(2026, 11, 2));
  // The recorded 7 differs from the 20 that s-new has paid, so overwriting the entry would show in
  // the result.
  world.data.ledger = world.data.ledger.copyWith(LedgerChanges{.commands = StringMap{{"sale-cash:s-new", "7"}}});
  return world;
}

RecordPayment customerPayment(const QString& key, std::int64_t amount,
                              const QString& partyId = legacyCustomerId("Asha")) {
  // The party is named and the purchase left empty; a payment for one purchase does the reverse.
  // The default id is derived from the customer's name, as these sales have no registered
  // customer.
  return RecordPayment{key, partyId, std::nullopt, PartyKind::customer, amount};
}

TEST(LedgerEnginePayments, CustomerPaymentIsAllocatedOldestFirst) {
  const auto snapshot = customerWorld().build();
  const auto next = run(snapshot, customerPayment("pay", 150));

  const QString asha = legacyCustomerId("Asha");
  // The 150 first clears the 100 open on s-old, and the remaining 50 goes to s-new. Each part gets
  // the command key plus its position as id, so one command can yield several payments without a
  // clash.
  EXPECT_EQ(next->ledger().payments(),
            (QList<LedgerPayment>{{"pay:0", "s-old", asha, 100, kToday, PartyKind::customer},
                                  {"pay:1", "s-new", asha, 50, kToday, PartyKind::customer}}));
  EXPECT_EQ(next->receipts(), (QList<CashReceipt>{{kToday, 100, "s-old"}, {kToday, 50, "s-new"}}));
  // The sales keep their places in the list although the money is shared out in date order: s-new
  // goes from 20 to 70, s-old from 50 to 150.
  EXPECT_EQ(next->sales().at(0).paidMinor, 70);
  EXPECT_EQ(next->sales().at(1), snapshot->sales().at(1));
  EXPECT_EQ(next->sales().at(2).paidMinor, 150);
  // The amount paid at confirmation is kept once; an existing entry stays.
  EXPECT_EQ(next->ledger().commands(), (StringMap{{"sale-cash:s-new", "7"},
                                                  {"sale-cash:s-old", "50"},
                                                  {"pay", LedgerEngine::fingerprint(customerPayment("pay", 150))}}));
}

TEST(LedgerEnginePayments, SameDateSalesAreOrderedById) {
  LedgerWorld world;
  // The sale "b" is added first, so insertion order would choose it; the tie on the date has to be
  // broken by id.
  world.sale("b", "Asha", 100, 0, on(2026, 11, 2));
  world.sale("a", "Asha", 100, 0, on(2026, 11, 2));
  const auto next = run(world.build(), customerPayment("pay", 60));
  ASSERT_EQ(next->ledger().payments().size(), 1);
  EXPECT_EQ(next->ledger().payments().first().invoiceId, "a");
}

TEST(LedgerEnginePayments, ReturnsCountInTheOpenAmount) {
  LedgerWorld world;
  world.sale("s1", "Asha", 1000, 0);
  world.sale("s2", "Asha", 300, 0, on(2026, 11, 3));
  // 500 returned, 200 of it refunded in cash: s1 owes 700.
  world.data.ledger = world.data.ledger.copyWith(LedgerChanges{
      .returns =
          QList<LedgerReturn>{{"r", "l", "m", "b", "s1", "x", PartyKind::customer, 1, 500, 200, false, kToday}}});
  const auto snapshot = world.build();
  EXPECT_EQ(refusalOf(snapshot, customerPayment("pay", 1001)), kOverpayment);
  const auto next = run(snapshot, customerPayment("pay", 1000));
  ASSERT_EQ(next->ledger().payments().size(), 2);
  EXPECT_EQ(next->ledger().payments().at(0).amountMinor, 700);
  EXPECT_EQ(next->ledger().payments().at(1).amountMinor, 300);
}

TEST(LedgerEnginePayments, PaymentBounds) {
  const auto snapshot = customerWorld().build();  // Asha owes 200
  EXPECT_EQ(refusalOf(snapshot, customerPayment("pay", 200)), "accepted");
  EXPECT_EQ(refusalOf(snapshot, customerPayment("pay", 201)), kOverpayment);
  EXPECT_EQ(refusalOf(snapshot, customerPayment("pay", 0)), "Enter a positive payment amount.");
  // This amount also exceeds the balance, so the message shows that the range of the amount is
  // checked before the debt.
  EXPECT_EQ(refusalOf(snapshot, customerPayment("pay", 9000000000000001LL)), "Enter a positive payment amount.");
  EXPECT_EQ(refusalOf(snapshot, customerPayment("pay", 1, "nobody")), "Unknown customer or supplier.");
  // With neither a party nor a purchase there is nobody to pay for, which is reported like an
  // unknown party.
  EXPECT_EQ(refusalOf(snapshot, RecordPayment{"pay", std::nullopt, std::nullopt, PartyKind::customer, 1}),
            "Unknown customer or supplier.");
  // A customer id is no supplier.
  EXPECT_EQ(refusalOf(snapshot, RecordPayment{"pay", legacyCustomerId("Asha"), std::nullopt, PartyKind::supplier, 1}),
            "Unknown customer or supplier.");
}

TEST(LedgerEnginePayments, FutureSalesNeitherMakeTheCustomerNorCountInItsBalance) {
  LedgerWorld world;
  world.sale("s1", "Asha", 100, 0);
  world.sale("s2", "Asha", 100, 0, on(2026, 12, 1));
  world.sale("s3", "Later", 100, 0, on(2026, 12, 1));
  const auto snapshot = world.build();
  // Counting the December sale would raise the debt to 200 and let 101 through.
  EXPECT_EQ(refusalOf(snapshot, customerPayment("pay", 101)), kOverpayment);
  // The only sale to "Later" lies in the future, so the refusal is about the party and not about
  // the amount.
  EXPECT_EQ(refusalOf(snapshot, customerPayment("pay", 1, legacyCustomerId("Later"))), "Unknown customer or supplier.");
}

TEST(LedgerEnginePayments, RegisteredCustomerPaysItsLinkedSales) {
  LedgerWorld world;
  world.party("c1", "Asha Registered", PartyKind::customer);
  world.sale("s1", "Asha", 100, 0);
  world.sale("s2", "Asha", 100, 0);
  // Both sales carry the same name, but the link moves s2 to c1. The registered customer therefore
  // owes 100, not 200, and s1 stays untouched.
  world.data.ledger = world.data.ledger.copyWith(LedgerChanges{.saleCustomers = StringMap{{"s2", "c1"}}});
  const auto snapshot = world.build();
  EXPECT_EQ(refusalOf(snapshot, customerPayment("pay", 101, "c1")), kOverpayment);
  const auto next = run(snapshot, customerPayment("pay", 100, "c1"));
  EXPECT_EQ(next->ledger().payments().first().invoiceId, "s2");
  EXPECT_EQ(next->sales().at(0).paidMinor, 0);
}

TEST(LedgerEnginePayments, ReplayAfterSettlementReturnsTheSameSnapshot) {
  const auto snapshot = customerWorld().build();
  const auto first = run(snapshot, customerPayment("pay", 200));
  // The key has to be looked up before the balance: nothing is owed any more, so a replay judged
  // by the debt would be refused as an overpayment.
  EXPECT_EQ(run(first, customerPayment("pay", 200)), first);
  // The stored fingerprint covers the amount, so the same key with 150 is a conflict and not a
  // replay.
  EXPECT_EQ(refusalOf(first, customerPayment("pay", 150)), "Operation identifier was already used for different data.");
  EXPECT_EQ(refusalOf(first, customerPayment("pay-2", 1)), kOverpayment);
}

TEST(LedgerEnginePayments, SupplierPaymentIsAllocatedOverTheSupplierPurchases) {
  LedgerWorld world;
  world.supplier("sup", "Himal");
  world.supplier("sup-2", "Other");
  // The supplier hangs on the batch, not on the purchase, so one purchase can owe several
  // suppliers and also a part to none.
  world.batch("b1", 10, QString("sup"));
  world.batch("b2", 10, QString("sup-2"));
  world.batch("b3", 10);
  world.purchase("p-late", on(2026, 10, 20));
  world.purchase("p-early", on(2026, 10, 1));
  world.purchaseLine("l1", "p-late", "b1", 2, 100);
  world.purchaseLine("l2", "p-early", "b1", 1, 100);
  world.purchaseLine("l3", "p-early", "b2", 5, 100);  // another supplier's line
  world.purchaseLine("l4", "p-early", "b3", 5, 100);  // no supplier
  const auto snapshot = world.build();

  // The supplier is owed 100 on p-early and 200 on p-late. Paying 250 clears the earlier purchase
  // and leaves 50 on the later one, which is why 51 is refused further down.
  const RecordPayment pay{"pay", QString("sup"), std::nullopt, PartyKind::supplier, 250};
  const auto next = run(snapshot, pay);
  EXPECT_EQ(next->ledger().payments(),
            (QList<LedgerPayment>{{"pay:0", "p-early", QString("sup"), 100, kToday, PartyKind::supplier},
                                  {"pay:1", "p-late", QString("sup"), 150, kToday, PartyKind::supplier}}));
  EXPECT_EQ(next->sales(), snapshot->sales());
  EXPECT_EQ(next->receipts(), snapshot->receipts());
  EXPECT_EQ(refusalOf(next, RecordPayment{"pay-2", QString("sup"), std::nullopt, PartyKind::supplier, 51}),
            kOverpayment);

  // A purchase payment settles the part owed to no supplier.
  const RecordPayment invoice{"inv", std::nullopt, QString("p-early"), PartyKind::supplier, 500};
  const auto paid = run(snapshot, invoice);
  EXPECT_EQ(paid->ledger().payments(),
            (QList<LedgerPayment>{{"inv:0", "p-early", std::nullopt, 500, kToday, PartyKind::supplier}}));
  EXPECT_EQ(refusalOf(snapshot, RecordPayment{"inv", std::nullopt, QString("p-early"), PartyKind::supplier, 501}),
            kOverpayment);
  EXPECT_EQ(refusalOf(snapshot, RecordPayment{"inv", std::nullopt, QString("nope"), PartyKind::supplier, 1}),
            "Purchase invoice not found.");
}

TEST(LedgerEnginePayments, CustomerPaymentNamingAPurchaseIsRefused) {
  LedgerWorld world;
  world.batch("b3", 10);
  world.purchase("p1");
  world.purchaseLine("l1", "p1", "b3", 5, 100);
  // A purchase without lines owes nothing.
  world.purchase("p-paid");
  const auto snapshot = world.build();
  // The amount fits the 500 owed, so the balance check passes and the wrong party kind only
  // surfaces when the money is allocated. For p-paid the balance check comes first and refuses
  // already.
  EXPECT_EQ(refusalOf(snapshot, RecordPayment{"x", std::nullopt, QString("p1"), PartyKind::customer, 100}),
            "Payment allocation does not reconcile.");
  EXPECT_EQ(refusalOf(snapshot, RecordPayment{"x", std::nullopt, QString("p-paid"), PartyKind::customer, 1}),
            kOverpayment);
}

}  // namespace ledger_engine_payments_test
