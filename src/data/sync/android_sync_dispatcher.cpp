/*
 * Answers the background channel's "run" call: a callback handle is resolved to a factory, the
 * factory makes a runtime, and the runtime runs once. androidSyncDispatcher installs the handler,
 * which passes an accepted call on to runAndroidSyncOnce. Failures on the way end as "blocked" or
 * "retry" replies.
 */
#include "data/sync/android_sync_dispatcher.h"

#include "core/async/futures.h"

#include <QMetaType>

#include <exception>
#include <utility>

namespace carvelo {

namespace {

BackgroundRunReply blocked(const char* reason) { return {QStringLiteral("blocked"), QString::fromLatin1(reason)}; }
BackgroundRunReply retry() { return {QStringLiteral("retry"), QStringLiteral("runtime_error")}; }

bool isInteger(const QVariant& value) {
  switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
      return true;
    default:
      return false;
  }
}

QFuture<MethodReply> replied(QFuture<BackgroundRunReply> reply) {
  return andThen(reply, [](const BackgroundRunReply& value) { return MethodReply(value); });
}

}  // namespace

QFuture<BackgroundRunReply> runAndroidSyncOnce(const BackgroundRuntimeFactory& factory) {
  QFuture<std::shared_ptr<AndroidBackgroundSyncRuntime>> made;
  // A factory that throws outright is turned into a failed future, so it ends in the same retry
  // reply as one whose future fails.
  try {
    made = factory();
  } catch (...) {
    made = failedFuture<std::shared_ptr<AndroidBackgroundSyncRuntime>>(std::current_exception());
  }
  QFuture<BackgroundRunReply> ran =
      andThen(made, [](const std::shared_ptr<AndroidBackgroundSyncRuntime>& runtime) -> QFuture<BackgroundRunReply> {
        if (!runtime) return readyFuture(blocked("runtime_unavailable"));
        // The capture keeps the runtime alive until its run has ended.
        return andThen(runtime->runOnce(), [runtime] {
          return BackgroundRunReply{QStringLiteral("done"), QStringLiteral("completed")};
        });
      });
  return orElse(ran, [](std::exception_ptr) { return retry(); });
}

QFuture<MethodReply> AndroidSyncHandler::handle(const QString& method, const QVariant& argument) {
  if (method != QLatin1String("run")) return readyFuture(MethodReply());
  // The flag is set before the argument is looked at, so a first call with a bad handle uses up
  // the one run.
  if (std::exchange(runAccepted_, true)) return readyFuture(MethodReply(blocked("duplicate_invocation")));
  std::optional<BackgroundRuntimeFactory> factory;
  try {
    if (isInteger(argument) && lookup_) factory = lookup_(argument.toLongLong());
  } catch (...) {
    factory.reset();
  }
  // The optional may also hold an empty function, which would throw when called.
  if (!factory || !*factory) return readyFuture(MethodReply(blocked("callback_unavailable")));
  return replied(runAndroidSyncOnce(*factory));
}

void androidSyncDispatcher(BackgroundMethodChannel& channel, BackgroundCallbackLookup lookup) {
  auto handler = std::make_shared<AndroidSyncHandler>(std::move(lookup));
  channel.setMethodCallHandler(
      [handler](const QString& method, const QVariant& argument) { return handler->handle(method, argument); });
  channel.invokeMethod(QStringLiteral("ready"));
}

}  // namespace carvelo
