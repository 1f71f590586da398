/*
 * Turns the asynchronous read and write of one store key into blocking calls. The operation is
 * started on the store's thread, but its future is awaited on the caller's, so the store's thread
 * stays free to finish the work.
 */
#include "data/hosted/blocking_secure_entry.h"

#include "core/async/futures.h"

#include <QMetaObject>
#include <QThread>

#include <functional>

namespace carvelo {
namespace {

template <typename T>
QFuture<T> startOn(const QPointer<QObject>& storeThread, const std::function<QFuture<T>()>& start) {
  // A blocking queued call to the current thread would deadlock, so there the operation starts
  // directly.
  if (!storeThread || storeThread->thread() == QThread::currentThread()) return start();
  QFuture<T> started;
  bool ran = false;
  // Capturing locals by reference works because this call returns only after the lambda is done
  // with them.
  const bool invoked = QMetaObject::invokeMethod(
      storeThread.data(),
      [&] {
        started = start();
        ran = true;
      },
      Qt::BlockingQueuedConnection);
  if (!invoked || !ran) throw SecureStoreError(QStringLiteral("The secure store is not running."));
  return started;
}

}  // namespace

BlockingSecureEntry blockingSecureEntry(SecureRead read, SecureWrite write, const QString& key,
                                        QPointer<QObject> storeThread) {
  BlockingSecureEntry entry;
  entry.read = [read = std::move(read), key, storeThread] {
    return awaitResult(startOn<std::optional<QString>>(storeThread, [&] { return read(key); }));
  };
  entry.write = [write = std::move(write), key, storeThread](const QString& value) {
    QFuture<void> written = startOn<void>(storeThread, [&] { return write(key, value); });
    written.waitForFinished();  // raises the store's failure
  };
  return entry;
}

}  // namespace carvelo
