#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>

#include <functional>
#include <memory>

namespace carvelo {

// A dialog's answer as a future. `settle` gives the answer once (later calls
// do nothing); a dialog destroyed before it answered, say with its window,
// gives `unanswered`, so no caller waits for ever.
template <typename T>
struct DialogOutcome {
  QFuture<T> future;
  std::function<void(T)> settle;
};

template <typename T>
DialogOutcome<T> dialogOutcome(QObject* dialog, T unanswered) {
  auto promise = std::make_shared<QPromise<T>>();
  promise->start();
  std::function<void(T)> settle = [promise](T answer) {
    if (promise->future().isFinished()) return;
    promise->addResult(std::move(answer));
    promise->finish();
  };
  QObject::connect(dialog, &QObject::destroyed, [settle, unanswered] { settle(unanswered); });
  return {promise->future(), settle};
}

}  // namespace carvelo
