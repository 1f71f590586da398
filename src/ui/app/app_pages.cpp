/*
 * Maps a route to the widget that shows it and to the title and id of its page. carveloPages
 * returns a function that picks a factory for a route, and the factory builds the screen later,
 * when it is given a match. Path and query values are therefore read at build time, while the kind
 * of page is settled before. A route without a branch of its own gets a PlaceholderPage, titled
 * from the navigation destinations. Most factories hold the scope by reference, so the scope must
 * outlive them.
 */
#include "ui/app/app_pages.h"

#include "app/destinations.h"
#include "app/router.h"
#include "app/workspace_access_session.h"
#include "features/access/customer_account_screen.h"
#include "features/analytics/analytics_screen.h"
#include "features/business/purchase_screen.h"
#include "features/business/sale_screen.h"
#include "features/dashboard/dashboard_screen.h"
#include "features/dashboard/mobile_dashboard.h"
#include "features/invoices/invoices_screen.h"
#include "features/ledger/operations_screen.h"
#include "features/ledger/party_screen.h"
#include "features/medicines/medicine_details_screen.h"
#include "features/medicines/medicine_form_screen.h"
#include "features/medicines/medicine_inventory_screen.h"
#include "features/medicines/mobile_medicine_details.h"
#include "features/medicines/mobile_medicines.h"
#include "features/records/records_screen.h"
#include "features/settings/settings_screen.h"
#include "features/sync/demo_sync_screen.h"
#include "ui/design_system/application_page.h"
#include "ui/design_system/application_page_header.h"
#include "ui/design_system/button_styles.h"
#include "ui/design_system/desktop_page.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

namespace carvelo {

namespace {

// Searches the route table row by row. A page without a row gets the first one, so the caller
// receives a row either way, but the table must not be empty.
const PageRoute& routeOf(RoutePage page) {
  for (const PageRoute& row : pageRoutes()) {
    if (row.page == page) return row;
  }
  return pageRoutes().front();
}

// The mode of the ledger operations screen a route shows, if any.
std::optional<LedgerWorkspace> ledgerWorkspaceOf(RoutePage page) {
  switch (page) {
    case RoutePage::returns:
      return LedgerWorkspace::returns;
    case RoutePage::expenses:
      return LedgerWorkspace::expenses;
    case RoutePage::reminders:
      return LedgerWorkspace::reminders;
    case RoutePage::payments:
      return LedgerWorkspace::payments;
    default:
      // Empty tells carveloPages to go on to its later branches.
      return std::nullopt;
  }
}

}  // namespace

// Four medicine pages have fixed titles. Any other page takes the label of the destination whose
// path equals the route's pattern, character for character; without such a destination the title
// is empty.
QString pageTitle(RoutePage page) {
  switch (page) {
    case RoutePage::medicineNew:
      return QStringLiteral("Register medicine");
    case RoutePage::medicineEdit:
      return QStringLiteral("Edit medicine");
    case RoutePage::medicineBatchNew:
      return QStringLiteral("Add batch");
    case RoutePage::medicineDetails:
      return QStringLiteral("Medicine details");
    default:
      break;
  }
  const QString& pattern = routeOf(page).pattern;
  for (const Destination& destination : navigationDestinations()) {
    if (destination.path == pattern) return destination.label;
  }
  return QString();
}

// Builds the id from the route's pattern: the first character is dropped, slashes become hyphens
// and colons vanish. A pattern "/medicines/:medicineId" would give "medicines-medicineId". A
// changed pattern therefore changes the id and the placeholder's object name too.
QString pageIdOf(RoutePage page) {
  QString id = routeOf(page).pattern.mid(1);
  id.replace(QLatin1Char('/'), QLatin1Char('-'));
  id.remove(QLatin1Char(':'));
  return id;
}

PlaceholderPage::PlaceholderPage(RoutePage page, QWidget* parent) : QWidget(parent), title_(pageTitle(page)) {
  setObjectName(QStringLiteral("placeholder-") + pageIdOf(page));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(new ApplicationPageHeader(title_, QString()));
  // The stretch takes the spare height and keeps the header at the top.
  column->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new ApplicationPage(pageIdOf(page), content));
}

NotFoundPage::NotFoundPage(Router& router, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("not-found"));
  auto* text = new QLabel(kText);
  text->setObjectName(QStringLiteral("not-found-text"));
  text->setAlignment(Qt::AlignCenter);
  auto* back = new QPushButton(kReturnLabel);
  back->setObjectName(QStringLiteral("not-found-return"));
  setButtonKind(back, ButtonKind::filled);
  // The router is not owned here and may be gone before the click; the guarded pointer is null
  // then and the click does nothing.
  QPointer<Router> target(&router);
  connect(back, &QPushButton::clicked, this, [target] {
    if (target) target->go(QStringLiteral("/dashboard"));
  });

  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  // Equal stretches here and at the end of the column keep the text and the button in the vertical
  // middle.
  column->addStretch();
  column->addWidget(text, 0, Qt::AlignHCenter);
  column->addSpacing(16);
  column->addWidget(back, 0, Qt::AlignHCenter);
  column->addStretch();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(new DesktopPage(QStringLiteral("not-found"), content));
}

