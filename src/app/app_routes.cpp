/*
 * Turns one static table of pages into the router's routes and answers questions about a match
 * from the same table. Each row supplies a pattern, a page and whether leaving it must be
 * confirmed; the root and medicines redirects are added while the routes are built. Since lookups
 * go back to the table by pattern, a page added there is both routed and recognised.
 */
#include "app/app_routes.h"

#include "app/medicine_draft_guard.h"

namespace carvelo {

const QList<PageRoute>& pageRoutes() {
  // The last column decides whether a route gets an exit guard: the medicine details page has
  // none, while the edit and new batch pages under the same id do.
  static const QList<PageRoute> routes{
      {"/dashboard", "dashboard", RoutePage::dashboard, false},
      {"/analytics", "analytics", RoutePage::analytics, false},
      {"/medicines", "", RoutePage::medicines, true},
      {"/medicines/new", "", RoutePage::medicineNew, true},
      {"/medicines/:medicineId/edit", "", RoutePage::medicineEdit, true},
      {"/medicines/:medicineId/batches/new", "", RoutePage::medicineBatchNew, true},
      {"/medicines/:medicineId", "", RoutePage::medicineDetails, false},
      {"/sales", "", RoutePage::sales, true},
      {"/purchases", "", RoutePage::purchases, true},
      {"/settings", "", RoutePage::settings, true},
      {"/stock", "", RoutePage::stock, true},
      {"/alerts", "", RoutePage::alerts, false},
      {"/transactions", "", RoutePage::transactions, false},
      {"/reports", "", RoutePage::reports, false},
      {"/invoices", "", RoutePage::invoices, false},
      {"/sync", "", RoutePage::sync, false},
      {"/customers", "", RoutePage::customers, false},
      {"/suppliers", "", RoutePage::suppliers, false},
      {"/payments", "", RoutePage::payments, true},
      {"/returns", "", RoutePage::returns, true},
      {"/expenses", "", RoutePage::expenses, true},
      {"/reminders", "", RoutePage::reminders, true},
  };
  return routes;
}

QList<Route> carveloRoutes(const PageFactoryFor& pages, MedicineDraftGuard& guard) {
  QList<Route> routes;
  routes.append(
      Route{.pattern = "/", .redirect = [](const RouteMatch&) { return std::optional<QString>(kInitialLocation); }});
  for (const PageRoute& row : pageRoutes()) {
    Route route{.pattern = row.pattern, .name = row.name};
    if (pages) route.page = pages(row.page);
    if (row.exitGuarded) {
      // The guard is captured by reference, so it must outlive the routes and the router that
      // holds them.
      route.exitGuard = [&guard](QObject* context) { return guard.confirmExit(context); };
    }
    if (row.page == RoutePage::medicines) route.redirect = &medicinesRedirect;
    routes.append(std::move(route));
  }
  return routes;
}

std::optional<QString> medicinesRedirect(const RouteMatch& match) {
  const std::optional<QString> medicineId = match.query(QStringLiteral("medicineId"));
  if (!medicineId) return std::nullopt;
  QueryParameters rest;
  for (const auto& parameter : match.queryParameters) {
    // Drops repeated medicineId parameters as well, since the id now lives in the path; the others
    // keep their order.
    if (parameter.first != QStringLiteral("medicineId")) rest.append(parameter);
  }
  QString target = QStringLiteral("/medicines/") + encodeComponent(*medicineId);
  if (!rest.isEmpty()) target += u'?' + buildQuery(rest);
  return target;
}

RecordView reportsView(const RouteMatch& match) {
  const std::optional<QString> name = match.query(QStringLiteral("view"));
  if (name) {
    // An unknown view name falls through to the same default as a missing one.
    if (const std::optional<RecordView> view = recordViewFromName(*name)) return *view;
  }
  return RecordView::sales;
}

std::optional<RoutePage> routePageOf(const RouteMatch& match) {
  if (!match.found()) return std::nullopt;
  for (const PageRoute& row : pageRoutes()) {
    // Patterns identify a row because most names are empty. The "/" redirect is not in the table,
    // so a match on it gives no page.
    if (row.pattern == match.route->pattern) return row.page;
  }
  return std::nullopt;
}

}  // namespace carvelo
