// A signed-in desktop's sale form against carvelo-syncd: a saved draft and a sale kept on the device while the
// service is away each leave the form on a new, empty draft, and leaving the page then asks nothing. Once the
// service is back the sale is confirmed; the drafts and confirmations list names it by the number the service
// issued, and the return form finds its line by that number.

#include "e2e/two_device_shop.h"
#include "features/business/sale_controller.h"
#include "features/business/sale_screen.h"
#include "features/ledger/return_lines.h"
#include "ui/design_system/vel_table.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

namespace carvelo::testing {
namespace sale_form_test {

using namespace two_device_shop;

// Lets the widgets take in what changed, deleted widgets included.
void settle() {
  for (int i = 0; i < 5; ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}

template <typename T>
T* shown(const QWidget& screen, const char* name) {
  for (T* widget : screen.findChildren<T*>(QString::fromLatin1(name))) {
    if (widget->isVisible()) return widget;
  }
  return nullptr;
}

// One unit of the first medicine in the cart, then the button pressed and its work waited for.
void sellOneUnitWith(SaleScreen& screen, const char* button) {
  auto* medicine = shown<QComboBox>(screen, "sale-medicine");
  ASSERT_NE(medicine, nullptr);
  ASSERT_GT(medicine->count(), 0);
  medicine->setCurrentIndex(0);
  emit medicine->activated(0);
  shown<QPushButton>(screen, "sale-add")->click();
  settle();
  ASSERT_EQ(shown<VelTable>(screen, "sale-cart")->rowCount(), 1);
  shown<QPushButton>(screen, button)->click();
  ASSERT_TRUE(waitUntil([&] { return !screen.controller().isSaving(); }, 60000));
  settle();
}

TEST_F(TwoDeviceShopTest, SaveDraftAndASaleKeptDuringAnOutageLeaveTheSaleFormEmpty) {
  const Member owner = member("owner");
  ServiceBackedDevice& desk = device(QStringLiteral("owner"));
  ASSERT_NO_FATAL_FAILURE(join(desk, QStringLiteral("owner"), owner));
  registerParacetamol(repository(desk));
  const std::unique_ptr<AppScope> scope = mainAppScopeOf(desk, shop_, owner);
  SaleScreen screen(*scope);
  screen.resize(1440, 900);
  screen.show();
  ASSERT_TRUE(waitUntil([&] { return scope->dashboardProvider().value().hasData(); }, 60000));
  settle();
  MedicineDraftGuard& guard = scope->medicineDraftGuardProvider();

  // What the form shows once the sale or draft it held has ended.
  const auto expectEmptyForm = [&](const char* after) {
    SCOPED_TRACE(after);
    EXPECT_EQ(shown<VelTable>(screen, "sale-cart")->rowCount(), 0);
    EXPECT_TRUE(screen.controller().cart().isEmpty());
    const QStringList summary = [&] {
      QStringList texts;
      for (QLabel* label : screen.findChildren<QLabel*>()) {
        if (label->isVisible()) texts.append(label->text());
      }
      return texts;
    }();
    EXPECT_TRUE(summary.contains(QStringLiteral("Items: 0")));
    EXPECT_TRUE(summary.contains(QStringLiteral("Total: NPR 0.00")));
    EXPECT_FALSE(shown<QPushButton>(screen, "sale-confirm")->isEnabled());
    // Leaving asks nothing and is not held up.
    EXPECT_FALSE(guard.hasChanges());
    EXPECT_FALSE(guard.isBusy());
  };

  ASSERT_NO_FATAL_FAILURE(sellOneUnitWith(screen, "sale-save-draft"));
  expectEmptyForm("Save Draft");

  service_->stop();
  ASSERT_NO_FATAL_FAILURE(sellOneUnitWith(screen, "sale-confirm"));
  EXPECT_FALSE(screen.controller().queuedNotice().isEmpty());
  EXPECT_NE(shown<QWidget>(screen, "workflow-queued"), nullptr);
  expectEmptyForm("a sale kept on this device");

  ASSERT_NO_FATAL_FAILURE(service_->start());
  sync(desk);
  const SnapshotPtr shop = snapshotOf(desk.replicaPath());
  ASSERT_EQ(shop->sales().size(), 1);
  const Sale& sold = shop->sales().first();
  ASSERT_TRUE(sold.invoiceNumber);
  EXPECT_TRUE(sold.invoice.startsWith(QStringLiteral("PROVISIONAL-SALE-")));
  // The saved draft waits; the sale is listed by its number.
  QStringList listed;
  for (const HostedConfirmation& entry : awaitOnEventLoop(repository(desk).hostedConfirmations())) {
    listed.append(entry.title);
  }
  EXPECT_EQ(listed.filter(*sold.invoiceNumber).size(), 1) << listed.join(u'|').toStdString();
  const ReturnLineCatalogue lines(shop, PartyKind::customer);
  ReturnLineChoices found;
  found.show(&lines, sold.invoiceNumber->right(6));
  ASSERT_EQ(found.rowCount(), 1);
  EXPECT_TRUE(found.index(0).data().toString().startsWith(*sold.invoiceNumber + QStringLiteral(" \u00b7 ")));
}

}  // namespace sale_form_test
}  // namespace carvelo::testing
