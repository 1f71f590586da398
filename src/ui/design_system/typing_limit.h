#pragma once

#include <QString>

namespace carvelo {

// Typing stops at `limit`, but a stored text already past it is shown whole
// and may still be shortened: true when the edit from `before` to `after`
// must be undone.
inline bool typedPastLimit(const QString& before, const QString& after, qsizetype limit) {
  return after.size() > limit && after.size() > before.size();
}

}  // namespace carvelo
