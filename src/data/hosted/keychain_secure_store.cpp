/*
 * Runs each keychain operation as one asynchronous qtkeychain job and hands its outcome back as a
 * future. read, write and remove create a job and pass it to run with a settle function, which
 * judges the job's error code and adds a result or throws. run turns a throw into the future's
 * exception and finishes the promise either way.
 */
#include "data/hosted/keychain_secure_store.h"

#include <qt6keychain/keychain.h>

#include <QPromise>

#include <memory>

namespace carvelo {

namespace {

SecureStoreError failureOf(const QKeychain::Job& job) {
  return SecureStoreError(QStringLiteral("The system keychain failed: %1").arg(job.errorString()));
}

// Starts the job, which deletes itself once finished, and settles the
// promise from its outcome through `settle`.
template <typename T, typename Job, typename Settle>
QFuture<T> run(Job* job, const QString& key, Settle settle) {
  // The handler's copy keeps the promise alive after run has returned; a QPromise itself cannot be
  // copied into the lambda.
  auto promise = std::make_shared<QPromise<T>>();
  promise->start();
  job->setAutoDelete(true);
  job->setInsecureFallback(false);
  job->setKey(key);
  // Connected before the job starts, so its end cannot be missed.
  QObject::connect(job, &QKeychain::Job::finished, job, [promise, job, settle](QKeychain::Job*) {
    try {
      settle(*job, *promise);
    } catch (...) {
      promise->setException(std::current_exception());
    }
    promise->finish();
  });
  job->start();
  return promise->future();
}

}  // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : service_(std::move(service)) {}

QFuture<std::optional<QString>> KeychainSecureStore::read(const QString& key) {
  return run<std::optional<QString>>(
      new QKeychain::ReadPasswordJob(service_), key,
      [](const QKeychain::ReadPasswordJob& job, QPromise<std::optional<QString>>& promise) {
        // A missing entry is an ordinary answer; other errors fail the future, so a keychain that
        // cannot be read is not taken for an absent value.
        if (job.error() == QKeychain::EntryNotFound) {
          promise.addResult(std::nullopt);
        } else if (job.error() != QKeychain::NoError) {
          throw failureOf(job);
        } else {
          promise.addResult(job.textData());
        }
      });
}

QFuture<void> KeychainSecureStore::write(const QString& key, const QString& value) {
  auto* job = new QKeychain::WritePasswordJob(service_);
  job->setTextData(value);
  return run<void>(job, key, [](const QKeychain::WritePasswordJob& job, QPromise<void>&) {
    if (job.error() != QKeychain::NoError) throw failureOf(job);
  });
}

QFuture<void> KeychainSecureStore::remove(const QString& key) {
  return run<void>(new QKeychain::DeletePasswordJob(service_), key,
                   [](const QKeychain::DeletePasswordJob& job, QPromise<void>&) {
                     // Removing an entry that is already gone counts as success, so remove can be
                     // repeated.
                     if (job.error() != QKeychain::NoError && job.error() != QKeychain::EntryNotFound) {
                       throw failureOf(job);
                     }
                   });
}

}  // namespace carvelo
