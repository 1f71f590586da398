/*
 * Asks the application whether the program may quit and remembers a yes, so later calls to Ask
 * answer at once; after a refusal the next Ask puts the question again.
 */
#include "portable/exit_agreement.h"

#include <utility>
#include <variant>

namespace carvelo::host {

void ExitAgreement::Ask(std::function<void(bool agreed)> answered) {
  if (agreed_) {
    answered(true);
    return;
  }
  if (asking_) return;
  asking_ = true;
  channel_.invokeMethod("confirmExit", {}, [this, answered = std::move(answered)](const MethodOutcome& outcome) {
    asking_ = false;
    const auto* result = std::get_if<EncodableValue>(&outcome);
    const bool* keep = result ? result->as<bool>() : nullptr;
    // An error outcome or a value that is not a bool leaves `keep` null, which counts as
    // agreement.
    agreed_ = keep == nullptr || *keep;
    answered(agreed_);
  });
}

}  // namespace carvelo::host
