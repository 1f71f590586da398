#pragma once

class QWidget;

namespace carvelo {

// Scrolls the page that holds `widget` so that its top stands `fraction` of
// the visible height below the top, animated over `milliseconds`. Nothing
// happens outside a scrolling page.
void scrollIntoView(QWidget* widget, double fraction, int milliseconds);

}  // namespace carvelo
