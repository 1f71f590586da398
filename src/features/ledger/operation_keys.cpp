/*
 * Hands out one operation key per prefix, creating it at the first request and returning the
 * stored one until it is removed.
 */
#include "features/ledger/operation_keys.h"

#include "app/ledger_commands.h"

namespace carvelo {

QString OperationKeys::key(const QString& prefix) {
  auto found = keys_.constFind(prefix);
  if (found == keys_.cend()) found = keys_.insert(prefix, freshOperationKey(prefix));
  return *found;
}

}  // namespace carvelo
