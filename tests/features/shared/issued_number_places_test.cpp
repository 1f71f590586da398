// Every place a signed-in desktop names a sale by a line's or movement's reference names it by the invoice number
// the service issued it; a sale still waiting for one keeps its invoice text, a purchase always does.

#include "core/queries/desktop_records.h"
#include "features/medicines/medicine_record.h"
#include "features/records/transaction_details.h"
#include "features/shared/signed_in_demo_shop.h"
#include "ui/shell/global_search_index.h"

#include <gtest/gtest.h>

#include <functional>

namespace carvelo {
namespace issued_number_places_test {

using testing::kIssuedNumber;

// One shared shop feeds each lookup below. The lookups are small closures that the table calls row
// by row, so the same movement can be asked for in the transactions view, the medicine's stock
// history and the global search.
TEST(IssuedNumberPlaces, ASaleIsNamedByItsIssuedNumberWhereverAScreenOrReportNamesIt) {
  const SnapshotPtr shop = testing::signedInDemoShop();
  // Read from the shop itself, so the purchase rows compare against the stored reference and would
  // fail if an issued number were put in its place.
  const QString purchase = shop->purchaseLines().first().reference;
  // The transactions view, whose texts its CSV report writes as they are.
  const DesktopRecords transactions(shop, RecordView::transactions);
  // Gives the second cell of the row with this id. An absent id yields a text such as "no row
  // mv-sl1", which fails the comparison readably and lets the other places still be checked.
  const auto transaction = [&](const char* id) {
    for (const DesktopRecord& row : transactions.rows()) {
      if (row.id == QLatin1String(id)) return row.cells.at(1);
    }
    return QStringLiteral("no row ") + QString::fromLatin1(id);
  };
  // The closures below dereference this optional, so the assertion has to stop the test here when
  // the medicine cannot be read.
  const std::optional<MedicineRecord> paracetamol = MedicineRecord::read(shop, QStringLiteral("m1"));
  ASSERT_TRUE(paracetamol);
  // The entry keeps its raw reference; shownReference turns it into the text compared here, so the
  // lookup must go through both.
  const auto stockHistory = [&](const char* id) {
    for (const StockHistoryEntry& entry : paracetamol->history()) {
      if (entry.id == QLatin1String(id)) return paracetamol->shownReference(entry.reference);
    }
    return QStringLiteral("no entry ") + QString::fromLatin1(id);
  };
  // Runs a fresh query with the search text and joins the ids in row order. The expected
  // "return:customer mv-sl1" therefore fixes the order as well as the matches.
  const auto searched = [&](const QString& text) {
    QStringList found;
    for (const DesktopRecord& row : DesktopRecords(shop, RecordView::transactions, {.search = text}).rows()) {
      found.append(row.id);
    }
    return found.join(u' ');
  };

  const struct {
    const char* place;
    std::function<QString()> shown;
    QString expected;
  } places[] = {
      {"transactions: a sale's movement", [&] { return transaction("mv-sl1"); }, kIssuedNumber},
      {"transactions: a customer return's movement", [&] { return transaction("return:customer"); },
       QStringLiteral("Sales return ") + kIssuedNumber + QStringLiteral(" \u00b7 Sealed strip")},
      {"transactions: a supplier return's movement", [&] { return transaction("return:supplier"); },
       QStringLiteral("Purchase return ") + purchase + QStringLiteral(" \u00b7 Leaking")},
      {"transactions: a sale waiting for its number", [&] { return transaction("mv-sl2"); },
       testing::kWaitingSaleReference},
      {"transactions: found by part of the number", [&] { return searched(QStringLiteral("000003")); },
       QStringLiteral("return:customer mv-sl1")},
      {"transactions: a sale line's details",
       [&] { return transactionDetailsOf(*shop, QStringLiteral("sl1"), std::nullopt).value().reference; },
       kIssuedNumber},
      {"transactions: a purchase line's details",
       [&] { return transactionDetailsOf(*shop, QStringLiteral("pl1"), std::nullopt).value().reference; }, purchase},
      {"medicine stock history: a sale", [&] { return stockHistory("mv-sl1"); }, kIssuedNumber},
      {"medicine stock history: a customer return", [&] { return stockHistory("return:customer"); },
       QStringLiteral("Sales return ") + kIssuedNumber + QStringLiteral(" \u00b7 Sealed strip")},
      {"global search",
       [&] {
         // A label is only compared when exactly one result is found. Two hits would give "2
         // results", so a duplicate shows up as a failure with its count.
         const QList<SearchResult> found = globalSearchResults(
             QStringLiteral("000003"), {}, ApplicationEnvironment(ApplicationMode::sync, "shop", "owner"), shop);
         return found.size() == 1 ? found.first().label : QStringLiteral("%1 results").arg(found.size());
       },
       kIssuedNumber},
  };
  // The place is printed on failure, since the closures all fail on this same line.
  for (const auto& place : places) EXPECT_EQ(place.shown(), place.expected) << place.place;
}

}  // namespace issued_number_places_test
}  // namespace carvelo
