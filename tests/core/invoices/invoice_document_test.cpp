/*
 * Builds invoice documents from a small in-memory shop and checks what they refuse, which lines
 * and customer details they show and how they settle. Tests take the fixture's plain data, change
 * it, and only then freeze it into a snapshot from which the document is built. The changes must
 * keep the sale's total equal to its confirmed lines, since a document that does not reconcile is
 * refused before anything can be read from it. The last tests call the free functions for amounts,
 * labels and file names directly on hand-made records.
 */
#include "core/invoices/invoice_document.h"

#include "core/invoices/invoice_fixture.h"
#include "core/records/business_ledger.h"
#include "core/support/errors.h"

#include <gtest/gtest.h>

#include <functional>

namespace carvelo {
namespace invoice_document_test {

using testing::invoiceDay;
using testing::invoiceShop;
using testing::invoiceSnapshot;

// Building the document is the whole test, so the temporary is dropped at once. Only StateError is
// turned into its message; other exceptions reach the test.
QString failureOf(const SnapshotData& data, const QString& saleId) {
  try {
    InvoiceDocument(*invoiceSnapshot(data), saleId);
  } catch (const StateError& error) {
    return error.message();
  }
  return QStringLiteral("built");
}

// The id is derived from the value, so two returns in one ledger need different values to have
// different ids. The line id stays on s1 even when another sale is named, so the s2 case below can
// be told apart by its invoice id alone.
LedgerReturn customerReturn(const QString& saleId, std::int64_t value, std::int64_t cash) {
  LedgerReturn entry;
  entry.id = QStringLiteral("return-") + QString::number(value);
  entry.lineId = QStringLiteral("s1/line-1");
  entry.invoiceId = saleId;
  entry.kind = PartyKind::customer;
  entry.quantity = 1;
  entry.amountMinor = value;
  entry.cashMinor = cash;
  entry.date = invoiceDay(10);
  return entry;
}

// The fixture's two lines come to 1 × 1000 + 2 × 2000 = 5000, which is also the sale's total.
// Shifting the total by a single paisa either way is enough for a refusal. In the discount case
// the lines net 1000 + 3500 = 4500, matching the lowered total.
TEST(InvoiceDocument, RefusesAnUnknownSaleAndLinesThatDoNotAddUpToTheTotal) {
  struct Case {
    const char* name;
    const char* saleId;
    std::function<void(SnapshotData&)> change;
    QString failure;
  };
  const QList<Case> cases{
      {"unknown id", "s9", [](SnapshotData&) {}, kInvoiceNotFoundText},
      {"every line pending or rejected", "s1",
       [](SnapshotData& data) {
         data.saleLines[0].status = ConfirmationStatus::pending;
         data.saleLines[1].status = ConfirmationStatus::rejected;
       },
       kInvoiceLinesUnreconciledText},
      {"one paisa more than the total", "s1", [](SnapshotData& data) { data.sales[0].totalMinor -= 1; },
       kInvoiceLinesUnreconciledText},
      {"one paisa less than the total", "s1", [](SnapshotData& data) { data.sales[0].totalMinor += 1; },
       kInvoiceLinesUnreconciledText},
      {"line discounts are net of the total", "s1",
       [](SnapshotData& data) {
         data.saleLines[1].discountMinor = 500;
         data.sales[0].discountMinor = 500;
         data.sales[0].totalMinor -= 500;
       },
       "built"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SnapshotData data = invoiceShop();
    c.change(data);
    EXPECT_EQ(failureOf(data, c.saleId), c.failure);
  }
}

TEST(InvoiceDocument, TakesTheSalesConfirmedLinesInSnapshotOrderWithTheirNames) {
  SnapshotData data = invoiceShop(3);
  SaleLine other = data.saleLines.at(0);
  other.id = QStringLiteral("s2/line-1");
  other.invoiceId = QStringLiteral("s2");
  SaleLine pending = data.saleLines.at(0);
  pending.id = QStringLiteral("s1/line-9");
  pending.status = ConfirmationStatus::pending;
  // The line of sale s2 sits between those of s1, and a pending one ends the list. Taking in
  // either would add 1000 to the lines' sum of 14000 and the document would be refused. From here
  // on index 2 is s1/line-2 and index 3 is s1/line-3.
  data.saleLines = {data.saleLines.at(0), other, data.saleLines.at(1), data.saleLines.at(2), pending};
  // Names change after the sale: stored particulars stay as printed.
  data.saleLines[2].particulars = QStringLiteral("Old name\nOLD-2");
  data.medicines[1].name = QStringLiteral("New name");
  // Neither id exists in the shop any more, so the printed name and batch number fall back to the
  // ids themselves.
  data.saleLines[3].medicineId = QStringLiteral("m-gone");
  data.saleLines[3].batchId = QStringLiteral("b-gone");

  const InvoiceDocument document(*invoiceSnapshot(data), QStringLiteral("s1"));
  QStringList ids;
  QStringList particulars;
  for (const SaleLine& line : document.lines()) {
    ids << line.id;
    particulars << document.particulars(line);
  }
  EXPECT_EQ(ids, QStringList({"s1/line-1", "s1/line-2", "s1/line-3"}));
  EXPECT_EQ(particulars, QStringList({"Medicine 1\nB-1", "Old name\nOLD-2", "m-gone\nb-gone"}));
  // The name lookup follows the current catalogue, while the particulars of the same line keep
  // their stored text.
  EXPECT_EQ(document.medicineName(document.lines().at(1)), "New name");
  EXPECT_EQ(document.batchNumber(document.lines().at(2)), "b-gone");
}

TEST(InvoiceDocument, CustomerDetailsComeFromTheSalesStoredDetailsElseFromTheParty) {
  struct Case {
    const char* name;
    bool party;
    std::optional<StringMap> details;
    QString address;
    QString phone;
  };
  // Stored details replace the party's as a whole: with only an address stored, the phone stays
  // empty rather than being filled from the party's 9800000000.
  const QList<Case> cases{
      {"neither details nor party", false, std::nullopt, "", ""},
      {"the party", true, std::nullopt, "Lalitpur", "9800000000"},
      {"details without a phone", true, StringMap{{"customerAddress", "Patan"}}, "Patan", ""},
      {"details win", true, StringMap{{"customerAddress", "Patan"}, {"customerPhone", "01-55"}}, "Patan", "01-55"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SnapshotData data = invoiceShop();
    data.sales[0].invoiceDetails = c.details;
    if (c.party) {
      LedgerData ledger;
      ledger.parties = {{"c-asha", "Asha Rimal", "9800000000", "Lalitpur", PartyKind::customer}};
      ledger.saleCustomers = {{"s1", "c-asha"}};
      data.ledger = BusinessLedger(ledger);
    }
    const InvoiceDocument document(*invoiceSnapshot(data), QStringLiteral("s1"));
    // Without a registered party the customer is the one the sales name.
    ASSERT_TRUE(document.customer().has_value());
    // A party linked through the ledger gives its own id; without one, the id is derived from the
    // customer name on the sale.
    EXPECT_EQ(document.customer()->id, c.party ? "c-asha" : legacyCustomerId("Asha Rimal"));
    EXPECT_EQ(document.customerAddress(), c.address);
    EXPECT_EQ(document.customerPhone(), c.phone);
  }
}

TEST(InvoiceDocument, SettlementFollowsTheBalanceTheReturnsAndThePayment) {
  // The sale is worth NPR 50.00 (two lines: 10.00 and 2 × 20.00).
  struct Case {
    std::int64_t paid;
    QList<LedgerReturn> returns;
    std::int64_t balance;
    std::int64_t credit;
    std::int64_t refund;
    const char* status;
  };
  // The balance agrees with total less returned value less payment plus cash handed back: 5000 −
  // 1000 − 5000 + 1000 = 0 in the fifth case. With something still owed the status depends on
  // whether anything was paid; with nothing owed, a return takes precedence over "Paid". The last
  // return belongs to s2 and must leave s1 untouched.
  const QList<Case> cases{
      {2000, {}, 3000, 0, 0, "Partial"},
      {0, {}, 5000, 0, 0, "Credit"},
      {0, {customerReturn("s1", 1000, 0)}, 4000, 1000, 0, "Credit"},
      {0, {customerReturn("s1", 5000, 0)}, 0, 5000, 0, "No balance due after return"},
      {5000, {customerReturn("s1", 1000, 1000)}, 0, 1000, 1000, "No balance due after return"},
      {5000, {}, 0, 0, 0, "Paid"},
      {0, {customerReturn("s2", 5000, 0)}, 5000, 0, 0, "Credit"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    SnapshotData data = invoiceShop();
    data.sales[0].paidMinor = c.paid;
    LedgerData ledger;
    ledger.returns = PersistentList<LedgerReturn>(c.returns.begin(), c.returns.end());
    data.ledger = BusinessLedger(ledger);
    const InvoiceDocument document(*invoiceSnapshot(data), QStringLiteral("s1"));
    EXPECT_EQ(document.balanceMinor(), c.balance);
    EXPECT_EQ(document.creditMinor(), c.credit);
    EXPECT_EQ(document.cashRefundMinor(), c.refund);
    EXPECT_EQ(document.settlementStatus(), c.status);
  }
  // Nothing owed, nothing paid and nothing returned: a free sale.
  SnapshotData free = invoiceShop(1);
  // Price and total have to drop to zero together, or the line would no longer add up to the total
  // and the document would not be built.
  free.saleLines[0].unitPriceMinor = 0;
  free.sales[0].totalMinor = 0;
  free.sales[0].paidMinor = 0;
  EXPECT_EQ(InvoiceDocument(*invoiceSnapshot(free), QStringLiteral("s1")).settlementStatus(), "No balance due");
}

TEST(InvoiceDocument, LineAmountsAreGrossAndNetOfTheLinesDiscount) {
  SaleLine line;
  line.quantity = 3;
  line.unitPriceMinor = 1250;
  line.discountMinor = 75;
  EXPECT_EQ(lineGrossMinor(line), 3750);
  EXPECT_EQ(lineNetMinor(line), 3675);
  // A million times a tenth of the largest value does not fit in 64 bits; the gross amount stops
  // at the maximum instead of wrapping round.
  line.quantity = 1000000;
  line.unitPriceMinor = std::numeric_limits<std::int64_t>::max() / 10;
  EXPECT_EQ(lineGrossMinor(line), std::numeric_limits<std::int64_t>::max());
}

TEST(InvoiceDocument, TheDiscountLabelNamesBasisPointsWithTwoDecimals) {
  // A hundred basis points make one percent, so 1250 reads 12.50 and 5 needs a padded zero to read
  // 0.05. An explicit zero still prints a percentage; only an absent value leaves it out.
  const QList<std::pair<std::optional<std::int64_t>, QString>> cases{
      {std::nullopt, "Discount"}, {1250, "Discount (12.50%)"},   {5, "Discount (0.05%)"},
      {0, "Discount (0.00%)"},    {10000, "Discount (100.00%)"}, {999, "Discount (9.99%)"},
  };
  for (const auto& [points, label] : cases) {
    Sale sale;
    sale.discountBasisPoints = points;
    EXPECT_EQ(discountLabel(sale), label);
  }
  Sale sale;
  // The stored total is already net, so the gross text adds the discount back: 8750 + 1250 = 10000
  // paisa.
  sale.totalMinor = 8750;
  sale.discountMinor = 1250;
  EXPECT_EQ(grossTotalText(sale), "NPR 100.00");
}

TEST(InvoiceDocument, TheFileNameKeepsOnlySafeCharactersOfTheDisplayedInvoice) {
  Sale sale;
  sale.invoice = QStringLiteral("SALE-000001");
  EXPECT_EQ(invoiceFileName(sale), "CARVELO-SALE-000001.pdf");
  // Once an invoice number is set it takes the place of the sale's provisional reference in the
  // file name.
  sale.invoiceNumber = QStringLiteral("INV-2081/82-000001");
  EXPECT_EQ(invoiceFileName(sale), "CARVELO-INV-2081_82-000001.pdf");
  // Each character outside ASCII letters, digits, hyphen and underscore becomes one underscore,
  // with no merging: the accented letter and the underscore after it give two in a row.
  sale.invoiceNumber = QStringLiteral("a b.c\u00e9_Z-9/\\");
  EXPECT_EQ(invoiceFileName(sale), "CARVELO-a_b_c__Z-9__.pdf");
}

}  // namespace invoice_document_test
}  // namespace carvelo
