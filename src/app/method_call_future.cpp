/*
 * Adapts a callback-style channel call to a QFuture: the promise is started, its future is
 * returned, and the outcome callback settles it.
 */
#include "app/method_call_future.h"

#include <QPromise>

#include <exception>
#include <memory>
#include <utility>
#include <variant>

namespace carvelo {

QFuture<EncodableValue> invokeMethodAsFuture(const MethodChannel& channel, const std::string& method,
                                             const EncodableValue& arguments) {
  // Held by shared_ptr so the callback can keep the promise alive after this function has
  // returned.
  auto promise = std::make_shared<QPromise<EncodableValue>>();
  promise->start();
  QFuture<EncodableValue> future = promise->future();
  channel.invokeMethod(method, arguments, [promise](MethodOutcome outcome) {
    if (auto* failure = std::get_if<MethodChannelException>(&outcome)) {
      promise->setException(std::make_exception_ptr(std::move(*failure)));
    } else {
      promise->addResult(std::get<EncodableValue>(std::move(outcome)));
    }
    promise->finish();
  });
  return future;
}

}  // namespace carvelo
