#include "ui/design_system/scroll_into_view.h"

#include <QEvent>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>

namespace carvelo {

namespace {

QScrollArea* pageOf(QWidget* widget) {
  for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
    if (auto* area = qobject_cast<QScrollArea*>(up); area && area->widget()) return area;
  }
  return nullptr;
}

// Sets the page so that the widget's top stands at the top of its view.
void showTopOf(QScrollArea* area, QWidget* widget) {
  QScrollBar* bar = area->verticalScrollBar();
  bar->setValue(std::clamp(widget->mapTo(area->widget(), QPoint(0, 0)).y(), bar->minimum(), bar->maximum()));
}

// Keeps a widget's top at the top of the page's view while the page settles:
// a page laid out again after the scroll (a list above the widget that
// became shorter) would otherwise carry the widget away. It lets go at the
// user's first wheel or click on the page, or after a moment.
class TopHolder : public QObject {
 public:
  static constexpr int kHoldMilliseconds = 1000;

  TopHolder(QScrollArea* area, QWidget* widget) : QObject(area), area_(area), widget_(widget) {
    setObjectName(QStringLiteral("page-top-holder"));
    for (QWidget* up = widget; up && up != area->widget(); up = up->parentWidget()) up->installEventFilter(this);
    area->widget()->installEventFilter(this);
    area->viewport()->installEventFilter(this);
    QTimer::singleShot(kHoldMilliseconds, this, &QObject::deleteLater);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    switch (event->type()) {
      case QEvent::Move:
      case QEvent::Resize:
        if (widget_) showTopOf(area_, widget_);
        break;
      case QEvent::Wheel:
      case QEvent::MouseButtonPress:
        deleteLater();
        break;
      default:
        break;
    }
    return false;
  }

 private:
  QScrollArea* area_;
  QPointer<QWidget> widget_;
};

}  // namespace

void scrollIntoView(QWidget* widget, double fraction, int milliseconds) {
  if (!widget) return;
  QScrollArea* area = pageOf(widget);
  if (!area) return;
  QScrollBar* bar = area->verticalScrollBar();
  const int top = widget->mapTo(area->widget(), QPoint(0, 0)).y();
  const int target =
      std::clamp(top - static_cast<int>(area->viewport()->height() * fraction), bar->minimum(), bar->maximum());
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
  showTopOf(area, widget);
  delete area->findChild<QObject*>(QStringLiteral("page-top-holder"), Qt::FindDirectChildrenOnly);
  new TopHolder(area, widget);
}

void keepInView(QWidget* widget) {
  if (!widget) return;
  if (QScrollArea* area = pageOf(widget)) area->ensureWidgetVisible(widget, 0, 24);
}

void keepInViewOnceLaidOut(QWidget* widget) {
  if (!widget) return;
  // Layout requests are posted events; they are all handled before a timer.
  QTimer::singleShot(0, widget, [widget] {
    if (widget->isVisible()) keepInView(widget);
  });
}

}  // namespace carvelo
