#pragma once

#include "app/router.h"
#include "core/queries/desktop_records.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

namespace carvelo {

class MedicineDraftGuard;

// The pages of the main app, one per page route.
enum class RoutePage {
  dashboard,
  analytics,
  medicines,
  medicineNew,
  medicineEdit,
  medicineBatchNew,
  medicineDetails,
  sales,
  purchases,
  settings,
  stock,
  alerts,
  transactions,
  reports,
  invoices,
  sync,
  customers,
  suppliers,
  payments,
  returns,
  expenses,
  reminders,
};

// One row of the page route table.
struct PageRoute {
  QString pattern;
  QString name;  // only the dashboard and analytics routes are named
  RoutePage page;
  bool exitGuarded;
};

inline const QString kInitialLocation = QStringLiteral("/dashboard");

// The page routes in matching order: "/medicines/new" comes before the
// medicine id route, so it is never read as an id.
const QList<PageRoute>& pageRoutes();

// The page each route builds; the screens live above this library.
using PageFactoryFor = std::function<PageFactory(RoutePage)>;

// The main app's route table: "/" redirecting to the dashboard, then the page
// routes; guarded routes ask the draft guard before their page is left.
QList<Route> carveloRoutes(const PageFactoryFor& pages, MedicineDraftGuard& guard);

// "/medicines?medicineId=x&..." goes to "/medicines/x?..." (the id encoded as
// one segment, the other parameters kept); none without the parameter.
std::optional<QString> medicinesRedirect(const RouteMatch& match);

// The record view the reports page shows: the one named by `view` exactly,
// else the sales view.
RecordView reportsView(const RouteMatch& match);

// The page a match shows; none when the location matched no page route.
std::optional<RoutePage> routePageOf(const RouteMatch& match);

}  // namespace carvelo
