#pragma once

#include "core/support/json.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

// The canonical wire form of each collection's records: which members a
// record holds, in which order, and what each may contain. Remote records
// are checked against these before anything is written.
namespace carvelo::wire {

enum class FieldType {
  identity,  // nonblank text of at most 512 characters
  name,      // nonblank text of at most 200 characters
  text,      // any text
  day,       // canonical calendar date "YYYY-MM-DD"
  boolean,
  textMap,         // object whose values are all texts
  partyKind,       // "supplier" or "customer"
  movementKind,    // "sale", "purchase" or "adjustment"
  lineStatus,      // "confirmed"
  reminderStatus,  // "Pending", "Contacted" or "Dismissed"
  amount,          // integer 0 to 100000000
  positiveAmount,  // integer 1 to 100000000
  units,           // integer 0 to 1000000
  positiveUnits,   // integer 1 to 1000000
  unitChange,      // integer -1000000 to 1000000
  total,           // integer 0 to 9000000000000000
};

struct SchemaMember {
  QString name;
  FieldType type;
  bool nullable;  // null is allowed; the member must still be present
};

// An optional price member and the NPR amount it prices.
struct PricedMember {
  QString price;
  QString amount;
};

struct RecordSchema {
  QString collection;
  QList<SchemaMember> members;  // in canonical order
  QStringList optional;         // members a record may hold besides, in canonical order
  QList<PricedMember> prices;   // the optional members that are prices

  bool isMember(QStringView name) const;
  bool isOptional(QStringView name) const;
};

// The schema of a wire collection, or null for any other name.
const RecordSchema* recordSchemaOf(QStringView collection);

// True when the value has the type. Calendar dates are checked by
// ledgerDay, whose refusals say more; here they only need to be texts.
bool hasFieldType(const Json& value, FieldType type);

// The largest index or version a record may carry: 9000000000000000.
inline constexpr std::int64_t kMaxLedgerTotal = 9000000000000000LL;

}  // namespace carvelo::wire
