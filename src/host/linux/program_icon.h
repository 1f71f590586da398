#pragma once

#include <QIcon>

namespace carvelo::host {

// The program's logo ("data/assets/branding/CARVELO-logo.png" beside the
// program) for the window and the tray; a drawn "C" when the file is missing.
// The logo is read and drawn at a size only when that size is first asked for.
QIcon ProgramIcon();

// How many sizes of the logo this process has drawn.
int ProgramIconDrawings();

}  // namespace carvelo::host
