#include "app/business_draft_ids.h"

#include "core/engine/engine_rules.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace carvelo {
namespace business_draft_ids_test {

Sale saleWith(const QString& id, const QString& invoice) {
  Sale sale;
  sale.id = id;
  sale.invoice = invoice;
  sale.date = DateTime::wallClock(2026, 3, 1);
  return sale;
}

SnapshotPtr withSales(QList<Sale> sales) {
  SnapshotData data{.referenceDate = DateTime::wallClock(2026, 3, 2)};
  for (const Sale& sale : sales) data.sales.append(sale);
  return DashboardSnapshot::create(std::move(data));
}

TEST(BusinessDraftIds, NumbersFollowTheRecordCountAndSkipWhatIsTaken) {
  QList<Sale> five;
  for (int i = 1; i <= 5; ++i)
    five.append(saleWith(QStringLiteral("s%1").arg(i), QStringLiteral("SALE-00000%1").arg(i)));
  BusinessDraftIds ids(false);
  const SnapshotPtr snapshot = withSales(five);
  EXPECT_EQ(ids.reserve(*snapshot, QStringLiteral("sale")).reference, QStringLiteral("SALE-000006"));
  const DraftIds second = ids.reserve(*snapshot, QStringLiteral("sale"));
  EXPECT_EQ(second.reference, QStringLiteral("SALE-000007"));
  EXPECT_EQ(second.key, QStringLiteral("frontend-sale-7"));

  struct Case {
    const char* name;
    QList<Sale> sales;
    QString kind;
    QString reference;
    QString key;
  };
  const QString derived = engine::commandId(QStringLiteral("sale"), QStringLiteral("frontend-sale-2"));
  const QList<Case> cases{
      {"an invoice text taken in other case and blanks",
       {saleWith(QStringLiteral("a"), QStringLiteral(" sale-000002 "))},
       QStringLiteral("sale"),
       QStringLiteral("SALE-000003"),
       QStringLiteral("frontend-sale-3")},
      {"an identifier derived from the key",
       {saleWith(derived, QStringLiteral("X"))},
       QStringLiteral("sale"),
       QStringLiteral("SALE-000003"),
       QStringLiteral("frontend-sale-3")},
      {"the count, not the highest reference",
       {saleWith(QStringLiteral("a"), QStringLiteral("SALE-000010"))},
       QStringLiteral("sale"),
       QStringLiteral("SALE-000002"),
       QStringLiteral("frontend-sale-2")},
      {"the first purchase",
       {},
       QStringLiteral("purchase"),
       QStringLiteral("PUR-000001"),
       QStringLiteral("frontend-purchase-1")},
  };
  for (const Case& c : cases) {
    BusinessDraftIds book(false);
    const DraftIds got = book.reserve(*withSales(c.sales), c.kind);
    EXPECT_EQ(got.reference, c.reference) << c.name;
    EXPECT_EQ(got.key, c.key) << c.name;
  }
}

TEST(BusinessDraftIds, AWorkspaceDatabaseGetsANewUuidEachTime) {
  BusinessDraftIds ids(true);
  const SnapshotPtr snapshot = withSales({});
  const DraftIds first = ids.reserve(*snapshot, QStringLiteral("sale"));
  const DraftIds second = ids.reserve(*snapshot, QStringLiteral("sale"));
  static const QRegularExpression uuid(
      QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
  EXPECT_TRUE(uuid.match(first.key).hasMatch()) << first.key.toStdString();
  EXPECT_EQ(first.reference, QStringLiteral("PROVISIONAL-SALE-") + first.key);
  EXPECT_NE(first.key, second.key);
  EXPECT_TRUE(
      ids.reserve(*snapshot, QStringLiteral("purchase")).reference.startsWith(QStringLiteral("PROVISIONAL-PUR-")));
}

}  // namespace business_draft_ids_test
}  // namespace carvelo
