/*
 * Sends an accessibility alert for a label, skipping one that is hidden itself or through an
 * ancestor.
 */
#include "ui/design_system/alert_announcement.h"

#include <QAccessible>
#include <QLabel>

namespace carvelo {

void announce(QLabel* label) {
  if (!label->isVisible()) return;
  QAccessibleEvent event(label, QAccessible::Alert);
  QAccessible::updateAccessibility(&event);
}

}  // namespace carvelo
