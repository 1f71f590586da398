// The owner's and the cashier's desktops hold stock for one sale only, and both sell it before either has synced:
// the service takes the owner's sale and refuses the cashier's for want of stock. Through the screens' own
// controllers: the cashier's desktop says why and names the medicine, the refused sale is started again as a
// draft, which can be discarded or, once the owner has bought more stock, edited and confirmed; confirmed sales
// are shown under the numbers the service issued. A customer and a supplier registered without leaving the sale
// or the purchase are chosen there at once.

#include "core/queries/desktop_records.h"
#include "e2e/two_device_shop.h"
#include "features/business/purchase_controller.h"
#include "features/business/sale_controller.h"
#include "features/shared/hosted_confirmations_controller.h"
#include "features/shared/party_editor_controller.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>

namespace carvelo::testing {
namespace stock_conflict_test {

using namespace two_device_shop;

const QString kMedicine = QStringLiteral("Paracetamol 500");

// One medicine with a single unit in stock, registered with the service's confirmation.
SnapshotPtr registerOneUnit(SqliteBusinessRepository& repository) {
  RegisterMedicineCommand command;
  command.medicine = MedicineDraft{.name = kMedicine, .mrpMinor = 500, .currentSellingPriceMinor = 400};
  command.batch = BatchDraft{.batchNumber = "P-1",
                             .manufacturedAt = DateTime::utc(2026, 1, 1),
                             .expiresAt = DateTime::utc(2029, 1, 1),
                             .initialQuantity = 1,
                             .purchaseRateMinor = 200};
  return awaitOnEventLoop(repository.runMedicineOperation({command, QStringLiteral("one-unit")}));
}

// The main app of one signed-in device, as far as its sale and purchase screens go.
struct Desk {
  Desk(ServiceBackedDevice& device, const std::string& shop, const Member& who) {
    scope = mainAppScopeOf(device, shop, who);
    // As the signed-in root does: what a sync brings in reloads the views.
    QObject::connect(&device.session(), &WorkspaceAccessSession::changed, scope.get(), [this, &device] {
      scope->acceptedLedgerRevisionProvider().setValue(device.session().ledgerRevision());
    });
    sale = std::make_unique<SaleController>(*scope);
    sale->setShowMessage([this](const QString& text) { messages.append(text); });
    // "Register customer without leaving sale": the party editor, filled in and saved.
    sale->setRegisterCustomer(
        [this](const SnapshotPtr& snapshot) { return registered(PartyKind::customer, snapshot); });
    panel = std::make_unique<HostedConfirmationsController>(*scope, *scope->hostedConfirmations(),
                                                            workspaceConfirmationSync(*scope));
    panel->setShowMessage([this](const QString& text) { messages.append(text); });
    panel->setEditDraft([this](const CreateSaleCommand& draft) { sale->openDraft(draft); });
    // The cashier answers "Discard draft" when asked.
    panel->setConfirmDiscard([] { return QtFuture::makeReadyFuture(true); });
    panel->reload();
  }

  // The dashboard once its latest load has ended.
  SnapshotPtr latest() const {
    waitUntil([&] { return scope->dashboardProvider().value().hasData(); }, 60000);
    return *scope->dashboardProvider().value().value;
  }

  QFuture<std::optional<Party>> registered(PartyKind kind, const SnapshotPtr& snapshot) {
    editor = std::make_unique<PartyEditorController>(*scope, kind, snapshot, std::nullopt);
    editor->setName(partyName);
    editor->save();
    waitUntil([&] { return editor->isClosed() || !editor->error().isEmpty(); }, 60000);
    EXPECT_TRUE(editor->error().isEmpty()) << editor->error().toStdString();
    return readyFuture(editor->result());
  }

  // One unit of the medicine in the cart, paid in full.
  void fillCart() {
    sale->showSnapshot(latest());
    sale->chooseMedicine(sale->catalogue().medicines().first().id);
    sale->setQuantityText(QStringLiteral("1"));
    sale->add();
    sale->setPaidText(QStringLiteral("4.00"));
    ASSERT_EQ(sale->cart().size(), 1) << sale->error().toStdString();
  }

  void confirmSale() {
    sale->confirm();
    waitUntil([&] { return !sale->isSaving(); }, 60000);
  }

  // Runs one action of the panel to its end.
  void onPanel(const std::function<void()>& action) {
    action();
    waitUntil([&] { return !panel->isAsking() && !panel->isRunning(); }, 60000);
  }

  // The entries of the list in `state`, as a read now gives them.
  QList<HostedConfirmation> listed(ConfirmationState state) const {
    QList<HostedConfirmation> found;
    for (const HostedConfirmation& entry : awaitOnEventLoop(scope->hostedConfirmations()->hostedConfirmations())) {
      if (entry.state == state) found.append(entry);
    }
    return found;
  }

