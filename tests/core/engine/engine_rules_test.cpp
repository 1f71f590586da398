/*
 * Pins down the shared rules behind the engine's stock and invoice changes, from refusals, ids and
 * text clean-up to totals, movements and stock reconciliation. The pure rules are called with
 * literal values. Those that need a snapshot fill a TradeWorld, build it and pass the result on,
 * so changes to the world must come before build(). Refusals go through expectRefusal with the
 * field and the exact message, which means that rewording a message or moving it to another field
 * breaks these tests. Several limits are tried in pairs: the last value that passes and the first
 * that does not.
 */
#include "core/engine/engine_rules.h"

#include "core/engine/trade_fixture.h"

#include <gtest/gtest.h>

#include <limits>

namespace carvelo::engine {
namespace engine_rules_test {

using testing::day;
using testing::expectRefusal;
using testing::TradeWorld;

// One message serves blank, padded and overlong keys alike, so it does not tell which part of the
// rule was broken.
const QString kKeyMessage =
    QStringLiteral("Supply a stable, nonblank key of at most 100 characters without outer whitespace.");

TEST(EngineRulesTest, CheckRefusesWithTheOneEntryOnlyWhenTheConditionFails) {
  EXPECT_NO_THROW(check(true, QStringLiteral("items"), QStringLiteral("x")));
  // The call is wrapped in a lambda because the exception has to be raised inside expectRefusal,
  // which then compares field and message.
  expectRefusal([] { check(false, QStringLiteral("items"), QStringLiteral("Add at least one item.")); },
                QStringLiteral("items"), QStringLiteral("Add at least one item."));
}

TEST(EngineRulesTest, CommandIdIsPaddedUrlSafeBase64OfTheUtf8Key) {
  struct Case {
    const char* kind;
    QString key;
    // A null id limits the case to the prefix check below; the 100-character key uses it to show
    // that the longest allowed length passes.
    const char* id;
  };
  const Case cases[] = {
      {"sale", QStringLiteral("abc"), "business-sale:YWJj"},
      {"purchase", QStringLiteral("ab"), "business-purchase:YWI="},
      {"adjustment", QStringLiteral("a"), "business-adjustment:YQ=="},
      {"sale", QStringLiteral("~~~"), "business-sale:fn5-"},
      {"sale", QStringLiteral("???"), "business-sale:Pz8_"},
      {"sale", QStringLiteral("é"), "business-sale:w6k="},
      {"sale", QStringLiteral("a b"), "business-sale:YSBi"},
      {"sale", QString(100, u'k'), nullptr},
  };
  for (const Case& c : cases) {
    const QString id = commandId(QString::fromLatin1(c.kind), c.key);
    if (c.id) {
      EXPECT_EQ(id, QString::fromLatin1(c.id)) << c.key.toStdString();
    }
    EXPECT_TRUE(id.startsWith(QStringLiteral("business-") + QString::fromLatin1(c.kind) + u':'));
  }
}

TEST(EngineRulesTest, CommandIdRefusesBlankPaddedAndLongKeys) {
  // Keys are refused, not trimmed as text() does with its input; trimming would let " key" and
  // "key" name the same command. The last key is one character over the limit.
  for (const QString& key : {QString(), QStringLiteral(" "), QStringLiteral(" key"), QStringLiteral("key\t"),
                             QStringLiteral("key\n"), QString(101, u'k')}) {
    expectRefusal([&] { commandId(QStringLiteral("sale"), key); }, QStringLiteral("idempotencyKey"), kKeyMessage);
  }
}

TEST(EngineRulesTest, TextNormalizesAndCountsUtf16Units) {
  EXPECT_EQ(text(QStringLiteral(" INV  7 "), QStringLiteral("invoice"), 100), QStringLiteral("INV 7"));
  // Tab, line feed and no-break space form one run of white space, so a single plain space
  // replaces all three.
  EXPECT_EQ(text(QStringLiteral("a\t\n\u00a0b"), QStringLiteral("invoice"), 100), QStringLiteral("a b"));
  EXPECT_EQ(text(QString(100, u'x'), QStringLiteral("invoice"), 100), QString(100, u'x'));
  // Outer white space does not count against the limit.
  EXPECT_EQ(text(QStringLiteral("  ") + QString(5, u'x') + QStringLiteral("  "), QStringLiteral("r"), 5),
            QString(5, u'x'));

  const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // two UTF-16 units
  // The last value has 50 + 2 + 49 = 101 units but only 100 code points, so counting code points
  // would let it through. The blank value is empty once trimmed and falls below the minimum of 1.
  for (const QString& value :
       {QString(), QStringLiteral(" \t "), QString(101, u'x'), QString(50, u'x') + emoji + QString(49, u'x')}) {
    expectRefusal([&] { text(value, QStringLiteral("invoice"), 100); }, QStringLiteral("invoice"),
                  QStringLiteral("Enter 1 through 100 characters."));
  }
  // The upper bound in the message follows the limit argument and is not a fixed 100.
  expectRefusal([] { text(QString(501, u'r'), QStringLiteral("reason"), 500); }, QStringLiteral("reason"),
                QStringLiteral("Enter 1 through 500 characters."));
}

// hasKey takes a raw text and a finished key. Whatever way it reaches its answer, it has to match
// normalizing the text with key() and comparing the two.
TEST(EngineRulesTest, HasKeyAgreesWithComparingKeys) {
  // The pairs aim at shortcuts in case folding. U+212A is the Kelvin sign, whose lower case is a
  // plain k, so folding only ASCII would part it from "k1". The brackets [ and { differ only in
  // bit 0x20, the bit that also separates A from a, so setting that bit blindly would merge "[a]"
  // with "{a}".
  const QString texts[] = {
      QStringLiteral("INV 7"),   QStringLiteral("inv 7"),
      QStringLiteral(" INV  7"), QStringLiteral("INV\t7"),
      QStringLiteral("INV7"),    QStringLiteral("INV 7 "),
      QStringLiteral("ÄB-1"),    QStringLiteral("äb-1"),
      QStringLiteral("AB-1"),    QStringLiteral("x\u00a0y"),
      QStringLiteral("x y"),     QStringLiteral("\u212a1"),
      QStringLiteral("k1"),      QString(),
      QStringLiteral("[A]"),     QStringLiteral("[a]"),
      QStringLiteral("{a}"),     QStringLiteral("@"),
  };
  for (const QString& value : texts) {
    // Each text is tried in both roles and against itself, so an answer that depends on the order
    // of the two would show.
    for (const QString& other : texts) {
      EXPECT_EQ(hasKey(value, key(other)), key(value) == key(other))
          << value.toStdString() << " / " << other.toStdString();
    }
  }
  // The loop only proves agreement, which two equally wrong functions could reach, so one key is
  // fixed by its value.
  EXPECT_EQ(key(QStringLiteral(" INV  7 ")), QStringLiteral("inv 7"));
}

TEST(EngineRulesTest, TotalRefusesSumsAboveTheInvoiceLimit) {
  EXPECT_EQ(total(0), 0);
  EXPECT_EQ(total(Int128(9000000000000000)), 9000000000000000);
  expectRefusal([] { total(Int128(9000000000000001)); }, QStringLiteral("totalMinor"),
                QStringLiteral("Invoice total exceeds the safe limit."));
  // The limit has to be compared in 128 bits, before narrowing: cut to 64 bits this product would
  // be -4 and pass as a small total.
  expectRefusal([] { total(Int128(kInt64Max) * 4); }, QStringLiteral("totalMinor"),
                QStringLiteral("Invoice total exceeds the safe limit."));
}

TEST(EngineRulesTest, MovementCopiesTheLineAndNegatesOnlySales) {
  TransactionLine line;
  line.id = QStringLiteral("s/line-1");
  line.invoiceId = QStringLiteral("s");
  line.reference = QStringLiteral("INV 1");
  line.date = day(2026, 11, 10);
  line.medicineId = QStringLiteral("m");
  line.batchId = QStringLiteral("b");
  line.quantity = 4;
  line.unitPriceMinor = 250;
  // The line is pending while the expected movement is confirmed, which shows that the status is
  // set by movement() and not copied.
  line.status = ConfirmationStatus::pending;

  const StockMovement sale = movement(line, MovementKind::sale);
  // The movement id is the line id plus "/movement", and the line id is also kept as a field of
  // its own. The sale of 4 units becomes -4 because stock leaves; the price of 250 keeps its sign.
  const StockMovement expected{QStringLiteral("s/line-1/movement"),
                               day(2026, 11, 10),
                               QStringLiteral("INV 1"),
                               QStringLiteral("m"),
                               QStringLiteral("b"),
                               MovementKind::sale,
                               -4,
                               QStringLiteral("s/line-1"),
                               250,
                               ConfirmationStatus::confirmed};
  EXPECT_EQ(sale, expected);
  const StockMovement purchase = movement(line, MovementKind::purchase);
  EXPECT_EQ(purchase.quantity, 4);
  EXPECT_EQ(purchase.kind, MovementKind::purchase);
}

TEST(EngineRulesTest, CheckNewIdsRefusesAnyCollision) {
  // One stored id of each kind is set up: a sale line, a purchase line and a movement. New ids
  // have to avoid all three.
  TradeWorld world;
  SaleLine saleLine;
  saleLine.id = QStringLiteral("p/line-1");
  world.data.saleLines.append(saleLine);
  PurchaseLine purchaseLine;
  purchaseLine.id = QStringLiteral("p/line-2");
  world.data.purchaseLines.append(purchaseLine);
  StockMovement existing;
  existing.id = QStringLiteral("p/line-3/movement");
  existing.status = ConfirmationStatus::rejected;  // every status counts
  world.data.stockMovements.append(existing);
  const SnapshotPtr snapshot = world.build();

  struct Case {
    QStringList lines;
    QStringList movements;
    bool collides;
  };
  // Only full equality is a collision, so "p/line-10" is free although "p/line-1" is stored.
  // Repeats inside one new list collide as well, with nothing stored under that id. In the last
  // case the line id says nothing about the movement id, so a shortcut by common prefix must still
  // compare the movement.
  const Case cases[] = {
      {{"p/line-4", "p/line-5"}, {"p/line-4/movement", "p/line-5/movement"}, false},
      {{"p/line-10"}, {"p/line-1/movement"}, false},  // shares a start only
      {{}, {}, false},
      {{"p/line-1"}, {"p/line-1/movement"}, true},
      {{"p/line-2"}, {}, true},
      {{"p/line-4"}, {"p/line-3/movement"}, true},
      {{"p/line-4", "p/line-4"}, {}, true},
      {{}, {"m", "m"}, true},
      {{"x"}, {"p/line-3/movement"}, true},  // no common start at all
  };
  for (const Case& c : cases) {
    if (c.collides) {
      expectRefusal([&] { checkNewIds(*snapshot, c.lines, c.movements); }, QStringLiteral("idempotencyKey"),
                    QStringLiteral("Generated ID collision."));
    } else {
      EXPECT_NO_THROW(checkNewIds(*snapshot, c.lines, c.movements)) << c.lines.join(u',').toStdString();
    }
  }
}

StockMovement movementOf(const QString& batchId, std::int64_t quantity,
                         ConfirmationStatus status = ConfirmationStatus::confirmed) {
  StockMovement m;
  // The id is made of batch and quantity, as in "b1/m-8", so two movements of one batch need
  // different quantities to get different ids.
  m.id = batchId + QStringLiteral("/m") + QString::number(quantity);
  m.batchId = batchId;
  m.quantity = quantity;
  m.status = status;
  return m;
}

TEST(EngineRulesTest, ValidateInventoryReconcilesEachBatchWithItsHistory) {
  struct Case {
    const char* name;
    std::function<void(TradeWorld&)> change;
    const char* field;  // nullptr: passes
    const char* message;
  };
  const Case cases[] = {
      {"history of openings and confirmed movements",
       [](TradeWorld& w) {
         // Opening 10 plus 5 minus 8 gives 7. The movement of "orphan" belongs to no batch here
         // and does not cause a refusal.
         w.data.batches[0].quantity = 7;
         w.data.stockMovements << movementOf("b1", 5) << movementOf("b1", -8)
                               << movementOf("b1", 99, ConfirmationStatus::pending)
                               << movementOf("b1", -99, ConfirmationStatus::rejected) << movementOf("orphan", 12);
       },
       nullptr, nullptr},
      {"quantity differs from history", [](TradeWorld& w) { w.data.batches[1].quantity = 4; }, "inventory",
       "Stock history does not reconcile for b2."},
      {"pending movement is not history",
       [](TradeWorld& w) {
         // Counting the pending unit would give 10 + 1 = 11 and hide the mismatch.
         w.data.batches[0].quantity = 11;
         w.data.stockMovements << movementOf("b1", 1, ConfirmationStatus::pending);
       },
       "inventory", "Stock history does not reconcile for b1."},
      {"negative stock that reconciles",
       [](TradeWorld& w) {
         // The sum 10 - 11 = -1 agrees with the batch, so it is the negative quantity alone that
         // is refused.
         w.data.batches[0].quantity = -1;
         w.data.stockMovements << movementOf("b1", -11);
       },
       "inventory", "Stock history does not reconcile for b1."},
      {"batch above the batch limit",
       [](TradeWorld& w) {
         // The opening is raised with the batch to keep the two equal, which leaves the size of
         // the batch as the reason for the refusal.
         w.data.batches[0].quantity = 1000001;
         w.data.openingBalances[0].quantity = 1000001;
       },
       "inventory", "Stock history does not reconcile for b1."},
      {"duplicate batch id", [](TradeWorld& w) { w.data.batches << w.data.batches[0]; }, "inventory",
       "Duplicate batch ID."},
      {"unknown medicine", [](TradeWorld& w) { w.data.batches[1].medicineId = QStringLiteral("ghost"); }, "medicineId",
       "Unknown medicine: ghost."},
      {"batch without medicine", [](TradeWorld& w) { w.data.batches[1].medicineId.reset(); }, "medicineId",
       "Unknown medicine: ."},
      {"stock total at the limit",
       [](TradeWorld& w) {
         w.data.batches[0].quantity = w.data.openingBalances[0].quantity = 600000;
         w.data.batches[1].quantity = w.data.openingBalances[1].quantity = 400000;
       },
       nullptr, nullptr},
      {"stock total above the limit",
       [](TradeWorld& w) {
         // Each batch is acceptable alone; only the sum of 1000001 is one unit too many.
         w.data.batches[0].quantity = w.data.openingBalances[0].quantity = 600000;
         w.data.batches[1].quantity = w.data.openingBalances[1].quantity = 400001;
       },
       "inventory", "Inventory exceeds safe aggregate limits."},
      {"selling value at the limit",
       [](TradeWorld& w) {
         // Ten units at this price make exactly 9000000000000000, and the empty b2 adds nothing.
         // One more in the price overshoots by 10.
         w.data.medicines[0].currentSellingPriceMinor = 900000000000000;  // 10 units
       },
       nullptr, nullptr},
      {"selling value above the limit",
       [](TradeWorld& w) { w.data.medicines[0].currentSellingPriceMinor = 900000000000001; }, "inventory",
       "Inventory exceeds safe aggregate limits."},
      {"purchase value at the limit, an absent rate counting 0",
       [](TradeWorld& w) {
         w.data.batches[0].purchaseRateMinor = 900000000000000;
         w.data.batches[1].purchaseRateMinor.reset();
         // Five units are put in b2 so that its absent rate is really applied to stock, adding 5
         // times 0.
         w.data.batches[1].quantity = w.data.openingBalances[1].quantity = 5;
       },
       nullptr, nullptr},
      {"purchase value above the limit", [](TradeWorld& w) { w.data.batches[0].purchaseRateMinor = 900000000000001; },
       "inventory", "Inventory exceeds safe aggregate limits."},
      {"values far beyond 64 bits",
       [](TradeWorld& w) {
         // Ten times the largest 64-bit value would wrap to -10 and look harmless, so the sums
         // need a wider type.
         w.data.medicines[0].currentSellingPriceMinor = std::numeric_limits<std::int64_t>::max();
         w.data.batches[0].purchaseRateMinor = std::numeric_limits<std::int64_t>::max();
       },
       "inventory", "Inventory exceeds safe aggregate limits."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh world with 10 units in b1 and none in b2, both matched by their
    // opening balances. It reconciles until the case changes it.
    TradeWorld world;
    world.medicine(QStringLiteral("m1"), QStringLiteral("One"));
    world.medicine(QStringLiteral("m2"), QStringLiteral("Two"));
    world.batch(QStringLiteral("b1"), QStringLiteral("m1"), 10);
    world.batch(QStringLiteral("b2"), QStringLiteral("m2"), 0);
    c.change(world);
    const SnapshotPtr snapshot = world.build();
    if (c.field == nullptr) {
      EXPECT_NO_THROW(validateInventory(*snapshot));
    } else {
      expectRefusal([&] { validateInventory(*snapshot); }, QString::fromLatin1(c.field),
                    QString::fromLatin1(c.message));
    }
  }
}

TEST(EngineRulesTest, StockHistoryPlusNewMovementsMatchesTheWholeHistory) {
  TradeWorld world;
  world.medicine(QStringLiteral("m1"), QStringLiteral("One"));
  world.batch(QStringLiteral("b1"), QStringLiteral("m1"), 10);
  // For b1 the opening 10 less 3 and 2 leaves 5. The b2 movement has no batch in this world.
  world.data.stockMovements << movementOf("b1", -3) << movementOf("b2", 4) << movementOf("b1", -2);
  StockHistory history(*world.build());
  EXPECT_EQ(history.of(QStringLiteral("b1")), 5);
  EXPECT_EQ(history.of(QStringLiteral("b2")), 4);  // an orphan counts once its batch appears
  EXPECT_EQ(history.of(QStringLiteral("b3")), 0);

  // add() carries the sums on without a new snapshot: b1 goes from 5 to 4 and b3 from 0 to 6. The
  // pending 50 is left out, as pending movements are in validateInventory.
  history.add({movementOf("b1", -1), movementOf("b3", 6), movementOf("b3", 50, ConfirmationStatus::pending)});
  EXPECT_EQ(history.of(QStringLiteral("b1")), 4);
  EXPECT_EQ(history.of(QStringLiteral("b3")), 6);
}

}  // namespace engine_rules_test
}  // namespace carvelo::engine
