#pragma once

#include "core/support/json.h"

#include <QString>

namespace carvelo::wire {

// One thing the local store writes for an accepted effect: a record in
// local form under its local id (collection: a record collection, local
// names such as "suppliers" included), or a text entry of a ledger map
// (collection: "saleCustomers", "expenseLabels", "settings" or
// "reminderStatuses").
struct WriteUnit {
  QString collection;
  QString key;
  Json value;

  bool isLedgerMapEntry() const;
  // "<collection>:<key>", the key units are matched by.
  QString unitKey() const { return collection + u':' + key; }
};

}  // namespace carvelo::wire
