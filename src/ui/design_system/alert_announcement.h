#pragma once

class QLabel;

namespace carvelo {

// Tells assistive technology to read a message label that just changed, when
// it is shown.
void announce(QLabel* label);

}  // namespace carvelo
