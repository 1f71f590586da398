/*
 * Checks what business drafts share: reserving a reference and key, reading money and quantity
 * texts, turning a failure into a message, and finding a repository that can confirm. Reservations
 * run against small snapshots of sales, because both the number of records and the records
 * themselves decide the next number. A book also remembers what it has handed out, so a test that
 * wants a first reservation needs a new book.
 */
#include "features/business/business_services.h"

#include "app/app_scope.h"
#include "core/support/validation_exceptions.h"
#include "data/demo_repository.h"
#include "core/engine/engine_rules.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace carvelo {
namespace {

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
  // The digit follows five fixed zeros, so i has to stay below 10 for the references to keep six
  // digits.
  for (int i = 1; i <= 5; ++i) five.append(saleWith(QStringLiteral("s%1").arg(i), QStringLiteral("SALE-00000%1").arg(i)));
  BusinessDraftIds ids(false);
  const SnapshotPtr snapshot = withSales(five);
  EXPECT_EQ(ids.reserve(*snapshot, QStringLiteral("sale")).reference, QStringLiteral("SALE-000006"));
  // The snapshot still holds five sales. The step from 6 to 7 therefore comes from the book
  // remembering its own reservation, not from the records.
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
  // The record id that the engine derives from the key frontend-sale-2. A sale stored under this
  // id makes number 2 taken even though its invoice text is just X.
  const QString derived = engine::commandId(QStringLiteral("sale"), QStringLiteral("frontend-sale-2"));
  // One sale makes 2 the first candidate. The first two cases block it, once through the invoice
  // text and once through the id, so 3 comes out. SALE-000010 blocks nothing at 2, so 2 stands
  // although a higher number exists.
  const QList<Case> cases{
      {"an invoice text taken in other case and blanks",
       {saleWith(QStringLiteral("a"), QStringLiteral(" sale-000002 "))}, QStringLiteral("sale"),
       QStringLiteral("SALE-000003"), QStringLiteral("frontend-sale-3")},
      {"an identifier derived from the key", {saleWith(derived, QStringLiteral("X"))}, QStringLiteral("sale"),
       QStringLiteral("SALE-000003"), QStringLiteral("frontend-sale-3")},
      {"the count, not the highest reference", {saleWith(QStringLiteral("a"), QStringLiteral("SALE-000010"))},
       QStringLiteral("sale"), QStringLiteral("SALE-000002"), QStringLiteral("frontend-sale-2")},
      {"the first purchase", {}, QStringLiteral("purchase"), QStringLiteral("PUR-000001"),
       QStringLiteral("frontend-purchase-1")},
  };
  for (const Case& c : cases) {
    // A book shared between the cases would carry the sale numbers of one case into the next.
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
  // Accepts a lower-case version 4 UUID without braces: the third group starts with 4 and the
  // fourth with 8, 9, a or b.
  static const QRegularExpression uuid(QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
  EXPECT_TRUE(uuid.match(first.key).hasMatch()) << first.key.toStdString();
  EXPECT_EQ(first.reference, QStringLiteral("PROVISIONAL-SALE-") + first.key);
  EXPECT_NE(first.key, second.key);
  EXPECT_TRUE(ids.reserve(*snapshot, QStringLiteral("purchase")).reference.startsWith(QStringLiteral("PROVISIONAL-PUR-")));
}

TEST(BusinessParsing, MoneyAndQuantityTexts) {
  struct Money {
    QString text;
    std::int64_t max;
    std::optional<std::int64_t> minor;
  };
  const std::int64_t d = kDefaultMaxMoneyMinor;
  // Amounts come back in minor units, so one decimal counts as tens: 12.5 is 1250. The maximum is
  // inclusive: with 10000, the text 100 passes and 100.01 fails. The twenty-digit text exceeds 64
  // bits and has to be refused, not wrapped round into some valid amount.
  for (const Money& m : QList<Money>{{"12", d, 1200}, {"12.5", d, 1250}, {"12.05", d, 1205}, {"0.00", d, 0},
                                     {" 12", d, {}}, {"12 ", d, {}}, {"12.", d, {}}, {".5", d, {}}, {"1,200", d, {}},
                                     {"12.345", d, {}}, {"-1", d, {}}, {"1000000.00", d, 100000000},
                                     {"1000000.01", d, {}}, {"99999999999999999999", d, {}}, {"100", 10000, 10000},
                                     {"100.01", 10000, {}}, {"101", 10000, {}}}) {
    EXPECT_EQ(parseBusinessMoney(m.text, m.max), m.minor) << m.text.toStdString();
  }
  struct Quantity {
    QString text;
    std::optional<std::int64_t> quantity;
  };
  // Unlike money, a quantity may have blanks around it. The range runs from 1 to 1000000, both
  // included, and a sign or a decimal point is refused even where the value is whole.
  for (const Quantity& q : QList<Quantity>{{" 7 ", 7}, {"0", {}}, {"1000001", {}}, {"+5", {}}, {"5.0", {}}, {"", {}},
                                           {"1000000", 1000000}}) {
    EXPECT_EQ(parseBusinessQuantity(q.text), q.quantity) << q.text.toStdString();
  }
  EXPECT_EQ(businessMoneyInput(123456), QStringLiteral("1234.56"));
  EXPECT_EQ(businessMoneyInput(5), QStringLiteral("0.05"));
  EXPECT_EQ(businessMoneyInput(0), QStringLiteral("0.00"));
}

TEST(BusinessParsing, MoneyIsTheWholeTextAndNothingAroundIt) {
  // A pasted amount often carries a line break; only the digits themselves count.
  for (const char* text : {"12\n", "12 ", "\n12", "12.5\n", "12.05\r\n", "12\n\n", "\t12", "1\n2", "12\r", "12\u2028"}) {
    // Percent-encoding makes the invisible characters readable when a case fails: a line feed
    // shows as %0A.
    SCOPED_TRACE(QString::fromUtf8(text).toUtf8().toPercentEncoding().toStdString());
    EXPECT_EQ(parseBusinessMoney(QString::fromUtf8(text)), std::nullopt);
    EXPECT_EQ(parseBusinessMoney(QString::fromUtf8(text), kMaxDiscountBasisPoints), std::nullopt);
  }
  for (const auto& [text, minor] : {std::pair{"12", 1200}, std::pair{"12.5", 1250}, std::pair{"0.05", 5}}) {
    EXPECT_EQ(parseBusinessMoney(QString::fromUtf8(text)), minor) << text;
  }
  // A quantity is read after trimming, so a line break around it is a blank;
  // one inside it is not a number.
  EXPECT_EQ(parseBusinessQuantity(QStringLiteral("12\n")), 12);
  EXPECT_EQ(parseBusinessQuantity(QStringLiteral("1\n2")), std::nullopt);
}

TEST(BusinessError, EachKindOfFailureHasItsText) {
  // The generic parameter keeps the concrete type of the error. make_exception_ptr copies by
  // static type, so a base class parameter would slice the error and businessError could no longer
  // tell the kinds apart.
  const auto text = [](auto error) { return businessError(std::make_exception_ptr(error)); };
  EXPECT_EQ(text(ServerConfirmationException(ConfirmationState::rejected)),
            QStringLiteral("Rejected by the server. Review the saved transaction before trying again."));
  EXPECT_EQ(text(ServerConfirmationException(ConfirmationState::pending)),
            QStringLiteral("Pending Confirmation. The transaction is saved on this device."));
  EXPECT_EQ(text(BusinessRepositoryUnavailableException()), BusinessRepositoryUnavailableException::kText);
  // The field names are dropped and the texts joined by a space. Here the order of insertion and
  // the alphabetical order agree, so this case does not settle which of them counts.
  StringMap two;
  two.insert(QStringLiteral("lines"), QStringLiteral("Add a line."));
  two.insert(QStringLiteral("payment"), QStringLiteral("Check the payment."));
  EXPECT_EQ(text(BusinessValidationException(two)), QStringLiteral("Add a line. Check the payment."));
  EXPECT_TRUE(text(std::runtime_error("disk full"))
                  .startsWith(QStringLiteral("Confirmation could not be verified. Draft retained; retry the same transaction. ")));
}

TEST(BusinessRepositoryProvider, OnlyASessionOrTheDatabaseConfirms) {
  // This repository can be read but not confirm anything. Asking for a business repository throws,
  // while the draft ids still work and use counted numbers.
  AppScope readOnly(AppScopeOverrides{.repository = std::make_shared<FakeDemoRepository>()});
  EXPECT_THROW(businessRepositoryProvider(readOnly), BusinessRepositoryUnavailableException);
  EXPECT_FALSE(businessDraftIdsProvider(readOnly).provisional());
  // The addresses are compared because the memory of reserved numbers lives in the book. A second
  // book in the same scope could hand out a number already in use by another draft.
  EXPECT_EQ(&businessDraftIdsProvider(readOnly), &businessDraftIdsProvider(readOnly)) << "one book per scope";
}

}  // namespace
}  // namespace carvelo
