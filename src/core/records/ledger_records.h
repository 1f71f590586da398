#pragma once

#include "core/records/enums.h"
#include "core/support/date_time.h"
#include "core/support/json.h"
#include "core/support/json_members.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace carvelo {

// The records kept by the ledger operations. Each reader requires every
// member with its type and fails with a TypeError otherwise.

struct Party {
  QString id;
  QString name;
  QString phone;
  QString address;
  PartyKind kind = PartyKind::customer;

  // "id", "name", "kind", "phone", "address".
  Json toJson() const;
  static Party fromJson(const Json& json);

  friend bool operator==(const Party&, const Party&) = default;
};

struct LedgerPayment {
  QString id;
  QString invoiceId;  // the sale or purchase it settles
  std::optional<QString> partyId;
  std::int64_t amountMinor = 0;
  DateTime date;
  PartyKind kind = PartyKind::customer;  // customer: received; supplier: paid out

  // "id", "partyId", "invoiceId", "amountMinor", "date", "kind".
  Json toJson() const;
  static LedgerPayment fromJson(const Json& json);

  friend bool operator==(const LedgerPayment&, const LedgerPayment&) = default;
};

struct LedgerReturn {
  QString id;
  QString lineId;
  QString medicineId;
  QString batchId;
  QString invoiceId;
  QString reason;
  PartyKind kind = PartyKind::customer;
  std::int64_t quantity = 0;
  std::int64_t amountMinor = 0;
  std::int64_t cashMinor = 0;  // the rest of the value is credit
  bool restocked = false;
  DateTime date;

  // "id", "lineId", "medicineId", "batchId", "invoiceId", "kind", "quantity",
  // "amountMinor", "cashMinor", "date", "restocked", "reason".
  Json toJson() const;
  static LedgerReturn fromJson(const Json& json);

  friend bool operator==(const LedgerReturn&, const LedgerReturn&) = default;
};

struct ExpenseReversal {
  QString id;
  QString reason;
  std::int64_t expenseIndex = 0;
  std::int64_t amountMinor = 0;
  DateTime date;

  // "id", "expenseIndex", "amountMinor", "date", "reason".
  Json toJson() const;
  static ExpenseReversal fromJson(const Json& json);

  friend bool operator==(const ExpenseReversal&, const ExpenseReversal&) = default;
};

// Readers shared by the record readers of the ledger and the snapshot
// document: each throws TypeError for a missing member or a wrong type.
namespace json_read {
const Json& member(const Json& object, const char* name);
QString string(const Json& object, const char* name);
std::optional<QString> nullableString(const Json& object, const char* name);
std::int64_t integer(const Json& object, const char* name);
bool boolean(const Json& object, const char* name);
DateTime date(const Json& object, const char* name);
PartyKind partyKind(const Json& object, const char* name);

// The member `name` into `value`, read by the reader above of its type.
void into(const Json& object, const char* name, QString& value);
void into(const Json& object, const char* name, std::optional<QString>& value);
void into(const Json& object, const char* name, std::int64_t& value);
void into(const Json& object, const char* name, bool& value);
void into(const Json& object, const char* name, DateTime& value);
void into(const Json& object, const char* name, PartyKind& value);

// Each named member into the field after it, in the order given:
// members(json, "id", record.id, "date", record.date).
template <typename... Members>
void members(const Json& object, Members&&... members) {
  forEachNamed([&object](const char* name, auto& value) { into(object, name, value); },
               std::forward<Members>(members)...);
}
}  // namespace json_read

}  // namespace carvelo
