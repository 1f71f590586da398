/*
 * Checks the catalogue of lines that can be returned and the searchable list model that shows
 * them. A catalogue is built from a snapshot for one kind of party; it picks the lines, words them
 * and works out what remains. The choices model is then shown a catalogue with a search text and
 * hands out the matching rows in chunks. A demo shop with 450 extra lines makes the list long
 * enough to need several chunks.
 */
#include "features/ledger/return_lines.h"

#include "data/demo_repository.h"

#include "features/ledger/operations_test_support.h"
#include "features/shared/signed_in_demo_shop.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace return_lines_test {

// The id joins the line and the quantity, so returns of one line stay distinct as long as their
// quantities differ.
LedgerReturn taken(const QString& lineId, PartyKind kind, std::int64_t quantity) {
  LedgerReturn row;
  row.id = QStringLiteral("r-") + lineId + QString::number(quantity);
  row.lineId = lineId;
  row.kind = kind;
  row.quantity = quantity;
  return row;
}

// The demo shop with 450 more confirmed sale lines of Insulin (m7) and
// returns of both kinds naming line sl1.
SnapshotPtr longHistory() {
  const SnapshotPtr base = builtInDemoSnapshot();
  PersistentList<SaleLine> lines = base->saleLines();
  for (int i = 0; i < 450; ++i) {
    // Copies of sl2, the second demo line, with 31 units each. Just the id changes, so they match
    // the same searches as sl2.
    SaleLine line = base->saleLines().at(1);
    line.id = QStringLiteral("extra-%1").arg(i);
    lines.append(line);
  }
  PersistentList<LedgerReturn> returns;
  returns.append(taken(QStringLiteral("sl1"), PartyKind::customer, 4));
  returns.append(taken(QStringLiteral("sl1"), PartyKind::customer, 2));
  returns.append(taken(QStringLiteral("sl1"), PartyKind::supplier, 30));
  return base->copyWith(
      SnapshotChanges{.saleLines = lines, .ledger = base->ledger().copyWith(LedgerChanges{.returns = returns})});
}

TEST(ReturnLineCatalogue, ConfirmedLinesOfTheKindWithWhatRemains) {
  const SnapshotPtr shop = longHistory();
  const ReturnLineCatalogue customer(shop, PartyKind::customer);
  EXPECT_EQ(customer.size(), 8 + 450) << "the pending line is left out";
  EXPECT_EQ(customer.text(0), QStringLiteral("INV-260801 \u00b7 Paracetamol 500 mg \u00b7 36 originally"));
  ASSERT_NE(customer.find(QStringLiteral("sl1")), nullptr);
  // 36 - 4 - 2 = 30. Counting the supplier return of 30 as well would leave 0.
  EXPECT_EQ(customer.remaining(*customer.find(QStringLiteral("sl1"))), 30) << "only customer returns count";
  // A line that is not confirmed, or belongs to the other kind, is not found and gives null.
  EXPECT_EQ(customer.find(QStringLiteral("sl-pending")), nullptr);
  EXPECT_EQ(customer.find(QStringLiteral("pl1")), nullptr);

  const ReturnLineCatalogue supplier(shop, PartyKind::supplier);
  EXPECT_EQ(supplier.size(), 6) << "the rejected line is left out";
  ASSERT_NE(supplier.find(QStringLiteral("pl1")), nullptr);
  // The returns naming sl1 leave this line at its full quantity.
  EXPECT_EQ(supplier.remaining(*supplier.find(QStringLiteral("pl1"))), 100);
}

