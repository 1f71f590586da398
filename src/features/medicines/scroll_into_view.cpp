/*
 * Finds the nearest scroll area above a widget and scrolls it: animated to a fraction of the view,
 * at once to the widget's top, or just far enough to show it.
 */
#include "features/medicines/scroll_into_view.h"

#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>

namespace carvelo {

namespace {

QScrollArea* pageOf(QWidget* widget) {
  for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(up); area && area->widget()) return area;
  }
  return nullptr;
}

}  // namespace

void scrollIntoView(QWidget* widget, double fraction, int milliseconds) {
  if (!widget) return;
  QScrollArea* area = pageOf(widget);
  if (!area) return;
  QScrollBar* bar = area->verticalScrollBar();
  const int top = widget->mapTo(area->widget(), QPoint(0, 0)).y();
  // With the widget at 900, a viewport 600 high and a fraction of 0.25, the target is 900 - 150 =
  // 750, held within the bar's range.
  const int target =
      std::clamp(top - static_cast<int>(area->viewport()->height() * fraction), bar->minimum(), bar->maximum());
  // Without a start value the animation begins at the bar's current place. The bar must be its
  // parent, since scrollToTopOf looks there for animations to stop.
  auto* animation = new QPropertyAnimation(bar, "value", bar);
  animation->setDuration(milliseconds);
  animation->setEndValue(target);
  animation->start(QAbstractAnimation::DeleteWhenStopped);
}

void scrollToTopOf(QWidget* widget) {
  if (!widget) return;
  QScrollArea* area = pageOf(widget);
  if (!area) return;
  QScrollBar* bar = area->verticalScrollBar();
  // A running animation would carry the page on past this place.
  for (QPropertyAnimation* animation : bar->findChildren<QPropertyAnimation*>()) animation->stop();
  bar->setValue(std::clamp(widget->mapTo(area->widget(), QPoint(0, 0)).y(), bar->minimum(), bar->maximum()));
}

void keepInView(QWidget* widget) {
  if (!widget) return;
  if (QScrollArea* area = pageOf(widget)) area->ensureWidgetVisible(widget, 0, 24);
}

}  // namespace carvelo
