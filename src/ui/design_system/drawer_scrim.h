#pragma once

#include <QString>

class QPushButton;

namespace carvelo {

// The dimmed area beside an open navigation drawer; a press on it closes
// the drawer, so it is a button that never takes the keyboard focus.
QPushButton* makeDrawerScrim(const QString& objectName);

}  // namespace carvelo
