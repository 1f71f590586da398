#pragma once

#include "core/support/json.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

namespace carvelo {

// The members of the one JSON object the grant store keeps per replica:
// the high-water mark of trusted time, the cached grant of each user and
// business, and the online evidence of each membership on a device.
// Readers throw StateError when a member has the wrong shape.

// What the service said of one membership, as the record keeps it.
struct StoredEvidence {
  QString role;
  std::int64_t authEpoch = 0;
  std::int64_t policyVersion = 0;
  bool active = false;
  std::int64_t serverTime = 0;
};

std::string grantCacheKey(const QString& uid, const QString& shopId);
std::string evidenceKey(const QString& uid, const QString& shopId, const QString& deviceId);

// The mark; 0 when absent.
std::int64_t highWaterOf(const Json& record);
// Raises the mark to `time` when it is below; it never falls.
void raiseHighWater(Json& record, std::int64_t time);

std::optional<QString> cachedGrantOf(const Json& record, const std::string& cacheKey);
std::optional<StoredEvidence> storedEvidenceOf(const Json& record, const std::string& key);
void storeEvidence(Json& record, const std::string& key, const StoredEvidence& evidence);

}  // namespace carvelo
