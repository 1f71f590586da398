#include "core/codec/stored_record_json.h"

#include "core/codec/demo_data_exceptions.h"
#include "core/support/errors.h"
#include "core/support/json_members.h"

namespace carvelo {

namespace detail {

void putStored(Json& json, const char* name, const QString& value) { json[name] = toStd(value); }
void putStored(Json& json, const char* name, const std::optional<QString>& value) { json[name] = textOrNull(value); }
void putStored(Json& json, const char* name, std::int64_t value) { json[name] = value; }
void putStored(Json& json, const char* name, const std::optional<std::int64_t>& value) {
  json[name] = integerOrNull(value);
}
void putStored(Json& json, const char* name, const std::optional<MedicinePrice>& value) {
  if (value) json[name] = value->toJson();
}
void putStored(Json& json, const char* name, const DateTime& value) { json[name] = dateJson(value); }

}  // namespace detail

std::optional<DateTime> canonicalStoredDate(const QString& text) {
  const auto parsed = DateTime::parseCanonical(text);
  if (!parsed || parsed->year() < kMinStoredYear || parsed->year() > kMaxStoredYear) return std::nullopt;
  return parsed;
}

QString storedDateFault(const QString& place) {
  return place + QStringLiteral(" must be a canonical ISO date (%1..%2).").arg(kMinStoredYear).arg(kMaxStoredYear);
}

// The strict reader.

StrictRecordReader::StrictRecordReader(const Json& value, QString path) : json_(value), path_(std::move(path)) {
  if (!json_.is_object()) fail(path_ + QStringLiteral(" must be an object."));
}

void StrictRecordReader::fail(const QString& message) { throw InvalidDemoDataException(message); }

const Json& StrictRecordReader::value(const char* key) {
  const auto found = json_.find(key);
  if (found == json_.end()) fail(place(key) + QStringLiteral(" is required."));
  read_.insert(key);
  return *found;
}

QString StrictRecordReader::text(const char* key, qsizetype max, bool nonempty) {
  const Json& v = value(key);
  if (!v.is_string()) fail(place(key) + QStringLiteral(" must be a string."));
  const QString text = QString::fromStdString(v.get<std::string>());
  if (text.size() > max || (nonempty && text.trimmed().isEmpty())) {
    fail(place(key) + QStringLiteral(" has an invalid length."));
  }
  return text;
}

std::int64_t StrictRecordReader::integer(const char* key, std::int64_t min, std::int64_t max) {
  return integerOf(value(key), key, min, max);
}

DateTime StrictRecordReader::date(const char* key) {
  const auto parsed = canonicalStoredDate(text(key));
  if (!parsed) fail(storedDateFault(place(key)));
  return *parsed;
}

std::optional<std::int64_t> StrictRecordReader::optionalInteger(const char* key, std::int64_t min, std::int64_t max) {
  const Json& v = value(key);
  if (v.is_null()) return std::nullopt;
  return integerOf(v, key, min, max);
}

std::optional<QString> StrictRecordReader::optionalText(const char* key, qsizetype max) {
  if (value(key).is_null()) return std::nullopt;
  return nonblank(key, max);
}

const Json* StrictRecordReader::optional(const char* key) {
  const auto found = json_.find(key);
  if (found == json_.end()) return nullptr;
  read_.insert(key);
  return &*found;
}

std::optional<MedicinePrice> StrictRecordReader::price(const char* key) {
  const Json* v = optional(key);
  return v ? MedicinePrice::fromJson(*v) : std::nullopt;
}

void StrictRecordReader::finish() const {
  if (static_cast<qsizetype>(json_.size()) != read_.size()) fail(path_ + QStringLiteral(" contains unknown fields."));
}

std::int64_t StrictRecordReader::integerOf(const Json& v, const char* key, std::int64_t min, std::int64_t max) const {
  const std::optional<std::int64_t> number = int64Of(v);
  if (!number || *number < min || *number > max) {
    fail(place(key) + QStringLiteral(" must be an integer in %1..%2.").arg(min).arg(max));
  }
  return *number;
}

void StrictRecordReader::readStored(const StoredMember& member, QString& out) {
  out = text(member.name, member.max, member.nonblank);
}

void StrictRecordReader::readStored(const StoredMember& member, std::optional<QString>& out) {
  if (value(member.name).is_null()) {
    out.reset();
  } else {
    out = text(member.name, member.max, member.nonblank);
  }
}

void StrictRecordReader::readStored(const StoredMember& member, std::int64_t& out) {
  out = integer(member.name, member.min, member.max);
}

void StrictRecordReader::readStored(const StoredMember& member, std::optional<std::int64_t>& out) {
  out = optionalInteger(member.name, member.min, member.max);
}

void StrictRecordReader::readStored(const StoredMember& member, std::optional<MedicinePrice>& out) {
  out = price(member.name);
}

void StrictRecordReader::readStored(const StoredMember& member, DateTime& out) { out = date(member.name); }

// The types-only reader.

namespace detail {
namespace {

[[noreturn]] void wrongMember(const char* record, const char* member, const char* expected) {
  throw TypeError(QStringLiteral("%1 member %2 must be %3.")
                      .arg(QLatin1String(record), QLatin1String(member), QLatin1String(expected)));
}

const Json& member(const Json& object, const char* record, const char* name, const char* expected) {
  const auto found = object.find(name);
  if (found == object.end()) wrongMember(record, name, expected);
  return *found;
}

QString text(const Json& value, const char* record, const char* name, const char* expected) {
  if (!value.is_string()) wrongMember(record, name, expected);
  return QString::fromStdString(value.get<std::string>());
}

std::int64_t integer(const Json& value, const char* record, const char* name, const char* expected) {
  const std::optional<std::int64_t> number = int64Of(value);
  if (!number) wrongMember(record, name, expected);
  return *number;
}

}  // namespace

void readStoredType(const Json& object, const char* record, const StoredMember& m, QString& value) {
  value = text(member(object, record, m.name, "a text"), record, m.name, "a text");
}

void readStoredType(const Json& object, const char* record, const StoredMember& m, DateTime& value) {
  const std::optional<DateTime> parsed =
      DateTime::parseIso(text(member(object, record, m.name, "a text"), record, m.name, "a text"));
  if (!parsed) throw FormatError(QStringLiteral("Invalid date-time text."));
  value = *parsed;
}

void readStoredType(const Json& object, const char* record, const StoredMember& m, std::int64_t& value) {
  value = integer(member(object, record, m.name, "an integer"), record, m.name, "an integer");
}

void readStoredType(const Json& object, const char* record, const StoredMember& m, std::optional<QString>& value) {
  const Json& found = member(object, record, m.name, "a text or null");
  if (found.is_null()) {
    value.reset();
  } else {
    value = text(found, record, m.name, "a text or null");
  }
}

void readStoredType(const Json& object, const char* record, const StoredMember& m, std::optional<std::int64_t>& value) {
  const Json& found = member(object, record, m.name, "an integer or null");
  if (found.is_null()) {
    value.reset();
  } else {
    value = integer(found, record, m.name, "an integer or null");
  }
}

void readStoredType(const Json& object, const char*, const StoredMember& m, std::optional<MedicinePrice>& value) {
  const auto found = object.find(m.name);
  value = found == object.end() ? std::nullopt : MedicinePrice::fromJson(*found);
}

}  // namespace detail

}  // namespace carvelo
