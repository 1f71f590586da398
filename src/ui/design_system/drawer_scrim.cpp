/*
 * Builds a parentless button that expands over the space it is given; the caller places it and
 * connects its click.
 */
#include "ui/design_system/drawer_scrim.h"

#include "ui/design_system/style_roles.h"

#include <QPushButton>

namespace carvelo {

QPushButton* makeDrawerScrim(const QString& objectName) {
  auto* scrim = new QPushButton;
  scrim->setObjectName(objectName);
  scrim->setFocusPolicy(Qt::NoFocus);
  scrim->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  setStyleRole(scrim, StyleRole::scrim);
  return scrim;
}

}  // namespace carvelo
