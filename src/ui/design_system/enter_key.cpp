#include "ui/design_system/enter_key.h"

#include "ui/design_system/application_filter.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QToolButton>

namespace carvelo {
namespace {

bool isEnter(const QKeyEvent& key) {
  return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
         (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool clickOnEnter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  auto* button = qobject_cast<QAbstractButton*>(watched);
  // Check boxes and radio buttons leave Enter to the dialog's default button.
  if (!button || !(qobject_cast<QPushButton*>(button) || qobject_cast<QToolButton*>(button))) return false;
  // A key not taken travels up through the parents: only the focused button answers.
  if (!button->hasFocus() || !isEnter(*static_cast<QKeyEvent*>(event))) return false;
  // Held down, the key clicks once, as Space does.
  if (!static_cast<QKeyEvent*>(event)->isAutoRepeat()) button->click();
  return true;
}

}  // namespace

void EnterKey::install() { filterApplicationEvents(QStringLiteral("carvelo-enter-key"), clickOnEnter); }

}  // namespace carvelo
