#pragma once

namespace carvelo {

// Keeps the mouse wheel from changing a value by accident: combo boxes and
// spin boxes take focus only by click or Tab, and while they lack focus the
// wheel scrolls what holds them instead of stepping their value.
struct WheelGuard {
  // Installs the one guard on the application; later calls do nothing.
  static void install();
};

}  // namespace carvelo
