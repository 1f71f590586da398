#pragma once

#include "app/workspace_access_session.h"

#include <QFuture>
#include <QPromise>
#include <QStringList>

#include <gtest/gtest.h>

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

namespace carvelo::testing {

// The session surface the access screen reads and calls, with every value
// set by the test. Calls are recorded by name and arguments; each answers a
// future that completes at once, or stays open while `holdCalls` is set
// until the test releases it. `onCall` runs as a call arrives, so a test
// can move the state along as the session would.
class FakeWorkspaceAccessSession : public WorkspaceAccessSession {
 public:
  CustomerAccess accessValue = CustomerAccess::login;
  bool ready = false;
  bool needsProfile = false;
  bool profileChecked = true;
  QList<BusinessChoice> businessList;
  bool consent = false;
  bool flowRunning = false;
  bool consentSettable = true;
  QStringList pendingApprovals;
  bool hostedProduction = false;
  bool writes = true;
  bool offlineValue = false;
  bool foregroundValue = true;
  std::int64_t revision = 0;
  std::shared_ptr<DemoRepository> openRepository;
  std::optional<QString> openShopId;
  std::optional<QString> deviceIdValue;
  bool consentStore = false;
  // The diagnostic lines received, in order.
  QStringList traces;
  // What the session offers for support.
  QStringList details;
  // The options of the last connectCustomer call.
  std::optional<ConnectOptions> lastConnect;

  // What sendWaitingOperations answers, at once and never held; none: it
  // fails, as when the work cannot be counted.
  std::optional<std::int64_t> waiting = 0;

  QStringList calls;
  bool holdCalls = false;
  std::function<void(const QString& call)> onCall;
  // The failure of the next call (then cleared); none: it succeeds.
  std::exception_ptr failNext;

  void set(CustomerAccess value) {
    accessValue = value;
    emit changed();
  }

  // Completes the oldest held call, failed when `failure` is given.
  void release(std::exception_ptr failure = nullptr) {
    ASSERT_FALSE(held_.isEmpty());
    std::shared_ptr<QPromise<void>> promise = held_.takeFirst();
    if (failure) promise->setException(failure);
    promise->finish();
  }
  qsizetype heldCalls() const { return held_.size(); }

  CustomerAccess access() const override { return accessValue; }
  bool workspaceReady() const override { return ready; }
  bool businessProfileChecked() const override { return profileChecked; }
  bool needsBusinessProfile() const override { return needsProfile; }
  QList<BusinessChoice> businesses() const override { return businessList; }
  bool consentGiven() const override { return consent; }
  bool connecting() const override { return flowRunning; }
  bool canSetConsent() const override { return consentSettable; }
  QStringList pendingDeploymentApprovals() const override { return pendingApprovals; }
  bool isHostedProduction() const override { return hostedProduction; }
  bool offline() const override { return offlineValue; }
  bool foreground() const override { return foregroundValue; }
  std::int64_t ledgerRevision() const override { return revision; }
  std::shared_ptr<DemoRepository> repository() const override { return openRepository; }
  bool acceptsWrites() const override { return writes; }
  bool cleanupFailed() const override { return false; }
  std::optional<QString> workspaceShopId() const override { return openShopId; }
  std::optional<QString> deviceId() const override { return deviceIdValue; }
  bool hasConsentStore() const override { return consentStore; }

  QFuture<void> connectCustomer(ConnectOptions options) override {
    lastConnect = options;
    if (!options.email) return record(QStringLiteral("connectCustomer()"));
    return record(QStringLiteral("connectCustomer(%1, %2, %3)")
                      .arg(*options.email, options.password, options.remember ? "remember" : "forget"));
  }
  QFuture<void> resumeCustomerAccess(bool refresh) override {
    return record(QStringLiteral("resumeCustomerAccess(%1)").arg(refresh ? "true" : "false"));
  }
  QFuture<void> selectBusiness(const QString& shopId) override {
    return record(QStringLiteral("selectBusiness(%1)").arg(shopId));
  }
  QFuture<void> setConsent(bool given) override {
    return record(QStringLiteral("setConsent(%1)").arg(given ? "true" : "false"));
  }
  QFuture<void> completeOnboarding(const QString& clinic, const QString& address) override {
    return record(QStringLiteral("completeOnboarding(%1, %2)").arg(clinic, address));
  }
  QFuture<void> signOut() override { return record(QStringLiteral("signOut()")); }
  QFuture<std::int64_t> sendWaitingOperations() override {
    calls.append(QStringLiteral("sendWaitingOperations()"));
    if (onCall) onCall(calls.last());
    if (!waiting) {
      return QtFuture::makeExceptionalFuture<std::int64_t>(
          std::make_exception_ptr(std::runtime_error("The workspace could not be read.")));
    }
    return QtFuture::makeReadyFuture(*waiting);
  }
  QFuture<void> sendPasswordReset(const QString& email) override {
    return record(QStringLiteral("sendPasswordReset(%1)").arg(email));
  }
  QFuture<void> syncNow() override { return record(QStringLiteral("syncNow()")); }
  QFuture<void> inspectGates() override { return record(QStringLiteral("inspectGates()")); }
  // Recorded among the calls; the value is kept and announced, as the session does.
  void setForeground(bool value) override {
    calls.append(QStringLiteral("setForeground(%1)").arg(value ? "true" : "false"));
    foregroundValue = value;
    emit changed();
  }
  void trace(const QString& line) override { traces.append(line); }
  QStringList supportDetails() const override { return details; }

 private:
  QFuture<void> record(const QString& call) {
    calls.append(call);
    if (onCall) onCall(call);
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    if (std::exception_ptr failure = std::exchange(failNext, nullptr)) {
      promise->setException(failure);
      promise->finish();
    } else if (holdCalls) {
      held_.append(promise);
    } else {
      promise->finish();
    }
    return future;
  }

  QList<std::shared_ptr<QPromise<void>>> held_;
};

}  // namespace carvelo::testing
