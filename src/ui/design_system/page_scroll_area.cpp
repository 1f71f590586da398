/*
 * Skips the fitting while hidden and remembers that it is owed, then replays a single layout
 * request before the show event.
 */
#include "ui/design_system/page_scroll_area.h"

#include <QEvent>

namespace carvelo {

bool PageScrollArea::event(QEvent* event) {
  const QEvent::Type type = event->type();
  if ((type == QEvent::StyleChange || type == QEvent::LayoutRequest) && !isVisible()) {
    unfitted_ = true;
    // Calling the grandparent class bypasses the measuring in QScrollArea.
    return QAbstractScrollArea::event(event);
  }
  if (type == QEvent::Show && unfitted_) {
    unfitted_ = false;
    QEvent fit(QEvent::LayoutRequest);
    QScrollArea::event(&fit);
  }
  return QScrollArea::event(event);
}

}  // namespace carvelo
