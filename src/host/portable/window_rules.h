#pragma once

namespace carvelo::host {

struct WindowRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const WindowRect&) const = default;
};

// The main window's logical place and size.
inline constexpr WindowRect kMainWindowLogicalRect{10, 10, 1440, 900};

// Scales a logical rectangle to a monitor's DPI (96 is 1:1), truncating.
WindowRect ScaleToDpi(const WindowRect& logical, unsigned dpi);

// A window's outer rectangle (its frame included) moved, and shrunk where it
// is larger, so that it lies inside `available`: the screen less its panels.
// An empty area leaves the rectangle as it is.
WindowRect FitIntoArea(const WindowRect& wanted, const WindowRect& available);

enum class WindowMessage { activate, showWindow, activateApp, size, other };
enum class SizeKind { restored, minimized, maximized, other };

// Whether the message is followed by a foreground re-check: activation,
// show or hide, application activation, and a resize to the restored or
// minimised state (maximising excluded).
bool PostsForegroundRecheck(WindowMessage message, SizeKind size = SizeKind::other);

}  // namespace carvelo::host
