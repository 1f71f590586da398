#pragma once

#include "channel/binary_messenger.h"
#include "channel/channel_names.h"
#include "channel/method_channel.h"

#include <functional>

namespace carvelo::host {

// Before the program quits, the application may hold unsaved input: it is
// asked "confirmExit" and answers false to keep the program running. An
// application that does not answer (or fails to) never blocks quitting.
class ExitAgreement {
 public:
  explicit ExitAgreement(BinaryMessenger& messenger) : channel_(messenger, kLifecycleChannel) {}

  bool Agreed() const { return agreed_; }
  // Asks unless a question is already open; `answered` hears the outcome.
  void Ask(std::function<void(bool agreed)> answered);

 private:
  MethodChannel channel_;
  bool asking_ = false;
  bool agreed_ = false;
};

}  // namespace carvelo::host
