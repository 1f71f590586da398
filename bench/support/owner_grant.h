/*
 * Lets benchmark writes pass authorization without any identity work: the workspace answers each
 * request with a new owner grant, whose check ignores its arguments and returns normally. The
 * futures are already finished when they are returned, so a caller waits on nothing. No state is
 * kept between calls, so their order does not matter.
 */
#pragma once

#include "data/local/sqlite_business_repository.h"

#include <QPromise>

#include <cstdint>
#include <limits>
#include <memory>

namespace carvelo::bench {

// Grants every command as the owner: benchmarks and cost tests measure the
// write, not identity.
class OwnerGrant : public VerifiedCommandAuthorization {
 public:
  QString commandType() const override { return {}; }
  QString grantRole() const override { return QStringLiteral("owner"); }
  // The largest 64-bit value, so no time can lie past the expiry.
  std::int64_t grantExpiry() const override { return std::numeric_limits<std::int64_t>::max(); }
  void check(const QString&, const QString&, const QString&, const QString&) const override {}
};

class OwnerWorkspace : public AuthorizedWorkspace {
 public:
  QFuture<CommandAuthorizationPtr> authorize(const QString&, const QString&, const QString&, const QString&) override {
    // The result goes in before finish(), because a finished promise takes no more results.
    QPromise<CommandAuthorizationPtr> promise;
    promise.start();
    promise.addResult(std::make_shared<OwnerGrant>());
    promise.finish();
    return promise.future();
  }
  QFuture<void> discardCachedGrant() override { return done(); }
  QFuture<void> renew(const QString&, const QString&, OfflineGrantSource&) override { return done(); }
  QFuture<void> recordOnlineEvidence(const AuthenticatedAuthorizationEvidence&) override { return done(); }
  QFuture<void> close() override { return done(); }
  TrustedTime validationTime() override { return {}; }

 private:
  static QFuture<void> done() {
    QPromise<void> promise;
    promise.start();
    promise.finish();
    return promise.future();
  }
};

}  // namespace carvelo::bench
