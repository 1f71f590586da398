/*
 * Keeps the authorization record as JSON text behind a read and a write callback. Both update()
 * and recordOnlineEvidence() pass through change(), which holds the mutex from the first read to
 * the check after the write. Mutations work on a parsed copy, so a throw leaves the stored text as
 * it was.
 */
#include "data/hosted/offline_grant_store.h"

#include "data/hosted/offline_grant_policy.h"
#include "data/hosted/offline_grant_record.h"

namespace carvelo {

OfflineGrantStore::OfflineGrantStore(SecureValueRead read, SecureValueWrite write)
    : read_(std::move(read)), write_(std::move(write)) {}

// The mutex is not recursive: a mutation must not call back into the same store.
void OfflineGrantStore::change(const std::function<void(Json&)>& mutation) {
  std::lock_guard lock(mutex_);
  const std::optional<QString> stored = read_();
  // An absent entry counts as "{}", the dump of an empty object, so a mutation that adds nothing
  // creates no entry.
  const std::string before = stored ? toStd(*stored) : std::string("{}");
  Json record = Json::object();
  if (stored) {
    try {
      record = parseJson(before, RepeatedMembers::refused);
    } catch (const FormatError&) {
      throw StateError(QStringLiteral("Stored offline authorization is unreadable."));
    }
    if (!record.is_object()) throw StateError(QStringLiteral("Stored offline authorization is unreadable."));
  }
  mutation(record);
  const std::string after = record.dump();
  // Rewriting the same text changes nothing but the cost.
  if (after == before) return;
  const QString written = fromStd(after);
  write_(written);
  if (read_() != written) throw StateError(QStringLiteral("Offline authorization persistence failed"));
}

bool OfflineGrantStore::recordOnlineEvidence(const AuthenticatedAuthorizationEvidence& evidence) {
  const auto outside = [](std::int64_t value, std::int64_t lowest) {
    return value < lowest || value > kMaxGrantInteger;
  };
  if (outside(evidence.authEpoch, 0) || outside(evidence.policyVersion, 1) || outside(evidence.serverTime, 0)) {
    throw StateError(QStringLiteral("Invalid online authorization evidence"));
  }
  const std::string key = evidenceKey(evidence.uid, evidence.shopId, evidence.deviceId);
  return update([&](Json& record) {
    const std::optional<StoredEvidence> stored = storedEvidenceOf(record, key);
    if (stored) {
      const bool sameEpoch = evidence.authEpoch == stored->authEpoch;
      // A deactivated membership comes back only under a new epoch.
      const bool stale =
          evidence.authEpoch < stored->authEpoch || evidence.serverTime < stored->serverTime ||
          (sameEpoch && (evidence.role != stored->role || evidence.policyVersion != stored->policyVersion ||
                         (evidence.active && !stored->active)));
      if (stale) throw StateError(QStringLiteral("Stale online authorization evidence"));
    }
    storeEvidence(record, key,
                  {evidence.role, evidence.authEpoch, evidence.policyVersion, evidence.active, evidence.serverTime});
    raiseHighWater(record, evidence.serverTime);
    // The comparison uses the copy read before storeEvidence replaced the entry. A newer server
    // time alone is stored but answers false.
    return !stored || stored->role != evidence.role || stored->authEpoch != evidence.authEpoch ||
           stored->policyVersion != evidence.policyVersion || stored->active != evidence.active;
  });
}

}  // namespace carvelo
