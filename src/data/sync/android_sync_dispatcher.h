#pragma once

#include <QFuture>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace carvelo {

inline constexpr const char kAndroidSyncChannel[] = "carvelo/android_sync";

// What a background run answers: "blocked" or "retry" with the reason.
struct BackgroundRunReply {
  QString status;
  QString reason;
  friend bool operator==(const BackgroundRunReply&, const BackgroundRunReply&) = default;
};

// A method call's answer; none means the method is not implemented.
using MethodReply = std::optional<BackgroundRunReply>;

// The sync runtime a mobile background process would run; nothing in this
// app ever yields one.
class AndroidBackgroundSyncRuntime {
 public:
  virtual ~AndroidBackgroundSyncRuntime() = default;
  virtual QFuture<void> runOnce() = 0;
};

// The function a callback handle resolves to: yields a runtime, or none.
using BackgroundRuntimeFactory = std::function<QFuture<std::shared_ptr<AndroidBackgroundSyncRuntime>>()>;
// Resolves a callback handle registered with the UI engine; none when it names no such function.
using BackgroundCallbackLookup = std::function<std::optional<BackgroundRuntimeFactory>(qint64 handle)>;

// The platform side of the background channel, as a mobile host provides it.
class BackgroundMethodChannel {
 public:
  using Handler = std::function<QFuture<MethodReply>(const QString& method, const QVariant& argument)>;
  virtual ~BackgroundMethodChannel() = default;
  virtual void setMethodCallHandler(Handler handler) = 0;
  // Calls `method` on the platform side without arguments; the reply is not awaited.
  virtual void invokeMethod(const QString& method) = 0;
};

// The handler of the background channel: one "run" per process, whose
// argument is a callback handle. It never fails a run: every outcome is a
// reply; any other method is not implemented.
class AndroidSyncHandler {
 public:
  explicit AndroidSyncHandler(BackgroundCallbackLookup lookup) : lookup_(std::move(lookup)) {}
  QFuture<MethodReply> handle(const QString& method, const QVariant& argument);

 private:
  BackgroundCallbackLookup lookup_;
  bool runAccepted_ = false;
};

// Runs the factory and answers the reply: ("blocked", "runtime_unavailable")
// when it yields no runtime, ("retry", "runtime_error") when it or the run
// fails, ("done", "completed") after a run.
QFuture<BackgroundRunReply> runAndroidSyncOnce(const BackgroundRuntimeFactory& factory);

// The background process's entry: installs the handler on `channel`, then
// tells the platform side it is "ready". No host of this app starts it.
void androidSyncDispatcher(BackgroundMethodChannel& channel, BackgroundCallbackLookup lookup);

}  // namespace carvelo
