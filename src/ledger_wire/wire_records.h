#pragma once

#include "core/support/json.h"
#include "core/support/string_map.h"
#include "ledger_wire/ledger_effect.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

// Local form to wire form: the exact inverse of normalizeEffect. The
// service runs commands on records in local form and emits what they wrote
// as canonical wire records; normalizing those gives back the local units.
namespace carvelo::wire {

// What the wire form needs beyond an operation's own record effects.
class LocalLedgerView {
 public:
  virtual ~LocalLedgerView() = default;

  // The global id of a local record; a StateError when it has none.
  virtual QString globalId(QStringView collection, const QString& localId) const = 0;
  // The service's index of a local expense ("expense:<n>"), once it has one.
  virtual std::optional<std::int64_t> expenseIndex(const QString& expenseLocalId) const = 0;
  // A stored record in local form (the batch of a line, the party of a
  // supplier entry), or nothing.
  virtual std::optional<Json> storedRecord(QStringView collection, const QString& localId) const = 0;
  // A stored ledger-map entry ("saleCustomers", "expenseLabels"), or nothing.
  virtual std::optional<QString> ledgerMapValue(QStringView kind, const QString& key) const = 0;
  // Every stored setting, in order: the preferences record holds them all.
  virtual StringMap settings() const = 0;
};

// The service's search key of a name, batch number or invoice reference
// ("nameKey", "numberKey", "invoiceKey").
QString wireSearchKey(const QString& text);

// The wire effects (version 0: the service numbers them) of an operation's
// local record effects ({"collection", "recordId", "record"} and
// {"collection", "recordId", "value"}), in the order of the local effects:
// - records keep their members in canonical wire order with global ids,
//   calendar dates as "YYYY-MM-DD" and the search keys added;
// - a sale takes its customer id from its "saleCustomers" entry, else the
//   derived id of its customer name; a purchase takes "paidMinor" from the
//   operation's supplier payments of it, no discount and no customer;
// - lines and supplier returns name the supplier of their batch, lines
//   carry their total;
// - an expense takes its service index and its category and description
//   from its label, a reversal the expense's global id and service index;
// - "settings" entries make the one preferences record (every setting),
//   a "reminderStatuses" entry the sale's reminder, a "suppliers" entry
//   the supplier's party unless the party itself is among the effects;
// - "commands", "saleCustomers" and "expenseLabels" entries are folded in
//   or skipped.
// FormatError for a malformed local effect, a StateError for a record
// without a global id or an expense without a service index.
std::vector<LedgerEffect> wireEffectsOf(const Json& recordEffects, const LocalLedgerView& view);

}  // namespace carvelo::wire
