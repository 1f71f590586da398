#pragma once

#include "core/support/errors.h"

namespace carvelo {

// The one failure of protected backups. Whatever check failed, the text is
// the same and no cause is kept, so a refusal tells an attacker nothing.
class ProtectedBackupException : public CarveloError {
 public:
  ProtectedBackupException()
      : CarveloError(QStringLiteral("Backup operation failed. Check the passphrase, package, available space, "
                                    "and unused recovery destination.")) {}
};

}  // namespace carvelo
