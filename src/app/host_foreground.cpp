/*
 * Asks the host over a method channel whether its window is in front and hands back a future that
 * settles exactly once. The reply and a timer both go through one settling step guarded by a
 * shared flag, so the second to arrive does nothing. The flag is a plain bool, which relies on
 * both running on the same thread.
 */
#include "app/host_foreground.h"

#include "app/method_call_future.h"
#include "channel/channel_names.h"
#include "channel/method_channel.h"
#include "core/async/futures.h"
#include "core/support/errors.h"

#include <QPromise>
#include <QTimer>

#include <exception>
#include <utility>

namespace carvelo {

namespace {

constexpr const char* kWorkspaceForeground = "workspaceForeground";

}  // namespace

HostAnswerTimeout::HostAnswerTimeout(const QString& method)
    : std::runtime_error(QStringLiteral("The host did not answer %1 in time").arg(method).toStdString()) {}

QFuture<bool> askWorkspaceForeground(std::shared_ptr<BinaryMessenger> messenger, std::chrono::milliseconds limit) {
  auto promise = std::make_shared<QPromise<bool>>();
  promise->start();
  QFuture<bool> answer = promise->future();
  // Whichever comes first, the answer or the limit, settles the promise.
  auto settled = std::make_shared<bool>(false);
  const auto settle = [promise, settled](const std::function<void(QPromise<bool>&)>& with) {
    if (std::exchange(*settled, true)) return;
    with(*promise);
    promise->finish();
  };
  // Armed before the messenger check, so it still fires after an early failure or a quick reply;
  // the flag then makes it a no-op. Its copy of the step keeps the promise alive until then.
  QTimer::singleShot(limit, [settle] {
    settle([](QPromise<bool>& unanswered) {
      unanswered.setException(std::make_exception_ptr(HostAnswerTimeout(QString::fromLatin1(kWorkspaceForeground))));
    });
  });
  if (!messenger) {
    settle([](QPromise<bool>& unanswered) {
      unanswered.setException(std::make_exception_ptr(MethodChannelException(
          MethodChannelException::Kind::noHandler, "channel-error", "No host program is attached")));
    });
    return answer;
  }
  const MethodChannel channel(std::move(messenger), kLocalNotificationsChannel);
  // The continuation takes the future, not its value, so it also runs when the call failed.
  invokeMethodAsFuture(channel, kWorkspaceForeground)
      .then(QtFuture::Launch::Sync, [settle](QFuture<EncodableValue> reply) {
        settle([&reply](QPromise<bool>& promise) {
          try {
            const EncodableValue value = finishedResult(reply);
            if (value.isNull()) {
              promise.addResult(false);
            } else if (const auto* flag = value.as<bool>()) {
              promise.addResult(*flag);
            } else {
              throw FormatError(QStringLiteral("The host's workspaceForeground answer is not a boolean"));
            }
          } catch (...) {
            // A failed call and the FormatError above both end here and reach the caller through
            // the future, not as a throw inside the continuation.
            promise.setException(std::current_exception());
          }
        });
      });
  return answer;
}

}  // namespace carvelo
