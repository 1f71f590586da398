/*
 * Checks which past sales the reminder list shows, how it words their dates and how a chosen
 * status is saved. The world adds five old sales around the due boundary to the demo shop, two of
 * them already contacted or dismissed. The fixture builds the list on the screen of the shared
 * operations fixture, so a status change runs from the list through the scope's command runner to
 * the recording repository and comes back as a new snapshot. The tests then read the rows again.
 */
#include "features/ledger/reminder_list.h"

#include "features/ledger/operations_test_support.h"
#include "ui/design_system/paged_rows_model.h"

#include <gtest/gtest.h>

namespace carvelo {
namespace reminder_list_test {

using testing::OperationsFixture;

// The sale is paid in full, 10000 of 10000, so it adds no debt to the shop. The invoice text
// follows from the id: old-1 becomes INV-OLD-1.
Sale oldSale(const QString& id, const QString& customer, int year, int month, int day) {
  Sale sale;
  sale.id = id;
  sale.invoice = QStringLiteral("INV-") + id.toUpper();
  sale.customer = customer;
  sale.date = DateTime::wallClock(year, month, day);
  sale.totalMinor = 10000;
  sale.paidMinor = 10000;
  return sale;
}

// The demo shop (business day 2026-11-10, every sale too recent to be due)
// with five sales from a year or more before.
SnapshotPtr reminderWorld() {
  const SnapshotPtr base = builtInDemoSnapshot();
  PersistentList<Sale> sales = base->sales();
  // Against the business day 2026-11-10, old-1 is a year and a day old and old-2 exactly a year,
  // which puts them on either side of the overdue mark.
  sales.append(oldSale(QStringLiteral("old-1"), QStringLiteral("Asha Rimal"), 2025, 11, 9));
  sales.append(oldSale(QStringLiteral("old-2"), QStringLiteral("Bikash Thapa"), 2025, 11, 10));
  sales.append(oldSale(QStringLiteral("old-3"), QStringLiteral("Chitra Rai"), 2025, 9, 1));
  sales.append(oldSale(QStringLiteral("old-4"), QStringLiteral("Dawa Sherpa"), 2025, 10, 1));
  Sale issued = oldSale(QStringLiteral("old-5"), QStringLiteral("Bikash Thapa"), 2025, 6, 1);
  // With an issued number set, the list shows and searches that number in place of INV-OLD-5.
  issued.invoiceNumber = QStringLiteral("INV-2025/26-000042");
  sales.append(issued);
  // Both sales are old enough to be due by date, so it is their status alone that keeps them out
  // of the due list.
  const StringMap statuses{{QStringLiteral("old-3"), QStringLiteral("Contacted")},
                           {QStringLiteral("old-4"), QStringLiteral("Dismissed")}};
  return base->copyWith(
      SnapshotChanges{.sales = sales, .ledger = base->ledger().copyWith(LedgerChanges{.reminderStatuses = statuses})});
}

// The base is constructed before the member, so the screen exists when the list is built on it,
// and the list is destroyed first.
struct ReminderFixture : OperationsFixture {
  ReminderFixture() : OperationsFixture(LedgerWorkspace::reminders, reminderWorld()), list(*screen) {}

  QStringList shownSales() const {
    QStringList ids;
    for (int row = 0; row < list.count(); ++row) ids.append(list.reminderAt(row).sale().id);
    return ids;
  }
  // Reads the display text through the model, as a view would.
  QString cell(int row, int column) const { return list.rows()->index(row, column).data().toString(); }

