/*
 * Holds one table of record shapes, written in a compact text notation, together with the value
 * checks behind the field types. The table is parsed once, on first use, into a hash by collection
 * name, and recordSchemaOf hands out pointers into it. hasFieldType judges a single value by its
 * type alone; whether null is allowed is kept in the member's nullable flag, so the reader of a
 * schema has to combine the two.
 */
#include "ledger_wire/record_schema.h"

#include "core/support/json_members.h"

#include <QHash>

#include <algorithm>

namespace carvelo::wire {
namespace {

// A letter without a case falls to total with no error, so a new code needs its case here before a
// schema uses it.
FieldType typeOfCode(QChar code) {
  switch (code.unicode()) {
    case 'i':
      return FieldType::identity;
    case 't':
      return FieldType::name;
    case 's':
      return FieldType::text;
    case 'd':
      return FieldType::day;
    case 'b':
      return FieldType::boolean;
    case 'v':
      return FieldType::textMap;
    case 'k':
      return FieldType::partyKind;
    case 'm':
      return FieldType::movementKind;
    case 'c':
      return FieldType::lineStatus;
    case 'r':
      return FieldType::reminderStatus;
    case 'u':
      return FieldType::amount;
    case 'e':
      return FieldType::positiveAmount;
    case 'q':
      return FieldType::units;
    case 'p':
      return FieldType::positiveUnits;
    case 'z':
      return FieldType::unitChange;
    default:
      return FieldType::total;  // 'a'
  }
}

// The price members of every collection and the amounts they price.
QList<PricedMember> pricesAmong(const QStringList& optional) {
  // A schema receives only the pairs whose price is among its optional members: medicines get the
  // first two, batches the "purchasePrice" pair, and sales none.
  static const QList<PricedMember> all = {{"mrpPrice", "mrpMinor"},
                                          {"sellingPrice", "currentSellingPriceMinor"},
                                          {"purchasePrice", "purchaseRateMinor"},
                                          {"originalPrice", "unitPriceMinor"}};
  QList<PricedMember> prices;
  for (const PricedMember& priced : all) {
    if (optional.contains(priced.price)) prices.append(priced);
  }
  return prices;
}

// A schema from the compact notation "name:code name:code? ...", a trailing
// "?" allowing null.
RecordSchema schema(QStringView collection, QStringView members, QStringList optional = {}) {
  RecordSchema result{collection.toString(), {}, optional, pricesAmong(optional)};
  // Members must be parted by exactly one space, since a doubled or trailing space would give an
  // empty piece with no code to read.
  for (const QStringView member : members.split(u' ')) {
    const qsizetype colon = member.indexOf(u':');
    // "mrpMinor:u?" gives the name "mrpMinor", the type amount and nullable true. Only the one
    // character after the colon is read as the code.
    result.members.append({member.left(colon).toString(), typeOfCode(member[colon + 1]), member.endsWith(u'?')});
  }
  return result;
}

// The table does not change after it is built, so pointers to its entries stay valid as long as
// the static itself.
const QHash<QString, RecordSchema>& schemas() {
  static const QHash<QString, RecordSchema> all = [] {
    // Sales and purchases share this text, and sale lines and purchase lines share the next, so a
    // member changed here changes both sides. Where a literal is broken over two lines, the first
    // part ends in a space to keep the members apart.
    constexpr QStringView invoice =
        u"id:i invoice:s invoiceKey:s date:d totalMinor:a paidMinor:a discountMinor:a "
        u"customer:s? customerId:i?";
    constexpr QStringView line =
        u"id:i invoiceId:i reference:s date:d medicineId:i batchId:i supplierId:i? "
        u"quantity:p unitPriceMinor:u discountMinor:a totalMinor:a status:c";
    const QList<RecordSchema> list = {
        schema(u"medicines",
               u"id:i name:t generic:s manufacturer:s category:s mrpMinor:u? currentSellingPriceMinor:u "
               u"lowStockThreshold:q supplierId:i? notes:s nameKey:s",
               {"mrpPrice", "sellingPrice"}),
        schema(u"batches",
               u"id:i medicineId:i medicineName:s batchNumber:s numberKey:s manufacturedAt:d expiresAt:d "
               u"quantity:q lowStockThreshold:q supplierId:i? purchaseRateMinor:u",
               {"purchasePrice"}),
        schema(u"openingBalances", u"id:i batchId:i date:d quantity:q purchaseRateMinor:u reference:s"),
        schema(u"parties", u"id:i name:t kind:k phone:s address:s nameKey:s"),
        schema(u"sales", invoice,
               {"discountBasisPoints", "invoiceDetails", "invoiceNumber", "invoiceSerial", "fiscalYear"}),
        schema(u"purchases", invoice),
        schema(u"saleLines", line, {"particulars"}),
        schema(u"purchaseLines", line, {"originalPrice"}),
        schema(u"stockMovements",
               u"id:i date:d reference:s medicineId:i batchId:i kind:m lineId:i? unitPriceMinor:u quantity:z "
               u"status:c"),
        schema(u"payments", u"id:i partyId:i? invoiceId:i amountMinor:a date:d kind:k"),
        schema(u"receipts", u"id:i saleId:i date:d amountMinor:a"),
        schema(u"returns",
               u"id:i lineId:i medicineId:i batchId:i invoiceId:i supplierId:i? kind:k quantity:p amountMinor:a "
               u"cashMinor:a date:d restocked:b reason:s"),
        schema(u"expenses", u"id:i index:a date:d amountMinor:e category:s description:s"),
        schema(u"reversals", u"id:i expenseId:i expenseIndex:a amountMinor:e date:d reason:s"),
        schema(u"preferences", u"id:i values:v"),
        schema(u"reminders", u"id:i saleId:i status:r"),
    };
    QHash<QString, RecordSchema> byName;
    // A second schema under the same collection name would replace the first.
    for (const RecordSchema& s : list) byName.insert(s.collection, s);
    return byName;
  }();
  return all;
}

// Blankness is judged on the trimmed text but length on the whole, so surrounding spaces count
// towards the limit. The length is in UTF-16 units, where a character outside the basic plane
// counts as two.
bool isNonblankText(const Json& value, qsizetype maxLength) {
  if (!value.is_string()) return false;
  const QString text = fromStd(value.get<std::string>());
  return !text.trimmed().isEmpty() && text.size() <= maxLength;
}

// The match is exact: "pending" does not pass for "Pending". The string test has to come first,
// because get_ref throws on a value of another type.
bool isOneOf(const Json& value, std::initializer_list<const char*> names) {
  if (!value.is_string()) return false;
  const auto& text = value.get_ref<const std::string&>();
  return std::any_of(names.begin(), names.end(), [&text](const char* name) { return text == name; });
}

// Both bounds are inclusive, and a value int64Of gives no number for is refused.
bool isIntegerIn(const Json& value, std::int64_t min, std::int64_t max) {
  const auto number = int64Of(value);
  return number && *number >= min && *number <= max;
}

}  // namespace

bool RecordSchema::isMember(QStringView name) const {
  return std::any_of(members.begin(), members.end(), [name](const SchemaMember& m) { return m.name == name; });
}

bool RecordSchema::isOptional(QStringView name) const { return optional.contains(name); }

const RecordSchema* recordSchemaOf(QStringView collection) {
  // Both calls to schemas() return the same static hash, which is what makes comparing with its
  // end valid.
  const auto found = schemas().constFind(collection.toString());
  return found == schemas().constEnd() ? nullptr : &*found;
}

// Null fails the text, boolean and map checks, so a nullable member has to be let through before
// this is asked.
bool hasFieldType(const Json& value, FieldType type) {
  switch (type) {
    case FieldType::identity:
      return isNonblankText(value, 512);
    case FieldType::name:
      return isNonblankText(value, 200);
    case FieldType::text:
    case FieldType::day:
      return value.is_string();
    case FieldType::boolean:
      return value.is_boolean();
    case FieldType::textMap:
      // An empty object passes; a single number or nested object among the values fails the whole
      // map.
      return value.is_object() &&
             std::all_of(value.begin(), value.end(), [](const Json& entry) { return entry.is_string(); });
    case FieldType::partyKind:
      return isOneOf(value, {"supplier", "customer"});
    case FieldType::movementKind:
      return isOneOf(value, {"sale", "purchase", "adjustment"});
    case FieldType::lineStatus:
      return isOneOf(value, {"confirmed"});
    case FieldType::reminderStatus:
      return isOneOf(value, {"Pending", "Contacted", "Dismissed"});
    case FieldType::amount:
      return isIntegerIn(value, 0, 100000000);
    case FieldType::positiveAmount:
      return isIntegerIn(value, 1, 100000000);
    case FieldType::units:
      return isIntegerIn(value, 0, 1000000);
    case FieldType::positiveUnits:
      return isIntegerIn(value, 1, 1000000);
    case FieldType::unitChange:
      // This is the one type that admits negative numbers, and 0 passes as well.
      return isIntegerIn(value, -1000000, 1000000);
    case FieldType::total:
      return isIntegerIn(value, 0, kMaxLedgerTotal);
  }
  // Reached only by a value outside the enumeration. With no default case above, a compiler
  // warning can point to a new type that lacks its branch.
  return false;
}

}  // namespace carvelo::wire
