/*
 * Converts the business ledger to and from JSON, copies it with some parts replaced, and holds
 * text helpers for customer ids and the invoice logo. Reading goes through two strict helpers that
 * throw TypeError for a member of the wrong kind; fromJson then checks the ids and amounts of the
 * assembled ledger and throws FormatError. The member names in toJson and fromJson have to stay
 * the same, or a written part is not found again.
 */
#include "core/models/business_ledger.h"

#include "core/models/errors.h"

#include <QSet>

namespace carvelo {
namespace {

template <typename Record>
Json arrayOf(const PersistentList<Record>& records) {
  Json array = Json::array();
  for (const Record& record : records) array.push_back(record.toJson());
  return array;
}

Json objectOf(const StringMap& map) {
  // The keys are unique already, so each entry is appended without the
  // linear search for an existing key that operator[] does.
  Json object = Json::object();
  auto& members = object.get_ref<Json::object_t&>();
  members.reserve(static_cast<std::size_t>(map.size()));
  for (const auto& [key, value] : map) members.emplace_back(key.toStdString(), value.toStdString());
  return object;
}

template <typename Record>
PersistentList<Record> readArray(const Json& json, const char* name) {
  const Json& array = json_read::member(json, name);
  if (!array.is_array()) throw TypeError(QStringLiteral("%1 must be an array.").arg(QLatin1String(name)));
  PersistentList<Record> records;
  // One element of the wrong kind refuses the whole array; no partial list is returned.
  for (const Json& element : array) {
    if (!element.is_object()) {
      throw TypeError(QStringLiteral("%1 must hold objects.").arg(QLatin1String(name)));
    }
    records.append(Record::fromJson(element));
  }
  return records;
}

StringMap readMap(const Json& json, const char* name) {
  const Json& object = json_read::member(json, name);
  if (!object.is_object()) throw TypeError(QStringLiteral("%1 must be an object.").arg(QLatin1String(name)));
  StringMap map;
  for (const auto& [key, value] : object.items()) {
    if (!value.is_string()) {
      throw TypeError(QStringLiteral("%1 must hold strings.").arg(QLatin1String(name)));
    }
    map.insert(QString::fromStdString(key), QString::fromStdString(value.get<std::string>()));
  }
  return map;
}

}  // namespace

BusinessLedger BusinessLedger::copyWith(LedgerChanges changes) const {
  // Starts from a full copy, so this ledger stays as it was. A part that is set replaces the old
  // one whole, even with an empty list; a part left unset is carried over.
  LedgerData data = data_;
  if (changes.parties) data.parties = std::move(*changes.parties);
  if (changes.payments) data.payments = std::move(*changes.payments);
  if (changes.returns) data.returns = std::move(*changes.returns);
  if (changes.reversals) data.reversals = std::move(*changes.reversals);
  if (changes.saleCustomers) data.saleCustomers = std::move(*changes.saleCustomers);
  if (changes.expenseLabels) data.expenseLabels = std::move(*changes.expenseLabels);
  if (changes.settings) data.settings = std::move(*changes.settings);
  if (changes.reminderStatuses) data.reminderStatuses = std::move(*changes.reminderStatuses);
  if (changes.commands) data.commands = std::move(*changes.commands);
  return BusinessLedger(std::move(data));
}

Json BusinessLedger::toJson() const {
  Json json = Json::object();
  json["parties"] = arrayOf(data_.parties);
  json["payments"] = arrayOf(data_.payments);
  json["returns"] = arrayOf(data_.returns);
  json["reversals"] = arrayOf(data_.reversals);
  json["saleCustomers"] = objectOf(data_.saleCustomers);
  json["expenseLabels"] = objectOf(data_.expenseLabels);
  json["settings"] = objectOf(data_.settings);
  json["reminderStatuses"] = objectOf(data_.reminderStatuses);
  json["commands"] = objectOf(data_.commands);
  return json;
}

BusinessLedger BusinessLedger::fromJson(const Json& json) {
  LedgerData data;
  data.parties = readArray<Party>(json, "parties");
  data.payments = readArray<LedgerPayment>(json, "payments");
  data.returns = readArray<LedgerReturn>(json, "returns");
  data.reversals = readArray<ExpenseReversal>(json, "reversals");
  data.saleCustomers = readMap(json, "saleCustomers");
  data.expenseLabels = readMap(json, "expenseLabels");
  data.settings = readMap(json, "settings");
  data.reminderStatuses = readMap(json, "reminderStatuses");
  data.commands = readMap(json, "commands");
  BusinessLedger ledger = BusinessLedger().copyWith(LedgerChanges{
      .parties = data.parties, .payments = data.payments, .returns = data.returns,
      .reversals = data.reversals, .saleCustomers = data.saleCustomers,
      .expenseLabels = data.expenseLabels, .settings = data.settings,
      .reminderStatuses = data.reminderStatuses, .commands = data.commands});

  // Ids are compared within each list only, so a payment and a return may share one.
  if (!uniqueNonBlankIds(ledger.parties()) || !uniqueNonBlankIds(ledger.payments()) ||
      !uniqueNonBlankIds(ledger.returns()) || !uniqueNonBlankIds(ledger.reversals())) {
    throw FormatError(QStringLiteral("Duplicate or blank ledger identifiers."));
  }
  for (const LedgerPayment& payment : ledger.payments()) {
    if (payment.amountMinor < 1) throw FormatError(QStringLiteral("Invalid ledger amounts."));
  }
  for (const LedgerReturn& entry : ledger.returns()) {
    // The cash part cannot exceed the value of the return: 500 with 500 in cash passes, 500 with
    // 501 does not. A value of 0 is accepted, a quantity of 0 is not.
    if (entry.quantity < 1 || entry.amountMinor < 0 || entry.cashMinor < 0 ||
        entry.cashMinor > entry.amountMinor) {
      throw FormatError(QStringLiteral("Invalid ledger amounts."));
    }
  }
  return ledger;
}

QString base64UrlOfText(const QString& text) {
  // The padding is kept, so the text A gives QQ==. The result is plain ASCII whatever script the
  // text is in.
  return QString::fromLatin1(text.toUtf8().toBase64(QByteArray::Base64UrlEncoding));
}

QString legacyCustomerId(const QString& customerName) {
  // Equal names give the same id, while names that differ in case or by one space give different
  // ones.
  return QStringLiteral("legacy-customer:") + base64UrlOfText(customerName);
}

std::optional<QByteArray> decodeInvoiceLogo(const std::optional<QString>& text) {
  // The length is tested before decoding to bound the work. The largest accepted picture, 262144
  // bytes, needs 349528 base64 characters and so stays under the limit.
  if (!text || text->isEmpty() || text->size() > 350000) return std::nullopt;
  const auto decoded = QByteArray::fromBase64Encoding(
      text->toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
  // Latin-1 conversion would turn other characters into "?", which the
  // strict decoder then refuses; check anyway so nothing slips through.
  bool ascii = true;
  for (const QChar c : *text) ascii = ascii && c.unicode() < 128;
  if (!ascii || !decoded) return std::nullopt;
  const QByteArray& bytes = decoded.decoded;
  // The height below is read from bytes 20 to 23, so at least 24 bytes must be there.
  if (bytes.size() < 24 || bytes.size() > 262144) return std::nullopt;
  static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
  if (!bytes.startsWith(signature)) return std::nullopt;
  const auto readU32 = [&](int offset) {
    // Most significant byte first: 00 00 02 00 is 512. The cast to quint8 comes before the
    // widening because char may be signed, and a byte of 0x80 or more would then fill the upper
    // bits with ones.
    return (static_cast<quint32>(static_cast<quint8>(bytes[offset])) << 24) |
           (static_cast<quint32>(static_cast<quint8>(bytes[offset + 1])) << 16) |
           (static_cast<quint32>(static_cast<quint8>(bytes[offset + 2])) << 8) |
           static_cast<quint32>(static_cast<quint8>(bytes[offset + 3]));
  };
  // A PNG starts with its header chunk, which puts the width at byte 16 and the height at byte 20.
  // A side of 0 or above 512 refuses the logo.
  const quint32 width = readU32(16);
  const quint32 height = readU32(20);
  if (width < 1 || width > 512 || height < 1 || height > 512) return std::nullopt;
  return bytes;
}

}  // namespace carvelo
