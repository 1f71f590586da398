/*
 * Decides when a page of the program counts as shown, and lists the pages with their routes. Each
 * entry pairs a name and path with a predicate that first checks the widget's screen type, then,
 * for most pages, that its content is visible. pageShown() runs that predicate and afterwards
 * rejects a page with a visible progress bar. The predicates just read widget state, so a wait can
 * ask them again at each paint.
 */
#include "ui/program_pages.h"

#include "features/analytics/analytics_screen.h"
#include "features/business/purchase_screen.h"
#include "features/business/sale_screen.h"
#include "features/dashboard/dashboard_screen.h"
#include "features/invoices/invoices_controller.h"
#include "features/invoices/invoices_desktop_view.h"
#include "features/invoices/invoices_screen.h"
#include "features/ledger/operations_screen.h"
#include "features/ledger/party_screen.h"
#include "features/medicines/medicine_inventory_controller.h"
#include "features/medicines/medicine_inventory_screen.h"
#include "features/records/records_controller.h"
#include "features/records/records_screen.h"
#include "features/settings/settings_screen.h"
#include "features/shared/business_workspace.h"
#include "features/sync/demo_sync_screen.h"
#include "ui/design_system/paged_table.h"

#include <QLabel>
#include <QProgressBar>

#include <stdexcept>

namespace carvelo::bench {

namespace program_pages {

// A null widget counts as not visible, so callers can pass a lookup's result unchecked; a widget
// inside a hidden parent is not visible either.
bool visible(const QWidget* widget) { return widget && widget->isVisible(); }

// A page over the dashboard snapshot in the business frame: its body shown.
bool businessBodyShown(QWidget* page) {
  const auto* workspace = page->findChild<BusinessWorkspace*>();
  return workspace && visible(workspace->body());
}

// An inventory without rows is shown through its empty state, so either widget will do once the
// list has a page and neither the list nor the workspace is loading.
bool inventoryShown(QWidget* page) {
  const auto* screen = dynamic_cast<MedicineInventoryScreen*>(page);
  if (!screen) return false;
  const InventoryListState& list = screen->controller().list();
  return list.shownPage() && !list.pageLoading() && !screen->controller().workspace().loading &&
         (visible(screen->table()) || visible(screen->emptyState()));
}

bool recordsShown(QWidget* page) {
  const auto* screen = dynamic_cast<RecordsScreen*>(page);
  if (!screen || !screen->controller()->snapshot()) return false;
  // A visible PagedTable is not enough: its table() must exist too. With nothing to list, the
  // empty text stands in for it.
  return (visible(screen->table()) && screen->table()->table()) || visible(screen->emptyText());
}

bool invoicesShown(QWidget* page) {
  const auto* screen = dynamic_cast<InvoicesScreen*>(page);
  // The load state is checked as well as the widgets, so a view visible during another state does
  // not count.
  return screen && screen->controller().load() == InvoicesController::Load::loaded &&
         (visible(screen->desktopView()) || visible(screen->emptyCard()));
}

bool analyticsShown(QWidget* page) {
  const auto* screen = dynamic_cast<AnalyticsScreen*>(page);
  return screen && visible(screen->content()) && !visible(screen->loadingCard());
}

bool dashboardShown(QWidget* page) {
  const auto* screen = dynamic_cast<DashboardScreen*>(page);
  return screen && visible(screen->content());
}

// Tells pages apart by screen class alone. Returns, Payments, Expenses and Reminders share
// OperationsScreen, so going straight from one to another can satisfy this while the old page is
// still current; start from a page of another class.
template <typename Screen>
bool businessPageShown(QWidget* page) {
  return dynamic_cast<Screen*>(page) && businessBodyShown(page);
}

// Checks the class and nothing else; for these pages the progress bar check in pageShown() is what
// detects loading.
template <typename Screen>
bool screenShown(QWidget* page) {
  return dynamic_cast<Screen*>(page) != nullptr;
}

bool customersShown(QWidget* page) {
  if (!businessPageShown<PartyScreen>(page)) return false;
  const auto* table = page->findChild<PagedTable*>();
  // A missing or hidden table passes, since the business body is already visible; a visible one
  // must have its inner table.
  return !visible(table) || table->table();
}

}  // namespace program_pages

const std::vector<ProgramPage>& programPages() {
  // Built on the first call and constant from then on, so references to its entries stay valid and
  // benchmarks may keep them in lambdas.
  static const std::vector<ProgramPage> pages{
      {QStringLiteral("Dashboard"), QStringLiteral("/dashboard"), &program_pages::dashboardShown},
      {QStringLiteral("Medicines"), QStringLiteral("/medicines"), &program_pages::inventoryShown},
      {QStringLiteral("Sales"), QStringLiteral("/sales"), &program_pages::businessPageShown<SaleScreen>},
      {QStringLiteral("Returns"), QStringLiteral("/returns"), &program_pages::businessPageShown<OperationsScreen>},
      {QStringLiteral("Invoices"), QStringLiteral("/invoices"), &program_pages::invoicesShown},
      {QStringLiteral("Transactions"), QStringLiteral("/transactions"), &program_pages::recordsShown},
      {QStringLiteral("Customers"), QStringLiteral("/customers"), &program_pages::customersShown},
      {QStringLiteral("Payments"), QStringLiteral("/payments"), &program_pages::businessPageShown<OperationsScreen>},
      {QStringLiteral("Analytics"), QStringLiteral("/analytics"), &program_pages::analyticsShown},
      {QStringLiteral("Stock"), QStringLiteral("/stock"), &program_pages::recordsShown},
      {QStringLiteral("Purchases"), QStringLiteral("/purchases"), &program_pages::businessPageShown<PurchaseScreen>},
      {QStringLiteral("Suppliers"), QStringLiteral("/suppliers"), &program_pages::customersShown},
      {QStringLiteral("Expenses"), QStringLiteral("/expenses"), &program_pages::businessPageShown<OperationsScreen>},
      {QStringLiteral("Alerts"), QStringLiteral("/alerts"), &program_pages::recordsShown},
      {QStringLiteral("Reminders"), QStringLiteral("/reminders"), &program_pages::businessPageShown<OperationsScreen>},
      {QStringLiteral("Reports"), QStringLiteral("/reports"), &program_pages::recordsShown},
      {QStringLiteral("Sync"), QStringLiteral("/sync"), &program_pages::screenShown<DemoSyncScreen>},
      {QStringLiteral("Settings"), QStringLiteral("/settings"), &program_pages::screenShown<DemoSettingsScreen>},
  };
  return pages;
}

// The match is exact and case-sensitive: "Medicines" is found, "medicines" throws. The returned
// reference points into the static list.
const ProgramPage& programPage(const QString& name) {
  for (const ProgramPage& page : programPages()) {
    if (page.name == name) return page;
  }
  throw std::invalid_argument("no such page");
}

bool pageShown(QWidget* current, const ProgramPage& page) {
  // The predicate runs first, so a null widget or a page of another class is rejected before the
  // child search.
  if (!current || !page.shown(current)) return false;
  // Nothing of it still loading.
  for (const QProgressBar* bar : current->findChildren<QProgressBar*>()) {
    if (bar->isVisible()) return false;
  }
  return true;
}

}  // namespace carvelo::bench
