#pragma once

class QWidget;

namespace carvelo {

// Scrolls the page that holds `widget` so that its top stands `fraction` of
// the visible height below the top, animated over `milliseconds`. Nothing
// happens outside a scrolling page.
void scrollIntoView(QWidget* widget, double fraction, int milliseconds);

// Scrolls the page that holds `widget` at once so that its top stands at the
// top of the visible area, as near as the page's length allows, and keeps it
// there while the page is laid out again, until the user scrolls.
void scrollToTopOf(QWidget* widget);

// Scrolls the page that holds `widget` just enough to show it whole; a
// focus moved by code is not followed by the page on its own.
void keepInView(QWidget* widget);

// The same once the page has been laid out again: a line just shown has no
// place in its page until then.
void keepInViewOnceLaidOut(QWidget* widget);

}  // namespace carvelo
