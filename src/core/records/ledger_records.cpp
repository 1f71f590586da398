/*
 * Reads and writes ledger records as JSON with strict type checks. The json_read functions fetch
 * one named member and throw when it is missing or of the wrong type. Payments, returns and
 * reversals each have a single member list, which toJson hands to a JSON builder and fromJson to a
 * reader, so both use the same names. Party spells out its two directions by hand.
 */
#include "core/records/ledger_records.h"

#include "core/support/errors.h"

namespace carvelo {
namespace json_read {

namespace {
// Marked noreturn because the callers go straight on to use the value after their check.
[[noreturn]] void wrongType(const char* name, const char* expected) {
  throw TypeError(QStringLiteral("%1 must be %2.").arg(QLatin1String(name), QLatin1String(expected)));
}
}  // namespace

// Returns a reference into the given object, which must outlive it. A member holding null counts
// as present; only an absent one throws.
const Json& member(const Json& object, const char* name) {
  if (!object.is_object()) throw TypeError(QStringLiteral("Expected a JSON object."));
  const auto found = object.find(name);
  if (found == object.end()) {
    throw TypeError(QStringLiteral("Missing member %1.").arg(QLatin1String(name)));
  }
  return *found;
}

QString string(const Json& object, const char* name) {
  const Json& value = member(object, name);
  if (!value.is_string()) wrongType(name, "a string");
  return QString::fromStdString(value.get<std::string>());
}

// The member itself must still exist: null gives an empty optional, while "" stays a present,
// empty string.
std::optional<QString> nullableString(const Json& object, const char* name) {
  const Json& value = member(object, name);
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) wrongType(name, "a string or null");
  return QString::fromStdString(value.get<std::string>());
}

std::int64_t integer(const Json& object, const char* name) {
  const Json& value = member(object, name);
  // A number written with a fraction, such as 3.0, is a float to the JSON library and is refused.
  if (!value.is_number_integer()) wrongType(name, "an integer");
  // Without this test 9223372036854775808, one above the signed maximum, would be converted to a
  // negative number.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
    wrongType(name, "a 64-bit integer");
  }
  return value.get<std::int64_t>();
}

bool boolean(const Json& object, const char* name) {
  const Json& value = member(object, name);
  if (!value.is_boolean()) wrongType(name, "a boolean");
  return value.get<bool>();
}

DateTime date(const Json& object, const char* name) {
  const QString text = string(object, name);
  const auto parsed = DateTime::parseIso(text);
  // A member that is not a string has already thrown TypeError; text that does not parse as a date
  // gives FormatError.
  if (!parsed) throw FormatError(QStringLiteral("%1 must be an ISO-8601 date.").arg(QLatin1String(name)));
  return *parsed;
}

PartyKind partyKind(const Json& object, const char* name) {
  const auto kind = partyKindFromName(string(object, name));
  if (!kind) wrongType(name, "a party kind");
  return *kind;
}

// The overload is picked by the field's own type, so a member list needs no reader named per
// field. The non-const references admit no conversion: a field of another integer type does not
// compile instead of being narrowed.
void into(const Json& object, const char* name, QString& value) { value = string(object, name); }
void into(const Json& object, const char* name, std::optional<QString>& value) { value = nullableString(object, name); }
void into(const Json& object, const char* name, std::int64_t& value) { value = integer(object, name); }
void into(const Json& object, const char* name, bool& value) { value = boolean(object, name); }
void into(const Json& object, const char* name, DateTime& value) { value = date(object, name); }
void into(const Json& object, const char* name, PartyKind& value) { value = partyKind(object, name); }

}  // namespace json_read

using namespace json_read;

namespace {

// Each record's members in their stored order, handed to `to` as name,
// value pairs: the writer and the reader of a record share one list.
template <typename Payment, typename To>
auto paymentMembers(Payment& p, To to) {
  return to("id", p.id, "partyId", p.partyId, "invoiceId", p.invoiceId, "amountMinor", p.amountMinor, "date", p.date,
            "kind", p.kind);
}

template <typename Return, typename To>
auto returnMembers(Return& r, To to) {
  return to("id", r.id, "lineId", r.lineId, "medicineId", r.medicineId, "batchId", r.batchId, "invoiceId", r.invoiceId,
            "kind", r.kind, "quantity", r.quantity, "amountMinor", r.amountMinor, "cashMinor", r.cashMinor, "date",
            r.date, "restocked", r.restocked, "reason", r.reason);
}

template <typename Reversal, typename To>
auto reversalMembers(Reversal& r, To to) {
  return to("id", r.id, "expenseIndex", r.expenseIndex, "amountMinor", r.amountMinor, "date", r.date, "reason",
            r.reason);
}

const auto kToJsonObject = [](auto&&... members) { return jsonObject(members...); };

// Captures the JSON by reference, so the reader must be used while that value lives. The members
// arrive as references and are written in place.
auto readLedgerMembers(const Json& json) {
  return [&json](auto&&... members) { json_read::members(json, members...); };
}

}  // namespace

Json Party::toJson() const {
  return jsonObject("id", id, "name", name, "kind", kind, "phone", phone, "address", address);
}

Party Party::fromJson(const Json& json) {
  // The values follow the struct's field order, with kind last, not the stored order. Four of them
  // are strings, so swapping two would compile and silently mix up the fields.
  return Party{string(json, "id"), string(json, "name"), string(json, "phone"), string(json, "address"),
               partyKind(json, "kind")};
}

Json LedgerPayment::toJson() const { return paymentMembers(*this, kToJsonObject); }

LedgerPayment LedgerPayment::fromJson(const Json& json) {
  // Filled in place; if a member throws, this local is discarded and no half-read payment gets
  // out.
  LedgerPayment payment;
  paymentMembers(payment, readLedgerMembers(json));
  return payment;
}

Json LedgerReturn::toJson() const { return returnMembers(*this, kToJsonObject); }

LedgerReturn LedgerReturn::fromJson(const Json& json) {
  LedgerReturn entry;
  returnMembers(entry, readLedgerMembers(json));
  return entry;
}

Json ExpenseReversal::toJson() const { return reversalMembers(*this, kToJsonObject); }

ExpenseReversal ExpenseReversal::fromJson(const Json& json) {
  ExpenseReversal reversal;
  reversalMembers(reversal, readLedgerMembers(json));
  return reversal;
}

}  // namespace carvelo
