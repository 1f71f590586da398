#pragma once

#include "core/records/medicine_price.h"
#include "core/records/records.h"
#include "core/support/date_time.h"
#include "core/support/json.h"

#include <QByteArray>
#include <QLatin1String>
#include <QList>
#include <QSet>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <tuple>
#include <type_traits>

// The stored JSON form of the records: their limits, the members of the
// records that need no rule across members (suppliers, medicines, batches,
// receipts, purchases, expenses, opening balances), and the readers that
// check them. The document codec, the fast snapshot readers and the
// inventory's SQL reader all take the rules from here.
namespace carvelo {

// Integers above this are not exact as doubles in other JSON readers.
inline constexpr std::int64_t kMaxSafeInteger = 9007199254740991LL;
inline constexpr std::int64_t kMaxStoredPriceMinor = 100000000;
inline constexpr std::int64_t kMaxStoredUnits = 1000000;
inline constexpr qsizetype kMaxStoredText = 2000;
inline constexpr qsizetype kMaxStoredName = 200;
inline constexpr qsizetype kMaxBatchNumber = 100;
inline constexpr int kMinStoredYear = 1900;
inline constexpr int kMaxStoredYear = 2200;

// One member of a stored record. What its value must be follows from the
// field it fills:
//   QString                      a text of at most `max` UTF-16 units, not blank when `nonblank`
//   std::optional<QString>       the same, or null
//   std::int64_t                 an integer in min..max
//   std::optional<std::int64_t>  the same, or null
//   std::optional<MedicinePrice> price metadata or null; the member may be left out
//   DateTime                     a canonical ISO date-time in kMinStoredYear..kMaxStoredYear
struct StoredMember {
  const char* name;
  std::int64_t min = 0;
  std::int64_t max = kMaxStoredText;
  bool nonblank = false;
  // Seldom the same in two records: readers need not share its text.
  bool distinct = false;
};

template <typename Record, typename Value>
struct StoredField {
  Value Record::*field;
  StoredMember member;
};

// A minor amount and the price metadata it was entered in: the amount is
// written first, the metadata is checked first.
template <typename Record, typename Minor>
struct StoredAmount {
  Minor Record::*minor;
  std::optional<MedicinePrice> Record::*price;
  StoredMember member;
  const char* priceName;
};

template <typename Record, typename Value>
constexpr StoredField<Record, Value> storedField(Value Record::*field, StoredMember member) {
  return {field, member};
}

template <typename Record, typename Minor>
constexpr StoredAmount<Record, Minor> storedAmount(Minor Record::*minor, std::optional<MedicinePrice> Record::*price,
                                                   StoredMember member, const char* priceName) {
  return {minor, price, member, priceName};
}

// The members of each record kind, in their written order; kName, where a
// types-only reader reads the record, names it in that reader's messages.
template <typename Record>
struct StoredRecord;

template <>
struct StoredRecord<DemoSupplier> {
  static constexpr const char* kName = "Supplier";
  static constexpr auto kMembers =
      std::make_tuple(storedField(&DemoSupplier::id, {.name = "id", .nonblank = true}),
                      storedField(&DemoSupplier::name, {.name = "name", .nonblank = true}));
};

template <>
struct StoredRecord<Medicine> {
  static constexpr const char* kName = "Medicine";
  static constexpr auto kMembers =
      std::make_tuple(storedField(&Medicine::id, {.name = "id", .nonblank = true}),
                      storedField(&Medicine::name, {.name = "name", .max = kMaxStoredName, .nonblank = true}),
                      storedField(&Medicine::generic, {.name = "generic", .max = kMaxStoredName}),
                      storedField(&Medicine::manufacturer, {.name = "manufacturer", .max = kMaxStoredName}),
                      storedField(&Medicine::category, {.name = "category", .max = kMaxStoredName}),
                      storedAmount(&Medicine::currentSellingPriceMinor, &Medicine::sellingPrice,
                                   {.name = "currentSellingPriceMinor", .max = kMaxStoredPriceMinor}, "sellingPrice"),
                      storedAmount(&Medicine::mrpMinor, &Medicine::mrpPrice,
                                   {.name = "mrpMinor", .max = kMaxStoredPriceMinor}, "mrpPrice"),
                      storedField(&Medicine::lowStockThreshold, {.name = "lowStockThreshold", .max = kMaxStoredUnits}),
                      storedField(&Medicine::supplierId, {.name = "supplierId", .nonblank = true}),
                      storedField(&Medicine::notes, {.name = "notes", .distinct = true}));
};

template <>
struct StoredRecord<MedicineBatch> {
  static constexpr const char* kName = "Batch";
  static constexpr auto kMembers = std::make_tuple(
      storedField(&MedicineBatch::id, {.name = "id", .nonblank = true}),
      storedField(&MedicineBatch::medicineName, {.name = "medicineName", .max = kMaxStoredName, .nonblank = true}),
      storedField(&MedicineBatch::medicineId, {.name = "medicineId", .nonblank = true}),
      storedField(&MedicineBatch::supplierId, {.name = "supplierId", .nonblank = true}),
      storedAmount(&MedicineBatch::purchaseRateMinor, &MedicineBatch::purchasePrice,
                   {.name = "purchaseRateMinor", .max = kMaxStoredPriceMinor}, "purchasePrice"),
      storedField(&MedicineBatch::batchNumber,
                  {.name = "batchNumber", .max = kMaxBatchNumber, .nonblank = true, .distinct = true}),
      storedField(&MedicineBatch::manufacturedAt, {.name = "manufacturedAt"}),
      storedField(&MedicineBatch::expiresAt, {.name = "expiresAt"}),
      storedField(&MedicineBatch::quantity, {.name = "quantity", .max = kMaxStoredUnits}),
      storedField(&MedicineBatch::lowStockThreshold, {.name = "lowStockThreshold", .max = kMaxStoredUnits}));
};

template <>
struct StoredRecord<CashReceipt> {
  static constexpr auto kMembers =
      std::make_tuple(storedField(&CashReceipt::date, {.name = "date"}),
                      storedField(&CashReceipt::amountMinor, {.name = "amountMinor", .max = kMaxSafeInteger}),
                      storedField(&CashReceipt::saleId, {.name = "saleId", .nonblank = true, .distinct = true}));
};

template <>
struct StoredRecord<Purchase> {
  static constexpr auto kMembers =
      std::make_tuple(storedField(&Purchase::id, {.name = "id", .nonblank = true, .distinct = true}),
                      storedField(&Purchase::invoice, {.name = "invoice", .distinct = true}),
                      storedField(&Purchase::date, {.name = "date"}),
                      storedField(&Purchase::totalMinor, {.name = "totalMinor", .max = kMaxSafeInteger}));
};

template <>
struct StoredRecord<Expense> {
  static constexpr auto kMembers =
      std::make_tuple(storedField(&Expense::date, {.name = "date"}),
                      storedField(&Expense::amountMinor, {.name = "amountMinor", .max = kMaxSafeInteger}));
};

template <>
struct StoredRecord<OpeningBalance> {
  static constexpr auto kMembers = std::make_tuple(
      storedField(&OpeningBalance::date, {.name = "date"}),
      storedField(&OpeningBalance::batchId, {.name = "batchId", .nonblank = true}),
      storedField(&OpeningBalance::quantity, {.name = "quantity", .max = kMaxStoredUnits}),
      storedField(&OpeningBalance::purchaseRateMinor, {.name = "purchaseRateMinor", .max = kMaxStoredPriceMinor}),
      storedField(&OpeningBalance::reference, {.name = "reference"}));
};

enum class StoredOrder {
  written,  // the order of the stored text
  checked,  // the order in which a reader names the first fault
};

namespace detail {

template <typename R, typename Value, typename Record, typename Visit>
void visitStored(const StoredField<R, Value>& entry, Record& record, StoredOrder, Visit& visit) {
  visit(entry.member, record.*entry.field);
}

template <typename R, typename Minor, typename Record, typename Visit>
void visitStored(const StoredAmount<R, Minor>& entry, Record& record, StoredOrder order, Visit& visit) {
  const StoredMember price{.name = entry.priceName};
  if (order == StoredOrder::checked) visit(price, record.*entry.price);
  visit(entry.member, record.*entry.minor);
  if (order == StoredOrder::written) visit(price, record.*entry.price);
}

template <typename R, typename Value>
constexpr void addStoredNames(const StoredField<R, Value>& entry, std::string_view* names, std::size_t& at,
                              std::uint32_t&) {
  names[at++] = entry.member.name;
}

template <typename R, typename Minor>
constexpr void addStoredNames(const StoredAmount<R, Minor>& entry, std::string_view* names, std::size_t& at,
                              std::uint32_t& omissible) {
  names[at++] = entry.member.name;
  omissible |= std::uint32_t(1) << at;
  names[at++] = entry.priceName;
}

template <typename R, typename Value>
constexpr std::size_t storedNameCount(const StoredField<R, Value>&) {
  return 1;
}

template <typename R, typename Minor>
constexpr std::size_t storedNameCount(const StoredAmount<R, Minor>&) {
  return 2;
}

}  // namespace detail

// Calls visit(member, value) for every member of the record; `visit` takes
// each of the value types above.
template <typename Record, typename Visit>
void forEachStoredMember(Record& record, StoredOrder order, Visit&& visit) {
  std::apply([&](const auto&... entry) { (detail::visitStored(entry, record, order, visit), ...); },
             StoredRecord<std::remove_const_t<Record>>::kMembers);
}

// The member at `index` of the written order.
template <typename Record, typename Visit>
void visitStoredMember(Record& record, std::size_t index, Visit&& visit) {
  std::size_t at = 0;
  forEachStoredMember(record, StoredOrder::written, [&](const StoredMember& member, auto& value) {
    if (at++ == index) visit(member, value);
  });
}

template <typename Record>
constexpr std::size_t storedMemberCount() {
  return std::apply([](const auto&... entry) { return (detail::storedNameCount(entry) + ...); },
                    StoredRecord<Record>::kMembers);
}

// The member names in the written order, and the bits (by that position) of
// the members that may be left out.
template <typename Record>
struct StoredNames {
  std::array<std::string_view, storedMemberCount<Record>()> names{};
  std::uint32_t omissible = 0;
};

template <typename Record>
constexpr StoredNames<Record> storedNames() {
  StoredNames<Record> result;
  std::size_t at = 0;
  std::apply(
      [&](const auto&... entry) { (detail::addStoredNames(entry, result.names.data(), at, result.omissible), ...); },
      StoredRecord<Record>::kMembers);
  return result;
}

namespace detail {
void putStored(Json& json, const char* name, const QString& value);
void putStored(Json& json, const char* name, const std::optional<QString>& value);
void putStored(Json& json, const char* name, std::int64_t value);
void putStored(Json& json, const char* name, const std::optional<std::int64_t>& value);
void putStored(Json& json, const char* name, const std::optional<MedicinePrice>& value);
void putStored(Json& json, const char* name, const DateTime& value);
}  // namespace detail

// The record's stored object: every member in the written order, price
// metadata only where there is some.
template <typename Record>
Json storedRecordToJson(const Record& record) {
  Json json = Json::object();
  forEachStoredMember(record, StoredOrder::written, [&json](const StoredMember& member, const auto& value) {
    detail::putStored(json, member.name, value);
  });
  return json;
}

// The date of a canonical ISO text in kMinStoredYear..kMaxStoredYear, or nothing.
std::optional<DateTime> canonicalStoredDate(const QString& text);
// "<place> must be a canonical ISO date (1900..2200)."
QString storedDateFault(const QString& place);

// One JSON object while it is read strictly: every failure is an
// InvalidDemoDataException whose sentence names the place ("snapshot.sales[3].date"),
// and `finish` refuses the members nobody asked for.
class StrictRecordReader {
 public:
  StrictRecordReader(const Json& value, QString path);