  ReminderList list;
};

TEST(ReminderList, DueOnlyStatusAndSearchFiltersTogether) {
  ReminderFixture f;
  EXPECT_TRUE(f.list.dueOnly());
  EXPECT_EQ(f.shownSales(), (QStringList{QStringLiteral("old-1"), QStringLiteral("old-2"), QStringLiteral("old-5")}));

  // The cases cover status without due, search that ignores letter case, search text that spans
  // the customer and the invoice, and part of an issued number. Searching inv-old-5 finds nothing
  // because the issued number has replaced that text. The last case finds s1, a demo sale that is
  // not due, because the due filter is off.
  const struct {
    bool dueOnly;
    QString status, search;
    QStringList shown;
  } cases[] = {
      {true, QStringLiteral("Contacted"), QString(), {}},
      {true, QStringLiteral("Dismissed"), QString(), {}},
      {false, QStringLiteral("Contacted"), QString(), {QStringLiteral("old-3")}},
      {false, QStringLiteral("Dismissed"), QString(), {QStringLiteral("old-4")}},
      {true, QStringLiteral("All"), QStringLiteral("ASHA"), {QStringLiteral("old-1")}},
      {true, QStringLiteral("All"), QStringLiteral("rimal inv-old"), {QStringLiteral("old-1")}},
      {true, QStringLiteral("All"), QStringLiteral("2025/26-0000"), {QStringLiteral("old-5")}},
      {true, QStringLiteral("All"), QStringLiteral("inv-old-5"), {}},
      {false, QStringLiteral("Pending"), QStringLiteral("kesha"), {QStringLiteral("s1")}},
  };
  // One list serves all cases, so all three filters are set each time and nothing carries over
  // from the case before.
  for (const auto& row : cases) {
    f.list.setDueOnly(row.dueOnly);
    f.list.setStatusFilter(row.status);
    f.list.setSearch(row.search);
    EXPECT_EQ(f.shownSales(), row.shown) << row.status.toStdString() << " " << row.search.toStdString();
    EXPECT_EQ(f.list.rows()->rowCount(), row.shown.size());
  }
  f.list.setDueOnly(false);
  f.list.setStatusFilter(kAllReminders);
  f.list.setSearch(QString());
  // The five added sales and eight from the demo shop.
  EXPECT_EQ(f.list.count(), 13);
}

TEST(ReminderList, RowsShowTheDatesAndMarkOnlyAPastAnniversaryOverdue) {
  ReminderFixture f;
  ASSERT_EQ(f.list.count(), 3);
  EXPECT_EQ(f.cell(0, 0), QStringLiteral("Asha Rimal\nINV-OLD-1"));
  EXPECT_EQ(f.cell(0, 1), QStringLiteral("2025-11-09"));
  // Nine months after the sale date.
  EXPECT_EQ(f.cell(0, 2), QStringLiteral("2026-08-09"));
  // The anniversary, 2026-11-09, is one day before the business day and so overdue.
  EXPECT_EQ(f.cell(0, 3), QStringLiteral("2026-11-09 \u00b7 overdue"));
  EXPECT_EQ(f.cell(1, 3), QStringLiteral("2026-11-10")) << "due on the business day itself";
  EXPECT_EQ(f.cell(2, 0), QStringLiteral("Bikash Thapa\nINV-2025/26-000042"));
  EXPECT_EQ(f.cell(0, 4), QStringLiteral("Pending"));
}

TEST(ReminderList, AChosenStatusIsSavedAtOnceUnderItsOwnKey) {
  ReminderFixture f;
  // Read before the change, because a successful save draws a new key for the sale.
  const QString key = f.list.operationKey(QStringLiteral("old-1"));
  EXPECT_TRUE(key.startsWith(QStringLiteral("reminder-old-1-")));
  f.list.setStatus(0, QStringLiteral("Contacted"));
  f.settle();
  ASSERT_EQ(f.repository->commands.size(), 1);
  EXPECT_EQ(f.sent<SetReminderStatus>(0),
            (SetReminderStatus{key, QStringLiteral("old-1"), QStringLiteral("Contacted")}));
  EXPECT_TRUE(f.questions.isEmpty()) << "no confirmation";
  EXPECT_EQ(f.screen->message(), kSavedText);
  EXPECT_EQ(f.shownSales(), (QStringList{QStringLiteral("old-2"), QStringLiteral("old-5")}))
      << "contacted: no longer due";
  // A later choice for the same sale must not carry the key of the one already saved.
  EXPECT_NE(f.list.operationKey(QStringLiteral("old-1")), key);

  // The due filter would hide contacted sales, so it has to be off before the status filter can
  // find them.
  f.list.setDueOnly(false);
  f.list.setStatusFilter(QStringLiteral("Contacted"));
  EXPECT_EQ(f.shownSales(), (QStringList{QStringLiteral("old-1"), QStringLiteral("old-3")}));
}

TEST(ReminderList, AStatusRefusedByABusyRunnerSnapsBack) {
  ReminderFixture f;
  int rowsRedrawn = 0;
  // Connected before the status is set so that no redraw is missed. The comparison adds 1 for a
  // change that starts at row 1 and 0 for others.
  QObject::connect(f.list.rows(), &QAbstractItemModel::dataChanged,
                   [&](const QModelIndex& from, const QModelIndex&) { rowsRedrawn += from.row() == 1; });
  // Another screen's write is still saving.
  const QFuture<SnapshotPtr> other = f.scope->ledgerCommands().submit(
      SetReminderStatus{QStringLiteral("elsewhere"), QStringLiteral("s1"), QStringLiteral("Dismissed")});
  // The list sends through the same runner as the write above, which is still busy, so this choice
  // is refused.
  f.list.setStatus(1, QStringLiteral("Dismissed"));
  f.settle();
  testing::settled(other);
  f.settle();
  EXPECT_EQ(
      f.screen->message(),
      QStringLiteral("Not saved. Your data is unchanged; check storage and retry. Bad state: ") + kLedgerBusyText);
  EXPECT_EQ(f.repository->commands.size(), 1) << "only the other write reached the repository";
  // The stored status never changed, so this redraw is what makes a view drop the refused choice
  // and show Pending again.
  EXPECT_EQ(rowsRedrawn, 1);
  // The other write touched s1, which is not in the due list, so row 1 is still the same sale.
  EXPECT_EQ(f.list.reminderAt(1).sale().id, QStringLiteral("old-2"));
  EXPECT_EQ(f.list.statusAt(1), QStringLiteral("Pending"));
}

}  // namespace reminder_list_test
}  // namespace carvelo
