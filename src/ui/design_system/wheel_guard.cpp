#include "ui/design_system/wheel_guard.h"

#include "ui/design_system/application_filter.h"

#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QWheelEvent>

namespace carvelo {
namespace {

bool isValueControl(QObject* object) {
  return qobject_cast<QComboBox*>(object) || qobject_cast<QAbstractSpinBox*>(object);
}

// The combo box or spin box a widget is, or is part of (a spin box's line edit).
QWidget* valueControl(QObject* object) {
  if (isValueControl(object)) return static_cast<QWidget*>(object);
  if (object && isValueControl(object->parent())) return static_cast<QWidget*>(object->parent());
  return nullptr;
}

bool guardWheel(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Polish) {
    if (QWidget* control = valueControl(watched);
        control && control == watched && control->focusPolicy() == Qt::WheelFocus) {
      control->setFocusPolicy(Qt::StrongFocus);
    }
    return false;
  }
  if (event->type() != QEvent::Wheel) return false;
  QWidget* control = valueControl(watched);
  if (!control || control->hasFocus()) return false;
  // The scrolling page around the control scrolls instead (a forwarded
  // wheel event does not travel up by itself).
  for (QWidget* at = control->parentWidget(); at; at = at->parentWidget()) {
    if (auto* area = qobject_cast<QAbstractScrollArea*>(at)) {
      QApplication::sendEvent(area->viewport(), event);
      break;
    }
  }
  return true;
}

}  // namespace

void WheelGuard::install() { filterApplicationEvents(QStringLiteral("carvelo-wheel-guard"), guardWheel); }

}  // namespace carvelo
