/*
 * Clears abandoned scratch folders from two places, the support directory itself and the recovery
 * area inside it, each by its own name prefix.
 */
#include "data/local/plaintext_leftovers.h"

#include "data/local/backup_recovery.h"
#include "data/local/protected_backup.h"
#include "data/scratch_folder.h"

namespace carvelo {

void removeAbandonedPlaintext(const QString& supportDirectory) {
  removeAbandonedScratch(supportDirectory, kProtectedScratchPrefix);
  removeAbandonedScratch(supportDirectory + QLatin1Char('/') + kRecoveryAreaName, kStagingPrefix);
}

}  // namespace carvelo
