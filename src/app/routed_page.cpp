/*
 * Decides page reuse: an unmatched side always forces a fresh page, a changed query alone only on
 * reports.
 */
#include "app/routed_page.h"

#include "app/app_routes.h"

namespace carvelo {

bool needsFreshPage(const RouteMatch& shown, const RouteMatch& next) {
  if (!shown.found() || !next.found()) return true;
  if (shown.route != next.route || shown.path != next.path) return true;
  return routePageOf(next) == RoutePage::reports && shown.location != next.location;
}

}  // namespace carvelo
