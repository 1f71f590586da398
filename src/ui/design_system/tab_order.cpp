/*
 * Collects the widgets of a block that Tab stops at, in the order of the focus chain, and links
 * the stops of several blocks into one run, each following the last stop of the block before.
 */
#include "ui/design_system/tab_order.h"

#include <QWidget>

namespace carvelo {

QList<QWidget*> tabStops(const QWidget* block) {
  QList<QWidget*> stops;
  if (!block) return stops;
  // A widget with a focus proxy hands its focus on, so it is no stop itself.
  const auto isStop = [](const QWidget* w) { return (w->focusPolicy() & Qt::TabFocus) && !w->focusProxy(); };
  if (isStop(block)) stops.append(const_cast<QWidget*>(block));
  // The focus chain is a ring through the whole window: the walk passes widgets outside the block
  // and ends back at it.
  for (QWidget* w = block->nextInFocusChain(); w && w != block; w = w->nextInFocusChain()) {
    if (block->isAncestorOf(w) && isStop(w)) stops.append(w);
  }
  return stops;
}

QWidget* firstTabStop(const QWidget* block) {
  for (QWidget* stop : tabStops(block)) {
    if (stop->isVisible() && stop->isEnabled()) return stop;
  }
  return nullptr;
}

void orderTabChain(const QList<QWidget*>& blocks, QWidget* after) {
  QWidget* previous = after;
  for (QWidget* block : blocks) {
    for (QWidget* stop : tabStops(block)) {
      // The block's stops were all listed before this, so relinking the chain does not disturb the
      // walk.
      if (previous) QWidget::setTabOrder(previous, stop);
      previous = stop;
    }
  }
}

}  // namespace carvelo
