#include "core/records/ledger_records.h"

#include "core/support/errors.h"

namespace carvelo {
namespace json_read {

namespace {
[[noreturn]] void wrongType(const char* name, const char* expected) {
  throw TypeError(QStringLiteral("%1 must be %2.").arg(QLatin1String(name), QLatin1String(expected)));
}
}  // namespace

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

std::optional<QString> nullableString(const Json& object, const char* name) {
  const Json& value = member(object, name);
  if (value.is_null()) return std::nullopt;
  if (!value.is_string()) wrongType(name, "a string or null");
  return QString::fromStdString(value.get<std::string>());
}

std::int64_t integer(const Json& object, const char* name) {
  const Json& value = member(object, name);
  if (!value.is_number_integer()) wrongType(name, "an integer");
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
  if (!parsed) throw FormatError(QStringLiteral("%1 must be an ISO-8601 date.").arg(QLatin1String(name)));
  return *parsed;
}

PartyKind partyKind(const Json& object, const char* name) {
  const auto kind = partyKindFromName(string(object, name));
  if (!kind) wrongType(name, "a party kind");
  return *kind;
}

}  // namespace json_read

using namespace json_read;

Json Party::toJson() const {
  Json json = Json::object();
  json["id"] = id.toStdString();
  json["name"] = name.toStdString();
  json["kind"] = toName(kind).toStdString();
  json["phone"] = phone.toStdString();
  json["address"] = address.toStdString();
  return json;
}

Party Party::fromJson(const Json& json) {
  return Party{string(json, "id"), string(json, "name"), string(json, "phone"),
               string(json, "address"), partyKind(json, "kind")};
}

Json LedgerPayment::toJson() const {
  Json json = Json::object();
  json["id"] = id.toStdString();
  json["partyId"] = partyId ? Json(partyId->toStdString()) : Json(nullptr);
  json["invoiceId"] = invoiceId.toStdString();
  json["amountMinor"] = amountMinor;
  json["date"] = date.toIsoString().toStdString();
  json["kind"] = toName(kind).toStdString();
  return json;
}

LedgerPayment LedgerPayment::fromJson(const Json& json) {
  LedgerPayment payment;
  payment.id = string(json, "id");
  payment.partyId = nullableString(json, "partyId");
  payment.invoiceId = string(json, "invoiceId");
  payment.amountMinor = integer(json, "amountMinor");
  payment.date = json_read::date(json, "date");
  payment.kind = partyKind(json, "kind");
  return payment;
}

Json LedgerReturn::toJson() const {
  Json json = Json::object();
  json["id"] = id.toStdString();
  json["lineId"] = lineId.toStdString();
  json["medicineId"] = medicineId.toStdString();
  json["batchId"] = batchId.toStdString();
  json["invoiceId"] = invoiceId.toStdString();
  json["kind"] = toName(kind).toStdString();
  json["quantity"] = quantity;
  json["amountMinor"] = amountMinor;
  json["cashMinor"] = cashMinor;
  json["date"] = date.toIsoString().toStdString();
  json["restocked"] = restocked;
  json["reason"] = reason.toStdString();
  return json;
}

LedgerReturn LedgerReturn::fromJson(const Json& json) {
  LedgerReturn entry;
  entry.id = string(json, "id");
  entry.lineId = string(json, "lineId");
  entry.medicineId = string(json, "medicineId");
  entry.batchId = string(json, "batchId");
  entry.invoiceId = string(json, "invoiceId");
  entry.kind = partyKind(json, "kind");
  entry.quantity = integer(json, "quantity");
  entry.amountMinor = integer(json, "amountMinor");
  entry.cashMinor = integer(json, "cashMinor");
  entry.date = json_read::date(json, "date");
  entry.restocked = boolean(json, "restocked");
  entry.reason = string(json, "reason");
  return entry;
}

Json ExpenseReversal::toJson() const {
  Json json = Json::object();
  json["id"] = id.toStdString();
  json["expenseIndex"] = expenseIndex;
  json["amountMinor"] = amountMinor;
  json["date"] = date.toIsoString().toStdString();
  json["reason"] = reason.toStdString();
  return json;
}

ExpenseReversal ExpenseReversal::fromJson(const Json& json) {
  ExpenseReversal reversal;
  reversal.id = string(json, "id");
  reversal.expenseIndex = integer(json, "expenseIndex");
  reversal.amountMinor = integer(json, "amountMinor");
  reversal.date = json_read::date(json, "date");
  reversal.reason = string(json, "reason");
  return reversal;
}

}  // namespace carvelo
