#include "features/medicines/scroll_into_view.h"

#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace carvelo {

void scrollIntoView(QWidget* widget, double fraction, int milliseconds) {
  if (!widget) return;
  QScrollArea* area = nullptr;
  for (QWidget* up = widget->parentWidget(); up && !area; up = up->parentWidget()) area = qobject_cast<QScrollArea*>(up);
  if (!area || !area->widget()) return;
  QScrollBar* bar = area->verticalScrollBar();
  const int top = widget->mapTo(area->widget(), QPoint(0, 0)).y();
  const int target =
      std::clamp(top - static_cast<int>(area->viewport()->height() * fraction), bar->minimum(), bar->maximum());
  auto* animation = new QPropertyAnimation(bar, "value", bar);
  animation->setDuration(milliseconds);
  animation->setEndValue(target);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace carvelo
