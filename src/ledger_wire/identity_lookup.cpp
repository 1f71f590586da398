/*
 * Builds the error for an unregistered reference, naming collection and global id so the missing
 * record can be found.
 */
#include "ledger_wire/identity_lookup.h"

namespace carvelo::wire {

StateError remoteDependencyUnavailable(QStringView collection, const QString& globalId) {
  return StateError(QStringLiteral("Remote dependency ") + collection.toString() + u'/' + globalId +
                    QStringLiteral(" is unavailable."));
}

}  // namespace carvelo::wire
