#pragma once

#include "core/support/json.h"
#include "data/auth/authenticated_authorization_evidence.h"

#include <QString>

#include <functional>
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace carvelo {

// Reads the secure-store value of one entry (nothing when absent) and
// writes it; both throw when the store fails.
using SecureValueRead = std::function<std::optional<QString>()>;
using SecureValueWrite = std::function<void(const QString& value)>;

// The grant store of one replica: one JSON object in one secure-store
// entry (see offline_grant_record.h). Every change is one read-modify-write
// and changes run one at a time, from any thread, so verification, evidence
// and the grant cache never interleave inside the record.
class OfflineGrantStore {
 public:
  OfflineGrantStore(SecureValueRead read, SecureValueWrite write);

  // Reads the record (absent is the empty object), applies the mutation to
  // a copy and writes the copy back when its text changed, then reads it
  // back: a StateError "Offline authorization persistence failed" when the
  // store does not return what was written. A throwing mutation writes
  // nothing and its failure passes on. Answers the mutation's result.
  template <typename Mutation>
  std::invoke_result_t<Mutation&, Json&> update(Mutation&& mutation);

  // Stores a membership's evidence and raises the high-water mark to its
  // server time. StateError "Invalid online authorization evidence" for
  // negative numbers or a policy version below 1, "Stale online
  // authorization evidence" for evidence older than the stored one (a lower
  // epoch or server time) or, under the same epoch, another role or policy,
  // or an active membership where the stored one was deactivated. Answers
  // whether the role, epoch, policy or active state differ from the stored
  // evidence (true when there was none).
  bool recordOnlineEvidence(const AuthenticatedAuthorizationEvidence& evidence);

 private:
  void change(const std::function<void(Json&)>& mutation);

  SecureValueRead read_;
  SecureValueWrite write_;
  std::mutex mutex_;
};

template <typename Mutation>
std::invoke_result_t<Mutation&, Json&> OfflineGrantStore::update(Mutation&& mutation) {
  using Result = std::invoke_result_t<Mutation&, Json&>;
  if constexpr (std::is_void_v<Result>) {
    change([&](Json& record) { mutation(record); });
  } else {
    std::optional<Result> result;
    change([&](Json& record) { result.emplace(mutation(record)); });
    return std::move(*result);
  }
}

}  // namespace carvelo
