#pragma once

#include <QString>

#include <functional>

class QObject;

namespace carvelo {

// Installs an event filter on the whole application once: `make` builds it
// as a child of the application under `name`, unless one of that name is
// there already (or there is no application yet).
void installApplicationFilter(const QString& name, const std::function<QObject*(QObject* application)>& make);

}  // namespace carvelo
