#include "data/hosted/workspace_test_support.h"

#include "core/async/futures.h"

namespace carvelo::testing {

SecureAuthorizedWorkspace::SecureEntry MemoryEntries::entry() {
  SecureAuthorizedWorkspace::SecureEntry entry;
  entry.read = [this](const QString& key) {
    QMutexLocker lock(&mutex_);
    const auto found = values_.constFind(key);
    return readyFuture(found == values_.constEnd() ? std::optional<QString>() : std::optional<QString>(*found));
  };
  entry.write = [this](const QString& key, const std::optional<QString>& value) {
    QMutexLocker lock(&mutex_);
    if (value) {
      values_.insert(key, *value);
    } else {
      values_.remove(key);
    }
    return succeededFuture();
  };
  return entry;
}

std::optional<QString> MemoryEntries::value(const QString& key) const {
  QMutexLocker lock(&mutex_);
  const auto found = values_.constFind(key);
  return found == values_.constEnd() ? std::nullopt : std::optional<QString>(*found);
}

void MemoryEntries::clear() {
  QMutexLocker lock(&mutex_);
  values_.clear();
}

Json MemoryEntries::record(const QString& key) const {
  const std::optional<QString> text = value(key);
  return text ? Json::parse(text->toStdString()) : Json::object();
}

void ScriptedGrantSource::grant(const std::string& envelope) {
  grantAnswer([text = QString::fromStdString(envelope)] { return readyFuture(text); });
}

void ScriptedGrantSource::grantFails(std::exception_ptr failure) {
  grantAnswer([failure] { return failedFuture<QString>(failure); });
}

void ScriptedGrantSource::evidence(const AuthenticatedAuthorizationEvidence& evidence) {
  evidenceAnswer([evidence] { return readyFuture(evidence); });
}

QFuture<QString> ScriptedGrantSource::fetch(const QString&, const QString&) {
  if (grants_.empty()) return failedFuture<QString>(std::make_exception_ptr(StateError("No grant is scripted.")));
  GrantAnswer next = std::move(grants_.front());
  grants_.pop_front();
  return next();
}

QFuture<AuthenticatedAuthorizationEvidence> ScriptedGrantSource::fetchEvidence(const QString&, const QString&,
                                                                               const QString&) {
  ++evidenceRequests_;
  if (evidences_.empty()) {
    return failedFuture<AuthenticatedAuthorizationEvidence>(
        std::make_exception_ptr(StateError("No evidence is scripted.")));
  }
  EvidenceAnswer next = std::move(evidences_.front());
  evidences_.pop_front();
  return next();
}

AuthenticatedAuthorizationEvidence ownerEvidence(std::int64_t serverTime, std::int64_t epoch) {
  return {QStringLiteral("user-1"),
          QStringLiteral("shop-1"),
          QStringLiteral("till-1"),
          QStringLiteral("owner"),
          epoch,
          1,
          serverTime,
          true};
}

CheckingWorkers::CheckingWorkers(int count, Authorize authorize) : authorize_(std::move(authorize)) {
  for (int i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
}

void CheckingWorkers::work() {
  const QString expense = QStringLiteral("expense.record");
  const QString user = QStringLiteral("user-1");
  const QString till = QStringLiteral("till-1");
  const QString shop = QStringLiteral("shop-1");
  CommandAuthorizationPtr authorization;
  while (!stop_) {
    if (!authorization) {
      try {
        authorization = authorize_();
      } catch (const OfflineGrantException&) {
        std::this_thread::yield();  // between a discard and the next renewal
        continue;
      }
    }
    const QString refusal = grantRefusal([&] { authorization->check(expense, user, till, shop); });
    if (refusal.isEmpty()) {
      ++passed_;
    } else if (refusal == QStringLiteral("bindingMismatch")) {
      authorization.reset();
    } else {
      std::lock_guard lock(mutex_);
      unexpected_.append(refusal);
    }
  }
}

void CheckingWorkers::stop() {
  stop_ = true;
  for (std::thread& thread : threads_) {
    if (thread.joinable()) thread.join();
  }
}

QStringList CheckingWorkers::unexpected() const {
  std::lock_guard lock(mutex_);
  return unexpected_;
}

}  // namespace carvelo::testing
