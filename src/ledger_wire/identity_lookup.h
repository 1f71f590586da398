#pragma once

#include "core/support/errors.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>

namespace carvelo::wire {

// What turning wire records into local form needs of a replica's identity
// registry: the local id of a registered global record and its position.
class LedgerIdentityLookup {
 public:
  virtual ~LedgerIdentityLookup() = default;

  // The local id of the record; remoteDependencyUnavailable when the record
  // is not registered.
  virtual QString local(QStringView collection, const QString& globalId) const = 0;

  // The registered record's position (receipts, expenses, opening
  // balances), or nothing when it is not registered or has none.
  virtual std::optional<std::int64_t> ordinal(QStringView collection, const QString& globalId) const = 0;
};

// The state error of a reference to a record the replica does not know:
// "Remote dependency <collection>/<globalId> is unavailable.".
StateError remoteDependencyUnavailable(QStringView collection, const QString& globalId);

}  // namespace carvelo::wire
