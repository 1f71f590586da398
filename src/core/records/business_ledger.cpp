/*
 * Copies, reads, writes and checks the business ledger, and holds two helpers for customer ids and
 * invoice logos. The four record lists are handled one by one, while the five string maps run
 * through a single table that pairs each stored name with its member in LedgerData and in
 * LedgerChanges. Reading goes from JSON to LedgerData, then through ledgerRecordsFault, and only
 * then into a BusinessLedger. Copying starts from the present data and puts the supplied parts
 * over it.
 */
#include "core/records/business_ledger.h"

#include "core/records/take_changes.h"
#include "core/support/errors.h"
#include "core/support/json_members.h"

#include <QSet>

#include <array>

namespace carvelo {
namespace {

// The ledger's maps with their stored names, in the stored order after the lists.
struct LedgerMap {
  const char* name;
  StringMap LedgerData::*data;
  std::optional<StringMap> LedgerChanges::*change;
};

// copyWith, toJson, fromJson and ledgerMapNamed all loop over this table, so a map left out of it
// would be neither copied from changes nor stored nor found by name. The names are the stored JSON
// keys; changing one breaks the reading of existing data.
constexpr std::array<LedgerMap, 5> kLedgerMaps{{
    {"saleCustomers", &LedgerData::saleCustomers, &LedgerChanges::saleCustomers},
    {"expenseLabels", &LedgerData::expenseLabels, &LedgerChanges::expenseLabels},
    {"settings", &LedgerData::settings, &LedgerChanges::settings},
    {"reminderStatuses", &LedgerData::reminderStatuses, &LedgerChanges::reminderStatuses},
    {"commands", &LedgerData::commands, &LedgerChanges::commands},
}};

template <typename Record>
PersistentList<Record> readArray(const Json& json, const char* name) {
  const Json& array = json_read::member(json, name);
  if (!array.is_array()) throw TypeError(QStringLiteral("%1 must be an array.").arg(QLatin1String(name)));
  PersistentList<Record> records;
  // Elements are appended in JSON order, and the first bad one ends the whole read with its
  // exception.
  for (const Json& element : array) records.append(ledgerRecordFromJson<Record>(element, name));
  return records;
}

StringMap readMap(const Json& json, const char* name) {
  const Json& object = json_read::member(json, name);
  if (!object.is_object()) throw TypeError(QStringLiteral("%1 must be an object.").arg(QLatin1String(name)));
  StringMap map;
  for (const auto& [key, value] : object.items()) {
    // Numbers, booleans and null are refused rather than converted, so a stored "5" is accepted
    // and a bare 5 is not.
    if (!value.is_string()) {
      throw TypeError(QStringLiteral("%1 must hold strings.").arg(QLatin1String(name)));
    }
    map.insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
  }
  return map;
}

}  // namespace

BusinessLedger BusinessLedger::copyWith(LedgerChanges changes) const {
  // Works on a copy, so this ledger stays as it was.
  LedgerData data = data_;
  takeChanges(data.parties, changes.parties, data.payments, changes.payments, data.returns, changes.returns,
              data.reversals, changes.reversals);
  for (const LedgerMap& map : kLedgerMaps) {
    // A change that is set but empty clears the map; only an unset one keeps the present entries.
    if (changes.*map.change) data.*map.data = std::move(*(changes.*map.change));
  }
  return BusinessLedger(std::move(data));
}

Json BusinessLedger::toJson() const {
  Json json = Json::object();
  json["parties"] = arrayOf(data_.parties, &Party::toJson);
  json["payments"] = arrayOf(data_.payments, &LedgerPayment::toJson);
  json["returns"] = arrayOf(data_.returns, &LedgerReturn::toJson);
  json["reversals"] = arrayOf(data_.reversals, &ExpenseReversal::toJson);
  for (const LedgerMap& map : kLedgerMaps) json[map.name] = objectOf(data_.*map.data);
  return json;
}

BusinessLedger BusinessLedger::fromJson(const Json& json) {
  LedgerData data;
  data.parties = readArray<Party>(json, "parties");
  data.payments = readArray<LedgerPayment>(json, "payments");
  data.returns = readArray<LedgerReturn>(json, "returns");
  data.reversals = readArray<ExpenseReversal>(json, "reversals");
  for (const LedgerMap& map : kLedgerMaps) data.*map.data = readMap(json, map.name);
  if (const auto fault = ledgerRecordsFault(data)) throw FormatError(*fault);
  return BusinessLedger(std::move(data));
}

std::optional<QString> ledgerRecordsFault(const LedgerData& data) {
  // Identifiers come first, so a ledger with both kinds of fault reports the identifiers.
  if (!uniqueNonBlankIds(data.parties) || !uniqueNonBlankIds(data.payments) || !uniqueNonBlankIds(data.returns) ||
      !uniqueNonBlankIds(data.reversals)) {
    return QStringLiteral("Duplicate or blank ledger identifiers.");
  }
  for (const LedgerPayment& payment : data.payments) {
    if (payment.amountMinor < 1) return QStringLiteral("Invalid ledger amounts.");
  }
  for (const LedgerReturn& entry : data.returns) {
    // A return may be worth 0, but its cash part cannot exceed its amount: 500 with 500 in cash
    // passes, 500 with 501 does not.
    if (entry.quantity < 1 || entry.amountMinor < 0 || entry.cashMinor < 0 || entry.cashMinor > entry.amountMinor) {
      return QStringLiteral("Invalid ledger amounts.");
    }
  }
  return std::nullopt;
}

// The pointer leads into the caller's data, so writes through it change that data and it must not
// outlive it. Names are matched exactly, and the names of the record lists give null.
StringMap* ledgerMapNamed(LedgerData& data, std::string_view name) {
  for (const LedgerMap& map : kLedgerMaps) {
    if (name == map.name) return &(data.*map.data);
  }
  return nullptr;
}

template <typename Record>
Record ledgerRecordFromJson(const Json& element, const char* list) {
  if (!element.is_object()) throw TypeError(QStringLiteral("%1 must hold objects.").arg(QLatin1String(list)));
  return Record::fromJson(element);
}

// The header only declares the template, so each record type used from other sources needs its
// instantiation here; without it the program fails to link.
template Party ledgerRecordFromJson<Party>(const Json&, const char*);
template LedgerPayment ledgerRecordFromJson<LedgerPayment>(const Json&, const char*);
template LedgerReturn ledgerRecordFromJson<LedgerReturn>(const Json&, const char*);
template ExpenseReversal ledgerRecordFromJson<ExpenseReversal>(const Json&, const char*);

QString base64UrlOfText(const QString& text) {
  // Base64 output is plain ASCII, so reading it as Latin-1 loses nothing.
  return QString::fromLatin1(text.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

// The id depends on the name alone: "abc" always gives legacy-customer:YWJj. Nothing is trimmed or
// case-folded, so "Abc" gives a different id.
QString legacyCustomerId(const QString& customerName) {
  return QStringLiteral("legacy-customer:") + base64UrlOfText(customerName);
}

std::optional<QByteArray> decodeInvoiceLogo(const std::optional<QString>& text) {
  // The length is tested before decoding to bound the work. The largest logo accepted below,
  // 262144 bytes, takes 349528 Base64 characters and so still fits.
  if (!text || text->isEmpty() || text->size() > 350000) return std::nullopt;
  const auto decoded = QByteArray::fromBase64Encoding(
      text->toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  // Latin-1 conversion would turn other characters into "?", which the
  // strict decoder then refuses; check anyway so nothing slips through.
  bool ascii = true;
  for (const QChar c : *text) ascii = ascii && c.unicode() < 128;
  if (!ascii || !decoded) return std::nullopt;
  const QByteArray& bytes = decoded.decoded;
  // 24 bytes are the least that reach the end of the height: 8 for the signature, 8 for the first
  // chunk's length and type, and 4 each for width and height.
  if (bytes.size() < 24 || bytes.size() > 262144) return std::nullopt;
  static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
  if (!bytes.startsWith(signature)) return std::nullopt;
  // PNG stores numbers with the highest byte first. Going through quint8 keeps bytes above 127
  // from being sign-extended where char is signed.
  const auto readU32 = [&](int offset) {
    return (static_cast<quint32>(static_cast<quint8>(bytes[offset])) << 24) |
           (static_cast<quint32>(static_cast<quint8>(bytes[offset + 1])) << 16) |
           (static_cast<quint32>(static_cast<quint8>(bytes[offset + 2])) << 8) |
           static_cast<quint32>(static_cast<quint8>(bytes[offset + 3]));
  };
  const quint32 width = readU32(16);
  const quint32 height = readU32(20);
  // Both sides must lie in 1 to 512: bytes 00 00 02 00 read as 512 and pass, 00 00 02 01 read as
  // 513 and fail.
  if (width < 1 || width > 512 || height < 1 || height > 512) return std::nullopt;
  return bytes;
}

}  // namespace carvelo