  std::unique_ptr<AppScope> scope;
  std::unique_ptr<SaleController> sale;
  std::unique_ptr<HostedConfirmationsController> panel;
  std::unique_ptr<PartyEditorController> editor;
  QString partyName;
  QStringList messages;
};

// The references the transactions view shows for the shop's sale movements.
QStringList soldReferences(const SnapshotPtr& snapshot) {
  QStringList references;
  for (const DesktopRecord& row : DesktopRecords(snapshot, RecordView::transactions).rows()) {
    if (row.cells.size() > 4 && row.cells.at(4) == toName(MovementKind::sale)) references.append(row.cells.at(1));
  }
  return references;
}

TEST_F(TwoDeviceShopTest, ASaleRefusedForStockSoldOnAnotherDeviceIsStartedAgainAsADraft) {
  const Member owner = member("owner");
  const Member cashier = member("cashier");
  ServiceBackedDevice& a = device(QStringLiteral("owner"));
  ASSERT_NO_FATAL_FAILURE(join(a, QStringLiteral("owner"), owner));
  ServiceBackedDevice& b = device(QStringLiteral("cashier"));
  ASSERT_NO_FATAL_FAILURE(join(b, QStringLiteral("cashier"), cashier));
  registerOneUnit(repository(a));
  sync(b);
  Desk ownerDesk(a, shop_, owner);
  Desk cashierDesk(b, shop_, cashier);

  // The owner registers the customer without leaving the sale: the sale takes her at once, as the shop lists her.
  ownerDesk.sale->showSnapshot(ownerDesk.latest());
  ownerDesk.partyName = QStringLiteral("Asha Rimal");
  ownerDesk.sale->registerCustomer();
  ASSERT_TRUE(waitUntil([&] { return ownerDesk.sale->selectedCustomer().has_value(); }, 60000));
  const QString asha = *ownerDesk.sale->selectedCustomer();
  EXPECT_TRUE(waitUntil(
      [&] {
        ownerDesk.sale->showSnapshot(ownerDesk.latest());
        return ownerDesk.sale->catalogue().customer(asha) != nullptr;
      },
      60000))
      << asha.toStdString();
  EXPECT_EQ(ownerDesk.sale->customerText(), QStringLiteral("Asha Rimal"));

  // Both sell the one unit before the cashier's desktop has synced: the owner's sale is confirmed, the cashier's
  // refused.
  ASSERT_NO_FATAL_FAILURE(ownerDesk.fillCart());
  ASSERT_EQ(ownerDesk.sale->selectedCustomer(), asha);
  ownerDesk.confirmSale();
  ASSERT_TRUE(ownerDesk.sale->error().isEmpty()) << ownerDesk.sale->error().toStdString();
  EXPECT_TRUE(ownerDesk.sale->summary().startsWith(QStringLiteral("INV-"))) << ownerDesk.sale->summary().toStdString();
  ASSERT_NO_FATAL_FAILURE(cashierDesk.fillCart());
  cashierDesk.confirmSale();
  EXPECT_EQ(cashierDesk.sale->error(),
            QStringLiteral("Rejected by the server: not enough stock when the server received it (it may have been "
                           "sold on another device). Review the saved transaction before trying again."));

  // The cashier's list says why, not that the record changed elsewhere.
  const QList<HostedConfirmation> refused = cashierDesk.listed(ConfirmationState::rejected);
  ASSERT_EQ(refused.size(), 1);
  EXPECT_EQ(refused.first().reason, QStringLiteral("insufficientStock"));
  const QString why = confirmationExplanation(refused.first().state, refused.first().reason);
  EXPECT_TRUE(why.contains(QStringLiteral("not enough stock"))) << why.toStdString();
  EXPECT_FALSE(why.contains(QStringLiteral("changed on another device"))) << why.toStdString();

  // Started again as a draft; submitted as it is, it is refused with the medicine's name; discarded, it is gone.
  cashierDesk.onPanel([&] { cashierDesk.panel->redraft(refused.first().id); });
  EXPECT_EQ(cashierDesk.messages.last(), HostedConfirmationsController::kRedraftedText);
  QList<HostedConfirmation> drafts = cashierDesk.listed(ConfirmationState::draft);
  ASSERT_EQ(drafts.size(), 1);
  cashierDesk.onPanel([&] { cashierDesk.panel->submit(drafts.first().id); });
  EXPECT_TRUE(cashierDesk.messages.last().contains(kMedicine)) << cashierDesk.messages.last().toStdString();
  ASSERT_EQ(cashierDesk.listed(ConfirmationState::draft).size(), 1) << "a refused submission keeps the draft";
  cashierDesk.onPanel([&] { cashierDesk.panel->discard(drafts.first().id); });
  EXPECT_EQ(cashierDesk.messages.last(), HostedConfirmationsController::kDiscardedText);
  EXPECT_TRUE(cashierDesk.listed(ConfirmationState::draft).isEmpty());

  // The owner buys more from a supplier registered without leaving the purchase; the confirmation names the
  // purchase by its supplier, not by the reference it was made under.
  {
    PurchaseController purchase(*ownerDesk.scope);
    ownerDesk.partyName = QStringLiteral("Himal Pharma");
    purchase.setRegisterSupplier(
        [&](const SnapshotPtr& snapshot) { return ownerDesk.registered(PartyKind::supplier, snapshot); });
    purchase.showSnapshot(ownerDesk.latest());
    purchase.chooseMedicine(purchase.catalogue()->medicines().first().id);
    purchase.registerSupplier();
    ASSERT_TRUE(waitUntil(
        [&] {
          purchase.showSnapshot(ownerDesk.latest());
          return purchase.shownSupplierId().has_value();
        },
        60000));
    purchase.setBatchNumber(QStringLiteral("P-2"));
    purchase.setManufacturedText(QStringLiteral("2026-02-01"));
    purchase.setExpiryText(QStringLiteral("2029-02-01"));
    purchase.setQuantityText(QStringLiteral("5"));
    purchase.setRateText(QStringLiteral("2.00"));
    purchase.addLine();
    ASSERT_EQ(purchase.cart().size(), 1) << purchase.error().toStdString();
    purchase.confirm();
    waitUntil([&] { return !purchase.isSaving(); }, 60000);
    ASSERT_TRUE(purchase.error().isEmpty()) << purchase.error().toStdString();
    EXPECT_TRUE(purchase.summary().startsWith(QStringLiteral("Purchase from Himal Pharma confirmed")))
        << purchase.summary().toStdString();
    EXPECT_FALSE(purchase.summary().contains(QStringLiteral("PROVISIONAL"))) << purchase.summary().toStdString();
  }
  sync(b);

  // Started again, the draft is edited in the sale form and confirmed.
  cashierDesk.onPanel([&] { cashierDesk.panel->redraft(refused.first().id); });
  drafts = cashierDesk.listed(ConfirmationState::draft);
  ASSERT_EQ(drafts.size(), 1);
  cashierDesk.sale->showSnapshot(cashierDesk.latest());
  cashierDesk.sale->setEditLine([](const CartLineRequest&) {
    return readyFuture(std::optional<CartAmounts>(CartAmounts{.quantity = 2, .unitPriceMinor = 400}));
  });
  cashierDesk.onPanel([&] { cashierDesk.panel->edit(drafts.first().id); });
  ASSERT_EQ(cashierDesk.sale->cart().size(), 1);
  cashierDesk.sale->editLine(0);
  ASSERT_TRUE(waitUntil([&] { return cashierDesk.sale->cart().first().quantity == 2; }));
  cashierDesk.sale->setPaidText(QStringLiteral("8.00"));
  cashierDesk.confirmSale();
  ASSERT_TRUE(cashierDesk.sale->error().isEmpty()) << cashierDesk.sale->error().toStdString();
  EXPECT_TRUE(cashierDesk.sale->summary().startsWith(QStringLiteral("INV-")))
      << cashierDesk.sale->summary().toStdString();

  // Confirmed sales are shown under the numbers the service issued, in the list and in the transactions view.
  sync(a);
  for (Desk* desk : {&ownerDesk, &cashierDesk}) {
    const SnapshotPtr shop = desk->latest();
    QStringList issued;
    for (const Sale& sale : shop->sales()) {
      ASSERT_TRUE(sale.invoiceNumber) << sale.invoice.toStdString();
      issued.append(*sale.invoiceNumber);
    }
    EXPECT_EQ(issued.size(), 2);
    QStringList shown = soldReferences(shop);
    shown.removeDuplicates();
    shown.sort();
    issued.sort();
    EXPECT_EQ(shown, issued);
  }
  const auto confirmedSales = [](const Desk& desk) {
    QStringList titles;
    for (const HostedConfirmation& entry : desk.listed(ConfirmationState::confirmed)) {
      if (entry.title.startsWith(QStringLiteral("Sale "))) titles.append(entry.title);
    }
    return titles;
  };
  const SnapshotPtr shop = cashierDesk.latest();
  const auto numberOf = [&](const QString& customer) {
    for (const Sale& sale : shop->sales()) {
      if (sale.customer == customer) return sale.invoiceNumber.value_or(QString());
    }
    return QString();
  };
  EXPECT_EQ(confirmedSales(ownerDesk), QStringList{QStringLiteral("Sale ") + numberOf(QStringLiteral("Asha Rimal")) +
                                                   QStringLiteral(" \u00b7 Asha Rimal")});
  EXPECT_EQ(confirmedSales(cashierDesk), QStringList{QStringLiteral("Sale ") + numberOf(kWalkInCustomer) +
                                                     QStringLiteral(" \u00b7 ") + kWalkInCustomer});
  expectAgreement({{QStringLiteral("owner"), a.replicaPath()}, {QStringLiteral("cashier"), b.replicaPath()}});
}

}  // namespace stock_conflict_test
}  // namespace carvelo::testing