  const Json& value(const char* key);
  QString text(const char* key, qsizetype max = kMaxStoredText, bool nonempty = false);
  QString nonblank(const char* key, qsizetype max = kMaxStoredText) { return text(key, max, true); }
  std::int64_t integer(const char* key, std::int64_t min = 0, std::int64_t max = kMaxSafeInteger);
  DateTime date(const char* key);
  std::optional<std::int64_t> optionalInteger(const char* key, std::int64_t min = 0,
                                              std::int64_t max = kMaxStoredPriceMinor);
  std::optional<QString> optionalText(const char* key, qsizetype max = kMaxStoredText);
  const Json* optional(const char* key);
  bool has(const char* key) const { return json_.contains(key); }
  std::int64_t defaultInteger(const char* key) { return has(key) ? integer(key) : 0; }
  // The metadata's own failure (FormatError, TypeError) where it is wrong.
  std::optional<MedicinePrice> price(const char* key);

  template <typename Enum>
  Enum enumeration(const char* key, std::optional<Enum> (*fromName)(QStringView)) {
    const QString raw = text(key);
    const auto parsed = fromName(raw);
    if (!parsed) fail(place(key) + QStringLiteral(" has unknown value ") + raw + QLatin1Char('.'));
    return *parsed;
  }

  // A record of a StoredRecord kind by its stored members.
  template <typename Record>
  Record stored() {
    Record record;
    forEachStoredMember(record, StoredOrder::checked,
                        [this](const StoredMember& member, auto& value) { readStored(member, value); });
    return record;
  }

