/*
 * Routes a cancel either straight to the close callback or through one asynchronous question.
 */
#include "features/shared/form_cancel.h"

#include "core/async/futures.h"

namespace carvelo {

FormCancel::FormCancel(QObject* owner, std::function<bool()> mayClose, std::function<void()> close)
    : owner_(owner), mayClose_(std::move(mayClose)), close_(std::move(close)) {}

void FormCancel::cancel(bool holdsInput) {
  if (asking_ || !mayClose_()) return;
  if (!holdsInput) {
    close_();
    return;
  }
  // With input held and no question set, the form stays open rather than lose it.
  if (!confirmDiscard_) return;
  asking_ = true;
  whenFinishedOn(owner_, confirmDiscard_(), [this](const QFuture<bool>& answer) {
    asking_ = false;
    if (answeredYes(answer) && mayClose_()) close_();
  });
}

}  // namespace carvelo
