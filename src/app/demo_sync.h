#pragma once

#include <QFuture>
#include <QObject>

#include <chrono>

namespace carvelo {

enum class DemoSyncStatus { notConnected, pending, error };

// The simulated sync status of the demo device page. It never contacts a
// service: a check only waits and then ends as the caller asked. Kept by
// the root scope, so the status survives leaving the page.
class DemoSyncController : public QObject {
  Q_OBJECT

 public:
  static constexpr std::chrono::milliseconds kCheckTime{300};

  using QObject::QObject;

  DemoSyncStatus status() const { return status_; }

  // Pending for the check's time, then an error when `simulateError`, else
  // not connected. Ignored while a check is pending; a controller destroyed
  // meanwhile changes nothing. The future completes when the check ends.
  QFuture<void> retry(bool simulateError);

 signals:
  void changed();

 private:
  void setStatus(DemoSyncStatus status);

  DemoSyncStatus status_ = DemoSyncStatus::notConnected;
};

}  // namespace carvelo
