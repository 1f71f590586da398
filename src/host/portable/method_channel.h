#pragma once

#include "portable/binary_messenger.h"
#include "portable/method_codec.h"

#include <functional>
#include <optional>
#include <string>

namespace carvelo::host {

// The answer to one method call; the first answer counts, later ones are
// ignored, and a call left unanswered is answered as not implemented (an
// empty reply, as opposed to "not handled", which is no reply at all).
class MethodResult {
 public:
  explicit MethodResult(BinaryMessenger::Responder respond) : respond_(std::move(respond)) {}
  ~MethodResult();
  MethodResult(const MethodResult&) = delete;
  MethodResult& operator=(const MethodResult&) = delete;

  void Success(const EncodableValue& value = {});
  void Error(const std::string& code, const std::string& message);
  void NotImplemented();

 private:
  void Answer(const uint8_t* data, size_t size);

  BinaryMessenger::Responder respond_;
  bool answered_ = false;
};

// A named method channel over the messenger with the standard method codec.
class MethodChannel {
 public:
  using Handler = std::function<void(const MethodCall& call, MethodResult& result)>;

  MethodChannel(BinaryMessenger& messenger, std::string name)
      : messenger_(messenger), name_(std::move(name)) {}

  // An empty handler removes it; undecodable calls are answered as not handled.
  void SetMethodCallHandler(Handler handler);
  // Calls the application's method without waiting for a reply.
  void InvokeMethod(const std::string& method, const EncodableValue& arguments = {});
  // Hears the decoded reply; nullopt when nobody answered, the method is not
  // implemented or the reply cannot be read.
  using ReplyHandler = std::function<void(const std::optional<MethodReply>& reply)>;
  void InvokeMethod(const std::string& method, const EncodableValue& arguments,
                    ReplyHandler onReply);

 private:
  BinaryMessenger& messenger_;
  std::string name_;
};

}  // namespace carvelo::host
