#pragma once

#include <QColor>
#include <QPixmap>

namespace carvelo {

// The brand's round badge, as the application's frames and the program's
// window icon show it: the square logo cut to a circle `side` logical pixels
// across, painted on `onto`; a disc of `standIn` where the logo is missing.
void paintRoundLogo(QPixmap& onto, int side, const QPixmap& logo, const QColor& standIn);

}  // namespace carvelo
