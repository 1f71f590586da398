#pragma once

#include <QString>

namespace carvelo {

// Removes the plaintext scratch copies that a killed process left in the
// application support directory: a backup export's "carvelo-protected-*"
// folders and a recovery preview's "staging-*" folders in the recovery
// area. Folders that a running copy still claims, and everything else,
// stay. Start-up runs this before anything else.
void removeAbandonedPlaintext(const QString& supportDirectory);

}  // namespace carvelo
