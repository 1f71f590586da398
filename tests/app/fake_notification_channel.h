#pragma once

#include "app/notification_channel_client.h"
#include "core/support/errors.h"

#include <QPromise>
#include <QString>
#include <QStringList>

#include <deque>
#include <functional>
#include <memory>
#include <utility>

namespace carvelo::testing {

// A host that records every call. By default it answers at once with
// `respond`; while holding, calls wait until `answerNext`.
class FakeNotificationChannel : public NotificationChannel {
 public:
  struct Call {
    QString method;
    Json arguments;
  };
  // Throw to answer with a failure.
  using Responder = std::function<Json(const QString& method, const Json& arguments)>;

  QFuture<Json> invokeMethod(const QString& method, const Json& arguments) override {
    calls.push_back({method, arguments});
    auto promise = std::make_shared<QPromise<Json>>();
    promise->start();
    QFuture<Json> future = promise->future();
    if (holding) {
      waiting.push_back({method, arguments, promise});
    } else {
      settle(*promise, method, arguments);
    }
    return future;
  }

  // Answers the oldest waiting call with `respond`.
  void answerNext() {
    Waiting next = std::move(waiting.front());
    waiting.pop_front();
    settle(*next.promise, next.method, next.arguments);
  }
  void answerAll() {
    while (!waiting.empty()) answerNext();
  }

  QStringList methods() const {
    QStringList names;
    for (const Call& call : calls) names << call.method;
    return names;
  }

  std::vector<Call> calls;
  bool holding = false;
  Responder respond = [](const QString&, const Json&) { return Json(); };

 private:
  struct Waiting {
    QString method;
    Json arguments;
    std::shared_ptr<QPromise<Json>> promise;
  };

  void settle(QPromise<Json>& promise, const QString& method, const Json& arguments) {
    try {
      promise.addResult(respond(method, arguments));
    } catch (...) {
      promise.setException(std::current_exception());
    }
    promise.finish();
  }

  std::deque<Waiting> waiting;
};

// A status map as the host sends it.
inline Json statusReply(bool optedIn, bool allowed) {
  return Json{{"optedIn", optedIn}, {"allowed", allowed}, {"osState", "shellAccepting"}, {"deliveryVerified", false}};
}

inline Json desktopReply(bool startMinimized, bool launchAvailable, bool closeToTray, bool trayAvailable,
                         bool startupConfigured, const char* startupOsState) {
  return Json{{"startMinimized", startMinimized},
              {"launchPreferencesAvailable", launchAvailable},
              {"closeToTray", closeToTray},
              {"trayAvailable", trayAvailable},
              {"startupConfigured", startupConfigured},
              {"startupOsState", startupOsState},
              {"notificationOsState", "shellAccepting"},
              {"backgroundScheduling", false}};
}

// What an error reply of the host looks like to the client.
class HostErrorReply : public CarveloError {
  using CarveloError::CarveloError;
};

}  // namespace carvelo::testing