  // The records of a list member, each read by read(reader) and finished.
  template <typename Record, typename Read>
  QList<Record> list(const char* key, Read read) {
    const Json& v = value(key);
    if (!v.is_array()) fail(place(key) + QStringLiteral(" must be a list."));
    QList<Record> records;
    records.reserve(static_cast<qsizetype>(v.size()));
    qsizetype index = 0;
    for (const Json& element : v) {
      StrictRecordReader record(element, place(key) + QLatin1Char('[') + QString::number(index++) + QLatin1Char(']'));
      records.append(std::invoke(read, record));
      record.finish();
    }
    return records;
  }

  void finish() const;
  QString place(const char* key) const { return path_ + QLatin1Char('.') + QLatin1String(key); }

 private:
  [[noreturn]] static void fail(const QString& message);
  std::int64_t integerOf(const Json& v, const char* key, std::int64_t min, std::int64_t max) const;

  void readStored(const StoredMember& member, QString& out);
  void readStored(const StoredMember& member, std::optional<QString>& out);
  void readStored(const StoredMember& member, std::int64_t& out);
  void readStored(const StoredMember& member, std::optional<std::int64_t>& out);
  void readStored(const StoredMember& member, std::optional<MedicinePrice>& out);
  void readStored(const StoredMember& member, DateTime& out);