ScopedPages carveloPages() {
  return [](RoutePage page, AppScope& scope) -> PageFactory {
    if (page == RoutePage::sync) {
      // With a workspace session the route is the account page.
      return [&scope](const RouteMatch&) -> QWidget* {
        // Asked on each build, not when the factory is made, so the choice follows the session the
        // scope holds at that moment.
        if (const std::shared_ptr<WorkspaceAccessSession>& session = scope.authenticatedWorkspaceSessionProvider()) {
          return new CustomerAccountScreen(session);
        }
        return new DemoSyncScreen(scope);
      };
    }
    if (page == RoutePage::settings) {
      return
          [&scope](const RouteMatch&) -> QWidget* { return new DemoSettingsScreen(scope, SettingsScreenServices()); };
    }
    if (page == RoutePage::dashboard) {
      return [&scope](const RouteMatch&) -> QWidget* {
        // The layout is chosen when the page is built; a page already standing is not exchanged
        // here if the provider's value changes later.
        if (scope.mobilePresentationProvider()) return new MobileDashboard(scope);
        return new DashboardScreen(scope);
      };
    }
    if (page == RoutePage::analytics) {
      return [&scope](const RouteMatch& match) -> QWidget* {
        // The medicine comes from the query, so the same route opens with or without one.
        return new AnalyticsScreen(scope, match.query(QStringLiteral("medicineId")));
      };
    }
    if (page == RoutePage::sales) {
      return [&scope](const RouteMatch&) -> QWidget* { return new SaleScreen(scope); };
    }
    if (page == RoutePage::purchases) {
      return [&scope](const RouteMatch&) -> QWidget* { return new PurchaseScreen(scope); };
    }
    if (page == RoutePage::invoices) {
      return [&scope](const RouteMatch& match) -> QWidget* {
        return new InvoicesScreen(scope, match.query(QStringLiteral("saleId")));
      };
    }
    // Four routes share one screen and differ only in its mode. The mode is captured by value
    // because this variable is gone when the factory runs, and it holds a value there since the
    // branch is entered only with one.
    if (const std::optional<LedgerWorkspace> mode = ledgerWorkspaceOf(page)) {
      return [&scope, mode](const RouteMatch&) -> QWidget* { return new OperationsScreen(scope, *mode); };
    }
    if (page == RoutePage::customers || page == RoutePage::suppliers) {
      // The condition above lets only two pages in, so whatever is not customers is suppliers.
      const PartyKind kind = page == RoutePage::customers ? PartyKind::customer : PartyKind::supplier;
      return [&scope, kind](const RouteMatch& match) -> QWidget* {
        return new PartyScreen(scope, kind, match.query(QStringLiteral("partyId")));
      };
    }
    // The four routes share one factory that does not look at the page: what the screen shows is
    // worked out from the match. A match that yields no parameters falls back to default ones.
    if (page == RoutePage::stock || page == RoutePage::alerts || page == RoutePage::transactions ||
        page == RoutePage::reports) {
      return [&scope](const RouteMatch& match) -> QWidget* {
        return new RecordsScreen(scope, recordsParametersOf(match).value_or(RecordsParameters{}));
      };
    }
    if (page == RoutePage::medicines) {
      return [&scope](const RouteMatch&) -> QWidget* {
        if (scope.mobilePresentationProvider()) return new MobileMedicines(scope);
        return new MedicineInventoryScreen(scope);
      };
    }
    if (page == RoutePage::medicineNew || page == RoutePage::medicineEdit || page == RoutePage::medicineBatchNew) {
      return [&scope, page](const RouteMatch& match) -> QWidget* {
        // One form serves three routes. medicineNew passes no id and false, medicineEdit the id
        // and false, medicineBatchNew the id and true. The id is wrapped in an optional explicitly
        // because both arms of the conditional need a common type with nullopt.
        const std::optional<QString> medicineId =
            page == RoutePage::medicineNew ? std::nullopt
                                           : std::optional<QString>(match.pathParameter(QStringLiteral("medicineId")));
        return new MedicineFormScreen(scope, medicineId, page == RoutePage::medicineBatchNew);
      };
    }
    if (page == RoutePage::medicineDetails) {
      return [&scope](const RouteMatch& match) -> QWidget* {
        // The medicine is part of the path, while the batch is an optional part of the query.
        const QString medicineId = match.pathParameter(QStringLiteral("medicineId"));
        const std::optional<QString> batchId = match.query(QStringLiteral("batchId"));
        if (scope.mobilePresentationProvider()) return new MobileMedicineDetails(scope, medicineId, batchId);
        return new MedicineDetailsScreen(scope, medicineId, batchId);
      };
    }
    // Reached by a page that no branch above took. The page is captured by value, as the factory
    // is called after this function has returned.
    return [page](const RouteMatch&) -> QWidget* { return new PlaceholderPage(page); };
  };
}

}  // namespace carvelo
