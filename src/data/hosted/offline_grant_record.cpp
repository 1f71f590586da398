/*
 * Builds the keys of the stored authorization record and reads and writes its members. Readers
 * treat an absent member as no value, but a malformed one ends in a StateError, so damage is not
 * mistaken for a fresh record.
 */
#include "data/hosted/offline_grant_record.h"

#include "data/hosted/offline_grant_policy.h"

namespace carvelo {
namespace {

const char* const kHighWater = "highWater";

[[noreturn]] void unreadable() { throw StateError(QStringLiteral("Stored offline authorization is unreadable.")); }

// The upper limit keeps numbers exact as doubles. An unsigned value too large for 64 signed bits
// turns negative in the conversion and is refused too.
std::int64_t storedInteger(const Json& value) {
  if (!value.is_number_integer()) unreadable();
  const auto number = value.get<std::int64_t>();
  if (number < 0 || number > kMaxGrantInteger) unreadable();
  return number;
}

}  // namespace

std::string grantCacheKey(const QString& uid, const QString& shopId) {
  return "grant:" + Json::array({toStd(uid), toStd(shopId)}).dump();
}

// JSON quoting keeps the parts apart whatever they contain: u1, s1 and d1 give ["u1","s1","d1"].
// The cache key starts with "grant:" instead, so the two kinds share one object without clashing.
std::string evidenceKey(const QString& uid, const QString& shopId, const QString& deviceId) {
  return Json::array({toStd(uid), toStd(shopId), toStd(deviceId)}).dump();
}

std::int64_t highWaterOf(const Json& record) {
  const auto found = record.find(kHighWater);
  return found == record.end() ? 0 : storedInteger(*found);
}

// An absent mark is written even for time 0, which the comparison alone would skip.
void raiseHighWater(Json& record, std::int64_t time) {
  if (!record.contains(kHighWater) || highWaterOf(record) < time) record[kHighWater] = time;
}

std::optional<QString> cachedGrantOf(const Json& record, const std::string& cacheKey) {
  const auto found = record.find(cacheKey);
  if (found == record.end()) return std::nullopt;
  if (!found->is_string()) unreadable();
  return fromStd(found->get<std::string>());
}

std::optional<StoredEvidence> storedEvidenceOf(const Json& record, const std::string& key) {
  const auto found = record.find(key);
  if (found == record.end()) return std::nullopt;
  const Json& entry = *found;
  if (!entry.is_object() || !entry.contains("role") || !entry["role"].is_string() || !entry.contains("active") ||
      !entry["active"].is_boolean()) {
    unreadable();
  }
  StoredEvidence evidence;
  evidence.role = fromStd(entry["role"].get<std::string>());
  // A missing number becomes a JSON null here, which storedInteger refuses.
  evidence.authEpoch = storedInteger(entry.value("authEpoch", Json()));
  evidence.policyVersion = storedInteger(entry.value("policyVersion", Json()));
  evidence.active = entry["active"].get<bool>();
  evidence.serverTime = storedInteger(entry.value("serverTime", Json()));
  return evidence;
}

void storeEvidence(Json& record, const std::string& key, const StoredEvidence& evidence) {
  Json entry = Json::object();
  entry["role"] = toStd(evidence.role);
  entry["authEpoch"] = evidence.authEpoch;
  entry["policyVersion"] = evidence.policyVersion;
  entry["active"] = evidence.active;
  entry["serverTime"] = evidence.serverTime;
  record[key] = std::move(entry);
}

}  // namespace carvelo
