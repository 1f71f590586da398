#pragma once

#include <QString>

#include <functional>

class QEvent;
class QObject;

namespace carvelo {

// Installs an event filter on the whole application once: `make` builds it
// as a child of the application under `name`, unless one of that name is
// there already (or there is no application yet).
void installApplicationFilter(const QString& name, const std::function<QObject*(QObject* application)>& make);

// The same for a filter that keeps no state: `filter` sees every event of
// the application first and returns true for one it takes.
void filterApplicationEvents(const QString& name, std::function<bool(QObject* watched, QEvent* event)> filter);

}  // namespace carvelo
