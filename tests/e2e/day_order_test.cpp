// The owner's and the cashier's desktops sell in turn on one day. The service dates every sale it accepts
// midnight of its day, so the sales share one date-time; both desktops still list them in the order the service
// issued them, newest first, on the dashboard's recent sales, in the sales report and in the transactions list;
// the owner's stock adjustments of the day, which carry no number, list as the journal brought them, newest first.

#include "core/queries/desktop_records.h"
#include "core/records/server_confirmation_exception.h"
#include "e2e/two_device_shop.h"
#include "features/dashboard/dashboard_summary.h"

#include <QSet>

#include <gtest/gtest.h>

namespace carvelo::testing {
namespace day_order_test {

using namespace two_device_shop;

// The newest loaded dashboard of the device's main app.
SnapshotPtr shownOn(AppScope& scope) {
  waitUntil([&] { return scope.dashboardProvider().value().hasData(); }, 60000);
  return *scope.dashboardProvider().value().value;
}

QStringList recentInvoices(const SnapshotPtr& snapshot) {
  QStringList invoices;
  for (const Sale& sale : DashboardSummary::of(snapshot).recentSales) invoices.append(sale.displayInvoice());
  return invoices;
}

// The column of the rows of a view whose column `kindColumn` reads `kind` (every row without one).
QStringList listed(const SnapshotPtr& snapshot, RecordView view, int column, int kindColumn = -1,
                   const QString& kind = {}) {
  QStringList texts;
  for (const DesktopRecord& row : DesktopRecords(snapshot, view).rows()) {
    if (kindColumn < 0 || row.cells.value(kindColumn) == kind) texts.append(row.cells.at(column));
  }
  return texts;
}

TEST_F(TwoDeviceShopTest, ADaysSalesListNewestFirstOnBothDesktops) {
  const Member owner = member("owner");
  const Member cashier = member("cashier");
  ServiceBackedDevice& a = device(QStringLiteral("owner"));
  ASSERT_NO_FATAL_FAILURE(join(a, QStringLiteral("owner"), owner));
  ServiceBackedDevice& b = device(QStringLiteral("cashier"));
  ASSERT_NO_FATAL_FAILURE(join(b, QStringLiteral("cashier"), cashier));
  registerParacetamol(repository(a));
  sync(b);

  // In turn: the service numbers the sales in that order, and the sales' ids say nothing of it.
  QStringList issued;
  for (int i = 0; i < 5; ++i) {
    ServiceBackedDevice& seller = i % 2 == 0 ? a : b;
    const QString key = QStringLiteral("day-sale-%1").arg(i + 1);
    // The other desktop's last sale first, so the seller's batch is the service's own.
    sync(seller);
    // The medicine by the seller's own identity for it.
    const SnapshotPtr stock = snapshotOf(seller.replicaPath());
    const SnapshotPtr sold = awaitOnEventLoop(repository(seller).confirmSale(saleOf(stock, key)));
    const std::optional<Sale> sale = saleWithReference(sold, QStringLiteral("INV-") + key);
    ASSERT_TRUE(sale && sale->invoiceNumber) << key.toStdString();
    issued.prepend(*sale->invoiceNumber);
  }
  ASSERT_TRUE(issued.first().endsWith(QStringLiteral("-000005"))) << issued.join(u' ').toStdString();
  ASSERT_TRUE(issued.last().endsWith(QStringLiteral("-000001"))) << issued.join(u' ').toStdString();
  // The owner corrects the stock twice: adjustments have no number, and list as the journal brought them.
  // One still waiting on the service is settled by the syncs below.
  for (const int change : {-1, -2}) {
    const SnapshotPtr stock = snapshotOf(a.replicaPath());
    try {
      awaitOnEventLoop(repository(a).adjustStock(AdjustStockCommand{QStringLiteral("day-adjustment%1").arg(change),
                                                                    stock->batches().first().id, change,
                                                                    QStringLiteral("Damaged"), true}));
    } catch (const ServerConfirmationException& unconfirmed) {
      ASSERT_EQ(unconfirmed.state(), ConfirmationState::pending) << change;
    }
  }
  sync(a);
  sync(b);
  sync(a);
  expectSettled(a, "owner");
  expectSettled(b, "cashier");

  for (ServiceBackedDevice* desktop : {&a, &b}) {
    const bool isOwner = desktop == &a;
    SCOPED_TRACE(isOwner ? "owner" : "cashier");
    const std::unique_ptr<AppScope> scope = mainAppScopeOf(*desktop, shop_, isOwner ? owner : cashier);
    const SnapshotPtr shown = shownOn(*scope);
    // They share one date-time, so the order is the service's alone.
    QSet<std::int64_t> times;
    for (const Sale& sale : shown->sales()) times.insert(sale.date.fieldMicros());
    EXPECT_EQ(times.size(), 1);
    EXPECT_EQ(recentInvoices(shown), issued);
    EXPECT_EQ(listed(shown, RecordView::sales, 1), issued);
    // A sale's movement names it as the sale does, by its number, whatever it was made under.
    EXPECT_EQ(listed(shown, RecordView::transactions, 1, 4, toName(MovementKind::sale)), issued);
    EXPECT_EQ(listed(shown, RecordView::transactions, 5, 4, toName(MovementKind::adjustment)),
              (QStringList{"-2", "-1"}));
  }
}

}  // namespace day_order_test
}  // namespace carvelo::testing
