#pragma once

#include "ui/design_system/design_test_support.h"

namespace carvelo::testing {

// The names the app-shell tests first used; the one application object and
// the event settling live with the design-system test support.
inline void ensureWidgetApplication() { ensureApplication(); }
inline void settleEvents() { settle(); }

}  // namespace carvelo::testing
