#pragma once

#include <QIcon>

namespace carvelo::host {

// The program's logo ("data/assets/branding/CARVELO-logo.png" beside the
// program) for the window and the tray; a drawn "C" when the file is missing.
QIcon ProgramIcon();

}  // namespace carvelo::host
