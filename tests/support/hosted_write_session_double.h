#pragma once

#include "data/auth/authorized_workspace.h"
#include "data/hosted_write_session.h"

#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace carvelo::testing {

// What a hosted write session double does; any part left empty does nothing
// (the check passes, the sync ends at once), and without an authorizer the
// session only guards the writes.
struct HostedWriteHooks {
  std::function<void(const QString& deviceId)> guard;
  std::function<QFuture<CommandAuthorizationPtr>(const QString& deviceId)> authorizer;
  std::function<QFuture<void>()> trigger;
  // The shop's offline actions; without them the shop takes every type a
  // device may take offline.
  std::optional<QStringList> offlineActions;
};

class HostedWriteSessionDouble final : public HostedWriteSession {
 public:
  explicit HostedWriteSessionDouble(HostedWriteHooks hooks) : hooks_(std::move(hooks)) {}

  bool confirmsWrites() const override { return static_cast<bool>(hooks_.authorizer); }
  bool takesOffline(const QString& commandType) const override {
    return !hooks_.offlineActions || hooks_.offlineActions->contains(commandType);
  }
  void checkWrite(const QString& deviceId) const override {
    if (hooks_.guard) hooks_.guard(deviceId);
  }
  QFuture<CommandAuthorizationPtr> authorizeConfirmedWrite(const QString& deviceId) const override {
    return hooks_.authorizer(deviceId);
  }
  QFuture<void> syncAfterWrite() const override {
    return hooks_.trigger ? hooks_.trigger() : QtFuture::makeReadyFuture();
  }

 private:
  HostedWriteHooks hooks_;
};

inline std::shared_ptr<const HostedWriteSession> hostedWriteSession(HostedWriteHooks hooks) {
  return std::make_shared<const HostedWriteSessionDouble>(std::move(hooks));
}

}  // namespace carvelo::testing
