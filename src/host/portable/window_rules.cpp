/*
 * Holds the arithmetic and decisions behind window placement and foreground checks, with no system
 * calls and no state.
 */
#include "portable/window_rules.h"

#include <algorithm>

namespace carvelo::host {

// At 120 DPI the scale is 1.25, so 10 becomes 12 (12.5 cut) and 1440 becomes 1800.
WindowRect ScaleToDpi(const WindowRect& logical, unsigned dpi) {
  const double scale = static_cast<double>(dpi) / 96.0;
  const auto scaled = [scale](int value) { return static_cast<int>(value * scale); };
  return {scaled(logical.x), scaled(logical.y), scaled(logical.width), scaled(logical.height)};
}

WindowRect FitIntoArea(const WindowRect& wanted, const WindowRect& available) {
  if (available.width <= 0 || available.height <= 0) return wanted;
  const int width = std::clamp(wanted.width, 0, available.width);
  const int height = std::clamp(wanted.height, 0, available.height);
  // The size is clamped first, so the upper bound cannot fall below the lower one, as std::clamp
  // requires: 1440 wide in an area 1280 wide at 0 gives width 1280 and x 0.
  const int x = std::clamp(wanted.x, available.x, available.x + available.width - width);
  const int y = std::clamp(wanted.y, available.y, available.y + available.height - height);
  return {x, y, width, height};
}

bool PostsForegroundRecheck(WindowMessage message, SizeKind size) {
  switch (message) {
    case WindowMessage::activate:
    case WindowMessage::showWindow:
    case WindowMessage::activateApp:
      return true;
    case WindowMessage::size:
      return size == SizeKind::restored || size == SizeKind::minimized;
    case WindowMessage::other:
      break;
  }
  return false;
}

}  // namespace carvelo::host
