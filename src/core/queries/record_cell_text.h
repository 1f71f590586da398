#pragma once

#include <QChar>

namespace carvelo {

// Unicode white space, including the zero-width no-break space that some
// editors leave at the start of a pasted text.
inline bool isBlank(QChar c) { return c.isSpace() || c.unicode() == 0xFEFF; }

}  // namespace carvelo
