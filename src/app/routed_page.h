#pragma once

#include "app/router.h"

namespace carvelo {

// A page that stays across a change of its query parameters (same route,
// same path) and wants to see the new ones. Other pages simply stay.
class RoutedPage {
 public:
  virtual ~RoutedPage() = default;
  virtual void updateRoute(const RouteMatch& match) = 0;
};

// True when going from `shown` to `next` needs a fresh page: another route,
// another path, or any change of the reports page's location (its state is
// keyed by the whole location).
bool needsFreshPage(const RouteMatch& shown, const RouteMatch& next);

}  // namespace carvelo
