/*
 * Decides whether a screen may be left by polling tests that owners register for unsaved changes
 * and for work in progress. Busy work refuses at once, no changes allows at once, and otherwise
 * one confirmation is asked and shared by overlapping requests.
 */
#include "app/medicine_draft_guard.h"

#include "core/async/futures.h"

#include <QFutureWatcher>
#include <QPromise>

#include <algorithm>

namespace carvelo {

// Keeps one test per owner: registering again replaces the test in place. Owners are compared by
// address only and never dereferenced.
void MedicineDraftGuard::put(QList<Entry>& entries, const void* owner, const Test& test) {
  for (Entry& entry : entries) {
    if (entry.first == owner) {
      entry.second = test;
      return;
    }
  }
  entries.append({owner, test});
}

bool MedicineDraftGuard::anyTrue(const QList<Entry>& entries) {
  // A test may unregister its owner; scan a copy.
  const QList<Entry> snapshot = entries;
  // An empty test counts as false, and the scan stops at the first true one.
  return std::any_of(snapshot.begin(), snapshot.end(),
                     [](const Entry& entry) { return entry.second && entry.second(); });
}

MedicineDraftGuard::Test MedicineDraftGuard::registerChanges(const void* owner, Test test) {
  put(changeTests_, owner, test);
  return test;
}

MedicineDraftGuard::Test MedicineDraftGuard::registerBlocking(const void* owner, Test test) {
  put(busyTests_, owner, test);
  return test;
}

void MedicineDraftGuard::unregister(const void* owner) {
  const auto byOwner = [owner](const Entry& entry) { return entry.first == owner; };
  changeTests_.removeIf(byOwner);
  busyTests_.removeIf(byOwner);
}

bool MedicineDraftGuard::hasChanges() const { return anyTrue(changeTests_); }

bool MedicineDraftGuard::isBusy() const { return anyTrue(busyTests_); }

QFuture<bool> MedicineDraftGuard::confirmExit(QObject* context) {
  if (isBusy()) return readyFuture(false);
  if (!hasChanges()) return readyFuture(true);
  // A second request while a question is open gets the same answer, and its own context is not
  // used.
  if (pending_) return *pending_;
  // Without a way to ask, keeping the draft is the safe answer.
  if (!confirmation_) return readyFuture(false);

  QFuture<bool> answer = confirmation_(context);
  // An answer that is already there needs no sharing, so nothing is stored.
  if (answer.isFinished()) return answer;
  pending_ = answer;
  auto* watcher = new QFutureWatcher<bool>(this);
  connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
    pending_.reset();
    watcher->deleteLater();
  });
  // Set after connecting, so the finished signal cannot be missed and the stored answer is cleared
  // for the next question.
  watcher->setFuture(answer);
  return answer;
}

}  // namespace carvelo
