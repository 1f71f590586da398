#include "portable/exit_agreement.h"

namespace carvelo::host {

void ExitAgreement::Ask(std::function<void(bool agreed)> answered) {
  if (agreed_) {
    answered(true);
    return;
  }
  if (asking_) return;
  asking_ = true;
  channel_.InvokeMethod("confirmExit", {},
                        [this, answered = std::move(answered)](const std::optional<MethodReply>& reply) {
                          asking_ = false;
                          const bool* keep = reply && reply->success ? reply->value.As<bool>() : nullptr;
                          agreed_ = keep == nullptr || *keep;
                          answered(agreed_);
                        });
}

}  // namespace carvelo::host
