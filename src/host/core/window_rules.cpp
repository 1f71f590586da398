/*
 * Scales a window's rectangle from 96 dpi units to a monitor's dpi, and picks the window messages
 * after which the foreground is checked again.
 */
#include "core/window_rules.h"

namespace carvelo::host {

WindowRect ScaleToDpi(const WindowRect& logical, unsigned dpi) {
  const double scale = static_cast<double>(dpi) / 96.0;
  // The cast drops the fraction towards zero: at 120 dpi, 101 becomes 126.25 and then 126.
  const auto scaled = [scale](int value) { return static_cast<int>(value * scale); };
  return {scaled(logical.x), scaled(logical.y), scaled(logical.width), scaled(logical.height)};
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
