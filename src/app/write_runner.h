#pragma once

#include "core/records/dashboard_snapshot.h"

#include <QFuture>
#include <QObject>
#include <QString>

#include <exception>
#include <functional>

namespace carvelo {

class AppScope;

inline const QString kReadOnlyRepositoryText = QStringLiteral("This repository is read-only.");

// What the scope's write runners share: each admits one write at a time
// across every screen of the scope. A second write while one runs is
// refused, not queued, so two screens can never race on the same snapshot.
class WriteRunner : public QObject {
  Q_OBJECT

 public:
  bool busy() const { return busy_; }
  // The last admitted write's failure, if it failed.
  std::exception_ptr failure() const { return failure_; }

 protected:
  WriteRunner(AppScope& scope, QString busyText, QObject* parent);

  // Whether a write was ever admitted.
  bool admitted() const { return admitted_; }

  // Refused with the busy text while a write runs and with
  // kReadOnlyRepositoryText when the scope has no repository for it (both
  // StateError); otherwise starts the write through refreshingWrite and
  // completes with its outcome.
  QFuture<SnapshotPtr> runOne(bool writable, const std::function<QFuture<SnapshotPtr>()>& start);

  AppScope& scope_;

 private:
  const QString busyText_;
  bool busy_ = false;
  bool admitted_ = false;
  std::exception_ptr failure_;
};

}  // namespace carvelo
