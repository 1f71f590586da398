// The saved transactions of a signed-in device against carvelo-syncd on
// 127.0.0.1, through the screens' controllers: a draft submitted from the
// list and confirmed with the invoice number the service issued, a check
// that settles what waited while the service was away, and what a sale says
// when the service cannot answer.

#include "features/shared/hosted_confirmations_controller.h"

#include "app/app_scope.h"
#include "app/session/service_backed_device.h"
#include "app/session/workspace_session_steps.h"
#include "core/invoices/invoice_document.h"
#include "data/hosted/event_loop_wait.h"
#include "data/hosted/hosted_service_fixture.h"
#include "data/local/sqlite_business_repository.h"
#include "features/business/sale_controller.h"
#include "features/shared/trade_failure.h"
#include "service/admin/admin_command.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <sstream>

namespace carvelo::testing {
namespace hosted_confirmations_service_test {

class HostedConfirmationsServiceTest : public HostedServiceTest {
 protected:
  void SetUp() override {
    HostedServiceTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_TRUE(dir_.isValid());
    port_ = service_->port();
    user_ = newUser();
    shop_ = shopWith(user_.uid);
  }

  // The app on the till, started anew over the same folder each time.
  std::unique_ptr<ServiceBackedDevice> till() {
    const auto printed = clientValues();
    return std::make_unique<ServiceBackedDevice>(
        ServiceAddress{port_, authority_.certificatePem(), {printed.begin(), printed.end()}},
        dir_.filePath(QStringLiteral("till")));
  }

  // A first sign-in on the till, approved by the operator and given consent: the workspace is open.
  std::unique_ptr<ServiceBackedDevice> openTill() {
    std::unique_ptr<ServiceBackedDevice> app = till();
    app->signIn(user_.email, kPassword);
    EXPECT_EQ(app->session().access(), CustomerAccess::waitingForApproval);
    std::ostringstream out;
    std::ostringstream err;
    EXPECT_EQ(service::runAdminCommand(connection(), {"approve-device", shop_, app->replicaDeviceId().toStdString()},
                                       out, err),
              service::kExitDone)
        << err.str();
    app->connect();
    ServiceBackedDevice::finish(app->session().setConsent(true));
    app->connect();
    EXPECT_TRUE(app->session().workspaceReady()) << app->traces.join(u'\n').toStdString();
    return app;
  }

  // The main app's scope over the till's open workspace and its session.
  std::unique_ptr<AppScope> scopeOf(ServiceBackedDevice& app) const {
    AppScopeOverrides overrides;
    overrides.environment =
        ApplicationEnvironment(ApplicationMode::sync, QString::fromStdString(shop_), QString::fromStdString(user_.uid));
    overrides.repository = app.session().repository();
    overrides.acceptedLedgerRevision = app.session().ledgerRevision();
    // The device owns its session and outlives the scope.
    overrides.authenticatedWorkspaceSession =
        std::shared_ptr<WorkspaceAccessSession>(&app.session(), [](WorkspaceAccessSession*) {});
    auto scope = std::make_unique<AppScope>(std::move(overrides));
    waitUntil([&] { return scope->dashboardProvider().value().hasData(); }, 60000);
    return scope;
  }

  static SnapshotPtr latest(AppScope& scope) {
    waitUntil([&] { return scope.dashboardProvider().value().hasData(); }, 60000);
    return *scope.dashboardProvider().value().value;
  }