TEST(ReturnLineCatalogue, ASaleLineIsNamedAndFoundByItsSalesIssuedNumber) {
  const SnapshotPtr shop = testing::signedInDemoShop();
  const ReturnLineCatalogue customer(shop, PartyKind::customer);
  const TransactionLine* sold = customer.find(QStringLiteral("sl1"));
  ASSERT_NE(sold, nullptr);
  // The issued number is applied when the text is made; the line itself keeps its stored
  // reference.
  EXPECT_EQ(sold->reference, testing::kIssuedSaleReference) << "the stored text stays";
  EXPECT_EQ(customer.textOf(*sold),
            QStringLiteral("INV-2026/27-000003 \u00b7 Paracetamol 500 mg \u00b7 36 originally"));
  ReturnLineChoices choices;
  // The whole number, its last digits and its lower-case start must all lead to the same line.
  for (const char* typed : {"INV-2026/27-000003", "000003", "inv-2026/27"}) {
    choices.show(&customer, QString::fromLatin1(typed));
    EXPECT_EQ(choices.rowCount(), 1) << typed;
    EXPECT_EQ(choices.lineAt(0), QStringLiteral("sl1")) << typed;
  }
  // A sale not yet issued a number keeps its invoice text, and is found by it.
  const TransactionLine* waiting = nullptr;
  // Stops at the first line whose sale is still waiting for its number.
  for (int at = 0; at < customer.size() && !waiting; ++at) {
    if (customer.line(at).reference == testing::kWaitingSaleReference) waiting = &customer.line(at);
  }
  ASSERT_NE(waiting, nullptr);
  EXPECT_TRUE(customer.textOf(*waiting).startsWith(testing::kWaitingSaleReference + QStringLiteral(" \u00b7 ")));
  choices.show(&customer, testing::kWaitingSaleReference);
  // A sale can have more than one line, so the exact count is left open.
  EXPECT_GE(choices.rowCount(), 1);
  // A supplier line keeps its purchase's invoice text.
  const ReturnLineCatalogue supplier(shop, PartyKind::supplier);
  // The supplier text must equal that of the plain demo shop, so issued sale numbers have no
  // effect on it.
  EXPECT_EQ(supplier.text(0), ReturnLineCatalogue(builtInDemoSnapshot(), PartyKind::supplier).text(0));
}

TEST(ReturnLineChoices, ListsWhatTheSearchFindsAChunkAtATime) {
  const SnapshotPtr shop = longHistory();
  const ReturnLineCatalogue lines(shop, PartyKind::customer);
  ReturnLineChoices choices;
  // The model is given a pointer to the catalogue, which is declared first and so outlives it.
  choices.show(&lines, QString());
  EXPECT_EQ(choices.rowCount(), ReturnLineChoices::kChunk);
  EXPECT_TRUE(choices.canFetchMore({}));
  choices.fetchMore({});
  choices.fetchMore({});
  // Two fetches after the first chunk reach all 458 lines, 8 from the demo shop and 450 copies. A
  // chunk smaller than 153 would fall short here.
  EXPECT_EQ(choices.rowCount(), 458);
  EXPECT_FALSE(choices.canFetchMore({}));

  choices.show(&lines, QStringLiteral("PARACETAMOL"));
  EXPECT_EQ(choices.rowCount(), 3) << "sl1, sl3 and sl6";
  EXPECT_EQ(choices.lineAt(1), QStringLiteral("sl3"));
  // Rows are counted within the search result, so sl6 is at 2, and a line the search leaves out
  // gives -1.
  EXPECT_EQ(choices.rowOf(QStringLiteral("sl6")), 2);
  EXPECT_EQ(choices.rowOf(QStringLiteral("sl2")), -1);
  EXPECT_EQ(choices.index(0).data(ReturnLineChoices::kLineIdRole).toString(), QStringLiteral("sl1"));

  // The search runs across the separator between name and quantity. It matches sl2 and its 450
  // copies, still more than one chunk.
  choices.show(&lines, QStringLiteral("insulin \u00b7 31"));
  EXPECT_EQ(choices.rowCount(), ReturnLineChoices::kChunk) << "sl2, sl7 is 24 units, then the copies of sl2";
  EXPECT_EQ(choices.lineAt(0), QStringLiteral("sl2"));
  // Without a catalogue the model empties itself instead of keeping the old rows.
  choices.show(nullptr, QString());
  EXPECT_EQ(choices.rowCount(), 0);
}

}  // namespace return_lines_test
}  // namespace carvelo
