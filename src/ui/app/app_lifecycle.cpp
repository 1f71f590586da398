/*
 * Turns Qt's application state into the app's own lifecycle state and announces each change. An
 * instance made by ofApplication gets its input from two Qt signals, one for state changes and one
 * for quitting, and both go through report. There a repeat is dropped and a new state is stored
 * before changed is emitted, so a listener that calls state() during the signal already reads the
 * new value.
 */
#include "ui/app/app_lifecycle.h"

#include <QCoreApplication>
#include <QGuiApplication>

namespace carvelo {

namespace {

AppLifecycleState fromApplicationState(Qt::ApplicationState state) {
  switch (state) {
    case Qt::ApplicationActive:
      return AppLifecycleState::resumed;
    case Qt::ApplicationHidden:
      return AppLifecycleState::hidden;
    case Qt::ApplicationSuspended:
      return AppLifecycleState::paused;
    case Qt::ApplicationInactive:
      break;
  }
  return AppLifecycleState::inactive;
}

}  // namespace

QString toName(AppLifecycleState state) {
  switch (state) {
    case AppLifecycleState::resumed:
      return QStringLiteral("resumed");
    case AppLifecycleState::inactive:
      return QStringLiteral("inactive");
    case AppLifecycleState::hidden:
      return QStringLiteral("hidden");
    case AppLifecycleState::paused:
      return QStringLiteral("paused");
    case AppLifecycleState::detached:
      return QStringLiteral("detached");
  }
  return {};
}

AppLifecycle::AppLifecycle(std::optional<AppLifecycleState> state, QObject* parent) : QObject(parent), state_(state) {}

AppLifecycle* AppLifecycle::ofApplication(QObject* parent) {
  auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  std::optional<AppLifecycleState> initial;
  if (application && QGuiApplication::applicationState() != Qt::ApplicationInactive) {
    initial = fromApplicationState(QGuiApplication::applicationState());
  }
  auto* lifecycle = new AppLifecycle(initial, parent);
  if (application) {
    // The lifecycle is the context object, so the connection ends with it and the lambda is not
    // called on a deleted pointer.
    connect(application, &QGuiApplication::applicationStateChanged, lifecycle,
            [lifecycle](Qt::ApplicationState state) { lifecycle->report(fromApplicationState(state)); });
    connect(application, &QCoreApplication::aboutToQuit, lifecycle,
            [lifecycle] { lifecycle->report(AppLifecycleState::detached); });
  }
  return lifecycle;
}

void AppLifecycle::report(AppLifecycleState state) {
  // An empty state_ equals no value, so the first report after an unknown start is emitted even
  // when it is inactive.
  if (state_ == state) return;
  state_ = state;
  emit changed(state);
}

}  // namespace carvelo
