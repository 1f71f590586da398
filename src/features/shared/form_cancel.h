#pragma once

#include <QFuture>
#include <QObject>

#include <functional>

namespace carvelo {

// How a form dialog cancels: it closes at once when it holds nothing to
// lose, and after a yes to the discard question otherwise. Nothing happens
// while the form saves, is closed or already asks, and a yes that arrives
// after a save started or the form closed closes nothing.
class FormCancel {
 public:
  // Asked before input is dropped; true discards it.
  using ConfirmDiscard = std::function<QFuture<bool>()>;

  // Both are the owner's, which outlives this: `mayClose` is false while it
  // saves or once it closed; `close` closes it with nothing saved.
  FormCancel(QObject* owner, std::function<bool()> mayClose, std::function<void()> close);

  void setConfirmDiscard(ConfirmDiscard confirm) { confirmDiscard_ = std::move(confirm); }
  void cancel(bool holdsInput);

 private:
  QObject* owner_;
  std::function<bool()> mayClose_;
  std::function<void()> close_;
  ConfirmDiscard confirmDiscard_;
  bool asking_ = false;
};

}  // namespace carvelo