  const Json& json_;
  QString path_;
  QSet<QByteArray> read_;
};

// The kinds of stored values, for readers that check one kind at a time.
enum class StoredValue { text, date, integer, textOrNull, integerOrNull, price };

namespace detail {
constexpr StoredValue storedValueOf(const QString&) { return StoredValue::text; }
constexpr StoredValue storedValueOf(const DateTime&) { return StoredValue::date; }
constexpr StoredValue storedValueOf(const std::int64_t&) { return StoredValue::integer; }
constexpr StoredValue storedValueOf(const std::optional<QString>&) { return StoredValue::textOrNull; }
constexpr StoredValue storedValueOf(const std::optional<std::int64_t>&) { return StoredValue::integerOrNull; }
constexpr StoredValue storedValueOf(const std::optional<MedicinePrice>&) { return StoredValue::price; }

void readStoredType(const Json& object, const char* record, const StoredMember& member, QString& value);
void readStoredType(const Json& object, const char* record, const StoredMember& member, DateTime& value);
void readStoredType(const Json& object, const char* record, const StoredMember& member, std::int64_t& value);
void readStoredType(const Json& object, const char* record, const StoredMember& member, std::optional<QString>& value);
void readStoredType(const Json& object, const char* record, const StoredMember& member,
                    std::optional<std::int64_t>& value);
void readStoredType(const Json& object, const char* record, const StoredMember& member,
                    std::optional<MedicinePrice>& value);
}  // namespace detail

// A stored body read with the member types checked and nothing else (no
// limits, unknown members ignored), for bodies that passed the strict reader
// when they were written. The kinds are checked in the order given, each in
// the checked order of its members. TypeError "Medicine member id must be a
// text." (or "a text or null", "an integer", "an integer or null"), FormatError
// "Invalid date-time text." for a date that is no ISO date-time, or the
// price metadata's own failure.
template <typename Record>
Record readStoredTypes(const Json& object, std::initializer_list<StoredValue> kinds) {
  Record record;
  for (const StoredValue kind : kinds) {
    forEachStoredMember(record, StoredOrder::checked, [&](const StoredMember& member, auto& value) {
      if (detail::storedValueOf(value) == kind) {
        detail::readStoredType(object, StoredRecord<Record>::kName, member, value);
      }
    });
  }
  return record;
}

}  // namespace carvelo
