#pragma once

#include "data/auth/offline_grant_source.h"
#include "data/hosted/grant_test_support.h"
#include "data/hosted/secure_authorized_workspace.h"

#include <QHash>
#include <QMutex>
#include <QStringList>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace carvelo::testing {

inline constexpr std::int64_t kSecond = 1'000'000;

// Clocks the test moves by hand.
struct HandClocks {
  std::atomic<std::int64_t> wall{kIssuedAt};
  std::atomic<std::int64_t> monotonic{kSecond};

  AuthorizationClocks clocks() {
    return {[this] { return wall.load(); }, [this] { return monotonic.load(); }};
  }
  // Both clocks move on together.
  void pass(std::int64_t seconds) {
    wall += seconds;
    monotonic += seconds * kSecond;
  }
};

// Secure-store entries in memory behind the store's asynchronous shape.
class MemoryEntries {
 public:
  SecureAuthorizedWorkspace::SecureEntry entry();
  std::optional<QString> value(const QString& key) const;
  Json record(const QString& key) const;
  void clear();

 private:
  mutable QMutex mutex_;
  QHash<QString, QString> values_;
};

// A grant source answering from a script, one answer per call in order.
class ScriptedGrantSource : public OfflineGrantSource {
 public:
  using GrantAnswer = std::function<QFuture<QString>()>;
  using EvidenceAnswer = std::function<QFuture<AuthenticatedAuthorizationEvidence>()>;

  void grant(const std::string& envelope);
  void grantFails(std::exception_ptr failure);
  void grantAnswer(GrantAnswer answer) { grants_.push_back(std::move(answer)); }
  void evidence(const AuthenticatedAuthorizationEvidence& evidence);
  void evidenceAnswer(EvidenceAnswer answer) { evidences_.push_back(std::move(answer)); }

  QFuture<QString> fetch(const QString& deviceId, const QString& shopId) override;
  QFuture<AuthenticatedAuthorizationEvidence> fetchEvidence(const QString& deviceId, const QString& shopId,
                                                            const QString& uid) override;
  int evidenceRequests() const { return evidenceRequests_; }

 private:
  std::deque<GrantAnswer> grants_;
  std::deque<EvidenceAnswer> evidences_;
  int evidenceRequests_ = 0;
};

// Evidence of the owner of "shop-1" on "till-1" at epoch 3.
AuthenticatedAuthorizationEvidence ownerEvidence(std::int64_t serverTime, std::int64_t epoch = 3);

// Writes' workers of the owner of "shop-1" on "till-1": each authorizes an
// "expense.record" and checks it in a loop until stopped, and authorizes
// again once the check says "bindingMismatch" (a new generation). Any
// other refusal of a check is unexpected.
class CheckingWorkers {
 public:
  using Authorize = std::function<CommandAuthorizationPtr()>;

  CheckingWorkers(int count, Authorize authorize);
  ~CheckingWorkers() { stop(); }
  CheckingWorkers(const CheckingWorkers&) = delete;
  CheckingWorkers& operator=(const CheckingWorkers&) = delete;

  // Ends the loops and waits for the workers.
  void stop();
  int passed() const { return passed_; }
  QStringList unexpected() const;

 private:
  void work();

  Authorize authorize_;
  std::atomic_bool stop_{false};
  std::atomic_int passed_{0};
  mutable std::mutex mutex_;
  QStringList unexpected_;
  std::vector<std::thread> threads_;
};

}  // namespace carvelo::testing
