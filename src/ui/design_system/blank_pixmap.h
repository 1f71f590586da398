#pragma once

#include <QPixmap>

namespace carvelo {

// A transparent square of `side` logical pixels at the screen's pixel ratio,
// so what is painted on it in logical pixels stays sharp.
QPixmap blankPixmap(int side);

}  // namespace carvelo