  QTemporaryDir dir_;
  quint16 port_ = 0;
  SignedIn user_;
  std::string shop_;
};

// One unit of the till's medicine in the sale's cart, paid in full.
void fillCart(SaleController& sale) {
  sale.chooseMedicine(sale.catalogue().medicines().first().id);
  sale.setQuantityText(QStringLiteral("1"));
  sale.add();
  sale.setPaidText(QStringLiteral("4.00"));
  ASSERT_EQ(sale.cart().size(), 1);
}

void confirmAndWait(SaleController& sale, bool saveDraft) {
  sale.confirm(saveDraft);
  waitUntil([&] { return !sale.isSaving(); }, 60000);
}

// The listed entry whose title starts with `title`.
std::optional<HostedConfirmation> listed(const HostedConfirmationsController& panel, const QString& title) {
  if (!panel.entries()) return std::nullopt;
  for (const HostedConfirmation& entry : *panel.entries()) {
    if (entry.title.startsWith(title)) return entry;
  }
  return std::nullopt;
}

const Sale* saleOf(const SnapshotPtr& snapshot, const QString& invoice) {
  for (const Sale& sale : snapshot->sales()) {
    if (sale.invoice == invoice) return &sale;
  }
  return nullptr;
}

TEST_F(HostedConfirmationsServiceTest, DraftsSubmittedAndChecksRunFromTheListSettleWithTheServicesAnswer) {
  std::unique_ptr<ServiceBackedDevice> app = openTill();
  ASSERT_TRUE(app->session().workspaceReady());
  ASSERT_FALSE(app->session().offline());
  registerParacetamol(*app->session().sqliteRepository());
  std::unique_ptr<AppScope> scope = scopeOf(*app);
  ASSERT_NE(scope->hostedConfirmations(), nullptr);
  QStringList messages;
  auto sale = std::make_unique<SaleController>(*scope);
  sale->setShowMessage([&](const QString& text) { messages.append(text); });
  sale->showSnapshot(latest(*scope));
  auto panel = std::make_unique<HostedConfirmationsController>(*scope, *scope->hostedConfirmations(),
                                                               workspaceConfirmationSync(*scope));
  panel->setShowMessage([&](const QString& text) { messages.append(text); });
  panel->reload();
  ASSERT_TRUE(panel->hasSession());

  // Saved as a draft, submitted from the list: the service confirms it and
  // issues its invoice number, which the invoice shows.
  fillCart(*sale);
  ASSERT_TRUE(sale->draftIds());
  const QString drafted = sale->draftIds()->reference;
  confirmAndWait(*sale, true);
  EXPECT_EQ(messages, QStringList{kDraftSavedText});
  waitUntil([&] {
    const auto entry = listed(*panel, QStringLiteral("Sale ") + drafted);
    return entry && entry->state == ConfirmationState::draft;
  });
  ASSERT_TRUE(listed(*panel, QStringLiteral("Sale ") + drafted));
  const QString draftId = listed(*panel, QStringLiteral("Sale ") + drafted)->id;
  EXPECT_TRUE(panel->canCheck());
  panel->submit(draftId);
  waitUntil([&] { return !panel->isRunning(); }, 60000);
  EXPECT_EQ(messages.size(), 1) << messages.join(u'\n').toStdString();
  waitUntil([&] {
    const SnapshotPtr snapshot = latest(*scope);
    const Sale* found = saleOf(snapshot, drafted);
    return found && found->invoiceNumber;
  });
  const SnapshotPtr afterSubmit = latest(*scope);
  ASSERT_TRUE(saleOf(afterSubmit, drafted) && saleOf(afterSubmit, drafted)->invoiceNumber);
  const Sale submitted = *saleOf(afterSubmit, drafted);
  EXPECT_TRUE(submitted.invoiceNumber->startsWith(QStringLiteral("INV-"))) << submitted.invoiceNumber->toStdString();
  EXPECT_EQ(InvoiceDocument(*afterSubmit, submitted.id).sale().displayInvoice(), *submitted.invoiceNumber);
  waitUntil([&] {
    return !listed(*panel, QStringLiteral("Sale ") + drafted) ||
           listed(*panel, QStringLiteral("Sale ") + drafted)->state == ConfirmationState::confirmed;
  });
  for (const HostedConfirmation& entry : *panel->entries()) EXPECT_NE(entry.state, ConfirmationState::draft);

  // Confirmed from the sale screen itself, the summary leads with the issued number.
  sale->showSnapshot(latest(*scope));
  fillCart(*sale);
  const QString confirmedHere = sale->draftIds()->reference;
  confirmAndWait(*sale, false);
  ASSERT_TRUE(sale->error().isEmpty()) << sale->error().toStdString();
  const Sale* summarised = saleOf(latest(*scope), confirmedHere);
  ASSERT_TRUE(summarised && summarised->invoiceNumber);
  EXPECT_NE(*summarised->invoiceNumber, *submitted.invoiceNumber);
  EXPECT_TRUE(sale->summary().startsWith(*summarised->invoiceNumber + QStringLiteral(" confirmed")))
      << sale->summary().toStdString();

  // The service goes away while the session still counts as online: the
  // sale is kept on the device, waiting for the server.
  service_.reset();
  sale->newSale();
  sale->showSnapshot(latest(*scope));
  fillCart(*sale);
  const QString queued = sale->draftIds()->reference;
  confirmAndWait(*sale, false);
  EXPECT_EQ(sale->queuedNotice(), kQueuedConfirmationNotice);
  EXPECT_TRUE(sale->error().isEmpty());
  waitUntil([&] {
    const auto entry = listed(*panel, QStringLiteral("Sale ") + queued);
    return entry && entry->state == ConfirmationState::pending;
  });
  EXPECT_EQ(panel->subtitle(), QStringLiteral("1 waiting for the server"));

  // Back again: one check runs a sync, and the list shows the sale confirmed.
  startService(port_);
  ASSERT_TRUE(panel->canCheck());
  panel->checkNow();
  waitUntil([&] { return !panel->isRunning(); }, 60000);
  // Confirmed, the sale is listed under the number the service issued, no longer under its provisional reference.
  waitUntil(
      [&] {
        const Sale* settled = saleOf(latest(*scope), queued);
        if (!settled || !settled->invoiceNumber) return false;
        const auto sold = listed(*panel, QStringLiteral("Sale ") + *settled->invoiceNumber);
        return sold && sold->state == ConfirmationState::confirmed;
      },
      60000);
  EXPECT_TRUE(panel->subtitle().isEmpty()) << panel->subtitle().toStdString();
  EXPECT_FALSE(listed(*panel, QStringLiteral("Sale ") + queued));
  // The sale screen no longer says it waits for the internet.
  waitUntil([&] { return sale->queuedNotice().isEmpty(); }, 60000);
  EXPECT_TRUE(sale->error().isEmpty());
}

}  // namespace hosted_confirmations_service_test
}  // namespace carvelo::testing
