/*
 * Checks an accepted entry from the outside in and turns its effects into LedgerEffect values,
 * throwing FormatError at the first fault. The entry's status and operation come first, then its
 * acceptance, then each effect against the schema of its collection. Within an effect, member
 * presence is settled before types, and types before the rules that calculate with the values,
 * because later checks read members without testing them again. A set of identities is shared
 * across the effects of one entry to find duplicates, and the results are sorted only once all
 * have passed.
 */
#include "ledger_wire/entry_validation.h"

#include "core/records/commands.h"
#include "core/records/dashboard_snapshot.h"
#include "core/records/medicine_price.h"
#include "core/support/errors.h"
#include "core/support/json_members.h"
#include "core/support/string_map.h"
#include "core/support/wide_int.h"
#include "ledger_wire/collections.h"
#include "ledger_wire/ledger_day.h"
#include "ledger_wire/record_schema.h"

#include <QSet>

#include <algorithm>
#include <initializer_list>

namespace carvelo::wire {
namespace {

[[noreturn]] void refuse(const char* sentence) { throw FormatError(QString::fromUtf8(sentence)); }

void require(bool condition, const char* sentence) {
  if (!condition) refuse(sentence);
}

constexpr const char* kNotAnObject = "Expected a ledger object.";
constexpr const char* kSchemaFields = "Unexpected or missing ledger schema fields.";

// JSON objects can only have string keys; a value of any other kind is
// what the sentence refuses.
void requireObject(const Json& value) { require(value.is_object(), kNotAnObject); }

// Tells an absent member (nullptr) from one present with a null value. The pointer refers into the
// object, so it must not outlive it.
const Json* memberOf(const Json& object, const char* name) {
  const auto found = object.find(name);
  return found == object.end() ? nullptr : &*found;
}

bool isNull(const Json* value) { return value == nullptr || value->is_null(); }

// With equal counts and every listed name found, there is no room for an unlisted member; the
// names given must be distinct.
bool hasExactlyMembers(const Json& object, std::initializer_list<const char*> names) {
  if (object.size() != names.size()) return false;
  return std::all_of(names.begin(), names.end(), [&object](const char* name) { return object.contains(name); });
}

// The member must exist and hold a 64-bit integer, since the result is dereferenced untested. The
// record rules may call this because checkTypes runs before them.
std::int64_t integer(const Json& record, const char* name) { return *int64Of(record.at(name)); }

void checkStatusAndOperation(const Json& entry) {
  requireObject(entry);
  const Json* operation = memberOf(entry, "operation");
  require(operation != nullptr && operation->is_object(), kNotAnObject);
  const Json* payload = memberOf(*operation, "payload");
  const Json* status = memberOf(entry, "status");
  const Json* type = memberOf(*operation, "type");
  const Json* reviewRequired = memberOf(entry, "reviewRequired");
  // The order of the terms matters: each pointer is tested before it is read, and payload is known
  // to be an object before value() is called on it. reviewRequired has to be an explicit false,
  // while conflictCode may be absent or null.
  const bool accepted = status != nullptr && *status == "accepted" && type != nullptr && *type == "ledger.commit.v2" &&
                        payload != nullptr && payload->is_object() &&
                        int64Of(payload->value("contractVersion", Json())) == 2 && reviewRequired != nullptr &&
                        reviewRequired->is_boolean() && !reviewRequired->get<bool>() &&
                        isNull(memberOf(entry, "conflictCode"));
  require(accepted, "Expected an accepted ledger.commit.v2 entry.");
}

void checkAcceptance(const Json& entry) {
  const Json* acceptance = memberOf(entry, "acceptance");
  require(acceptance != nullptr && acceptance->is_object(), kNotAnObject);
  require(
      hasExactlyMembers(*acceptance, {"acceptedAt", "timezone", "acceptedBusinessDate", "occurredAt", "businessDate"}),
      kSchemaFields);
  // Called for the exception alone; the parsed days are dropped.
  ledgerDay(acceptance->at("acceptedBusinessDate"));
  ledgerDay(acceptance->at("businessDate"));
  for (const char* name : {"acceptedAt", "occurredAt"}) {
    const Json& stamp = acceptance->at(name);
    require(stamp.is_string() && ledgerUtcTimestamp(fromStd(stamp.get<std::string>())).has_value(),
            "Invalid acceptance UTC timestamp.");
  }
  const Json& timezone = acceptance->at("timezone");
  require(timezone.is_string() && !timezone.get_ref<const std::string&>().empty(), "Missing acceptance timezone.");
  // Both at() calls rely on checkStatusAndOperation having run first.
  const Json& payload = entry.at("operation").at("payload");
  for (const char* name : {"businessDate", "occurredAt"}) {
    const Json* declared = memberOf(payload, name);
    // The JSON values are compared, not the instants: "2026-03-01T00:00:00Z" and
    // "2026-03-01T00:00:00+00:00" count as different.
    require(declared != nullptr && *declared == acceptance->at(name), "Acceptance timing differs from operation.");
  }
}

void checkMembers(const RecordSchema& schema, const Json& record) {
  requireObject(record);
  // The first pass proves that no required member is missing, the loop below that no unknown one
  // is present. Optional members may be absent, so later checks look them up with memberOf.
  bool exact = std::all_of(schema.members.begin(), schema.members.end(),
                           [&record](const SchemaMember& member) { return record.contains(toStd(member.name)); });
  for (const auto& [name, value] : record.items()) {
    const QString member = fromStd(name);
    exact = exact && (schema.isMember(member) || schema.isOptional(member));
  }
  require(exact, kSchemaFields);
}

// A price's own fault (malformed, unknown rate) is a format error like the
// others of the entry.
void checkPrices(const RecordSchema& schema, const Json& record) {
  for (const PricedMember& priced : schema.prices) {
    const Json* price = memberOf(record, toStd(priced.price).c_str());
    if (price == nullptr) continue;
    // Stays null when fromJson yields no price, and the amount must then be null too.
    Json inNpr;
    try {
      if (const auto value = MedicinePrice::fromJson(*price)) inNpr = value->inCurrency(MedicineCurrency::npr);
    } catch (const TypeError& error) {
      throw FormatError(error.message());
    }
    // The stored amount has to equal the converted price exactly; no rounding difference is
    // tolerated.
    require(inNpr == record.at(toStd(priced.amount)), "Invalid normalized NPR medicine price.");
  }
}

void checkTypes(const RecordSchema& schema, const Json& record) {
  for (const SchemaMember& member : schema.members) {
    const Json& value = record.at(toStd(member.name));
    // Null skips the type check only where the schema allows it; elsewhere it goes on to
    // hasFieldType like any value.
    if (member.nullable && value.is_null()) continue;
    require(hasFieldType(value, member.type), "Invalid ledger field type or bound.");
    // Adds the calendar check, which refuses a day such as 2026-02-30 with ledgerDay's own
    // sentence.
    if (member.type == FieldType::day) ledgerDay(value);
  }
}

void checkDiscountPercentage(const Json& record) {
  const Json* basisPoints = memberOf(record, "discountBasisPoints");
  if (basisPoints == nullptr) return;
  const auto points = int64Of(*basisPoints);
  bool valid = points && *points >= 0 && *points <= 10000;
  if (valid) {
    const Int128 discount = integer(record, "discountMinor");
    // The percentage applies to the amount before discount, which is rebuilt from discount and
    // total. Int128 keeps the sum and the product below from overflowing.
    const Int128 gross = discount + integer(record, "totalMinor");
    // Adding 5000 before dividing rounds halves up for a gross of zero or more. With a gross of
    // 999 and 1250 basis points, 1248750 + 5000 divided by 10000 gives 125, so the record needs
    // discount 125 and total 874.
    valid = discount == (gross * *points + 5000) / 10000;
  }
  require(valid, "Invalid finalized discount percentage.");
}

void checkIssuedInvoiceNumber(const Json& record) {
  const Json* number = memberOf(record, "invoiceNumber");
  const Json* serial = memberOf(record, "invoiceSerial");
  const Json* fiscalYear = memberOf(record, "fiscalYear");
  // A record with none of the three has no issued number to check. Once one is present, all three
  // are judged together, with null standing in for an absent one.
  if (number == nullptr && serial == nullptr && fiscalYear == nullptr) return;
  const auto orNull = [](const Json* value) { return value == nullptr ? Json() : *value; };
  require(validIssuedInvoiceNumber(orNull(number), orNull(serial), orNull(fiscalYear)),
          "Invalid server-issued invoice number.");
}

void checkInvoiceDetails(const Json& record) {
  const Json* details = memberOf(record, "invoiceDetails");
  if (details == nullptr) return;
  requireObject(*details);
  StringMap map;
  for (const auto& [key, value] : details->items()) {
    // get<std::string>() would throw a different exception for a non-text value, so the kind is
    // tested first.
    require(value.is_string(), "Invalid finalized invoice details.");
    map.insert(fromStd(key), fromStd(value.get<std::string>()));
  }
  require(validInvoiceDetails(map), "Invalid finalized invoice details.");
}

void checkParticulars(const Json& record) {
  const Json* particulars = memberOf(record, "particulars");
  if (particulars == nullptr) return;
  // A character outside the basic plane is one character, not two units.
  require(particulars->is_string() && fromStd(particulars->get<std::string>()).toUcs4().size() <= 301,
          "Invalid finalized invoice particulars.");
}

// An adjustment has no line and no price, but its quantity may have either sign. A sale takes
// stock out through a line, so -3 passes and 0 does not; a purchase brings in at least 1. Other
// kinds pass here unchanged.
void checkMovement(const Json& record) {
  const std::string& kind = record.at("kind").get_ref<const std::string&>();
  const bool linked = !record.at("lineId").is_null();
  const std::int64_t quantity = integer(record, "quantity");
  bool valid = true;
  if (kind == "adjustment") valid = !linked && integer(record, "unitPriceMinor") == 0;
  if (kind == "sale") valid = linked && quantity < 0;
  if (kind == "purchase") valid = linked && quantity >= 1;
  require(valid, "Invalid stock movement linkage/rate/sign.");
}

void checkLineTotal(const Json& record) {
  // Widening the first factor makes the whole calculation 128-bit, so large quantities and prices
  // cannot wrap. For example, 3 at 250 less a discount of 50 must give a total of 700.
  const Int128 total =
      Int128(integer(record, "quantity")) * integer(record, "unitPriceMinor") - integer(record, "discountMinor");
  require(total == integer(record, "totalMinor"), "Invalid canonical line total.");
}

// Runs last for each effect, since it reads integers and texts that the schema checks have already
// accepted.
void checkCollectionRules(const QString& collection, const Json& record) {
  if (collection == kStockMovements) checkMovement(record);
  if (collection == kSaleLines || collection == kPurchaseLines) checkLineTotal(record);
  if (collection == kPurchases) {
    require(
        integer(record, "discountMinor") == 0 && record.at("customer").is_null() && record.at("customerId").is_null(),
        "Unsupported canonical purchase fields.");
  }
  if (collection == kSales || collection == kPurchases) {
    // Paying exactly the total is allowed.
    require(integer(record, "paidMinor") <= integer(record, "totalMinor"), "Invoice overpayment.");
  }
  if (collection == kPayments && record.at("kind") == "customer") {
    require(!record.at("partyId").is_null(), "Customer payment must be linked to a party.");
  }
  if (collection == kPreferences) require(record.at("id") == "shop", "Invalid singleton/reminder identity.");
  if (collection == kReminders) require(record.at("id") == record.at("saleId"), "Invalid singleton/reminder identity.");
}

// `seen` holds the collection and id of the entry's earlier effects.
LedgerEffect checkEffect(const Json& effect, QSet<QString>& seen) {
  requireObject(effect);
  require(hasExactlyMembers(effect, {"collection", "recordId", "record", "version"}), kSchemaFields);
  const Json& collection = effect.at("collection");
  const RecordSchema* schema =
      collection.is_string() ? recordSchemaOf(fromStd(collection.get<std::string>())) : nullptr;
  const auto version = int64Of(effect.at("version"));
  // An unknown or non-text collection leaves schema null and is refused here, before the schema is
  // dereferenced. Versions start at 1.
  require(schema != nullptr && version && *version >= 1, "Invalid effect collection/version.");
  const Json& record = effect.at("record");
  checkMembers(*schema, record);
  checkPrices(*schema, record);
  checkTypes(*schema, record);
  // The collection is part of the identity, so a sale and a payment may share an id, but two
  // effects on the same sale may not.
  const QString identity = schema->collection + u'\n' + fromStd(record.at("id").get<std::string>());
  require(record.at("id") == effect.at("recordId") && !seen.contains(identity),
          "Mismatched or duplicate effect identity.");
  seen.insert(identity);
  checkDiscountPercentage(record);
  checkIssuedInvoiceNumber(record);
  checkInvoiceDetails(record);
  checkParticulars(record);
  checkCollectionRules(schema->collection, record);
  return {schema->collection, fromStd(record.at("id").get<std::string>()), *version, record};
}

}  // namespace

LedgerEffect validatedEffect(const Json& effect) {
  // A fresh set means that a lone effect cannot be a duplicate.
  QSet<QString> seen;
  return checkEffect(effect, seen);
}

std::vector<LedgerEffect> validatedEntryEffects(const Json& entry) {
  checkStatusAndOperation(entry);
  checkAcceptance(entry);
  const Json* list = memberOf(entry, "effects");
  // The size is tested before any effect is examined: 100 pass, 101 are refused, and an empty
  // array gives an empty result.
  require(list != nullptr && list->is_array() && list->size() <= kMaxEntryEffects, "Invalid bounded ledger effects.");
  std::vector<LedgerEffect> effects;
  QSet<QString> seen;
  for (const Json& element : *list) effects.push_back(checkEffect(element, seen));
  // A stable sort keeps effects of equal rank in the order the entry lists them.
  std::stable_sort(effects.begin(), effects.end(), [](const LedgerEffect& a, const LedgerEffect& b) {
    return applyRank(a.collection) < applyRank(b.collection);
  });
  return effects;
}

}  // namespace carvelo::wire
