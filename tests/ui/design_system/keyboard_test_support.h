#pragma once

#include <QApplication>
#include <QKeyEvent>
#include <QList>
#include <QStringList>
#include <QWidget>

#include <functional>

namespace carvelo::testing {

// Whether the user can see `widget`: shown, of some size, and on top at its
// middle, neither clipped away by a parent nor under another widget.
inline bool seenByTheUser(QWidget* widget) {
  if (!widget || !widget->isVisible() || widget->width() <= 0 || widget->height() <= 0) return false;
  QWidget* window = widget->window();
  QWidget* top = window->childAt(widget->mapTo(window, widget->rect().center()));
  return top == widget || widget->isAncestorOf(top);
}

// The widgets Tab visits from where the focus is, in order, until it comes
// back to one already visited (at most `limit` presses); `atEach` sees each
// one while it has the focus.
inline QList<QWidget*> tabWalk(QWidget* window, int limit = 500, const std::function<void(QWidget*)>& atEach = {}) {
  QList<QWidget*> visited;
  for (int i = 0; i < limit; ++i) {
    QWidget* from = QApplication::focusWidget();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(from ? from : window, &press);
    QWidget* at = QApplication::focusWidget();
    if (!at || visited.contains(at)) break;
    visited.append(at);
    if (atEach) atEach(at);
  }
  return visited;
}

// Names a widget by its class, its name and those of its parents.
inline QString widgetPath(const QWidget* widget) {
  QStringList names;
  for (const QWidget* w = widget; w && names.size() < 6; w = w->parentWidget()) {
    names << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char('#') + w->objectName();
  }
  return names.join(QStringLiteral(" < "));
}

}  // namespace carvelo::testing
